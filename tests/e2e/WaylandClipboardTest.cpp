#include "e2e/WaylandSession.h"

#include "support/QuillmarTest.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quillmar::e2e {
namespace {

// Opening the panel and closing it again leaves the log free of the toolkit's complaint that a
// Wayland window has no opacity to set: nothing asks for one there.
TEST(E2EWaylandClipboard, ThePanelComesAndGoesWithoutAskingForAWindowOpacity) {
    WaylandSession s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.startApp());
    const WaylandWindow panel = s.openPanel();
    ASSERT_FALSE(panel.title.isEmpty());
    s.keys({u"-k"_s, u"Escape"_s});
    EXPECT_TRUE(s.waitUntil([&] { return s.panelWindow().title.isEmpty(); }, 10000))
        << "the panel stayed open";
    EXPECT_FALSE(s.appLog().contains(u"does not support setting window opacity"_s))
        << s.appLog().toStdString();
}

}  // namespace
}  // namespace quillmar::e2e
