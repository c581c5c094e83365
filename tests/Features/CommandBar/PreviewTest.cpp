#include "Core/ShortcutStore.h"
#include "Design/Motion.h"
#include "Features/Clipboard/ClipItem.h"
#include "Features/CommandBar/Bar/CommandBarModel.h"
#include "Features/CommandBar/Bar/CommandPreview.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Sources/MenuIndex.h"
#include "Features/CommandBar/Sources/WindowIndex.h"
#include "Features/Snippets/Snippets.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

class PreviewPane : public test::QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        prefs = std::make_unique<CommandPreferences>(defaults());
        snippets = std::make_unique<Snippets>(defaults());
        CommandPreview::Sources sources;
        sources.prefs = prefs.get();
        sources.snippets = snippets.get();
        sources.window = [this](const QString& key) -> std::optional<CommandWindow> {
            for (const CommandWindow& w : windows)
                if (w.key == key) return w;
            return std::nullopt;
        };
        sources.menuItem = [this](const QString& key) -> std::optional<CommandMenuItem> {
            for (const CommandMenuItem& i : menuItems)
                if (i.key == key) return i;
            return std::nullopt;
        };
        pane = std::make_unique<CommandPreview>(model, std::move(sources));
    }
    /// Shows one result selected, as the list would.
    void select(CommandCandidate c) {
        model.apply({CommandSection{u"top"_s, u"Top"_s, {CommandResult{std::move(c), 1, {}}}}}, true);
        pane->refresh();
    }
    /// Every text the pane shows, top to bottom.
    QStringList shown() const {
        QStringList out;
        for (const QLabel* l : pane->findChildren<QLabel*>())
            if (!l->text().isEmpty()) out << l->text();
        return out;
    }
    static CommandCandidate candidate(CommandPayload payload, QString title = u"Title"_s,
                                      std::optional<QString> subtitle = std::nullopt, QString kind = {}) {
        CommandCandidate c;
        c.id = title;
        c.title = std::move(title);
        c.subtitle = std::move(subtitle);
        c.payload = std::move(payload);
        c.kind = std::move(kind);
        c.source = CommandSource::answer;
        return c;
    }

    CommandBarModel model;
    std::unique_ptr<CommandPreferences> prefs;
    std::unique_ptr<Snippets> snippets;
    std::vector<CommandWindow> windows;
    std::vector<CommandMenuItem> menuItems;
    std::unique_ptr<CommandPreview> pane;
};

using PK = CommandPayload::Kind;

TEST_F(PreviewPane, TipsWhileEmptyAndEachResultsOwnContent) {
    EXPECT_TRUE(shown().contains(u"Tips"_s));
    EXPECT_TRUE(shown().contains(u"Type : to search emoji"_s));

    windows = {{u"1:5"_s, 1, u"Editor"_s, u"notes.txt"_s, true, 5}};
    select(candidate(CommandPayload::make(PK::window, u"1:5"_s), u"notes.txt"_s, u"Editor"_s));
    EXPECT_FALSE(shown().contains(u"Tips"_s));
    EXPECT_TRUE(shown().contains(u"Minimized"_s)) << shown().join(u'|').toStdString();
    EXPECT_EQ(shown().count(u"Editor"_s), 2);  // the header's subtitle and the "App" fact
    // A window that closed meanwhile: open, and no application row.
    select(candidate(CommandPayload::make(PK::window, u"9:9"_s), u"gone"_s, u"Files"_s));
    EXPECT_TRUE(shown().contains(u"Open"_s));
    EXPECT_FALSE(shown().contains(u"App"_s));

    CommandScript script;
    script.title = u"Disk use"_s;
    script.source = u"df -h"_s;
    script.output = CommandScript::Output::copy;
    prefs->setScripts({script});
    select(candidate(CommandPayload::withID(PK::script, script.id), u"Disk use"_s));
    EXPECT_TRUE(shown().contains(u"Shell (bash) · Copy to clipboard"_s));
    const auto* source = pane->findChild<QLabel*>(u"commandPreviewText"_s);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text(), u"df -h"_s);
    EXPECT_TRUE(QFontInfo(source->font()).fixedPitch());

    // A deleted script leaves the pane blank; a header without a subtitle has no empty line.
    select(candidate(CommandPayload::withID(PK::script, QUuid::createUuid()), u"Old"_s));
    EXPECT_TRUE(shown().isEmpty()) << shown().join(u'|').toStdString();
    select(candidate(CommandPayload::make(PK::typeText, u"LOUD"_s), u"Make UPPERCASE"_s, u""_s));
    EXPECT_EQ(shown(), (QStringList{u"Make UPPERCASE"_s, u"Replaces the selection"_s, u"LOUD"_s}));
}

TEST_F(PreviewPane, AnswersOfTheSelectionShowTheirTextOthersOnlyTheHeader) {
    select(
        candidate(CommandPayload::make(PK::answer, u"two words"_s), u"Copy"_s, std::nullopt, u"Selection"_s));
    EXPECT_TRUE(shown().contains(u"two words"_s));
    select(candidate(CommandPayload::make(PK::answer, u"secret"_s), u"Copy link"_s, std::nullopt, u"Link"_s));
    EXPECT_EQ(shown(), QStringList{u"Copy link"_s});
    // A computed answer in large type, with the keys that copy and paste it.
    CommandCandidate calc =
        candidate(CommandPayload::make(PK::answer, u"42"_s), u"42"_s, u"6 × 7"_s, u"Calculator"_s);
    calc.id = u"answer:calc"_s;
    select(calc);
    EXPECT_TRUE(shown().contains(u"Calculator"_s));
    EXPECT_TRUE(shown().contains(u"6 × 7"_s));
    EXPECT_EQ(pane->findChild<QLabel*>(u"commandPreviewTitle"_s)->text(), u"42"_s);
    // Text blocks stop at 4000 characters.
    select(candidate(CommandPayload::make(PK::typeText, QString(5000, u'a')), u"Long"_s));
    EXPECT_EQ(pane->findChild<QLabel*>(u"commandPreviewText"_s)->text().size(), CommandPreview::kTextLimit);
}

