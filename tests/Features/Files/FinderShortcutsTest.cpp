#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/Files/FilesPreferences.h"
#include "Features/Files/FilesSettingsPages.h"
#include "Features/Files/Finder/FinderBridge.h"
#include "Features/Files/Finder/FinderShortcuts.h"
#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Pasteboard/SimPasteboard.h"
#include "Platform/Platform.h"
#include "Platform/SimMachine.h"
#include "Platform/WindowServer/SimWindowServer.h"
#include "Platform/Workspace/SimWorkspace.h"
#include "support/QuillmarTest.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

/// Records what the shortcuts ask of the keyboard.
class RecordingGrab : public Platform::KeyboardGrab {
public:
    bool isAvailable() const override { return true; }
    bool configure(std::vector<Platform::KeyChord> c, Handler h) override {
        chords = std::move(c);
        handler = std::move(h);
        return true;
    }
    void release() override { ++releases; }
    bool isHeld() const override { return false; }
    void passThrough() override { ++passed; }
    bool typeWhenKeysUp(Platform::KeyChord chord) override {
        typed.push_back(chord);
        return true;
    }
    void press(uint16_t key, uint64_t flags) {
        auto e = std::make_shared<Platform::Event>();
        e->type = Platform::EventType::keyDown;
        e->keyCode = key;
        e->flags = flags;
        handler(Platform::EventType::keyDown, e);
    }

    std::vector<Platform::KeyChord> chords;
    Handler handler;
    std::vector<Platform::KeyChord> typed;
    int passed = 0;
    int releases = 0;
};

constexpr uint64_t kCtrl = Platform::EventFlags::control;

class FinderShortcutsTest : public test::QuillmarTest {
protected:
    void SetUp() override {
        test::QuillmarTest::SetUp();
        general = std::make_unique<Preferences>(defaults());
        prefs = std::make_unique<FilesPreferences>(defaults(), *general);
        HUD::shared().isEnabled = [] { return true; };
        accessibility->setTrusted(true);
        QDir().mkpath(root() + u"/Pictures"_s);
    }
    void TearDown() override {
        finder.reset();
        prefs.reset();
        general.reset();
        test::QuillmarTest::TearDown();
    }
    FinderShortcuts& make() {
        FinderShortcuts::Context c;
        c.preferences = prefs.get();
        c.grab = grab;
        c.accessibility = accessibility;
        c.home = root();
        c.beep = [this] { ++beeps; };
        finder = std::make_unique<FinderShortcuts>(c);
        finder->setEnabled(true);
        return *finder;
    }
    /// Brings an application forward with one window of `title`.
    void front(const QString& id, const QString& title) {
        auto app = machine().workspace().launch(id, id);
        machine().windows->addWindow(int32_t(app->processIdentifier()), QRectF(0, 0, 400, 300), title);
        machine().workspace().activate(app);
    }
    void copyImage() {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        machine().pasteboard().clearContents();
        machine().pasteboard().writeItems({{{Platform::Pasteboard::pngType, png}}});
    }
    QStringList saved() const { return QDir(root() + u"/Pictures"_s).entryList(QDir::Files); }

    std::unique_ptr<Preferences> general;
    std::unique_ptr<FilesPreferences> prefs;
    std::shared_ptr<RecordingGrab> grab = std::make_shared<RecordingGrab>();
    std::shared_ptr<Platform::SimAccessibility> accessibility =
        std::make_shared<Platform::SimAccessibility>();
    std::unique_ptr<FinderShortcuts> finder;
    int beeps = 0;
};

TEST_F(FinderShortcutsTest, TheFolderIsReadOnlyFromAWholePathInTheTitle) {
    const QString pictures = root() + u"/Pictures"_s;
    struct Case {
        QString title;
        std::optional<QString> folder;
    };
    const std::vector<Case> cases{
        {pictures, pictures},
        {pictures + u" - Thunar"_s, pictures},
        {u"~/Pictures \u2014 Dolphin"_s, pictures},
        {u"file://"_s + pictures, pictures},
        {u"Pictures"_s, std::nullopt},
        {root() + u"/missing - Nemo"_s, std::nullopt},
        {root() + u"/Pictures/../Pictures"_s, pictures},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FinderBridge::folderFromTitle(c.title, root()), c.folder) << c.title.toStdString();

    ASSERT_TRUE(FinderBridge::recognise(u"Thunar"_s));
    EXPECT_EQ(FinderBridge::recognise(u"org.kde.dolphin"_s)->name, u"Dolphin"_s);
    EXPECT_TRUE(FinderBridge::recognise(u"org.kde.dolphin"_s)->pastesImages);
    EXPECT_EQ(FinderBridge::recognise(u"xterm"_s), nullptr);

    test::writeText(pictures + u"/Image.png"_s, u"x"_s);
    test::writeText(pictures + u"/Image 2.png"_s, u"x"_s);
    EXPECT_EQ(FinderBridge::freeName(pictures, u"Image.png"_s), u"Image 3.png"_s);
    EXPECT_EQ(FinderBridge::freeName(pictures, u"Other.png"_s), u"Other.png"_s);
}

