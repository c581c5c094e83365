#include "e2e/Session.h"
#include "e2e/SettingsWindow.h"

#include <QHash>
#include <QTransform>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

/// The symbol's ink in `area` of `screen`: the pixels far from the two commonest colours
/// there (the row's and the tile's under the symbol), white on black.
QImage symbolInk(const QImage& screen, const QRect& area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[screen.pixel(x, y) | 0xff000000];
    QList<std::pair<int, QRgb>> byCount;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) byCount.append({it.value(), it.key()});
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto far = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >
               150;
    };
    QImage ink(area.size(), QImage::Format_Grayscale8);
    ink.fill(0);
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const QRgb p = screen.pixel(area.left() + x, area.top() + y);
            if (far(p, byCount.value(0).second) && (byCount.size() < 2 || far(p, byCount[1].second)))
                ink.setPixel(x, y, 0xffffffff);
        }
    return ink;
}

/// The share of the ink that lands off the ink when turned a quarter about its own middle:
/// near 0 for a four-bladed fan, far from it for most other pictures.
double quarterTurnMismatch(const QImage& ink) {
    QRect box;
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            if (qGray(ink.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
    if (box.isEmpty()) return 1;
    const int side = std::max(box.width(), box.height());
    QRect square(0, 0, side, side);
    square.moveCenter(box.center());
    const QImage cut = ink.copy(square);
    const QImage turned = cut.transformed(QTransform().rotate(90));
    int inked = 0, off = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool here = qGray(cut.pixel(x, y)) > 0;
            inked += here;
            off += here != (qGray(turned.pixel(x, y)) > 0);
        }
    return inked ? double(off) / (2.0 * inked) : 1;
}

}  // namespace

// The fan control feature's row in the settings list shows a fan (four blades, the same a
// quarter turn on), light and dark.
TEST(E2EFanControl, TheSettingsListShowsAFanBesideTheFeature) {
    for (const QString& appearance : {u"light"_s, u"dark"_s}) {
        e2e::SessionOptions options;
        options.appearance = appearance;
        e2e::Session s(options);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.startApp());
        const e2e::SettingsWindow w = e2e::openSettings(s);
        ASSERT_FALSE(w.search.isNull()) << "the settings window did not open";
        ASSERT_TRUE(e2e::showFeature(s, w, u"Fan control"_s));
        // The first row under the search field, its symbol's tile at its left end.
        const QPoint row = w.search + QPoint(0, 73);
        const QRect tile(w.list.left() + 8, row.y() - 18, 40, 36);
        const QImage shot = s.screenshot();
        s.keep(shot.copy(w.list.left(), row.y() - 40, w.list.width(), 80),
               u"E2EFanControl-row-"_s + appearance);
        const double mismatch = quarterTurnMismatch(symbolInk(shot, tile));
        EXPECT_LT(mismatch, 0.15) << appearance.toStdString() << ": the symbol is no fan (" << mismatch
                                  << ")";
    }
}
