#include "Design/Meter.h"
#include "Design/Sparkline.h"
#include "Design/TextLabel.h"
#include "DesignFixture.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QVariantAnimation>

using namespace quillmar;

class ThemeMotionTest : public test::DesignTest {};

namespace {

/// Collects what a widget is asked to repaint.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

}  // namespace

TEST_F(ThemeMotionTest, AppearanceComesFromWindowLightnessUnlessOverridden) {
    QPalette light, dark;
    light.setColor(QPalette::Window, QColor(236, 236, 236));
    dark.setColor(QPalette::Window, QColor(40, 40, 42));
    EXPECT_FALSE(Theme::isDark(light));
    EXPECT_TRUE(Theme::isDark(dark));

    QSignalSpy spy(&Theme::notifier(), &ThemeNotifier::appearanceChanged);
    Theme::setDarkOverride(true);
    EXPECT_FALSE(spy.isEmpty());
    spy.clear();
    Theme::setDarkOverride(true);  // no change, no announcement
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_TRUE(Theme::isDark());
    EXPECT_EQ(Theme::accent(), QColor::fromRgbF(0.961, 0.961, 0.969));
    EXPECT_EQ(Theme::onAccent(), QColor::fromRgbF(0.114, 0.114, 0.122));
    EXPECT_EQ(Theme::primary(0.07), QColor::fromRgbF(1, 1, 1, 0.07));
    Theme::setDarkOverride(false);
    EXPECT_FALSE(Theme::isDark());
    EXPECT_EQ(Theme::accent(), QColor::fromRgbF(0.114, 0.114, 0.122));
    EXPECT_EQ(Theme::onAccent(), QColor(Qt::white));
    EXPECT_EQ(Theme::primary(0.07), QColor::fromRgbF(0, 0, 0, 0.07));
    EXPECT_FALSE(spy.isEmpty());

    // Text in the accent resolves per appearance at paint time, without rebuilding the label.
    TextLabel label(QStringLiteral("42"), Theme::rowTitle(), TextStyle::accent);
    const QColor lightInk = label.resolvedColor();
    Theme::setDarkOverride(true);
    EXPECT_NE(label.resolvedColor(), lightInk);
    EXPECT_EQ(label.resolvedColor(), Theme::accent(true));
}

TEST_F(ThemeMotionTest, ThresholdColoursIncludeTheirBounds) {
    Theme::setDarkOverride(false);
    struct Case {
        double value, warn, danger;
        QColor expected;
    };
    const Case cases[] = {
        {0.5, 0.7, 0.9, Theme::accent()}, {0.7, 0.7, 0.9, Theme::orange()}, {0.9, 0.7, 0.9, Theme::red()},
        {1.5, 0.7, 0.9, Theme::red()},    {0.8, 0.9, 0.7, Theme::red()},    {0.6, 0.9, 0.7, Theme::accent()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Theme::thresholdColor(c.value, c.warn, c.danger), c.expected) << c.value << " " << c.warn;
}

TEST_F(ThemeMotionTest, NamedFontsHaveTheirSizesAndWeights) {
    struct Case {
        QFont font;
        double size;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {Theme::heroNumber(), 30, QFont::DemiBold},   {Theme::statNumber(), 19, QFont::DemiBold},
        {Theme::sectionTitle(), 12, QFont::DemiBold}, {Theme::rowTitle(), 13, QFont::Medium},
        {Theme::rowSubtitle(), 11, QFont::Normal},    {Theme::caption(), 11, QFont::Medium},
        {Theme::windowTitle(), 22, QFont::DemiBold},  {Theme::moduleTitle(), 13, QFont::DemiBold},
        {Theme::tileTitle(), 11, QFont::Medium},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Theme::sizeOf(c.font), c.size, 0.01);
        EXPECT_EQ(c.font.weight(), c.weight);
    }
    // Figures keep their width when digits change.
    QFontMetricsF hero(Theme::heroNumber());
    EXPECT_DOUBLE_EQ(hero.horizontalAdvance(QStringLiteral("11")),
                     hero.horizontalAdvance(QStringLiteral("88")));
}