TEST_F(FinderShortcutsTest, KeysAreCaughtOnlyWhatTheFileManagerLacksWhileItIsInFront) {
    FinderShortcuts& f = make();
    EXPECT_TRUE(grab->chords.empty());
    front(u"thunar"_s, root());
    EXPECT_EQ(f.frontManager()->name, u"Thunar"_s);
    EXPECT_EQ(grab->chords, (std::vector<Platform::KeyChord>{{FinderShortcuts::kV, kCtrl}}))
        << "F2 is native";
    prefs->finderRenameKey.set(99);  // F3
    f.refresh();
    EXPECT_EQ(grab->chords, (std::vector<Platform::KeyChord>{{FinderShortcuts::kV, kCtrl}, {99, 0}}));
    front(u"org.kde.dolphin"_s, root());
    EXPECT_EQ(grab->chords, (std::vector<Platform::KeyChord>{{99, 0}})) << "Dolphin pastes images itself";
    front(u"org.example.Editor"_s, u"Notes"_s);
    EXPECT_EQ(f.frontManager(), nullptr);
    EXPECT_TRUE(grab->chords.empty());
    front(u"thunar"_s, root());
    f.setEnabled(false);
    EXPECT_TRUE(grab->chords.empty());
}

TEST_F(FinderShortcutsTest, TheRenameKeyBecomesF2UnlessATextFieldHasTheFocus) {
    make();
    prefs->finderRenameKey.set(99);
    front(u"thunar"_s, root());
    grab->press(99, 0);
    EXPECT_EQ(grab->typed, (std::vector<Platform::KeyChord>{{FinderShortcuts::kF2, 0}}));
    accessibility->textFocused = true;
    grab->press(99, 0);
    EXPECT_EQ(grab->passed, 1);
    EXPECT_EQ(grab->typed.size(), 1u);
    accessibility->setTrusted(false);
    accessibility->textFocused = false;
    grab->press(99, 0);
    EXPECT_EQ(grab->passed, 2) << "without the accessibility bus nothing is taken";
}

TEST_F(FinderShortcutsTest, PastingAnImageSavesAPngInTheShownFolder) {
    FinderShortcuts& f = make();
    const QString pictures = root() + u"/Pictures"_s;
    front(u"pcmanfm"_s, pictures + u" - Thunar"_s);
    copyImage();
    QString savedPath;
    QObject::connect(&f, &FinderShortcuts::imageSaved, [&](const QString& p) { savedPath = p; });
    grab->press(FinderShortcuts::kV, kCtrl);
    EXPECT_EQ(grab->passed, 0) << "the key is withheld while the image is read";
    ASSERT_TRUE(test::waitUntil([&] { return !savedPath.isEmpty() || beeps > 0; }));
    ASSERT_EQ(saved().size(), 1);
    EXPECT_TRUE(saved().first().startsWith(u"Image "_s) && saved().first().endsWith(u".png"_s));
    EXPECT_FALSE(QImage(savedPath).isNull());
    EXPECT_EQ(HUD::shared().message(), u"Saved image"_s);
    EXPECT_EQ(HUD::shared().detail(), saved().first());
    EXPECT_TRUE(grab->typed.empty());

    // Text on the clipboard: the file manager gets its own paste back.
    machine().pasteboard().clearContents();
    machine().pasteboard().writeItems({{{Platform::Pasteboard::stringType, "hello"}}});
    grab->press(FinderShortcuts::kV, kCtrl);
    ASSERT_TRUE(test::waitUntil([&] { return !grab->typed.empty(); }));
    EXPECT_EQ(grab->typed.front(), (Platform::KeyChord{FinderShortcuts::kV, kCtrl}));
    EXPECT_EQ(saved().size(), 1);
    grab->press(FinderShortcuts::kV, kCtrl);
    EXPECT_EQ(grab->typed.size(), 2u) << "the answer for this clipboard is known: no waiting";

    // Files on the clipboard never paste as an image.
    machine().pasteboard().clearContents();
    machine().pasteboard().writeItems(
        {{{Platform::Pasteboard::fileURLType, "file:///tmp/a.png"}, {Platform::Pasteboard::pngType, "x"}}});
    grab->press(FinderShortcuts::kV, kCtrl);
    ASSERT_TRUE(test::waitUntil([&] { return grab->typed.size() == 3; }));
}

