#include "App/CommandLine.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

TEST(CommandLineTest, HelpAndVersionAreAnsweredAndEverythingElseStarts) {
    const QString usage = CommandLine::usage();
    struct Case {
        QStringList arguments;
        std::optional<QString> answer;
    };
    const std::vector<Case> cases = {
        {{u"--help"_s}, usage},
        {{u"-h"_s}, usage},
        {{u"--simulated"_s, u"--help"_s}, usage},
        {{u"--version"_s}, u"quillmar 1.2.3\n"_s},
        {{u"--version"_s, u"--help"_s}, u"quillmar 1.2.3\n"_s},
        {{}, std::nullopt},
        {{u"--simulated"_s, u"--check-for-updates"_s}, std::nullopt},
        {{u"-platform"_s, u"wayland"_s}, std::nullopt},
        // After "--" nothing is an option of ours.
        {{u"--"_s, u"--help"_s}, std::nullopt},
        {{u"--helpful"_s}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLine::answer(c.arguments, u"1.2.3"_s), c.answer)
            << c.arguments.join(u' ').toStdString();
}
