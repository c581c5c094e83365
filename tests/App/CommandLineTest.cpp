#include "App/CommandLine.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

TEST(CommandLineTest, HelpVersionAndMistakesAreAnsweredAndEverythingElseStarts) {
    const CommandLine::Answer help{CommandLine::usage(), 0};
    const CommandLine::Answer version{u"quillmar 1.2.3\n"_s, 0};
    const auto mistaken = [](const QString& what) {
        return CommandLine::Answer{u"quillmar: %1\nTry 'quillmar --help' for more information.\n"_s.arg(what),
                                   2};
    };
    struct Case {
        QStringList arguments;
        std::optional<CommandLine::Answer> answer;
    };
    const std::vector<Case> cases = {
        {{u"--help"_s}, help},
        {{u"-h"_s}, help},
        {{u"--simulated"_s, u"--help"_s}, help},
        {{u"--version"_s}, version},
        {{u"--version"_s, u"--help"_s}, version},
        {{}, std::nullopt},
        {{u"--simulated"_s, u"--check-for-updates"_s}, std::nullopt},
        // The toolkit's own options pass, with their values, in either spelling.
        {{u"-platform"_s, u"wayland"_s}, std::nullopt},
        {{u"--platform"_s, u"offscreen"_s, u"-reverse"_s, u"-style=Fusion"_s, u"-session"_s, u"1a2b"_s},
         std::nullopt},
        {{u"-display"_s, u":1"_s, u"--simulated"_s}, std::nullopt},
        // A value is never read as an option, even one that looks like ours.
        {{u"-qwindowtitle"_s, u"--help"_s}, std::nullopt},
        {{u"-qwindowtitle"_s, u"--bogus"_s, u"--version"_s}, version},
        // Anything else is named, whatever comes after it.
        {{u"--bogus"_s}, mistaken(u"unknown option '--bogus'"_s)},
        {{u"--helpful"_s}, mistaken(u"unknown option '--helpful'"_s)},
        {{u"--simulated"_s, u"-x"_s, u"--help"_s}, mistaken(u"unknown option '-x'"_s)},
        {{u"--simulated=yes"_s}, mistaken(u"unknown option '--simulated=yes'"_s)},
        {{u"-platform=wayland"_s}, mistaken(u"unknown option '-platform=wayland'"_s)},
        {{u"-platform"_s}, mistaken(u"option '-platform' needs a value"_s)},
        {{u"notes.txt"_s}, mistaken(u"unexpected argument 'notes.txt'"_s)},
        {{u"-"_s}, mistaken(u"unexpected argument '-'"_s)},
        // After "--" nothing is an option, and nothing else is taken.
        {{u"--"_s}, std::nullopt},
        {{u"--"_s, u"--help"_s}, mistaken(u"unexpected argument '--help'"_s)},
    };
    for (const Case& c : cases) {
        const auto answer = CommandLine::answer(c.arguments, u"1.2.3"_s);
        EXPECT_EQ(answer.has_value(), c.answer.has_value()) << c.arguments.join(u' ').toStdString();
        if (answer && c.answer) {
            EXPECT_EQ(answer->status, c.answer->status) << c.arguments.join(u' ').toStdString();
            EXPECT_EQ(answer->text, c.answer->text) << c.arguments.join(u' ').toStdString();
        }
    }
}
