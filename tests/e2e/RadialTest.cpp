#include "Core/DefaultsStore.h"
#include "Core/ShortcutStore.h"
#include "Features/CommandBar/Radial/RadialStore.h"
#include "e2e/Session.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {
const QString kRadial = u"Radial menu"_s;
// Ctrl+Alt+W, in the stored form's key codes and modifier masks.
const Shortcut kRadialKeys{13, 0x1000 | 0x800, u"W"_s};
const QString kChord = u"ctrl+alt+w"_s;

/// A slice that presses one letter key (its key code in the stored form).
RadialSlice letter(uint32_t keyCode, const QString& label) {
    RadialSlice s;
    s.kind = RadialSlice::Kind::keys;
    s.title = u"Type "_s + label;
    s.keys = Shortcut{keyCode, 0, label};
    return s;
}

/// Four slices clockwise from the top, typing a, b, c and d.
std::vector<RadialSlice> letters(uint32_t top, uint32_t right, uint32_t bottom, uint32_t left) {
    return {letter(top, u"A"_s), letter(right, u"B"_s), letter(bottom, u"C"_s), letter(left, u"D"_s)};
}

void seed(e2e::Session& s, const std::vector<RadialProfile>& wheels, const QString& mode) {
    s.setFeature(FeatureID::radialMenu, true);
    s.settings().set(RadialStore::key, RadialCoding::encode(wheels));
    s.settings().set(u"radialMenu.mode"_s, mode);
    ShortcutStore(s.settings()).set(kRadialKeys, ShortcutAction::radialMenu);
}

RadialProfile wheel(const QString& name, std::vector<RadialSlice> slices, QStringList apps = {}) {
    RadialProfile p;
    p.name = name;
    p.bundleIDs = std::move(apps);
    p.slices = std::move(slices);
    return p;
}

QString contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

/// The mean brightness of a small square of `image` around `at`.
int brightness(const QImage& image, QPoint at) {
    int sum = 0, n = 0;
    for (int y = at.y() - 4; y <= at.y() + 4; ++y)
        for (int x = at.x() - 4; x <= at.x() + 4; ++x)
            if (image.rect().contains(x, y)) {
                sum += qGray(image.pixel(x, y));
                ++n;
            }
    return n ? sum / n : 0;
}

/// Whether the wheel in `panel` shows its right slice lit: filled, unlike the left one. The
/// squares lie near the rim, clear of the slices' labels.
bool rightSliceLit(e2e::Session& s, const QRect& panel) {
    const QImage shot = s.screenshot();
    const QPoint c = panel.center();
    return std::abs(brightness(shot, c + QPoint(130, 0)) - brightness(shot, c - QPoint(130, 0))) > 40;
}

/// Holds the radial shortcut's modifiers (its letter tapped, as a person does: a letter held
/// down repeats, and a repeat that comes after a modifier is let go reaches the window in
/// front), moves the pointer from `from` to `to` and lets go once the slice there is lit;
/// false when the wheel never appeared or the slice never lit.
bool holdAndRelease(e2e::Session& s, QPoint from, QPoint to) {
    s.movePointer(from);
    s.run(u"xdotool"_s, {u"keydown"_s, u"ctrl+alt"_s});
    s.run(u"xdotool"_s, {u"key"_s, u"w"_s});
    const QString wheel = s.waitForWindow(kRadial, 8000);
    s.movePointer(from + (to - from) / 2);
    s.movePointer(to);
    // The person sees the slice light up before letting go.
    const QRect panel = wheel.isEmpty() ? QRect() : s.geometry(wheel);
    const bool lit =
        !wheel.isEmpty() && e2e::Session::waitUntil([&] { return rightSliceLit(s, panel); }, 5000);
    s.run(u"xdotool"_s, {u"keyup"_s, u"ctrl+alt"_s});
    return lit;
}
}  // namespace

