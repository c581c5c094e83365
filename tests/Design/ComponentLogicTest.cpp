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
#include "Design/SegmentedBar.h"
#include "Design/Sparkline.h"
#include "Design/TextLabel.h"
#include "Design/ToggleCircle.h"
#include "Design/WindowGlass.h"
#include "DesignFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QCursor>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace quillmar;
using namespace Qt::StringLiterals;

class ComponentLogicTest : public test::DesignTest {
protected:
    void SetUp() override {
        test::DesignTest::SetUp();
        Motion::setReduceMotion(true);
        Theme::setDarkOverride(false);
    }
};

TEST_F(ComponentLogicTest, SparklinePadsShortHistoriesAndScalesY) {
    // Fewer than 60 values are preceded by zeros; longer series are kept whole.
    EXPECT_EQ(Sparkline::series({}), std::vector<double>(60, 0.0));
    const std::vector<double> ten(10, 5.0);
    const auto padded = Sparkline::series(ten);
    ASSERT_EQ(padded.size(), 60u);
    EXPECT_TRUE(std::all_of(padded.begin(), padded.begin() + 50, [](double v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(padded.begin() + 50, padded.end(), [](double v) { return v == 5; }));
    EXPECT_EQ(Sparkline::series(std::vector<double>(200, 1.0)).size(), 200u);

    EXPECT_DOUBLE_EQ(Sparkline::yTop({}, std::nullopt), 1.0);
    EXPECT_DOUBLE_EQ(Sparkline::yTop({0, 0, 0}, std::nullopt), 0.0001);
    EXPECT_DOUBLE_EQ(Sparkline::yTop({3, 9, 4}, std::nullopt), 9);
    EXPECT_DOUBLE_EQ(Sparkline::yTop({3, 9, 4}, 100.0), 100);
    EXPECT_DOUBLE_EQ(Sparkline::yTop({3}, 0.0), 0.0001);
    EXPECT_DOUBLE_EQ(Sparkline::xTop(60), 59);
    EXPECT_DOUBLE_EQ(Sparkline::xTop(1), 1);
}

TEST_F(ComponentLogicTest, SparklineSmoothingPassesThroughEveryPointWithoutOvershoot) {
    const std::vector<QPointF> pts{{0, 10}, {1, 10}, {2, 0}, {3, 5}, {4, 5}};
    const QPainterPath path = Sparkline::smoothPath(pts);
    for (const QPointF& p : pts) {
        bool near = false;
        for (int i = 0; i < path.elementCount(); ++i)
            near |= QLineF(QPointF(path.elementAt(i).x, path.elementAt(i).y), p).length() < 1e-9;
        EXPECT_TRUE(near) << p.x();
    }
    // Between the two equal points the curve stays flat (no bump above 10 or below 0).
    const QRectF bounds = path.boundingRect();
    EXPECT_GE(bounds.top(), -1e-9);
    EXPECT_LE(bounds.bottom(), 10 + 1e-9);
}

TEST_F(ComponentLogicTest, MeterFillAndColour) {
    EXPECT_DOUBLE_EQ(Meter::fillWidth(0, 200, 6), 6);  // a round dot at the start
    EXPECT_DOUBLE_EQ(Meter::fillWidth(0.5, 200, 6), 100);
    EXPECT_DOUBLE_EQ(Meter::fillWidth(1.5, 200, 6), 200);
    EXPECT_DOUBLE_EQ(Meter::fillWidth(-1, 200, 6), 6);
    EXPECT_DOUBLE_EQ(Meter::fillWidth(std::nan(""), 200, 6), 6);
    Meter meter(0.9, 0.7, 0.9);
    EXPECT_EQ(meter.fillColor(), Theme::red());
    meter.setFraction(0.75);
    EXPECT_EQ(meter.fillColor(), Theme::orange());
    meter.setFraction(0.1);
    EXPECT_EQ(meter.fillColor(), Theme::accent());
}

TEST_F(ComponentLogicTest, RingGaugeComparesTheUnclampedFraction) {
    EXPECT_DOUBLE_EQ(RingGauge::trimEnd(0), 0.001);
    EXPECT_DOUBLE_EQ(RingGauge::trimEnd(-2), 0.001);
    EXPECT_DOUBLE_EQ(RingGauge::trimEnd(0.4), 0.4);
    EXPECT_DOUBLE_EQ(RingGauge::trimEnd(1.7), 1.0);
    EXPECT_DOUBLE_EQ(RingGauge::trimEnd(std::nan("")), 0.001);
    EXPECT_EQ(RingGauge::levelColor(0.7, 0.7, 0.9), Theme::orange());
    EXPECT_EQ(RingGauge::levelColor(0.9, 0.7, 0.9), Theme::red());
    // Above a full ring the colour still follows the thresholds, not the clamped value.
    EXPECT_EQ(RingGauge::levelColor(1.2, 1.1, 1.3), Theme::orange());
    // Warning above danger: straight from accent to red.
    EXPECT_EQ(RingGauge::levelColor(0.5, 0.8, 0.6), Theme::accent());
    EXPECT_EQ(RingGauge::levelColor(0.65, 0.8, 0.6), Theme::red());

    RingGauge gauge(u"CPU"_s, 0.42, u"42%"_s, u"8 cores"_s, 0.7, 0.9, 64);
    EXPECT_EQ(gauge.accessibleName(), u"CPU 42%"_s);
    gauge.setValueText(u"97%"_s);
    gauge.setFraction(0.97);
    EXPECT_EQ(gauge.accessibleName(), u"CPU 97%"_s);
    EXPECT_EQ(gauge.levelColor(), Theme::red());
}

TEST_F(ComponentLogicTest, SegmentedBarSpacingPaysForTheGaps) {
    const auto widths = SegmentedBar::segmentWidths({0.5, 0.25, 0.25}, 200);
    EXPECT_EQ(widths, (std::vector<double>{98, 48, 48}));
    // Segments adding up to one fill the bar exactly (each width plus its gap of 2).
    double used = 0;
    for (double w : widths) used += w + SegmentedBar::kSpacing;
    EXPECT_DOUBLE_EQ(used, 200);
    EXPECT_EQ(SegmentedBar::segmentWidths({0.005, -1, 3}, 200), (std::vector<double>{0, 0, 198}));
    EXPECT_TRUE(SegmentedBar::segmentWidths({}, 200).empty());
}

TEST_F(ComponentLogicTest, SliderMapsPositionsToValues) {
    // W 200, H 20: x = 10 is 0, x = 190 is 1, halfway is 0.5.
    EXPECT_DOUBLE_EQ(ModuleSlider::valueAt(0, 200, 20), 0);
    EXPECT_DOUBLE_EQ(ModuleSlider::valueAt(10, 200, 20), 0);
    EXPECT_DOUBLE_EQ(ModuleSlider::valueAt(100, 200, 20), 0.5);
    EXPECT_DOUBLE_EQ(ModuleSlider::valueAt(190, 200, 20), 1);
    EXPECT_DOUBLE_EQ(ModuleSlider::valueAt(250, 200, 20), 1);
    // A track less than one point longer than its height maps the raw offset.
    EXPECT_DOUBLE_EQ(ModuleSlider::valueAt(20.3, 20.5, 20), 1.0);
    EXPECT_DOUBLE_EQ(ModuleSlider::valueAt(10.25, 20.5, 20), 0.25);
    EXPECT_DOUBLE_EQ(ModuleSlider::fillWidth(0, 200, 20), 20);
    EXPECT_DOUBLE_EQ(ModuleSlider::fillWidth(1, 200, 20), 200);
}

TEST_F(ComponentLogicTest, SliderDragWritesEveryChangeAndEndsOnce) {
    std::vector<double> written;
    int ended = 0;
    ModuleSlider slider(
        0.2, [](double v) { return v > 0.5 ? u"speaker.wave.3.fill"_s : u"speaker.wave.1.fill"_s; }, true,
        [&] { ++ended; }, 20);
    slider.setOnValueChanged([&](double v) { written.push_back(v); });
    slider.resize(200, slider.sizeHint().height());
    slider.show();
    const int y = slider.height() / 2;
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(100, y));
    EXPECT_TRUE(slider.isDragging());
    QMouseEvent move(QEvent::MouseMove, QPointF(190, y), slider.mapToGlobal(QPointF(190, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slider, &move);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(190, y));
    EXPECT_EQ(written, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(slider.isDragging());
    EXPECT_EQ(slider.currentSymbol(), u"speaker.wave.3.fill"_s);

    // Disabled: the gesture does nothing and the value stays.
    slider.setEnabled(false);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(20, y));
    EXPECT_EQ(written.size(), 2u);
    EXPECT_DOUBLE_EQ(slider.value(), 1.0);
    EXPECT_EQ(ended, 1);
}

TEST_F(ComponentLogicTest, ModuleSurfaceOpacities) {
    EXPECT_DOUBLE_EQ(ModuleSurface::fillOpacity(true, true), 0.13);
    EXPECT_DOUBLE_EQ(ModuleSurface::fillOpacity(true, false), 0.075);
    EXPECT_DOUBLE_EQ(ModuleSurface::fillOpacity(false, true), 0.95);
    EXPECT_DOUBLE_EQ(ModuleSurface::fillOpacity(false, false), 0.72);
    EXPECT_DOUBLE_EQ(ModuleSurface::borderOpacity(true), 0.09);
    EXPECT_DOUBLE_EQ(ModuleSurface::borderOpacity(false), 0.06);
    EXPECT_DOUBLE_EQ(ModuleSurface::shadowOpacity(true), 0.0);
    EXPECT_DOUBLE_EQ(ModuleSurface::shadowOpacity(false), 0.05);
}

TEST_F(ComponentLogicTest, PressableButtonsRespondToPressAndNeverHoverWhenDisabled) {
    int clicks = 0;
    ChipButton chip(u"Quit all"_s, true, [&] { ++clicks; });
    chip.show();
    EXPECT_EQ(chip.height(), 24);
    EXPECT_EQ(chip.sizeHint().width(),
              int(std::ceil(QFontMetricsF(chip.font()).horizontalAdvance(u"Quit all"_s) + 20)));
    QTest::mousePress(&chip, Qt::LeftButton, {}, chip.rect().center());
    EXPECT_DOUBLE_EQ(chip.currentScale(), 0.94);
    QTest::mouseRelease(&chip, Qt::LeftButton, {}, chip.rect().center());
    EXPECT_DOUBLE_EQ(chip.currentScale(), 1.0);
    EXPECT_EQ(clicks, 1);

    CircleIconButton round(u"play.fill"_s, u"Play"_s, false, 30, [&] { ++clicks; });
    round.show();
    EXPECT_EQ(round.toolTip(), u"Play"_s);
    // The corner of the square lies outside the circle and does not click.
    QTest::mouseClick(&round, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(&round, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(clicks, 2);

    PressableButton plain(0.92, true, 7);
    plain.setText(u"Pen"_s);
    plain.show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), plain.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&plain, &enter);
    EXPECT_TRUE(plain.isHovering());
    plain.setEnabled(false);
    EXPECT_FALSE(plain.isHovering());
    EXPECT_DOUBLE_EQ(plain.contentOpacity(), 0.45);
    QApplication::sendEvent(&plain, &enter);
    EXPECT_FALSE(plain.isHovering());
}

// A button that Tab reached shows a ring over its face; the focus a window hands its first
// button when it opens, or a click's, shows none.
TEST_F(ComponentLogicTest, AButtonShowsAFocusRingOnlyWhenTabGaveItTheFocus) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new PressableButton(0.94, true, 8);
    first->setText(u"One"_s);
    auto* second = new PressableButton(0.94, true, 8);
    second->setText(u"Two"_s);
    column->addWidget(first);
    column->addWidget(second);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->clearFocus();
    const QImage firstPlain = first->grab().toImage(), secondPlain = second->grab().toImage();
    first->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_EQ(first->grab().toImage(), firstPlain);
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_NE(second->grab().toImage(), secondPlain);
    // Gone with the focus; and a click's focus shows none.
    first->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_EQ(second->grab().toImage(), secondPlain);
    EXPECT_EQ(first->grab().toImage(), firstPlain);
}

TEST_F(ComponentLogicTest, ColumnRowOnStateTitleAndSelection) {
    struct Case {
        bool selected;
        std::optional<bool> on;
        bool tileLit;
        bool dimmed;
    };
    const Case cases[] = {
        {false, std::nullopt, false, false}, {true, std::nullopt, true, false}, {false, false, false, true},
        {true, false, false, false},         {false, true, true, false},        {true, true, true, false},
    };
    for (const Case& c : cases) {
        ColumnRow row(u"Clipboard"_s, u"list.clipboard"_s, c.selected, c.on);
        EXPECT_EQ(row.tile()->isOn(), c.tileLit) << c.selected;
        EXPECT_EQ(row.titleLabel()->textStyle() == TextStyle::secondary, c.dimmed) << c.selected;
    }
    ColumnRow withImage(u"App"_s, u"app.badge"_s, true, true, false, QPixmap(26, 26));
    EXPECT_EQ(withImage.tile(), nullptr);

    EXPECT_EQ(ColumnRowBackground::look(true, true), ColumnRowBackground::Look::selected);
    EXPECT_EQ(ColumnRowBackground::look(false, true), ColumnRowBackground::Look::hovered);
    EXPECT_EQ(ColumnRowBackground::look(false, false), ColumnRowBackground::Look::plain);
    EXPECT_EQ(WindowTone::selection(false), QColor(255, 255, 255));
    EXPECT_EQ(WindowTone::selection(true), QColor(44, 44, 47));

    int selected = 0;
    ColumnRow row(u"Ports"_s, u"network"_s, false, std::nullopt, false, std::nullopt, [&] { ++selected; });
    row.resize(240, 40);
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(selected, 1);
}

// A list scrolled by the wheel under a pointer that stays still: the hover highlight moves to
// the row now under the pointer, and leaves the one that was there before.
TEST_F(ComponentLogicTest, ColumnRowsHoverTheRowUnderTheStillPointerAfterAScroll) {
    QScrollArea area;
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    std::vector<ColumnRow*> rows;
    for (int i = 0; i < 12; ++i) {
        rows.push_back(new ColumnRow(u"Row %1"_s.arg(i), u"gearshape"_s, false));
        column->addWidget(rows.back());
    }
    area.setWidget(list);
    area.setWidgetResizable(true);
    area.resize(260, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    const QPoint pointer = rows[1]->mapToGlobal(rows[1]->rect().center());
    QCursor::setPos(pointer);
    QEnterEvent enter(rows[1]->rect().center(), rows[1]->rect().center(), pointer);
    QApplication::sendEvent(rows[1], &enter);
    ASSERT_TRUE(rows[1]->isHovering());

    area.verticalScrollBar()->setValue(2 * rows[0]->height());
    QCoreApplication::processEvents();
    EXPECT_FALSE(rows[1]->isHovering()) << "the row scrolled away keeps its highlight";
    EXPECT_TRUE(rows[3]->isHovering()) << "the row scrolled under the pointer is not highlighted";
    for (size_t i = 0; i < rows.size(); ++i)
        if (i != 3) EXPECT_FALSE(rows[i]->isHovering()) << i;
}

TEST_F(ComponentLogicTest, AColumnRowTitleTooLongForTheColumnWrapsWithinTheRowsHeight) {
    // As wide as a row of the settings list beside its scroll bar, with a switch at its end. A
    // row without a badge gives the badge's room to its title: "No mouse acceleration" fits.
    struct Case {
        QString title;
        int lines;
    };
    for (const Case& c : {Case{u"Clipboard"_s, 1}, Case{u"No mouse acceleration"_s, 1},
                          Case{u"Maximize with the green button"_s, 2}}) {
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* row =
            new ColumnRow(c.title, u"cursorarrow"_s, false, true, false, std::nullopt, {}, new MiniSwitch);
        layout->addWidget(row);
        column.resize(242, 40);
        column.show();
        QCoreApplication::processEvents();
        TextLabel* title = row->titleLabel();
        EXPECT_EQ(row->height(), 40) << c.title.toStdString();
        EXPECT_FALSE(title->isCut()) << c.title.toStdString();
        const double line = QFontMetricsF(title->font()).lineSpacing();
        EXPECT_NEAR(title->height(), c.lines * line, 1.5) << c.title.toStdString();
        EXPECT_GE(title->y(), 0);
        EXPECT_LE(title->geometry().bottom(), 40) << c.title.toStdString();
    }
}

TEST_F(ComponentLogicTest, SearchFieldClearsOnEscapeAndClearButton) {
    std::vector<QString> seen;
    ColumnSearchField field(u"Search"_s, {}, [&](const QString& t) { seen.push_back(t); });
    field.resize(220, 28);
    field.show();
    EXPECT_FALSE(field.clearButton()->isVisible());
    QTest::keyClicks(field.lineEdit(), u"port"_s);
    EXPECT_EQ(field.text(), u"port"_s);
    EXPECT_TRUE(field.clearButton()->isVisible());
    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_FALSE(field.clearButton()->isVisible());
    EXPECT_EQ(seen.back(), QString());
    const size_t writes = seen.size();
    QTest::keyClick(field.lineEdit(), Qt::Key_Escape);  // empty stays empty, nothing written
    EXPECT_EQ(seen.size(), writes);
    field.setText(u"abc"_s);
    EXPECT_TRUE(field.clearButton()->isVisible());
    QTest::mouseClick(field.clearButton(), Qt::LeftButton, {}, field.clearButton()->rect().center());
    EXPECT_TRUE(field.text().isEmpty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), QString());
}

TEST_F(ComponentLogicTest, TextShrinksBeforeItIsCutAndHintsTakeNoSpaceWithoutAShortcut) {
    TextLabel value(u"1234567890"_s, Theme::statNumber());
    value.setMinimumScale(0.7);
    const int natural = value.sizeHint().width();
    value.resize(int(natural * 0.8), value.sizeHint().height());
    (void)value.grab();
    EXPECT_FALSE(value.wasElided());
    value.resize(int(natural * 0.5), value.sizeHint().height());
    (void)value.grab();
    EXPECT_TRUE(value.wasElided());

    TextLabel subtitle(u"one two three four five six seven eight nine ten eleven twelve"_s, Theme::font(12));
    subtitle.setMaxLines(2);
    const double oneLine = QFontMetricsF(subtitle.font()).lineSpacing();
    EXPECT_EQ(subtitle.heightForWidth(80), int(std::ceil(2 * oneLine)));
    subtitle.resize(80, subtitle.heightForWidth(80));
    (void)subtitle.grab();
    EXPECT_TRUE(subtitle.wasElided());
    // Heights asked at two widths in turn (as layouts do) stay right for each; a new text is measured afresh.
    EXPECT_EQ(subtitle.heightForWidth(2000), int(std::ceil(oneLine)));
    EXPECT_EQ(subtitle.heightForWidth(80), int(std::ceil(2 * oneLine)));
    EXPECT_EQ(subtitle.heightForWidth(2000), int(std::ceil(oneLine)));
    subtitle.setText(u"one"_s);
    EXPECT_EQ(subtitle.heightForWidth(80), int(std::ceil(oneLine)));
    // A label kept narrower than the width a layout offers wraps at its own width.
    subtitle.setText(u"one two three four five six seven eight nine ten eleven twelve"_s);
    subtitle.setMaximumWidth(80);
    EXPECT_EQ(subtitle.heightForWidth(2000), int(std::ceil(2 * oneLine)));

    KeyHint none;
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(none.isHidden());
    KeyHint some(defaultShortcut(ShortcutAction::togglePanel));
    EXPECT_EQ(some.text(), u"Ctrl+Alt+Space"_s);
    EXPECT_FALSE(some.isHidden());
}

TEST_F(ComponentLogicTest, ToggleCircleScalesItsSymbolAndPassesClicksThrough) {
    ToggleRowLabel row(u"Keep awake"_s, u"Off"_s, u"cup.and.heat.waves"_s, false);
    EXPECT_DOUBLE_EQ(row.circle()->symbolSize(), 12.6);
    EXPECT_TRUE(row.testAttribute(Qt::WA_TransparentForMouseEvents));
    row.setOn(true);
    EXPECT_TRUE(row.circle()->isOn());
}

TEST_F(ComponentLogicTest, SliderAdjustsFromAssistiveTechnologyWithoutEndingAnEdit) {
    int ended = 0;
    std::vector<double> written;
    ModuleSlider slider(0.2, {}, true, [&] { ++ended; });
    slider.setOnValueChanged([&](double v) { written.push_back(v); });
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    QAccessibleValueInterface* value = face->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.2);
    value->setCurrentValue(1.4);
    EXPECT_DOUBLE_EQ(slider.value(), 1.0);
    EXPECT_EQ(written, std::vector<double>{1.0});
    EXPECT_EQ(ended, 0);
}

