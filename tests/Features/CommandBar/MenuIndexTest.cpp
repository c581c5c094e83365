#include "Features/CommandBar/Sources/MenuIndex.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/SimMachine.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

using namespace quillmar;
using namespace Qt::StringLiterals;
using Platform::SimUIElement;
using Platform::UIElementRef;

namespace {

std::shared_ptr<SimUIElement> element(const QString& title, std::vector<UIElementRef> children = {}) {
    auto e = std::make_shared<SimUIElement>();
    e->attributes[u"AXTitle"_s] = title;
    if (!children.empty()) e->attributes[u"AXChildren"_s] = children;
    return e;
}

std::shared_ptr<SimUIElement> command(const QString& title, const QString& key = {}, int modifiers = 8) {
    auto e = element(title);
    if (!key.isEmpty()) {
        e->attributes[u"AXMenuItemCmdChar"_s] = key;
        e->attributes[u"AXMenuItemCmdModifiers"_s] = double(modifiers);
    }
    return e;
}

/// File: New (Ctrl+N), a separator, Save (disabled), Recent › notes.txt;
/// Edit holds its items in a nameless menu, as some toolkits do: Copy, Wrap (checked).
std::shared_ptr<SimUIElement> menuBar() {
    auto save = command(u"Save"_s);
    save->attributes[u"AXEnabled"_s] = false;
    auto wrap = command(u"Wrap"_s);
    wrap->attributes[u"AXMenuItemMarkChar"_s] = u"✓"_s;
    return element({}, {element(u"File"_s, {command(u"New"_s, u"n"_s, 12), element({}), save,
                                            element(u"Recent"_s, {command(u"notes.txt"_s)})}),
                        element(u"Edit"_s, {element({}, {command(u"Copy"_s, u"c"_s, 12), wrap})})});
}

class MenuIndexTest : public test::QuillmarTest {};

}  // namespace

TEST_F(MenuIndexTest, ListsEnabledCommandsWithTheirPathsShortcutsAndMarks) {
    const auto items = CommandMenuIndex::walkMenuBar(menuBar(), 42, QDeadlineTimer(2500));
    QStringList listed;
    for (const auto& i : items) listed << (i.path + QStringList{i.title}).join(u'/');
    EXPECT_EQ(listed,
              (QStringList{u"File/New"_s, u"File/Recent/notes.txt"_s, u"Edit/Copy"_s, u"Edit/Wrap"_s}));
    EXPECT_EQ(items[0].key, u"42|File\u203ANew|0"_s);
    EXPECT_EQ(items[0].shortcut, u"Ctrl+N"_s);
    EXPECT_EQ(items[1].shortcut, std::nullopt);
    EXPECT_TRUE(items[3].isChecked);
    EXPECT_FALSE(items[2].isChecked);

    // Submenus deeper than four levels below the bar are not listed.
    UIElementRef deep = command(u"Bottom"_s);
    for (int level = 5; level >= 1; --level) deep = element(u"L%1"_s.arg(level), {deep});
    const auto shallow = CommandMenuIndex::walkMenuBar(element({}, {deep}), 1, QDeadlineTimer(2500));
    EXPECT_TRUE(shallow.empty());
    // An exhausted budget stops the walk with what it has.
    EXPECT_TRUE(CommandMenuIndex::walkMenuBar(menuBar(), 1, QDeadlineTimer(0)).empty());
}

TEST_F(MenuIndexTest, ShortcutsReadAsTheDesktopNamesThem) {
    const std::pair<std::pair<const char*, int>, const char*> rows[] = {
        {{"s", 13}, "Ctrl+Shift+S"},
        {{"Return", 14}, "Ctrl+Alt+Enter"},
        {{"F5", 8}, "F5"},
        {{"q", 4}, "Ctrl+Super+Q"},
        {{"space", 12}, "Ctrl+Space"},
        {{"Delete", 8}, "Delete"},
        {{"BackSpace", 12}, "Ctrl+Backspace"},
        {{"Page_Up", 12}, "Ctrl+Page Up"},
        {{"plus", 12}, "Ctrl++"},
        {{"KP_Enter", 8}, "Enter"},
        {{"Escape", 8}, "Esc"},
        {{"comma", 12}, "Ctrl+,"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(CommandMenuIndex::shortcutText(QString::fromUtf8(in.first), in.second),
                  QString::fromUtf8(out))
            << in.first;
    EXPECT_EQ(CommandMenuIndex::shortcutText(std::nullopt, 12), std::nullopt);
}

TEST_F(MenuIndexTest, LoadsInTheBackgroundAndKeepsTheResultForAWhile) {
    Platform::SimWorkspace& workspace = machine().workspace();
    const Platform::AppRef editor = workspace.launch(u"com.example.editor"_s, u"Editor"_s);
    auto app = std::make_shared<SimUIElement>();
    app->attributes[u"AXMenuBar"_s] = UIElementRef(menuBar());
    machine().accessibility().applications[editor->processIdentifier()] = app;

    CommandMenuIndex index;
    int changes = 0;
    index.onChange = [&] { ++changes; };
    index.load(nullptr);
    EXPECT_EQ(index.state, CommandMenuIndex::State::unavailable);
    index.load(workspace.self());
    EXPECT_EQ(index.state, CommandMenuIndex::State::unavailable);

    machine().accessibility().setTrusted(false);
    index.load(editor);
    EXPECT_EQ(index.state, CommandMenuIndex::State::noPermission);
    machine().accessibility().setTrusted(true);

    index.load(editor);
    EXPECT_EQ(index.state, CommandMenuIndex::State::loading);
    ASSERT_TRUE(test::waitUntil([&] { return index.state == CommandMenuIndex::State::ready; }));
    EXPECT_EQ(index.items.size(), 4u);
    EXPECT_EQ(changes, 1);
    // Within a few seconds the same application is not read again.
    index.load(editor);
    EXPECT_EQ(index.state, CommandMenuIndex::State::ready);
    ASSERT_TRUE(index.item(index.items[0].key));
    CommandMenuIndex::press(*index.item(index.items[0].key));
    auto* pressed = static_cast<SimUIElement*>(index.items[0].element.get());
    EXPECT_TRUE(test::waitUntil([&] { return !pressed->performed.empty(); }));

    // An application without a menu bar: nothing to search.
    const Platform::AppRef bare = workspace.launch(u"com.example.bare"_s, u"Bare"_s);
    machine().accessibility().applications[bare->processIdentifier()] = std::make_shared<SimUIElement>();
    index.load(bare);
    EXPECT_TRUE(index.items.empty());
    ASSERT_TRUE(test::waitUntil([&] { return index.state == CommandMenuIndex::State::unavailable; }));
    // A reset drops a load under way.
    index.load(editor);
    index.reset();
    EXPECT_EQ(index.state, CommandMenuIndex::State::idle);
    QCoreApplication::processEvents();
}
