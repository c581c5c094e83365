#include "Core/FeatureStore.h"
#include "Features/Island/IslandSettings.h"
#include "Features/Island/Views/IslandWindowModel.h"
#include "Features/Island/Window/IslandController.h"
#include "Features/Island/Window/IslandWindowController.h"
#include "Platform/DragWatch/DragWatch.h"
#include "Platform/ScreenCoordinates.h"
#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar {
namespace {

class IslandFileDragTest : public test::QuillmarTest {};

// A drag another program starts turns the island under it into a drop target when it carries
// files, or when its source does not tell onlookers what it carries (the drop view then takes
// files only); a drag of anything else passes over it.
TEST_F(IslandFileDragTest, OffersItselfToDragsThatMayCarryFiles) {
    struct Case {
        QStringList types;
        bool target;
    };
    const Case cases[] = {
        {{u"text/uri-list"_s, u"text/plain"_s}, true},
        {{u"x-special/gnome-copied-files"_s}, true},
        {{}, true},
        {{u"text/plain"_s, u"text/html"_s}, false},
    };
    for (const Case& c : cases) {
        FeatureStore features(defaults());
        IslandSettings settings(defaults());
        auto drags = std::make_shared<Platform::SimDragWatch>();
        IslandController::Context context;
        context.features = &features;
        context.settings = &settings;
        context.drags = drags;
        IslandController controller(context);
        controller.start();
        ASSERT_FALSE(controller.windows().empty());
        IslandWindowController& island = *controller.windows().begin()->second;
        const QPointF over = island.model().geometry().dropRect(false).center();
        const QPoint qtOver = Platform::flipped(QRectF(over, QSizeF(0, 0))).topLeft().toPoint();

        drags->press(qtOver + QPoint(0, 400));
        drags->beginDrag(c.types);
        drags->moveTo(qtOver + QPoint(0, 200));
        drags->moveTo(qtOver);
        EXPECT_EQ(island.model().presentation() == IslandPresentation::dropTarget, c.target)
            << c.types.join(u' ').toStdString();
        drags->release(qtOver);
    }
}

// The island is rebuilt when the screens change (a panel reserving its strip is enough): a
// pointer already resting on it, which sends no more moves, still makes it peek.
TEST_F(IslandFileDragTest, APointerRestingOnTheIslandStillPeeksAfterARebuild) {
    FeatureStore features(defaults());
    IslandSettings settings(defaults());
    auto drags = std::make_shared<Platform::SimDragWatch>();
    IslandController::Context context;
    context.features = &features;
    context.settings = &settings;
    context.drags = drags;
    IslandController controller(context);
    controller.start();
    ASSERT_FALSE(controller.windows().empty());
    const QPointF notch = controller.windows().begin()->second->model().geometry().notch.center();
    const QPoint over = Platform::flipped(QRectF(notch, QSizeF(0, 0))).topLeft().toPoint();
    drags->moveTo(over + QPoint(0, 300));
    drags->moveTo(over);
    const auto presentation = [&] { return controller.windows().begin()->second->model().presentation(); };
    ASSERT_TRUE(test::waitUntil([&] { return presentation() == IslandPresentation::peek; }, 2000));
    controller.scheduleRebuild();
    // The rebuild starts it over at rest; the pointer has not moved.
    ASSERT_TRUE(test::waitUntil([&] { return presentation() == IslandPresentation::rest; }, 2000));
    EXPECT_TRUE(test::waitUntil([&] { return presentation() == IslandPresentation::peek; }, 2000));
}

}  // namespace
}  // namespace quillmar