TEST_F(PreviewPane, MenuCommandsShowWhereTheyAreAndTheirShortcut) {
    menuItems = {{u"k1"_s, nullptr, {u"File"_s, u"Recent"_s}, u"notes.txt"_s, std::nullopt, false},
                 {u"k2"_s, nullptr, {u"File"_s}, u"New"_s, u"Ctrl+N"_s, false}};
    CommandCandidate recent = candidate(CommandPayload::make(PK::menu, u"k1"_s), u"notes.txt"_s);
    select(recent);
    EXPECT_TRUE(shown().contains(u"File  \u203A  Recent  \u203A  notes.txt"_s))
        << shown().join(u'|').toStdString();
    EXPECT_FALSE(shown().contains(u"Shortcut"_s));
    select(candidate(CommandPayload::make(PK::menu, u"k2"_s), u"New"_s));
    EXPECT_TRUE(shown().contains(u"Shortcut"_s));
    // The menus changed since: the header alone.
    select(candidate(CommandPayload::make(PK::menu, u"gone"_s), u"Old"_s));
    EXPECT_EQ(shown(), QStringList{u"Old"_s});
}

TEST_F(PreviewPane, ANewSelectionFadesInOverTheOldOneFadingOut) {
    auto contents = [&] { return pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly); };
    auto texts = [](const QWidget* content) {
        QStringList out;
        for (const QLabel* l : content->findChildren<QLabel*>()) out << l->text();
        return out;
    };
    pane->resize(340, 420);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    select(candidate(CommandPayload::make(PK::url, u"https://a.example"_s), u"First"_s));
    ASSERT_TRUE(test::waitUntil([&] { return contents().size() == 1 && !contents()[0]->graphicsEffect(); }));

    select(candidate(CommandPayload::make(PK::url, u"https://b.example"_s), u"Second"_s));
    ASSERT_EQ(contents().size(), 2);
    // Each result keeps to its own content: the old one leaves whole, the new one comes in whole.
    for (const QWidget* content : contents()) {
        EXPECT_TRUE(content->graphicsEffect());
        EXPECT_NE(texts(content).contains(u"First"_s), texts(content).contains(u"Second"_s));
    }
    ASSERT_TRUE(test::waitUntil([&] { return contents().size() == 1 && !contents()[0]->graphicsEffect(); }));
    EXPECT_TRUE(texts(contents()[0]).contains(u"Second"_s));

    // With motion reduced the change is immediate.
    Motion::setReduceMotion(true);
    select(candidate(CommandPayload::make(PK::url, u"https://c.example"_s), u"Third"_s));
    Motion::setReduceMotion(false);
    ASSERT_EQ(contents().size(), 1);
    EXPECT_FALSE(contents()[0]->graphicsEffect());
    EXPECT_TRUE(texts(contents()[0]).contains(u"Third"_s));
}

TEST(CommandPreviewFacts, FilesFoldersAndWhereTheyLive) {
    QTemporaryDir home(QDir::homePath() + u"/.preview-XXXXXX"_s);
    ASSERT_TRUE(home.isValid());
    test::writeText(home.filePath(u"a.txt"_s), u"hello"_s);
    auto labels = [](const CommandPreview::Facts& facts) {
        QStringList out;
        for (const auto& [label, value] : facts)
            if (!value.isEmpty()) out << label;
        return out;
    };
    const auto file = CommandPreview::fileFacts(home.filePath(u"a.txt"_s));
    EXPECT_EQ(labels(file), (QStringList{u"Kind"_s, u"Size"_s, u"Modified"_s, u"Where"_s}));
    EXPECT_EQ(file.back().second, u"~/"_s + QFileInfo(home.path()).fileName());
    EXPECT_EQ(labels(CommandPreview::fileFacts(home.path())),
              (QStringList{u"Kind"_s, u"Modified"_s, u"Where"_s}));
    EXPECT_EQ(CommandPreview::fileFacts(home.path()).back().second, u"~"_s);
    // Gone: only where it was.
    const auto gone = CommandPreview::fileFacts(u"/nonexistent-folder/x.pdf"_s);
    EXPECT_EQ(labels(gone), QStringList{u"Where"_s});
    EXPECT_EQ(gone.back().second, u"/nonexistent-folder"_s);

    // Images get a thumbnail within the box; other files none.
    QImage big(1200, 600, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(home.filePath(u"big.png"_s)));
    const QImage thumb = CommandPreview::thumbnail(home.filePath(u"big.png"_s), {600, 380});
    EXPECT_EQ(thumb.size(), QSize(600, 300));
    EXPECT_TRUE(CommandPreview::thumbnail(home.filePath(u"a.txt"_s), {600, 380}).isNull());
}

TEST(CommandPreviewFacts, CodeLooksLikeCode) {
    const std::pair<const char*, bool> rows[] = {
        {"if (x) { y(); }", true},  {"a = 1;\nb = 2", true}, {"$ ls -l", true},
        {"Dear Ann; hello", false}, {"costs $5", false},     {"{ alone", false},
    };
    for (const auto& [text, code] : rows) {
        ClipItem item;
        item.text = QString::fromUtf8(text);
        EXPECT_EQ(CommandPreview::looksLikeCode(item), code) << text;
    }
    EXPECT_FALSE(CommandPreview::looksLikeCode(ClipItem{}));
}

}  // namespace
