#include "Core/DeliveryGate.h"
#include "Core/FeatureStore.h"
#include "Core/ShortcutStore.h"
#include "Design/Theme.h"
#include "Features/CommandBar/Bar/CommandBarController.h"
#include "Features/CommandBar/Bar/CommandBarView.h"
#include "Features/CommandBar/CommandPreferences.h"
#include "Features/CommandBar/Engine/Frecency.h"
#include "Features/CommandBar/Settings/CommandBarSettingsPage.h"
#include "Features/CommandBar/Sources/FileSearch.h"
#include "Features/CommandBar/Sources/MenuIndex.h"
#include "Features/Snippets/Snippets.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/SimMachine.h"
#include "Platform/Workspace/DesktopEntries.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace quillmar;
using namespace quillmar::test;
using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString& path, const QByteArray& contents = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contents);
}

// --- desktop entries ---

TEST(DesktopEntryLaunch, FieldCodesExpandIntoArguments) {
    Platform::DesktopEntries::Entry e;
    e.name = u"Edit Me"_s;
    e.icon = u"editor"_s;
    e.path = u"/apps/edit.desktop"_s;
    struct Row {
        const char* exec;
        QStringList files;
        QStringList args;
    };
    const Row rows[] = {
        {"editor %F", {u"/a b"_s, u"/c"_s}, {u"editor"_s, u"/a b"_s, u"/c"_s}},
        {"editor %u", {}, {u"editor"_s}},
        {"\"/opt/my app/run\" --name=%c %i %k",
         {},
         {u"/opt/my app/run"_s, u"--name=Edit Me"_s, u"--icon"_s, u"editor"_s, u"/apps/edit.desktop"_s}},
        {"run 100%% %d %x", {}, {u"run"_s, u"100%"_s}},
        // A file name with shell syntax stays one argument.
        {"viewer %f", {u"/tmp/$(rm -rf ~);x"_s}, {u"viewer"_s, u"/tmp/$(rm -rf ~);x"_s}},
        {"", {}, {}},
    };
    for (const Row& r : rows) {
        e.exec = QString::fromUtf8(r.exec);
        EXPECT_EQ(Platform::DesktopEntries::launchArguments(e, r.files), r.args) << r.exec;
    }
}

TEST(DesktopEntryLaunch, ParsesWhatLaunchersNeed) {
    const QByteArray text =
        "[Desktop Entry]\nType=Application\nName=Viewer\nGenericName=Image Viewer\n"
        "Keywords=photo;picture;\nExec=viewer %f\nOnlyShowIn=KDE;\nCategories=Graphics;\n";
    const auto e = Platform::DesktopEntries::parse(text, u"viewer"_s, u"en_US"_s);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->genericName, u"Image Viewer"_s);
    EXPECT_EQ(e->keywords, (QStringList{u"photo"_s, u"picture"_s}));
    EXPECT_FALSE(e->shows({u"GNOME"_s}));
    EXPECT_TRUE(e->shows({u"KDE"_s}));
}

// --- file search ---