TEST_F(ThemeMotionTest, FiguresHaveDigitsOfOneWidthInEveryFaceTheyAreSetIn) {
    // The design's text face has proportional digits: "1" is narrower than "8".
    const QFont text = Theme::font(12, QFont::Medium);
    const auto sameWidth = [](const QFont& font) {
        const QFontMetricsF fm(font);
        return fm.horizontalAdvance(QStringLiteral("1111")) == fm.horizontalAdvance(QStringLiteral("8888"));
    };
    const QFont figures[] = {
        Theme::heroNumber(), Theme::statNumber(), Theme::monospacedDigits(text),
        Theme::monospacedDigits(Theme::rowSubtitle()),
        Theme::monospacedDigits(Theme::font(11.5, QFont::DemiBold, Theme::Design::rounded))};
    for (const QFont& f : figures) {
        EXPECT_TRUE(sameWidth(f)) << f.family().toStdString();
        EXPECT_TRUE(Theme::hasTabularDigits(f));
    }
    // Size and weight stay; a face that has them keeps its family.
    const QFont digits = Theme::monospacedDigits(text);
    EXPECT_EQ(digits.pointSizeF(), text.pointSizeF());
    EXPECT_EQ(digits.weight(), text.weight());
    EXPECT_EQ(Theme::monospacedDigits(digits).family(), digits.family());
}

namespace {
/// The label as painted on a clear image.
QImage painted(TextLabel& label) {
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    label.render(&image);
    return image;
}
/// The rightmost column with any ink, or -1.
int rightmostInk(const QImage& image) {
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 0) return x;
    return -1;
}
}  // namespace

TEST_F(ThemeMotionTest, TabularDigitsKeepTheDesignFaceAndTheirPlacesAsTheyChange) {
    // The design's face, whose digits are proportional: "1" is narrower than "8".
    const QFont face = Theme::font(13, QFont::Medium);
    ASSERT_FALSE(Theme::hasTabularDigits(face)) << face.family().toStdString();
    for (bool rolling : {false, true}) {
        TextLabel label(QStringLiteral("1:"), face);
        if (rolling)
            label.setNumericTransition(true);  // a rolling figure takes the cells too
        else
            label.setTabularDigits(true);
        label.resize(120, 24);
        const int colonAfterOne = rightmostInk(painted(label));
        const QSize hintAfterOne = label.sizeHint();
        label.setText(QStringLiteral("8:"));
        // The colon stays where it was, to the pixel, and the label keeps its width.
        ASSERT_TRUE(test::waitUntil([&] { return rightmostInk(painted(label)) == colonAfterOne; }, 3000))
            << "rolling " << rolling << ": the colon moved from " << colonAfterOne << " to "
            << rightmostInk(painted(label));
        EXPECT_EQ(label.sizeHint(), hintAfterOne);
        EXPECT_EQ(label.font().family(), face.family()) << "the face is not swapped";
        label.setText(QStringLiteral("12:34 left"));
        const QSize wide = label.sizeHint();
        label.setText(QStringLiteral("88:88 left"));
        EXPECT_EQ(label.sizeHint(), wide);
    }
    // Without cells the same face moves its colon: the check above sees the difference.
    TextLabel plain(QStringLiteral("1:"), face);
    plain.resize(120, 24);
    const int before = rightmostInk(painted(plain));
    plain.setText(QStringLiteral("8:"));
    EXPECT_NE(rightmostInk(painted(plain)), before);
}

