// Renders every component in the light and the dark appearance to PNG files
// under the test output folder (design/<component>-<appearance>.png) for a
// person to look at.
#include "Design/ColumnRow.h"
#include "Design/ColumnSearchField.h"
#include "Design/ColumnWindow.h"
#include "Design/EmptyState.h"
#include "Design/Meter.h"
#include "Design/ModuleButtons.h"
#include "Design/ModuleSlider.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/RingGauge.h"
#include "Design/RowLabel.h"
#include "Design/SectionHeader.h"
#include "Design/SegmentedBar.h"
#include "Design/ShortcutRecorder.h"
#include "Design/Sparkline.h"
#include "Design/StatBlock.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/ToggleCircle.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "DesignFixture.h"
#include "support/LookCheck.h"

#include <QDir>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace quillmar;
using namespace Qt::StringLiterals;

namespace {

enum class Backdrop { panel, pane };

/// A stand-in for what the component sits on: the panel's glass or a window pane.
class Stage : public QWidget {
public:
    explicit Stage(Backdrop backdrop) : m_backdrop(backdrop) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (m_backdrop == Backdrop::pane) {
            p.fillRect(rect(), WindowTone::pane());
            return;
        }
        p.fillRect(rect(), Theme::isDark() ? QColor(28, 28, 30) : QColor(226, 226, 230));
        WindowGlass::paint(p, QRectF(rect()).adjusted(6, 6, -6, -6), 22, true, WindowGlass::Material::regular,
                           Theme::isDark());
    }

private:
    Backdrop m_backdrop;
};

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing = 10) {
    auto* w = new QWidget;
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    for (QWidget* child : widgets) box->addWidget(child);
    return w;
}

QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 10) {
    auto* w = new QWidget;
    auto* box = new QHBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    for (QWidget* child : widgets) box->addWidget(child, 0, Qt::AlignVCenter);
    box->addStretch(1);
    return w;
}

std::vector<double> wave(int n, double base, double amplitude) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(base + amplitude * std::sin(i * 0.35) + amplitude * 0.4 * std::sin(i * 1.3));
    return v;
}

}  // namespace

class RenderTest : public test::DesignTest {
protected:
    void SetUp() override {
        test::DesignTest::SetUp();
        Motion::setReduceMotion(true);
        Symbols::clearMissingNames();
        QDir().mkpath(test::outputDirectory() + u"/design"_s);
    }

    /// Builds the component twice (light, dark) on its backdrop and saves both renderings.
    /// `expectedCuts` names texts that are cut on purpose (a sample of eliding),
    /// `expectedMissing` symbols drawn as the placeholder on purpose.
    void render(const QString& name, const std::function<QWidget*()>& make, QSize size,
                Backdrop backdrop = Backdrop::panel, int margin = 22, const QStringList& expectedCuts = {},
                const QStringList& expectedMissing = {}) {
        for (bool dark : {false, true}) {
            Symbols::clearMissingNames();
            Theme::setDarkOverride(dark);
            Stage stage(backdrop);
            auto* box = new QVBoxLayout(&stage);
            box->setContentsMargins(margin, margin, margin, margin);
            box->addWidget(make());
            stage.resize(size);
            stage.show();
            QCoreApplication::processEvents();
            const QImage image = stage.grab().toImage();
            const QString path =
                test::outputDirectory() + u"/design/"_s + name + (dark ? u"-dark.png"_s : u"-light.png"_s);
            ASSERT_TRUE(image.save(path)) << path.toStdString();
            // What a person would notice: a light rendering in the dark appearance
            // (or the reverse), cut texts, and placeholder squares for symbols.
            if (dark)
                EXPECT_LT(test::meanLightness(image), 0.35) << path.toStdString();
            else
                EXPECT_GT(test::meanLightness(image), 0.6) << path.toStdString();
            QStringList cuts = test::clippedTexts(&stage);
            cuts.removeIf([&](const QString& cut) {
                return std::any_of(expectedCuts.begin(), expectedCuts.end(),
                                   [&](const QString& expected) { return cut.contains(expected); });
            });
            EXPECT_EQ(cuts.join(u", "_s).toStdString(), "") << path.toStdString();
            EXPECT_EQ(Symbols::missingNames(), expectedMissing) << path.toStdString();
        }
    }
};