TEST(CommandFileSearch, WalksScopesWithTheFilters) {
    QTemporaryDir dir;
    const QString root = dir.path() + u"/.hidden-root/work"_s;  // hidden above the root: still searched
    for (const char* p :
         {"report-q1.txt", "Report q2.pdf", "node_modules/report.js", ".git/report", "Mail.app/report",
          "sub/.secret/report.md", "sub/deeper/REPORT.log", "caches/report.c", "résumé.doc"})
        writeFile(root + u'/' + QString::fromUtf8(p));
    auto names = [](const std::vector<CommandFileHit>& hits) {
        QStringList out;
        for (const auto& h : hits)
            out.append(QDir(QFileInfo(h.path).absolutePath()).dirName() + u'/' + h.name);
        return out;
    };
    QStringList found = names(CommandFileSearch::run(u"report"_s, {root}));
    found.sort();
    EXPECT_EQ(found, (QStringList{u"caches/report.c"_s, u"deeper/REPORT.log"_s, u"work/Report q2.pdf"_s,
                                  u"work/report-q1.txt"_s}));
    // Sorted by name without regard to case.
    writeFile(root + u"/b-zz.txt"_s);
    writeFile(root + u"/A-zz.txt"_s);
    writeFile(root + u"/c-zz.txt"_s);
    EXPECT_EQ(names(CommandFileSearch::run(u"zz"_s, {root})),
              (QStringList{u"work/A-zz.txt"_s, u"work/b-zz.txt"_s, u"work/c-zz.txt"_s}));
    // Every word must occur; diacritics fold; words beyond the sixth are ignored.
    EXPECT_EQ(names(CommandFileSearch::run(u"q2 REP"_s, {root})), QStringList{u"work/Report q2.pdf"_s});
    EXPECT_EQ(names(CommandFileSearch::run(u"resume"_s, {root})), QStringList{u"work/résumé.doc"_s});
    EXPECT_EQ(CommandFileSearch::run(u"report a b c d e f g"_s, {root}).size(), 0u);
    EXPECT_EQ(CommandFileSearch::run(u"report q1 txt r e p nomatch"_s, {root}).size(), 1u);
    EXPECT_EQ(names(CommandFileSearch::run(u"mail"_s, {root})), QStringList{u"work/Mail.app"_s});
    // No roots, no hits; a missing scope is skipped.
    EXPECT_TRUE(CommandFileSearch::run(u"report"_s, {dir.path() + u"/missing"_s}).empty());
    EXPECT_TRUE(CommandFileSearch::searchRoots({dir.path() + u"/missing"_s}).isEmpty());
    EXPECT_TRUE(CommandFileSearch::isWanted(u"a/Mail.app"_s));
    EXPECT_FALSE(CommandFileSearch::isWanted(u"a/Report.PAGES/x"_s));
    EXPECT_FALSE(CommandFileSearch::isWanted(u"a/Caches"_s));
    EXPECT_TRUE(CommandFileSearch::isWanted(u"a/caches"_s));
}

class CommandFileSearchFlow : public QuillmarTest {};

TEST_F(CommandFileSearchFlow, DebouncesCachesAndDropsOvertakenSearches) {
    QTemporaryDir dir;
    writeFile(dir.path() + u"/alpha.txt"_s);
    writeFile(dir.path() + u"/alpine.txt"_s);
    CommandFileSearch search;
    int changes = 0;
    search.onChange = [&] { ++changes; };
    search.search(u"a"_s, {dir.path()});
    EXPECT_FALSE(search.isSearching);
    EXPECT_EQ(search.query, u"a"_s);
    search.search(u" alp"_s, {dir.path()});
    search.search(u"alpha "_s, {dir.path()});
    EXPECT_TRUE(search.isSearching);
    ASSERT_TRUE(waitUntil([&] { return !search.isSearching; }));
    EXPECT_EQ(changes, 1);  // only the latest search delivered
    ASSERT_EQ(search.hits.size(), 1u);
    EXPECT_EQ(search.hits.front().name, u"alpha.txt"_s);
    search.search(u"alpha"_s, {});  // no scopes: nothing
    EXPECT_TRUE(search.hits.empty());
    search.search(u"alpha"_s, {dir.path()});  // cached: answered at once
    EXPECT_FALSE(search.isSearching);
    EXPECT_EQ(search.hits.size(), 1u);
    EXPECT_EQ(changes, 2);
    search.stop();
    EXPECT_TRUE(search.query.isEmpty());
}

// --- the bar ---