TEST_F(ThemeMotionTest, SpringsAreCriticallyDampedAndScaleWithResponse) {
    EXPECT_DOUBLE_EQ(Motion::calm().response, 0.32);
    EXPECT_DOUBLE_EQ(Motion::quick().response, 0.18);
    EXPECT_DOUBLE_EQ(Motion::glide().response, 0.42);
    // No overshoot: the position only rises and never passes the target.
    double last = 0;
    for (int ms = 0; ms <= 1000; ms += 5) {
        const double x = Motion::springPosition(0.32, ms / 1000.0);
        EXPECT_GE(x, last);
        EXPECT_LE(x, 1.0);
        last = x;
    }
    // Visually there after one response.
    EXPECT_GT(Motion::springPosition(0.32, 0.32), 0.98);
    EXPECT_LT(Motion::springPosition(0.32, 0.08), 0.75);
    EXPECT_LT(Motion::durationMs(Motion::quick()), Motion::durationMs(Motion::calm()));
    EXPECT_LT(Motion::durationMs(Motion::calm()), Motion::durationMs(Motion::glide()));
    const QEasingCurve curve = Motion::curve();
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    // The normalised curve is the spring sampled over its duration.
    const double t = 0.3;
    EXPECT_NEAR(curve.valueForProgress(t),
                Motion::springPosition(0.32, t * Motion::durationMs(Motion::calm()) / 1000.0), 0.002);
}

TEST_F(ThemeMotionTest, ReduceMotionMakesChangesInstant) {
    SpringValue value(0, Motion::calm());
    Motion::setReduceMotion(true);
    value.animateTo(1);
    EXPECT_FALSE(value.isAnimating());
    EXPECT_DOUBLE_EQ(value.value(), 1);
    QVariantAnimation animation;
    Motion::configure(animation, Motion::calm());
    EXPECT_EQ(animation.duration(), 0);

    Motion::setReduceMotion(false);
    QElapsedTimer clock;
    clock.start();
    value.animateTo(0);
    EXPECT_TRUE(value.isAnimating());
    EXPECT_GT(value.value(), 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return value.value() == 0.0; }, 3000));
    // It springs over roughly a third of a second, not instantly.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_FALSE(value.isAnimating());
}

TEST_F(ThemeMotionTest, ReducedMotionGivesATabChangeItsShortEaseInsteadOfTheSpring) {
    const Ease ease = Motion::reducedTabChange();
    EXPECT_EQ(ease.durationMs, 120);
    EXPECT_EQ(ease.curve, QEasingCurve::OutQuad);

    QVariantAnimation animation;
    Motion::configure(animation, Motion::calm(), ease);
    EXPECT_EQ(animation.duration(), Motion::durationMs(Motion::calm()));  // the spring as usual
    Motion::setReduceMotion(true);
    Motion::configure(animation, Motion::calm(), ease);
    EXPECT_EQ(animation.duration(), 120);
    EXPECT_EQ(animation.easingCurve().type(), QEasingCurve::OutQuad);

    // A value with the ease glides instead of jumping; one without still jumps.
    SpringValue eased(0, Motion::calm());
    eased.setReducedEase(ease);
    eased.animateTo(52);
    EXPECT_TRUE(eased.isAnimating());
    ASSERT_TRUE(test::waitUntil([&] { return eased.value() == 52.0; }, 2000));
    SpringValue plain(0, Motion::calm());
    plain.animateTo(52);
    EXPECT_FALSE(plain.isAnimating());

    // An appearance under reduced motion is a fade alone, and none without an ease.
    QWidget page;
    page.resize(100, 100);
    Motion::appear(&page, Appearance{4, 0.98, Qt::AlignTop}, Motion::calm());
    EXPECT_EQ(page.graphicsEffect(), nullptr);
    Motion::appear(&page, Appearance{4, 0.98, Qt::AlignTop}, Motion::calm(), ease);
    EXPECT_NE(page.graphicsEffect(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return page.graphicsEffect() == nullptr; }, 2000));
}

