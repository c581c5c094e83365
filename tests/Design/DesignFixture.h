#pragma once

#include "Design/Motion.h"
#include "Design/Theme.h"
#include "support/QuillmarTest.h"

namespace quillmar::test {

/// Restores the appearance override and the reduce-motion flag after each test.
class DesignTest : public QuillmarTest {
protected:
    void TearDown() override {
        Theme::setDarkOverride(std::nullopt);
        Motion::setReduceMotion(false);
        QuillmarTest::TearDown();
    }
};

}  // namespace quillmar::test