class CommandBar : public QuillmarTest {
protected:
    void SetUp() override {
        QuillmarTest::SetUp();
        writeFile(data.path() + u"/applications/org.example.Zebra.desktop"_s,
                  "[Desktop Entry]\nType=Application\nName=Zebra Paint\nGenericName=Drawing\nExec=true %U\n");
        writeFile(data.path() + u"/applications/hidden.desktop"_s,
                  "[Desktop Entry]\nType=Application\nName=Zebra Hidden\nNoDisplay=true\nExec=true\n");
        features = std::make_unique<FeatureStore>(defaults());
        shortcuts = std::make_unique<ShortcutStore>(defaults());
        prefs = std::make_unique<CommandPreferences>(defaults());
        learning = std::make_unique<CommandLearningStore>(defaults());
        snippets = std::make_unique<Snippets>(defaults());
        prefs->fileScopes.set({});
        bar = std::make_unique<CommandBarController>(CommandBarController::Context{
            *features, *shortcuts, *prefs, *learning, nullptr, snippets.get(), {data.path()}});
        bar->performHook = [this](const CommandPayload& p, bool alternate) {
            performed = p;
            performedAlternate = alternate;
        };
    }
    void TearDown() override {
        bar.reset();
        QuillmarTest::TearDown();
    }
    void open() {
        bar->show();
        ASSERT_TRUE(waitUntil([&] { return !bar->apps.apps.empty() && bar->appliedRankings() > 0; }));
    }
    void type(const QString& text) {
        const int before = bar->appliedRankings();
        bar->model.setQuery(text);
        ASSERT_TRUE(waitUntil(
            [&] { return bar->appliedRankings() > before && bar->generation() == lastGeneration(); }));
    }
    int lastGeneration() const { return bar->generation(); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        bar->handleKey(&event);
    }

    QTemporaryDir data;
    std::unique_ptr<FeatureStore> features;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<CommandPreferences> prefs;
    std::unique_ptr<CommandLearningStore> learning;
    std::unique_ptr<Snippets> snippets;
    std::unique_ptr<CommandBarController> bar;
    std::optional<CommandPayload> performed;
    bool performedAlternate = false;
};

TEST_F(CommandBar, TypingRanksAnInstalledApplicationFirstAndReturnOpensIt) {
    open();
    EXPECT_EQ(bar->apps.apps.size(), 1u);  // the NoDisplay entry is not offered
    type(u"zebra"_s);
    const auto selected = bar->model.selected();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->candidate.title, u"Zebra Paint"_s);
    EXPECT_EQ(bar->model.sections().front().id, u"top"_s);
    EXPECT_EQ(bar->model.sections().back().id, u"web"_s);
    press(Qt::Key_Return);
    EXPECT_FALSE(bar->isOpen());
    ASSERT_TRUE(waitUntil([&] { return performed.has_value(); }));
    EXPECT_EQ(performed->kind, CommandPayload::Kind::app);
    EXPECT_FALSE(performedAlternate);
    // The choice is learned under the text the ranker looks habits up with.
    EXPECT_NEAR(learning->book.weight(u"app:org.example.Zebra"_s, QDateTime::currentDateTimeUtc()), 1, 1e-3);
    EXPECT_FALSE(learning->book.habitBonuses(u"zebra"_s, QDateTime::currentDateTimeUtc()).isEmpty());
}

TEST_F(CommandBar, OffersTheSnippetLibrary) {
    features->set(FeatureID::snippets, true);
    TextSnippet sign;
    sign.trigger = u";sig"_s;
    sign.text = u"Best regards"_s;
    snippets->setSnippets({sign});
    open();
    type(u"regards"_s);
    const auto selected = bar->model.selected();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->candidate.title, u"Best regards"_s);
    EXPECT_EQ(selected->candidate.payload.kind, CommandPayload::Kind::snippet);
    EXPECT_EQ(selected->candidate.payload.uuid, sign.id);
}

TEST_F(CommandBar, AnswersComeFirstAndCopy) {
    open();
    type(u"12*3"_s);
    ASSERT_FALSE(bar->model.rows().empty());
    const auto& first = bar->model.rows().front().candidate;
    EXPECT_EQ(first.id, u"answer:calc"_s);
    EXPECT_EQ(first.title, u"36"_s);
    EXPECT_EQ(first.subtitle, u"= 12*3"_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return performed.has_value(); }));
    EXPECT_EQ(*performed, CommandPayload::make(CommandPayload::Kind::answer, u"36"_s));
    EXPECT_TRUE(performedAlternate);
}

