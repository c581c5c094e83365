#include "e2e/TaskBar.h"

#include "e2e/Session.h"

#include <QProcess>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {

QRect startTaskBar(Session& s, bool top, bool grouped, qint64* pid) {
    QProcess* panel = s.startXfcePanel(
        top ? 6 : 10, 36,
        u"<property name=\"plugin-1\" type=\"string\" value=\"tasklist\">"
        "<property name=\"grouping\" type=\"uint\" value=\"%1\"/></property>"_s.arg(grouped ? 1 : 0));
    if (!panel) return {};
    if (pid) *pid = panel->processId();
    // The panel reserves its band once it is up.
    const QSize screen = s.screenshot().size();
    if (!s.waitUntil(
            [&] { return top ? s.workArea().top() >= 30 : s.workArea().bottom() < screen.height() - 30; },
            30000))
        return {};
    const QRect area = s.workArea();
    return top ? QRect(0, 0, screen.width(), area.top())
               : QRect(0, area.bottom() + 1, screen.width(), screen.height() - area.bottom() - 1);
}

void hover(Session& s, QPoint at) {
    s.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(at.x() - 6), QString::number(at.y())});
    s.run(u"xdotool"_s, {u"mousemove_relative"_s, u"--sync"_s, u"--"_s, u"6"_s, u"0"_s});
}

void nudgePointer(Session& s, int dx, int dy) {
    s.run(u"xdotool"_s,
          {u"mousemove_relative"_s, u"--sync"_s, u"--"_s, QString::number(dx), QString::number(dy)});
}

int barBottomAtTheTop(Session& s) {
    int bottom = 0;
    for (const QRect& g : s.xfcePanelWindows())
        if (g.top() == 0 && g.height() > 6) bottom = std::max(bottom, g.bottom() + 1);
    return bottom;
}

QRect hiddenBarLineAtTheTop(Session& s) {
    QRect line;
    for (const QRect& g : s.xfcePanelWindows()) {
        if (g.top() != 0) continue;  // the bar itself stands off the screen while it hides
        if (g.height() > 6) return {};
        if (g.width() == 1440) line = g;
    }
    return line;
}

bool besideBand(Session& s, const QString& window, const QRect& band) {
    const QRect area = s.geometry(window);
    const int gap = band.top() == 0 ? area.top() - band.bottom() : area.bottom() - band.top();
    return std::abs(gap) <= 12 && area.height() > 60;
}

QString openPreview(Session& s, QPoint button, const QRect& band) {
    const QStringList before = s.appWindows();
    auto beside = [&](const QString& window) {
        return !before.contains(window) && besideBand(s, window, band);
    };
    QString panel;
    for (int attempt = 0; attempt < 6 && panel.isEmpty(); ++attempt) {
        hover(s, button);
        panel = s.waitForAppWindow(beside, 5000);
        if (panel.isEmpty()) hover(s, QPoint(710, 450));
    }
    return panel;
}

}  // namespace quillmar::e2e