/// An element of a file manager's interface with `role` and children.
std::shared_ptr<Platform::SimUIElement> element(const QString& role,
                                                std::vector<Platform::UIElementRef> children = {},
                                                std::optional<QString> value = std::nullopt) {
    auto e = std::make_shared<Platform::SimUIElement>();
    e->attributes[u"AXRole"_s] = role;
    e->attributes[u"AXChildren"_s] = std::move(children);
    if (value) e->attributes[u"AXValue"_s] = *value;
    return e;
}

// Where the title holds only the folder's name, the location field the file manager
// publishes on the accessibility bus tells the folder: in the window in front, never a
// field among the folder's items, a search text or a path that is no folder.
TEST_F(FinderShortcutsTest, TheFolderIsReadFromTheLocationFieldOnTheAccessibilityBus) {
    const QString pictures = root() + u"/Pictures"_s;
    QDir().mkpath(root() + u"/Documents"_s);
    auto window = [&](const QString& title, const QString& location) {
        auto w = element(
            u"AXWindow"_s,
            {element(u"AXToolbar"_s, {element(u"AXGroup"_s, {element(u"AXTextField"_s, {}, u"find: /etc"_s)}),
                                      element(u"AXGroup"_s, {element(u"AXTextField"_s, {}, location)})}),
             element(u"AXLayeredPane"_s, {element(u"AXTextField"_s, {}, root() + u"/Documents"_s)})});
        w->attributes[u"AXTitle"_s] = title;
        return w;
    };
    auto app = element(u"AXApplication"_s,
                       {window(u"Documents"_s, root() + u"/Documents"_s), window(u"Pictures"_s, pictures)});
    EXPECT_EQ(FinderBridge::folderFromInterface(app, u"Pictures"_s, root()), pictures);
    EXPECT_EQ(FinderBridge::folderFromInterface(app, u"Music"_s, root()), std::nullopt)
        << "of several windows, only the one in front";
    auto lone = element(u"AXApplication"_s, {window(u"Pictures"_s, u"~/Pictures"_s)});
    EXPECT_EQ(FinderBridge::folderFromInterface(lone, u"Pictures (2)"_s, root()), pictures);
    auto noFolder = element(u"AXApplication"_s, {window(u"Pictures"_s, root() + u"/missing"_s)});
    EXPECT_EQ(FinderBridge::folderFromInterface(noFolder, u"Pictures"_s, root()), std::nullopt)
        << "the folder view's items are not the location";
    EXPECT_EQ(FinderBridge::folderFromInterface(nullptr, u"Pictures"_s, root()), std::nullopt);

    // Pasting there, as the file manager shows only "Pictures" in its title.
    FinderShortcuts& f = make();
    front(u"pcmanfm"_s, u"Pictures"_s);
    accessibility->applications[machine().workspace().frontmostApplication()->processIdentifier()] = lone;
    copyImage();
    QString savedPath;
    QObject::connect(&f, &FinderShortcuts::imageSaved, [&](const QString& p) { savedPath = p; });
    grab->press(FinderShortcuts::kV, kCtrl);
    ASSERT_TRUE(test::waitUntil([&] { return !savedPath.isEmpty() || beeps > 0; }));
    EXPECT_EQ(beeps, 0) << HUD::shared().detail().value_or(QString()).toStdString();
    EXPECT_EQ(QFileInfo(savedPath).absolutePath(), pictures);
    EXPECT_EQ(saved().size(), 1);
}