// Return pressed before the results of the last keys have come is for what was typed, not for
// the list still showing the results of less; until it has run, a hot key waits for it as for
// text on its way (the bar's own, pressed again right after, would close the bar instead).
TEST_F(CommandBar, ReturnBeforeTheResultsCameRunsWhatWasTyped) {
    open();
    type(u"zebra"_s);
    bar->model.setQuery(u"12*3"_s);
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(performed.has_value());
    EXPECT_FALSE(DeliveryGate::isOpen()) << "a hot key pressed now would act before the answer";
    ASSERT_TRUE(waitUntil([&] { return performed.has_value(); }));
    EXPECT_EQ(*performed, CommandPayload::make(CommandPayload::Kind::answer, u"36"_s));
    EXPECT_TRUE(performedAlternate);
    EXPECT_TRUE(waitUntil([] { return DeliveryGate::isOpen(); }));
    // Closed before its results came, the bar lets go of it too: no hot key waits for ever.
    open();
    bar->model.setQuery(u"12*4"_s);
    press(Qt::Key_Return);
    ASSERT_FALSE(DeliveryGate::isOpen());
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return DeliveryGate::isOpen(); }));
}

TEST_F(CommandBar, KeysMoveScopeAndClose) {
    open();
    EXPECT_EQ(bar->model.scope(), CommandScope::all);
    press(Qt::Key_Tab);
    EXPECT_EQ(bar->model.scope(), bar->model.scopes().at(1));
    press(Qt::Key_Backtab);
    EXPECT_EQ(bar->model.scope(), CommandScope::all);
    press(Qt::Key_Right);  // empty query: the arrows cycle scopes
    EXPECT_NE(bar->model.scope(), CommandScope::all);
    type(u"zeb"_s);
    press(Qt::Key_5, Qt::ControlModifier);  // fewer rows than five: consumed, nothing runs
    EXPECT_TRUE(bar->isOpen());
    press(Qt::Key_Escape);
    EXPECT_FALSE(bar->isOpen());
    EXPECT_EQ(bar->model.query(), u"zeb"_s);  // kept for the fade, reset at the next opening
}

TEST_F(CommandBar, ColonSearchesEmojiWithoutChangingTheScope) {
    open();
    type(u":grinning"_s);
    ASSERT_TRUE(waitUntil([&] { return !bar->model.rows().empty(); }, 10000));
    EXPECT_EQ(bar->model.scope(), CommandScope::all);
    EXPECT_EQ(bar->model.rows().front().candidate.source, CommandSource::emoji);
    // The Emoji chip shows as the one in effect; clicking All drops the colon.
    auto chip = [&](CommandScope scope) {
        return bar->view()->findChild<QToolButton*>(u"commandBarScope_"_s + CommandScopes::rawValue(scope));
    };
    ASSERT_TRUE(chip(CommandScope::emoji) && chip(CommandScope::all));
    EXPECT_TRUE(chip(CommandScope::emoji)->isChecked());
    EXPECT_FALSE(chip(CommandScope::all)->isChecked());
    chip(CommandScope::all)->click();
    EXPECT_EQ(bar->model.query(), u"grinning"_s);
    EXPECT_TRUE(chip(CommandScope::all)->isChecked());
}