// Held by its shortcut, the wheel types the keys of the slice the pointer is over when the
// keys are let go, into the window that was in front.
TEST(E2ERadial, ReleasedOverAKeySliceTypesItsKeysIntoTheFrontWindow) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    // Mac key codes: a 0, b 11, c 8, d 2.
    seed(s, {wheel(u"Letters"_s, letters(0, 11, 8, 2))}, u"hold"_s);
    ASSERT_TRUE(s.startApp());
    const e2e::TextField field = s.openTextField(u"Target"_s);
    const QPoint middle(720, 450);

    bool typed = false;
    // A global shortcut is taken shortly after the start: a slow machine gets more tries.
    for (int tries = 0; tries < 3 && !typed; ++tries) {
        ASSERT_TRUE(s.activate(field.window));
        if (!holdAndRelease(s, middle, middle + QPoint(110, 0))) continue;
        typed = e2e::Session::waitUntil([&] { return contents(field.file).contains(u'b'); }, 5000);
    }
    EXPECT_TRUE(typed) << "the right slice should type b; the field holds \""
                       << contents(field.file).toStdString() << '"';
    EXPECT_FALSE(contents(field.file).contains(u'a'));
    EXPECT_TRUE(s.waitForNoWindow(kRadial, 5000));
}

// Opening and closing the wheel over the quick panel leaves the panel watching for clicks
// elsewhere: one closes it.
TEST(E2ERadial, TheQuickPanelStillClosesOnAClickElsewhereAfterTheWheel) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    seed(s, {wheel(u"Letters"_s, letters(0, 11, 8, 2))}, u"press"_s);
    ASSERT_TRUE(s.startApp());
    s.movePointer(QPoint(720, 450));
    ASSERT_TRUE(s.keyUntil(u"ctrl+super+v"_s, [&] { return !s.window(e2e::kQuickPanelWindow).isEmpty(); }));
    // One press: the shortcut toggles, so pressing again while a slow wheel is still on its
    // way would close it. The quick panel's own shortcut has shown the shortcuts are live.
    s.key(kChord);
    ASSERT_TRUE(s.waitUntil([&] { return !s.window(kRadial).isEmpty(); }, 10000));
    ASSERT_FALSE(s.window(e2e::kQuickPanelWindow).isEmpty());
    s.key(kChord);  // pressed again, the shortcut closes the wheel
    ASSERT_TRUE(s.waitForNoWindow(kRadial, 5000));
    ASSERT_FALSE(s.window(e2e::kQuickPanelWindow).isEmpty())
        << "closing the wheel should leave the quick panel open";
    s.click(QPoint(60, 820));
    EXPECT_TRUE(s.waitForNoWindow(e2e::kQuickPanelWindow, 5000))
        << "a click elsewhere should close the quick panel";
}

// A wheel made for an application whose launcher sits in a subfolder of "applications" is the
// one shown while that application is in front.
TEST(E2ERadial, AWheelForALauncherInASubfolderShowsWhenItsAppIsInFront) {
    e2e::Session s;
    ASSERT_TRUE(s.start());
    const QString folder = s.homePath(u".local/share/applications/tools"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile entry(folder + u"/term.desktop"_s);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Tools Terminal\nExec=xterm\nStartupWMClass=XTerm\n");
    entry.close();
    // The default wheel types a on the right, the terminal's wheel t.
    seed(s,
         {wheel(u"Default"_s, letters(2, 0, 2, 2)),
          wheel(u"Tools Terminal"_s, letters(2, 17, 2, 2), {u"tools-term"_s})},
         u"hold"_s);
    ASSERT_TRUE(s.startApp());
    const e2e::Terminal term = s.openTerminal(u"Shell"_s);
    const QPoint middle(720, 450);

    bool typed = false;
    for (int tries = 0; tries < 3 && !typed; ++tries) {
        ASSERT_TRUE(s.activate(term.window));
        if (!holdAndRelease(s, middle, middle + QPoint(110, 0))) continue;
        // The line reaches the file once the person ends it in the terminal: Return until it
        // has (one pressed before the wheel's key arrived ends an empty line).
        s.waitForNoWindow(kRadial, 5000);
        s.activate(term.window);
        typed = s.keyUntil(
            u"Return"_s, [&] { return !contents(term.file).trimmed().isEmpty(); }, 5000);
    }
    ASSERT_TRUE(typed) << "the wheel typed nothing into the terminal";
    EXPECT_TRUE(contents(term.file).contains(u't'))
        << "the terminal's own wheel should have been shown; got \"" << contents(term.file).toStdString()
        << '"';
    EXPECT_FALSE(contents(term.file).contains(u'a'));
}