TEST_F(ThemeMotionTest, ASpringSkipsStepsTooSmallToShowButKeepsItsDurationAndEnd) {
    SpringValue fine(0, Motion::calm());
    SpringValue coarse(0, Motion::calm());
    coarse.setMinimumStep(0.05);
    QList<double> fineSteps, coarseSteps;
    QObject::connect(&fine, &SpringValue::valueChanged, [&](double v) { fineSteps << v; });
    QObject::connect(&coarse, &SpringValue::valueChanged, [&](double v) { coarseSteps << v; });
    QElapsedTimer clock;
    clock.start();
    fine.animateTo(1);
    coarse.animateTo(1);
    ASSERT_TRUE(test::waitUntil([&] { return !coarse.isAnimating() && !fine.isAnimating(); }, 3000));
    EXPECT_GE(clock.elapsed(), 250);
    ASSERT_FALSE(coarseSteps.isEmpty());
    EXPECT_DOUBLE_EQ(coarseSteps.last(), 1.0);
    EXPECT_DOUBLE_EQ(coarse.value(), 1.0);
    EXPECT_LT(coarseSteps.size(), fineSteps.size());
    for (qsizetype i = 1; i + 1 < coarseSteps.size(); ++i)
        EXPECT_GE(coarseSteps[i] - coarseSteps[i - 1], 0.05);
    // Jumps are always announced.
    coarse.jumpTo(0.99);
    EXPECT_DOUBLE_EQ(coarseSteps.last(), 0.99);
}

TEST_F(ThemeMotionTest, APacedSpringArrivesOnceTheRestOfItsWayIsTooSmallToShow) {
    // Its slow end moves by less than the step: it goes to its end at once rather than keep
    // ticking through frames that show nothing new.
    SpringValue coarse(0, Motion::figure());
    coarse.setMinimumStep(0.05);
    QList<double> steps;
    QObject::connect(&coarse, &SpringValue::valueChanged, [&](double v) { steps << v; });
    coarse.animateTo(1);
    bool restedInTheLastStep = false;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (coarse.isAnimating() && coarse.value() > 0.95) restedInTheLastStep = true;
            return !coarse.isAnimating();
        },
        3000));
    EXPECT_FALSE(restedInTheLastStep);
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_DOUBLE_EQ(steps.last(), 1.0);
    EXPECT_DOUBLE_EQ(coarse.value(), 1.0);
    // Without a step it runs its whole way.
    SpringValue fine(0, Motion::figure());
    fine.animateTo(1);
    bool sawTheEnd = false;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (fine.isAnimating() && fine.value() > 0.95) sawTheEnd = true;
            return !fine.isAnimating();
        },
        3000));
    EXPECT_TRUE(sawTheEnd);
    EXPECT_DOUBLE_EQ(fine.value(), 1.0);
}

TEST_F(ThemeMotionTest, FiguresMoveInSharedFramesAtTheirOwnPace) {
    const Spring pace = Motion::figure();
    ASSERT_GT(pace.framesPerSecond, 0);
    EXPECT_LT(Motion::durationMs(pace), Motion::durationMs(Motion::calm()));
    SpringValue first(0, pace), second(10, pace);
    QElapsedTimer clock;
    clock.start();
    QList<qint64> firstAt, secondAt;
    QObject::connect(&first, &SpringValue::valueChanged, [&] { firstAt << clock.elapsed(); });
    QObject::connect(&second, &SpringValue::valueChanged, [&] { secondAt << clock.elapsed(); });
    first.animateTo(1);
    // The second starts a frame later, yet moves in the first one's frames.
    ASSERT_TRUE(test::waitUntil([&] { return !firstAt.isEmpty(); }, 2000));
    second.animateTo(20);
    ASSERT_TRUE(test::waitUntil([&] { return !first.isAnimating() && !second.isAnimating(); }, 3000));
    EXPECT_DOUBLE_EQ(first.value(), 1);
    EXPECT_DOUBLE_EQ(second.value(), 20);
    EXPECT_GE(clock.elapsed(), Motion::durationMs(pace) - 5);
    // No more frames than its pace allows over its duration.
    EXPECT_LE(firstAt.size(), Motion::durationMs(pace) * pace.framesPerSecond / 1000 + 2);
    for (qint64 at : secondAt) {
        if (at > firstAt.last()) break;
        EXPECT_TRUE(std::any_of(firstAt.begin(), firstAt.end(), [at](qint64 t) {
            return std::abs(t - at) <= 2;
        })) << at;
    }
    // A jump stops the move at once; under reduced motion a figure jumps.
    first.animateTo(0);
    EXPECT_TRUE(first.isAnimating());
    first.jumpTo(0.5);
    EXPECT_FALSE(first.isAnimating());
    Motion::setReduceMotion(true);
    second.animateTo(0);
    EXPECT_FALSE(second.isAnimating());
    EXPECT_DOUBLE_EQ(second.value(), 0);
}