TEST_F(CommandBar, WebAddressesAndSearch) {
    struct Row {
        const char* text;
        const char* url;  ///< nullptr: not an address
    };
    const Row rows[] = {
        {"example.com", "https://example.com"},
        {"www.example.zz", "https://www.example.zz"},
        {"example.zz", nullptr},
        {"https://example.zz/a?b=1", "https://example.zz/a?b=1"},
        {"http://intranet", nullptr},
        {"two words.com", nullptr},
        {"see example.com", nullptr},
        {"ftp://example.com", nullptr},
        {"  news.bbc.co.uk/x  ", "https://news.bbc.co.uk/x"},
    };
    for (const Row& r : rows) {
        const auto url = CommandBarController::webAddress(QString::fromUtf8(r.text));
        if (!r.url)
            EXPECT_FALSE(url) << r.text;
        else
            EXPECT_EQ(url.value_or(QUrl()).toString().toStdString(), r.url) << r.text;
    }
    prefs->setSearchEngine(CommandSearchEngine::duckDuckGo);
    EXPECT_EQ(bar->webSearch(u"cats"_s).title, u"Search DuckDuckGo for \u201ccats\u201d"_s);
    // The query is encoded whole: it cannot add parameters.
    EXPECT_EQ(
        CommandSearchEngines::url(CommandSearchEngine::google, u"a&b=c #d"_s)->toString(QUrl::FullyEncoded),
        u"https://www.google.com/search?q=a%26b%3Dc%20%23d"_s);
    prefs->setSource(CommandSource::answer, false);
    const auto answers = bar->answers(u"example.com"_s);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front().title, u"Open example.com"_s);
    EXPECT_TRUE(bar->answers(u"2+2"_s).empty());
}

TEST_F(CommandBar, SelectionActionsFollowTheText) {
    auto ids = [&](const QString& text, bool editable) {
        QStringList out;
        for (const auto& c : bar->selectionActions(*CommandSelection::make(text, editable)))
            out.append(c.id.section(u':', 1));
        return out;
    };
    EXPECT_EQ(ids(u"Hello"_s, false), (QStringList{u"search"_s, u"copy"_s, u"web"_s, u"count"_s}));
    EXPECT_EQ(ids(u"HELLO"_s, true),
              (QStringList{u"search"_s, u"copy"_s, u"lower"_s, u"title"_s, u"web"_s, u"count"_s}));
    EXPECT_EQ(ids(u"1234"_s, true), (QStringList{u"search"_s, u"copy"_s, u"web"_s, u"count"_s}));
    EXPECT_TRUE(ids(u"https://example.com/?utm_source=x"_s, false).contains(u"clean"_s));
    const auto actions = bar->selectionActions(*CommandSelection::make(u"Hello"_s, false));
    EXPECT_EQ(actions.back().title, u"1 word · 5 characters"_s);

    // Blank and overlong selections offer nothing; the text keeps its breaks, the
    // preview is one line of at most 44 characters.
    EXPECT_FALSE(CommandSelection::make(u" \n\t "_s, true));
    EXPECT_TRUE(CommandSelection::make(QString(20000, u'a'), true));
    EXPECT_FALSE(CommandSelection::make(QString(20001, u'a'), true));
    const auto two = CommandSelection::make(u" two\nwords "_s, true);
    EXPECT_EQ(two->text, u" two\nwords "_s);
    EXPECT_EQ(two->preview, u"two words"_s);
    EXPECT_EQ(CommandSelection::make(QString(44, u'x'), false)->preview, QString(44, u'x'));
    EXPECT_EQ(CommandSelection::make(QString(45, u'x'), false)->preview, QString(43, u'x') + u"…"_s);
}

// The selection is read from the field of the application the bar opened over: a field
// that takes typing gets the case changes, which type the new text over the selection.
TEST_F(CommandBar, CaseChangesOfferedForAnEditableFieldsSelection) {
    Platform::SimWorkspace& workspace = machine().workspace();
    const Platform::AppRef editor = workspace.launch(u"com.example.editor"_s, u"Editor"_s);
    workspace.activate(editor);
    machine().accessibility().setTrusted(true);
    auto offered = [&] {
        QStringList out;
        for (const auto& section : bar->model.sections())
            for (const auto& r : section.results) out.append(r.candidate.id);
        return out;
    };
    machine().accessibility().selections[editor->processIdentifier()] = {u"quiet word"_s, true};
    open();
    ASSERT_TRUE(waitUntil([&] { return offered().contains(u"selection:upper"_s); }));
    EXPECT_EQ(bar->model.selected()->candidate.id, u"selection:search"_s);
    bar->close();

    // A selection in a field that does not take typing offers no replacement.
    machine().accessibility().selections[editor->processIdentifier()] = {u"quiet word"_s, false};
    workspace.activate(editor);
    open();
    ASSERT_TRUE(waitUntil([&] { return offered().contains(u"selection:copy"_s); }));
    EXPECT_FALSE(offered().contains(u"selection:upper"_s));
}