TEST_F(RenderTest, CoreComponents) {
    render(u"pressable"_s,
           [] {
               auto* a = new PressableButton(0.92, true, 7);
               a->setSymbol(u"eyedropper"_s);
               a->setText(u"Pick"_s);
               auto* b = new PressableButton(0.92, true, 7);
               b->setSymbol(u"trash"_s);
               b->setText(u"Disabled"_s);
               b->setEnabled(false);
               return row({a, b});
           },
           {300, 90});
    render(u"section-header"_s,
           [] {
               auto* header = new SectionHeader(u"Running apps"_s);
               header->setAccessoryText(u"12 open"_s);
               return column({header, new Hairline(0), new SectionHeader(u"Ports"_s), new Hairline(38)});
           },
           {340, 120});
    render(u"row-label"_s,
           [] {
               return column(
                   {new RowLabel(u"music.note"_s, u"Music"_s, u"Playing · 2 windows"_s, std::nullopt,
                                 new KeyHint(defaultShortcut(ShortcutAction::togglePanel))),
                    new RowLabel(u"network"_s, u"node on port 3000 with a very long title that is cut"_s,
                                 u"PID 4412"_s, QColor(255, 149, 0)),
                    new RowLabel(std::nullopt, u"Without a symbol"_s),
                    row({new IconBadge(u"mic"_s), new IconBadge(u"bolt.fill"_s, QColor(52, 199, 89), 32),
                         new IconBadge(u"unknown.symbol"_s, std::nullopt, 26)})},
                   2);
           },
           {340, 220}, Backdrop::panel, 22, {u"with a very long title"_s}, {u"unknown.symbol"_s});
    render(u"stat-block"_s,
           [] {
               return row({new StatBlock(u"CPU"_s, u"23%"_s, u"8 cores"_s, Theme::statNumber()),
                           new StatBlock(u"Memory"_s, u"11.4 GB"_s, std::nullopt, Theme::statNumber()),
                           new StatBlock(u"Load"_s, u"42%"_s, u"of 16"_s, Theme::heroNumber())});
           },
           {380, 110});
    render(u"meter"_s,
           [] {
               return column({new Meter(0, 0.7, 0.9), new Meter(0.45, 0.7, 0.9), new Meter(0.75, 0.7, 0.9),
                              new Meter(0.9, 0.7, 0.9), new Meter(1.5, 0.7, 0.9, 10)});
           },
           {300, 140});
    render(u"sparkline"_s,
           [] {
               auto* empty = new Sparkline(std::vector<double>{});
               auto* ten = new Sparkline(wave(10, 40, 20));
               auto* many = new Sparkline(wave(200, 50, 30), std::nullopt, QColor(10, 132, 255));
               auto* low = new Sparkline(wave(60, 5, 2), 100.0, QColor(255, 149, 0));
               for (Sparkline* s : {empty, ten, many, low}) s->setFixedHeight(36);
               return column({empty, ten, many, low});
           },
           {300, 230});
    render(u"empty-state"_s,
           [] {
               return new EmptyState(u"network"_s, u"No listening ports"_s,
                                     u"Apps that accept connections on this Mac show up here."_s);
           },
           {300, 200});
    render(
        u"key-hint"_s,
        [] {
            return row({new TextLabel(u"Open Quillmar"_s, Theme::rowTitle()),
                        new KeyHint(defaultShortcut(ShortcutAction::togglePanel)), new KeyHint(std::nullopt),
                        new KeyHint(defaultShortcut(ShortcutAction::nextDisplay))});
        },
        {420, 70});
    render(
        u"window-glass"_s,
        [] {
            auto* tinted = new WindowGlass(22, true);
            auto* plain = new WindowGlass(22, false);
            for (WindowGlass* g : {tinted, plain}) {
                g->setFixedSize(150, 100);
                auto* box = new QVBoxLayout(g);
                box->addWidget(
                    new TextLabel(g->lightTint() ? u"Light tint"_s : u"Plain"_s, Theme::rowTitle()), 0,
                    Qt::AlignCenter);
            }
            return row({tinted, plain});
        },
        {360, 150}, Backdrop::pane);
}