TEST_F(ThemeMotionTest, ARollingFigureRepaintsOnlyTheCharactersThatChange) {
    QWidget window;
    window.resize(300, 60);
    auto* label = new TextLabel(QStringLiteral("1204"), Theme::heroNumber(), TextStyle::primary, &window);
    label->setNumericTransition(true);
    label->setGeometry(10, 10, 240, 40);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return label->isVisible(); }, 2000));
    QCoreApplication::processEvents();
    PaintRecorder recorder(label);
    label->setText(QStringLiteral("1284"));
    auto* roll = label->findChild<SpringValue*>();
    ASSERT_NE(roll, nullptr);
    EXPECT_TRUE(roll->isAnimating());
    ASSERT_TRUE(test::waitUntil([&] { return !roll->isAnimating(); }, 3000));
    EXPECT_GT(recorder.paints, 3);
    const QFontMetricsF fm(label->font());
    const QRect area = recorder.painted.boundingRect();
    // The changed digit's box, never the leading "12" nor the empty rest of the label.
    EXPECT_GE(area.left(), int(fm.horizontalAdvance(QStringLiteral("12"))) - 3);
    EXPECT_LE(area.right(), int(fm.horizontalAdvance(QStringLiteral("1284"))) + 3);
    EXPECT_LE(area.left(), int(fm.horizontalAdvance(QStringLiteral("12"))));

    // A figure of another length rolls as a whole.
    recorder.painted = QRegion();
    label->setText(QStringLiteral("12845"));
    ASSERT_TRUE(test::waitUntil([&] { return recorder.painted.boundingRect().left() == 0; }, 3000));
}

TEST_F(ThemeMotionTest, AShortHistoryRepaintsOnlyTheStripThatMoves) {
    QWidget window;
    window.resize(320, 80);
    auto* chart = new Sparkline({0.2, 0.4}, 1.0, {}, &window);
    chart->setGeometry(10, 10, 300, 50);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return chart->isVisible(); }, 2000));
    QCoreApplication::processEvents();
    PaintRecorder recorder(chart);
    // Sixty points, the last three (then four) of them readings: the flat zeros on the left stay.
    chart->setValues({0.2, 0.4, 0.6});
    ASSERT_TRUE(test::waitUntil([&] { return recorder.paints > 3; }, 3000));
    EXPECT_GT(recorder.painted.boundingRect().left(), chart->width() * 3 / 4);
    EXPECT_EQ(recorder.painted.boundingRect().right(), chart->width() - 1);

    // A new scale moves every point: the whole chart repaints.
    Sparkline* free = new Sparkline({0.2, 0.4}, std::nullopt, {}, &window);
    free->setGeometry(10, 10, 300, 50);
    free->show();
    QCoreApplication::processEvents();
    PaintRecorder whole(free);
    free->setValues({0.2, 0.4, 0.8});
    ASSERT_TRUE(test::waitUntil([&] { return whole.painted.boundingRect().left() == 0; }, 3000));
}