// The pane beside "Search for …" counts the selection as its own row does, not the start of
// it that the search takes.
TEST_F(CommandBar, TheSelectedTextPaneCountsTheWholeSelection) {
    Platform::SimWorkspace& workspace = machine().workspace();
    const Platform::AppRef editor = workspace.launch(u"com.example.editor"_s, u"Editor"_s);
    workspace.activate(editor);
    machine().accessibility().setTrusted(true);
    QString text;
    for (int i = 0; i < 71; ++i) text += u"word%1 "_s.arg(i % 10);  // 426 characters
    machine().accessibility().selections[editor->processIdentifier()] = {text, false};
    open();
    ASSERT_TRUE(waitUntil([&] {
        return bar->model.selected() && bar->model.selected()->candidate.id == u"selection:search"_s;
    }));
    QString counted;
    for (const auto& section : bar->model.sections())
        for (const auto& r : section.results)
            if (r.candidate.id == u"selection:count"_s) counted = r.candidate.title;
    EXPECT_EQ(counted, u"71 words · 426 characters"_s);
    QLabel* subtitle = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (subtitle = bar->view()->preview()->findChild<QLabel*>(u"commandPreviewSubtitle"_s));
    }));
    EXPECT_EQ(subtitle->text(), u"426 characters"_s);
}

TEST_F(CommandBar, TheStatusSaysWhoseMenusAreReadWhileTheyAre) {
    Platform::SimWorkspace& workspace = machine().workspace();
    const Platform::AppRef editor = workspace.launch(u"com.example.editor"_s, u"Editor"_s);
    workspace.activate(editor);
    machine().accessibility().setTrusted(true);
    auto item = std::make_shared<Platform::SimUIElement>();
    item->attributes[u"AXTitle"_s] = u"Save"_s;
    auto menu = std::make_shared<Platform::SimUIElement>();
    menu->attributes[u"AXTitle"_s] = u"File"_s;
    menu->attributes[u"AXChildren"_s] = std::vector<Platform::UIElementRef>{item};
    auto menuBar = std::make_shared<Platform::SimUIElement>();
    menuBar->attributes[u"AXChildren"_s] = std::vector<Platform::UIElementRef>{menu};
    auto app = std::make_shared<Platform::SimUIElement>();
    app->attributes[u"AXMenuBar"_s] = Platform::UIElementRef(menuBar);
    machine().accessibility().applications[editor->processIdentifier()] = app;

    bar->show();
    auto* reading = bar->view()->findChild<QLabel*>(u"commandBarReadingMenus"_s);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->isVisible());
    EXPECT_EQ(reading->text(), u"Reading Editor's menus"_s);
    ASSERT_TRUE(waitUntil([&] { return bar->menus.state == CommandMenuIndex::State::ready; }));
    EXPECT_FALSE(reading->isVisible());
    bar->close();

    // With the Menus source off nothing is read, so nothing is said.
    prefs->setSource(CommandSource::menus, false);
    bar->show();
    EXPECT_FALSE(reading->isVisible());
}