TEST_F(RenderTest, ShortcutRecorder) {
    render(
        u"shortcut-recorder"_s,
        [] {
            auto get = [](ShortcutAction a) { return defaultShortcut(a); };
            ShortcutBindingAccess access{get, [](ShortcutAction, const std::optional<Shortcut>&) {}};
            auto* bound = new ShortcutRecorder(ShortcutAction::togglePanel, access);
            auto* unbound = new ShortcutRecorder(ShortcutAction::keepAwake, access);
            auto* recording = new ShortcutRecorder(ShortcutAction::commandBar, access);
            auto* w = row({bound, unbound, recording});
            QMetaObject::invokeMethod(
                recording, [recording] { recording->start(); }, Qt::QueuedConnection);
            return w;
        },
        {380, 80}, Backdrop::pane);
}

TEST_F(RenderTest, PanelModuleKit) {
    render(u"module-surface"_s,
           [] {
               auto* normal = new ModuleSurface(false, 14);
               auto* lit = new ModuleSurface(true, 14);
               normal->setFixedSize(120, 80);
               lit->setFixedSize(120, 80);
               return row({normal, lit}, 14);
           },
           {320, 130});
    render(u"module"_s,
           [] {
               auto* content = column(
                   {new ModuleHeader(u"Running apps"_s, u"square.grid.2x2"_s,
                                     new TextLabel(u"7"_s, Theme::caption())),
                    new ModuleHeader(u"Without symbol"_s, std::nullopt, new ChipButton(u"Quit all"_s, false)),
                    row({new ChipButton(u"Start"_s, true), new ChipButton(u"5 min"_s, false),
                         new ChipButton(u"25 min"_s, false)},
                        6)});
               return new Module(12, content);
           },
           {340, 170});
    render(u"buttons"_s,
           [] {
               auto* swap = new CircleIconButton(u"pause.fill"_s, u"Pause"_s, true, 36);
               return row({new ChipButton(u"Prominent"_s, true), new ChipButton(u"Plain"_s, false),
                           new CircleIconButton(u"backward.fill"_s, u"Previous"_s, false, 28), swap,
                           new CircleIconButton(u"forward.fill"_s, u"Next"_s, false, 28)},
                          8);
           },
           {400, 80});
    render(
        u"toggles"_s,
        [] {
            return column(
                {row({new ToggleCircle(u"moon.fill"_s, true, 30), new ToggleCircle(u"moon.fill"_s, false, 30),
                      new ToggleCircle(u"lock.fill"_s, true, 44, QColor(255, 149, 0)),
                      new ToggleCircle(u"eye.slash"_s, false, 44)}),
                 new ToggleRowLabel(u"Keep awake"_s, u"Until 18:30"_s, u"cup.and.heat.waves"_s, true),
                 new ToggleRowLabel(u"Dark mode"_s, u"Off"_s, u"moon.fill"_s, false)});
        },
        {300, 190});
}

TEST_F(RenderTest, GaugesBarsLegendsSliders) {
    render(u"ring-gauge"_s,
           [] {
               return row({new RingGauge(u"Empty"_s, 0, u"0%"_s, std::nullopt, 0.7, 0.9, 64),
                           new RingGauge(u"CPU"_s, 0.42, u"42%"_s, u"8 cores"_s, 0.7, 0.9, 64),
                           new RingGauge(u"Memory"_s, 0.75, u"75%"_s, u"12 GB"_s, 0.7, 0.9, 64),
                           new RingGauge(u"Disk"_s, 0.93, u"93%"_s, std::nullopt, 0.7, 0.9, 64),
                           new RingGauge(u"Over"_s, 1.3, u"130%"_s, std::nullopt, 0.7, 0.9, 64)},
                          4);
           },
           {440, 150});
    render(u"segmented-bar"_s,
           [] {
               using S = SegmentedBar::Segment;
               const QColor blue(10, 132, 255), purple(175, 82, 222), gray(142, 142, 147);
               auto* full = new SegmentedBar(
                   {S{u"app"_s, 0.45, blue}, S{u"wired"_s, 0.3, purple}, S{u"comp"_s, 0.25, gray}}, 10);
               auto* partial = new SegmentedBar({S{u"a"_s, 0.3, blue}, S{u"b"_s, 0.2, purple}}, 10);
               auto* over = new SegmentedBar({S{u"a"_s, 0.7, blue}, S{u"b"_s, 0.6, Theme::orange()}}, 10);
               auto* empty = new SegmentedBar({}, 10);
               auto* legends = row({new LegendItem(blue, u"App"_s, u"7.2 GB"_s),
                                    new LegendItem(purple, u"Kernel"_s, u"3.1 GB"_s),
                                    new LegendItem(gray, u"Zswap"_s, u"1.4 GB"_s)});
               return column({full, partial, over, empty, legends});
           },
           {340, 190});
    render(u"module-slider"_s,
           [] {
               auto symbol = [](double v) {
                   if (v <= 0) return u"speaker.slash.fill"_s;
                   if (v < 0.34) return u"speaker.wave.1.fill"_s;
                   if (v < 0.67) return u"speaker.wave.2.fill"_s;
                   return u"speaker.wave.3.fill"_s;
               };
               return column({new ModuleSlider(0, symbol, true, {}, 22),
                              new ModuleSlider(0.5, symbol, true, {}, 22),
                              new ModuleSlider(1, symbol, true, {}, 22),
                              new ModuleSlider(
                                  0.6, [](double) { return u"sun.max.fill"_s; }, false, {}, 22)});
           },
           {300, 170});
}

