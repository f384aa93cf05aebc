// The closed-profile flag: tubes long enough along their axis whose cross
// sections are rings.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "sheet_test_util.h"

namespace {

using sheet_test::analyze_shape;

TEST(ClosedProfile, OnlyTheTubeAmongTheGeneratedParts) {
    const std::set<std::string> closed = {"square_tube"};
    for (const auto& part : fixtures::named_parts()) {
        SCOPED_TRACE(part.first);
        const MvAnalysis a = analyze_shape(part.second);
        EXPECT_EQ(a.closedProfile, closed.count(part.first) ? 1 : 0);
    }
}

// A tube must be at least three times longer than its cross diagonal.
TEST(ClosedProfile, TubeLengthRule) {
    struct Case {
        double side;
        double length;
        int closed;
    };
    // Side 20: the cross diagonal is 28.3, so the limit is 84.9.
    for (const Case& c : {Case{20, 90, 1}, Case{20, 80, 0}, Case{40, 200, 1}, Case{40, 80, 0},
                          Case{20, 10, 0}}) {
        SCOPED_TRACE(std::to_string(c.side) + " x " + std::to_string(c.length));
        const MvAnalysis a = analyze_shape(fixtures::square_tube(c.side, 2.0, c.length));
        EXPECT_EQ(a.closedProfile, c.closed);
        EXPECT_NEAR(a.thicknessCandidates.at(0).value, 2.0, 1e-6);
    }
}

TEST(ClosedProfile, RoundedCornerTube) {
    const MvAnalysis a = analyze_shape(sheet_test::rounded_tube(15.0, 2.0, 2.0, 150.0));
    EXPECT_EQ(a.closedProfile, 1);
    EXPECT_NEAR(a.thicknessCandidates.at(0).value, 2.0, 1e-6);
}

class ClosedProfileOfRealPart : public ::testing::TestWithParam<const char*> {};

TEST_P(ClosedProfileOfRealPart, IsOpen) {
    TEST_DATA_FILE(path, std::string("real/") + GetParam());
    const MvAnalysis a = mv_analyze_step(path.c_str());
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a.closedProfile, 0);
}

INSTANTIATE_TEST_SUITE_P(RealParts, ClosedProfileOfRealPart,
                         ::testing::Values("MMP.03.00.00.003_Motor_bracket.STEP",
                                           "MMP.05.00.00.001_Support.STEP"),
                         test_data::CaseNameOfFile());

}  // namespace