TEST_F(CommandBar, ModelSelectionRules) {
    CommandBarModel& m = bar->model;
    auto result = [](const QString& id) {
        CommandResult r;
        r.candidate.id = id;
        return r;
    };
    m.apply({{u"s"_s, u"S"_s, {result(u"a"_s), result(u"b"_s), result(u"c"_s)}}}, true);
    EXPECT_EQ(m.selectedID(), u"a"_s);
    m.move(-1);
    EXPECT_EQ(m.selectedID(), u"c"_s);
    m.move(+1);
    EXPECT_EQ(m.selectedID(), u"a"_s);
    m.move(+1);
    const int token = m.scrollToken();
    m.apply({{u"s"_s, u"S"_s, {result(u"c"_s), result(u"b"_s)}}}, false);
    EXPECT_EQ(m.selectedID(), u"b"_s);  // still listed: kept, no scroll
    EXPECT_EQ(m.scrollToken(), token);
    m.apply({{u"s"_s, u"S"_s, {result(u"x"_s)}}}, false);
    EXPECT_EQ(m.selectedID(), u"x"_s);
    EXPECT_EQ(m.number(u"x"_s), 1);
    EXPECT_FALSE(m.number(u"nope"_s));
    m.apply({}, true);
    EXPECT_FALSE(m.selectedID());

    // The first row by default is not a choice: when the application list
    // arrives after the web search was the only row, Return runs what is now first.
    m.apply({{u"web"_s, u"Web"_s, {result(u"web"_s)}}}, true);
    m.apply({{u"apps"_s, u"Apps"_s, {result(u"app"_s)}}, {u"web"_s, u"Web"_s, {result(u"web"_s)}}}, false);
    EXPECT_EQ(m.selectedID(), u"app"_s);
    EXPECT_EQ(m.selected()->candidate.id, u"app"_s);
    // A row the user moved to stays theirs.
    m.move(+1);
    m.apply({{u"apps"_s, u"Apps"_s, {result(u"app"_s), result(u"app2"_s)}},
             {u"web"_s, u"Web"_s, {result(u"web"_s)}}},
            false);
    EXPECT_EQ(m.selectedID(), u"web"_s);
    EXPECT_EQ(CommandPayload::make(CommandPayload::Kind::typeText, {}).primaryLabel(),
              u"Replace selection"_s);
}

TEST_F(CommandBar, RendersResultsEmojiAnswersAndSettings) {
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        bar->tearDown();
        open();
        type(u"zeb"_s);
        EXPECT_TRUE(renderToFile(*bar->view(), u"commandbar-results"_s, dark));
        type(u"5 km to mi"_s);
        EXPECT_TRUE(renderToFile(*bar->view(), u"commandbar-answer"_s, dark));
        type(u":heart"_s);
        ASSERT_TRUE(waitUntil([&] { return bar->model.rows().size() > 3; }, 10000));
        EXPECT_TRUE(renderToFile(*bar->view(), u"commandbar-emoji"_s, dark));
        bar->close();
        CommandBarSettingsPage page(*prefs, *learning);
        page.resize(620, 1500);
        EXPECT_TRUE(renderToFile(page, u"commandbar-settings"_s, dark));
        CommandScriptEditor editor(prefs->scripts().front(), false);
        editor.resize(520, 420);
        EXPECT_TRUE(renderToFile(editor, u"commandbar-script-editor"_s, dark));
    }
    Theme::setDarkOverride(std::nullopt);
}

// The selected row's symbol takes the ink that stands on the accent: drawn in the text's own ink
// it was black on the black selection in light and white on the white one in dark.
TEST_F(CommandBar, TheSelectedRowsSymbolStandsOnTheAccent) {
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        bar->tearDown();
        open();
        type(u"12*3"_s);
        ASSERT_EQ(bar->model.selectedIndex(), std::optional<int>(0));
        ASSERT_EQ(bar->model.rows().front().candidate.icon.kind, CommandIcon::Kind::symbol);
        CommandResultsList* list = bar->view()->results();
        ASSERT_TRUE(waitUntil([&] { return list->rowRect(0).isValid(); }));
        const QImage image = list->grab().toImage();
        const double scale = image.devicePixelRatio();
        const QRect r = list->rowRect(0);
        // (A row's rectangle holds the header of its section above it.)
        const int top = r.bottom() + 1 - CommandResultsList::kRowHeight + 8;
        const QRect icon(int((r.left() + 10) * scale), int(top * scale), int(28 * scale), int(28 * scale));
        int apart = 0;
        for (int y = icon.top(); y <= icon.bottom(); ++y)
            for (int x = icon.left(); x <= icon.right(); ++x)
                if (std::abs(image.pixelColor(x, y).lightnessF() - Theme::accent().lightnessF()) > 0.4)
                    ++apart;
        EXPECT_GT(apart, int(20 * scale * scale)) << (dark ? "dark" : "light");
        bar->close();
    }
    Theme::setDarkOverride(std::nullopt);
}