TEST_F(RenderTest, ColumnWindowKit) {
    render(u"column-window"_s,
           [] {
               auto* list = new QWidget;
               auto* box = new QVBoxLayout(list);
               box->setContentsMargins(0, 0, 0, 0);
               box->setSpacing(0);
               box->addWidget(new ColumnTitle(u"Ports"_s, u"14 listening"_s, new ColumnCount(u"14"_s)));
               auto* searchBox = new QWidget;
               auto* sb = new QVBoxLayout(searchBox);
               sb->setContentsMargins(12, 12, 12, 4);
               auto* search = new ColumnSearchField(u"Search"_s, u"node"_s);
               sb->addWidget(search);
               box->addWidget(searchBox);
               auto* rows = new QWidget;
               auto* rb = new QVBoxLayout(rows);
               rb->setContentsMargins(8, 0, 8, 8);
               rb->setSpacing(2);
               rb->addWidget(new ColumnGroupTitle(u"Development"_s));
               rb->addWidget(new ColumnRow(u"node"_s, u"network"_s, true, std::nullopt, false, std::nullopt,
                                           {}, new ColumnCount(u"3000"_s)));
               rb->addWidget(new ColumnRow(u"postgres"_s, u"externaldrive"_s, false, std::nullopt, true));
               rb->addWidget(new ColumnRow(u"Disabled feature"_s, u"mic"_s, false, false));
               rb->addWidget(new ColumnRow(u"Enabled feature"_s, u"mic"_s, false, true));
               rb->addWidget(new ColumnGroupTitle(u"Options"_s));
               auto* sw = new QWidget;
               auto* swb = new QVBoxLayout(sw);
               swb->setContentsMargins(10, 4, 10, 4);
               swb->addWidget(new ColumnSwitch(u"Show system ports"_s, true));
               auto* off = new ColumnSwitch(u"Include IPv6"_s, false);
               swb->addWidget(off);
               auto* disabled = new ColumnSwitch(u"Disabled switch"_s, true);
               disabled->setEnabled(false);
               swb->addWidget(disabled);
               rb->addWidget(sw);
               box->addWidget(rows);
               auto* pane = new QWidget;
               auto* pb = new QVBoxLayout(pane);
               pb->setContentsMargins(0, 0, 0, 0);
               pb->addWidget(
                   new PaneHeader(u"node"_s,
                                  u"Listening on 127.0.0.1:3000 and [::1]:3000 since 09:12, started "
                                  u"by npm run dev in ~/src/site with "
                                  "a long command line that wraps onto a third line"_s,
                                  new IconTile(u"network"_s, true, 40), new ChipButton(u"Stop"_s, true)));
               pb->addWidget(new EmptyState(u"waveform.path.ecg"_s, u"No traffic yet"_s));
               pb->addStretch(1);
               return new ColumnWindow(250, list, pane);
           },
           {720, 480}, Backdrop::pane, 0, {u"Listening on 127.0.0.1"_s});
}

TEST_F(RenderTest, SymbolSheet) {
    render(u"symbols"_s,
           [] {
               auto* sheet = new QWidget;
               auto* grid = new QGridLayout(sheet);
               grid->setSpacing(4);
               const QStringList names = Symbols::names();
               const int perRow = 14;
               for (int i = 0; i < names.size(); ++i) {
                   auto* v = new SymbolView(names[i], 16, TextStyle::primary);
                   v->setToolTip(names[i]);
                   grid->addWidget(v, i / perRow, i % perRow);
               }
               return sheet;
           },
           {460, 380});
}

