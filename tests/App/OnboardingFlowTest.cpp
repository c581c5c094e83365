#include "App/OnboardingFlow.h"

#include <gtest/gtest.h>

using namespace quillmar;
using namespace Qt::StringLiterals;

TEST(OnboardingFlowTest, ThreePagesThenFinish) {
    OnboardingFlow flow;
    EXPECT_FALSE(flow.hasBack());
    flow.back();
    EXPECT_EQ(flow.step(), 0);
    EXPECT_EQ(flow.finishTitle(), u"Continue"_s);
    EXPECT_EQ(flow.primary(), OnboardingFlow::Outcome::advanced);
    EXPECT_TRUE(flow.hasBack());
    EXPECT_EQ(flow.primary(), OnboardingFlow::Outcome::advanced);
    EXPECT_EQ(flow.finishTitle(), u"Start using Quillmar"_s);
    flow.back();
    EXPECT_EQ(flow.step(), 1);
    flow.primary();
    EXPECT_EQ(flow.primary(), OnboardingFlow::Outcome::finished);
    EXPECT_EQ(flow.step(), 2);
}