// A row's emoji fills its 28-point box at the screen's own pixels: a sequence joined with
// U+200D (the heart on fire) is the colour face's one picture, not its parts side by side
// running out of the box on both sides, and at two pixels a point it has twice the pixels.
TEST(CommandResultsIcons, AJoinedEmojiIsOnePictureInsideItsBoxAtTheScreensPixels) {
    const CommandIcon icon = CommandIcon::emoji(u"\u2764\uFE0F\u200D\U0001F525"_s);
    for (const qreal dpr : {1.0, 2.0}) {
        const QPixmap pixmap = CommandResultsList::iconFor(icon, 28, dpr);
        EXPECT_EQ(pixmap.devicePixelRatio(), dpr);
        ASSERT_EQ(pixmap.size(), QSize(28, 28) * dpr);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        QRect drawn;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 40) drawn |= QRect(x, y, 1, 1);
        ASSERT_FALSE(drawn.isEmpty()) << dpr;
        EXPECT_GT(drawn.left(), 0) << "runs out of the box to the left at " << dpr;
        EXPECT_LT(drawn.right(), image.width() - 1) << "runs out of the box to the right at " << dpr;
        // One picture at the row's emoji size stands most of the box high; two made to fit
        // side by side would stand half of it.
        EXPECT_GT(drawn.height(), image.height() * 6 / 10) << "drawn as its parts at " << dpr;
    }
}

TEST_F(CommandBar, SettingsPageEditsScriptsAndScopes) {
    CommandBarSettingsPage page(*prefs, *learning);
    const size_t before = prefs->scripts().size();
    page.runEditor = [](const CommandScript& script, bool isNew) -> std::optional<CommandScript> {
        EXPECT_TRUE(isNew);
        CommandScript edited = script;
        edited.title = u"Uptime"_s;
        edited.source = u"uptime"_s;
        return edited;
    };
    page.editScript(-1);
    ASSERT_EQ(prefs->scripts().size(), before + 1);
    EXPECT_EQ(prefs->scripts().back().title, u"Uptime"_s);
    // Stored and read back whole.
    CommandPreferences reread(defaults());
    EXPECT_EQ(reread.scripts(), prefs->scripts());
    page.chooseFolder = [] { return std::optional<QString>(u"/srv/projects"_s); };
    auto* add = page.findChild<QPushButton*>(u"commandBarAddScope"_s);
    ASSERT_TRUE(add);
    add->click();
    EXPECT_EQ(prefs->fileScopes.get(), QStringList{u"/srv/projects"_s});
    learning->book.record(u"app:x"_s, u"x"_s, QDateTime::currentDateTimeUtc());
    page.confirmForget = [] { return true; };
    page.findChild<QPushButton*>(u"commandBarForget"_s)->click();
    EXPECT_TRUE(learning->book.entries.empty());
    // The editor needs a title and a script text.
    CommandScriptEditor editor(CommandScript{}, true);
    EXPECT_FALSE(editor.canSave());
    editor.titleField()->setText(u"Name"_s);
    editor.sourceField()->setPlainText(u"echo hi"_s);
    EXPECT_TRUE(editor.canSave());
    EXPECT_EQ(editor.script().source, u"echo hi"_s);
}

}  // namespace