namespace {

double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The pixel of `image` inside `area` that stands out most from `background`: a text's ink.
QColor ink(const QImage& image, const QRect& area, const QColor& background) {
    QColor best = background;
    double most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                             std::abs(c.blue() - background.blue());
            if (d > most) most = d, best = c;
        }
    return best;
}

}  // namespace

// A link drawn in the monochrome ink would read as the plain text beside it (near-white on
// dark): it keeps a hue of its own and a readable contrast on the pane in both appearances.
TEST_F(RenderTest, LinkButtonsStandApartFromPlainTextAndStayReadable) {
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        Stage stage(Backdrop::pane);
        auto* plain = new TextLabel(u"Screen recording is off"_s, Theme::rowSubtitle());
        auto* link = new LinkButton(u"Show in Files"_s, Theme::font(11, QFont::Medium));
        auto* box = new QVBoxLayout(&stage);
        box->addWidget(plain);
        box->addWidget(link, 0, Qt::AlignLeft);
        stage.resize(260, 80);
        stage.show();
        QCoreApplication::processEvents();
        const QImage image = stage.grab().toImage();
        image.save(test::outputDirectory() + u"/design/link-button"_s +
                   (dark ? u"-dark.png"_s : u"-light.png"_s));
        const QColor pane = WindowTone::pane(dark);
        const QColor linkInk = ink(image, link->geometry(), pane);
        const QColor textInk = ink(image, plain->geometry(), pane);
        const char* look = dark ? "dark" : "light";
        EXPECT_GE(contrast(linkInk, pane), 4.5) << look << " " << linkInk.name().toStdString();
        // Blue over red tells a link from grey text, whatever the lightness.
        EXPECT_GT(linkInk.blue() - linkInk.red(), 80) << look << " " << linkInk.name().toStdString();
        EXPECT_LT(std::abs(textInk.blue() - textInk.red()), 20)
            << look << " " << textInk.name().toStdString();
    }
}

// An emoji the text face lacks, in a clip or a snippet's text, comes from the colour face
// rather than a one-colour fallback, in both appearances.
TEST_F(RenderTest, AnEmojiInPlainTextShowsInColour) {
    ASSERT_TRUE(QFontDatabase::hasFamily(u"Noto Color Emoji"_s)) << "the colour emoji face is not installed";
    for (bool dark : {false, true}) {
        Theme::setDarkOverride(dark);
        Stage stage(Backdrop::pane);
        auto* label = new TextLabel(u"Dinner \U0001F600 at eight"_s, Theme::rowTitle());
        auto* box = new QVBoxLayout(&stage);
        box->addWidget(label);
        stage.resize(260, 60);
        stage.show();
        QCoreApplication::processEvents();
        const QImage image = stage.grab().toImage();
        const QRect area = label->geometry();
        EXPECT_GT(test::colouredPixels(image, area, WindowTone::pane(dark)), 20) << (dark ? "dark" : "light");
    }
    // Digits and letters of every design stay the text's: the colour face has digits too.
    for (const QFont& font :
         {Theme::rowTitle(), Theme::statNumber(), Theme::font(11, QFont::Medium, Theme::Design::rounded)}) {
        QTextLayout layout(u"15m 25m"_s, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            EXPECT_NE(run.rawFont().familyName(), u"Noto Color Emoji"_s) << font.family().toStdString();
    }
}

// Under a compositor the glass lets the desktop through, without the blur a frosted surface
// would have: black text behind it must not read through the rows on it.
TEST_F(RenderTest, TextBehindTheGlassDoesNotReadThroughIt) {
    WindowShape::setCompositedOverride(true);
    for (bool dark : {false, true}) {
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            for (int y = 0; y < 100; y += 4) p.fillRect(0, y, 200, 2, Qt::black);  // lines of text
            WindowGlass::paint(p, QRectF(0, 0, 200, 100), 22, false, WindowGlass::Material::regular, dark);
        }
        int lightest = 0, darkest = 255;
        for (int y = 30; y < 70; ++y) {
            lightest = std::max(lightest, qGray(image.pixel(100, y)));
            darkest = std::min(darkest, qGray(image.pixel(100, y)));
        }
        EXPECT_LE(lightest - darkest, 10) << (dark ? "dark" : "light") << ": the lines behind show through";
    }
    WindowShape::setCompositedOverride(std::nullopt);
}
