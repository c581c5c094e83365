#include "e2e/SettingsWindow.h"

using namespace Qt::StringLiterals;

namespace quillmar::e2e {

namespace {
const QString kSettings = u"Quillmar Settings"_s;
}  // namespace

SettingsWindow openSettings(Session& s) {
    SettingsWindow w;
    Session::waitUntil(
        [&] {
            const QStringList before = s.appWindows();
            s.clickStatusItem(3);
            // The menu: Open Quillmar, Settings…, Quit Quillmar. Keys go to it only once it is
            // up: on a busy machine they would otherwise reach whatever had the keyboard.
            const QString menu =
                s.waitForAppWindow([&](const QString& window) { return !before.contains(window); }, 3000);
            if (menu.isEmpty()) return false;
            for (const char* key : {"Down", "Down", "Return"}) s.key(QString::fromLatin1(key));
            w.id = s.waitForWindow(kSettings, 3000);
            return !w.id.isEmpty();
        },
        15000);
    if (w.id.isEmpty()) return w;
    // As tall as the screen, so that a page's testers show without scrolling.
    s.run(u"xdotool"_s, {u"windowmove"_s, u"--sync"_s, w.id, u"0"_s, u"30"_s});
    s.run(u"xdotool"_s, {u"windowsize"_s, u"--sync"_s, w.id, u"1200"_s, u"840"_s});
    Session::waitUntil([&] { return s.geometry(w.id).height() >= 800; }, 5000);
    // The rail, the list and the inspector side by side.
    const QRect g = s.geometry(w.id);
    w.list = QRect(g.left() + 78, g.top(), 264, g.height());
    w.inspector = QRect(g.left() + 352, g.top(), g.width() - 352, g.height());
    // The search field sits under the column's title; its grey placeholder is no text for OCR.
    // The window paints its new size a moment after it has it.
    const QPoint heading = s.waitForWord(w.list, u"Quillmar"_s, 10000);
    if (!heading.isNull()) w.search = heading + QPoint(40, 54);
    return w;
}

bool showFeature(Session& s, const SettingsWindow& w, const QString& feature) {
    s.click(w.search);
    s.key(u"ctrl+a"_s);
    s.type(feature);
    // A person looks at the field before clicking a result. With the accessibility bus on, each
    // key waits for the bus before it reaches the field while a click goes straight through, and
    // a click in the list gives the keyboard to the list (a scroll area): a row clicked before
    // the field shows the whole query would take the keys still on their way.
    const QRect field(w.list.left() + 12, w.search.y() - 16, 248, 32);
    const auto typed = [&] {
        return Session::waitUntil([&] { return s.readScreen(field).contains(feature); }, 10000);
    };
    typed();
    // A full title finds one feature: the first row under the search field.
    const QPoint row = w.search + QPoint(0, 73);
    const QRect heading(w.inspector.topLeft(), QSize(w.inspector.width(), 110));
    // Every word of the title, not only its first: while the typed query still shows
    // a sibling ("Dock previews" for "Dock clicks"), the first row is that sibling.
    const QStringList words = feature.split(u' ', Qt::SkipEmptyParts);
    const auto shown = [&] {
        return Session::waitUntil(
            [&] {
                s.click(row);
                for (const QString& word : words)
                    if (s.findWord(heading, word).isNull()) return false;
                return true;
            },
            10000);
    };
    if (shown()) return true;
    // The field never showed the query (its keys were lost before the wait above, or the
    // reading of the field failed): typed once more, so that the case tests its feature.
    s.click(w.search);
    s.key(u"ctrl+a"_s);
    s.type(feature);
    typed();
    return shown();
}

}  // namespace quillmar::e2e