TEST_F(ComponentLogicTest, GlassTintAndSwitchFollowAppearanceAndEnabledState) {
    WindowGlass glass(22, true);
    EXPECT_TRUE(glass.tintApplied());
    Theme::setDarkOverride(true);
    EXPECT_FALSE(glass.tintApplied());  // the dark appearance uses the plain glass

    bool last = false;
    ColumnSwitch sw(u"Show system ports"_s, false, [&](bool on) { last = on; });
    sw.show();
    QTest::mouseClick(sw.toggle(), Qt::LeftButton, {}, sw.toggle()->rect().center());
    EXPECT_TRUE(last);
    EXPECT_TRUE(sw.isOn());
    sw.setEnabled(false);
    EXPECT_FALSE(sw.toggle()->isEnabled());
    QTest::mouseClick(sw.toggle(), Qt::LeftButton, {}, sw.toggle()->rect().center());
    EXPECT_TRUE(sw.isOn());
    sw.setOn(false);  // set by the owner: no callback
    EXPECT_TRUE(last);
}

TEST_F(ComponentLogicTest, ColumnRowIsOneAccessibleButtonWithAShowAction) {
    int selected = 0;
    ColumnRow row(u"Cleaner"_s, u"sparkles"_s, true, std::nullopt, false, std::nullopt, [&] { ++selected; });
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), u"Cleaner"_s);
    EXPECT_TRUE(face->state().selected);
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_EQ(face->actionInterface()->actionNames(), QStringList{u"Show"_s});
    face->actionInterface()->doAction(u"Show"_s);
    EXPECT_EQ(selected, 1);
}