TEST_F(FinderShortcutsTest, AFolderThatCannotBeReadIsSaidAndNothingIsWritten) {
    make();
    front(u"pcmanfm"_s, u"Pictures"_s);
    copyImage();
    grab->press(FinderShortcuts::kV, kCtrl);
    ASSERT_TRUE(test::waitUntil([&] { return beeps == 1; }));
    EXPECT_EQ(HUD::shared().message(), u"Couldn't tell which folder this is"_s);
    EXPECT_EQ(HUD::shared().detail(),
              u"PCManFM shows only the folder's name in its title, and its location "
              u"bar can't be read on the accessibility bus."_s);
    EXPECT_TRUE(saved().isEmpty());
}

// The page writes through, hides the rename key while renaming is off, and a rename key
// chosen there is caught at once.
TEST_F(FinderShortcutsTest, TheSettingsPageEditsTheKeys) {
    FinderShortcuts& f = make();
    front(u"thunar"_s, root());
    FinderShortcutsSettingsPage page(f, *prefs);
    page.resize(620, 900);
    auto* key = page.findChild<QComboBox*>(u"finderRenameKey"_s);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->currentText(), u"F2"_s);
    key->setCurrentIndex(2);
    Q_EMIT key->activated(2);
    EXPECT_EQ(defaults().integer(u"files.finder.renameKey"_s), 99);
    EXPECT_EQ(grab->chords.back(), (Platform::KeyChord{99, 0}));
    page.findChild<SwitchButton*>(u"finderRename"_s)->click();
    EXPECT_FALSE(prefs->finderRename.get());
    EXPECT_FALSE(key->isVisibleTo(&page));
    EXPECT_EQ(grab->chords, (std::vector<Platform::KeyChord>{{FinderShortcuts::kV, kCtrl}}));
    for (bool dark : {false, true}) EXPECT_TRUE(test::renderToFile(page, u"finder-settings"_s, dark));
}

// The page scrolls as far as its last row and no further, at the settings window's width and
// at a narrower one.
TEST_F(FinderShortcutsTest, TheSettingsPageEndsAtItsLastRow) {
    FinderShortcuts& f = make();
    FinderShortcutsSettingsPage page(f, *prefs);
    for (int width : {620, 460}) {
        SCOPED_TRACE(width);
        page.resize(width, 420);
        page.show();
        QCoreApplication::processEvents();
        const QList<FormSection*> sections = page.sections();
        ASSERT_FALSE(sections.isEmpty());
        const int contentEnd =
            sections.last()->geometry().bottom() + 1 + page.body()->layout()->contentsMargins().bottom();
        const int scrolledEnd = page.verticalScrollBar()->maximum() + page.viewport()->height();
        EXPECT_GT(contentEnd, page.viewport()->height());  // a page long enough to scroll
        EXPECT_EQ(scrolledEnd, contentEnd)
            << "the page scrolls " << scrolledEnd - contentEnd << " px past its last row";
        // and every wrapped text has the lines it needs
        for (WrappingLabel* label : page.findChildren<WrappingLabel*>())
            if (label->isVisibleTo(&page))
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << label->text().toStdString();
    }
}

TEST_F(FinderShortcutsTest, PreferencesReadTheirDefaultsAndFallBacks) {
    EXPECT_TRUE(prefs->finderCutPaste.get());
    EXPECT_TRUE(prefs->finderRename.get());
    EXPECT_EQ(prefs->finderRenameKey.get(), 120);
    EXPECT_TRUE(prefs->finderPasteImages.get());
    EXPECT_TRUE(prefs->dmgOfferAutomatically.get());
    EXPECT_FALSE(prefs->dmgTrashImage.get());
    EXPECT_FALSE(prefs->dmgOpenAfterInstall.get());
    EXPECT_EQ(prefs->dmgInstallLocation(), FilesPreferences::InstallLocation::currentUser);
    for (const QString& raw : {u"allUsers"_s, u"CurrentUser"_s, u""_s}) {
        prefs->dmgInstallLocationRaw.set(raw);
        EXPECT_EQ(prefs->dmgInstallLocation(), FilesPreferences::InstallLocation::allUsers)
            << raw.toStdString();
    }
    EXPECT_EQ(FilesPreferences::folder(FilesPreferences::InstallLocation::currentUser),
              QDir::homePath() + u"/Applications"_s);
    EXPECT_EQ(FilesPreferences::renameLabel(99), u"F3"_s);
    EXPECT_EQ(FilesPreferences::renameLabel(5), u"F2"_s);
}

}  // namespace
}  // namespace quillmar
