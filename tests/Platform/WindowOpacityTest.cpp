#include "Platform/WindowOpacity.h"
#include "support/QuillmarTest.h"

#include <QVariantAnimation>
#include <QWidget>

using namespace quillmar;

// A fade given no start value starts from the opacity the window has when it starts, as a
// property animation of it would, and ends at its end value.
TEST(WindowOpacityTest, AFadeWithoutAStartValueStartsFromTheWindowsOpacity) {
    QWidget window;
    Platform::WindowOpacity::set(&window, 0.2);
    auto* fade = Platform::WindowOpacity::animation(&window, &window);
    fade->setDuration(150);
    fade->setEndValue(1.0);
    Platform::WindowOpacity::set(&window, 0.4);  // after it was made, before it starts
    double lowest = 1.0;
    QObject::connect(fade, &QVariantAnimation::valueChanged, &window, [&](const QVariant&) {
        lowest = std::min(lowest, Platform::WindowOpacity::of(&window));
    });
    fade->start();
    ASSERT_TRUE(test::waitUntil([&] { return fade->state() == QAbstractAnimation::Stopped; }, 3000));
    EXPECT_GE(lowest, 0.4 - 0.01);
    EXPECT_NEAR(Platform::WindowOpacity::of(&window), 1.0, 0.01);
}
