// The makers' real parts against the blanks their CAD system made for them:
// unfolded with the makers' k-factor the flat equals the blank, and the
// calibration against the blank finds that k-factor again, wherever the part
// lies in space.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/step_read.h"
#include "drawings/dxf_reader.h"
#include "fixtures/fixtures.h"
#include "report/report_records.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

constexpr double kMakersK = 0.47;

struct RealPart {
    const char* label;
    const char* name;
    double longMm;  // the maker's blank, as the shared data's README gives it
    double shortMm;
};

double term(const MvFlatBuild& b, const char* name) {
    for (const MvLengthTerm& t : b.flat.lengthTerms)
        if (t.name == name) return t.millimeters;
    return std::nan("");
}

void PrintTo(const RealPart& p, std::ostream* os) { *os << p.name; }

class RealParts : public ::testing::TestWithParam<RealPart> {};

TEST_P(RealParts, FlatEqualsTheMakersBlankAndCalibratesToTheirKFactor) {
    const RealPart& p = GetParam();
    const MvStepReadScope reads;  // one read of the part for all its builds
    TEST_DATA_FILE(step, std::string("real/") + p.name + ".STEP");
    TEST_DATA_FILE(dxf, std::string("real/") + p.name + ".DXF");

    const DxfBlankSpan span = measure_blank_span(import_dxf(dxf));
    ASSERT_TRUE(span.valid);
    EXPECT_NEAR(span.longMm, p.longMm, 1e-3);
    EXPECT_NEAR(span.shortMm, p.shortMm, 1e-3);

    const MvFlatBuild at47 = mv_make_flat_pattern(step.c_str(), kMakersK, GEOMETRY);
    ASSERT_EQ(at47.error, "");
    EXPECT_NEAR(term(at47, "flat-long"), p.longMm, 0.05);
    EXPECT_NEAR(term(at47, "flat-short"), p.shortMm, 0.05);
    EXPECT_EQ(at47.flat.status, EXACT_GEOMETRY) << at47.flat.note;
    EXPECT_EQ(at47.flat.geometryConfidence, HIGH) << at47.graph.graphNote;
    EXPECT_TRUE(at47.flat.conflicts.empty());
    EXPECT_TRUE(at47.graph.rejectedBends.empty());

    const MvFlatBuild first = mv_make_flat_pattern(step.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(first.error, "");
    const KCalibration cal = calibrate_k_factor(step.c_str(), first, span);
    EXPECT_TRUE(cal.calibrated) << cal.calibrationNote;
    EXPECT_NEAR(cal.calibratedK, kMakersK, 0.005);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, RealParts,
    ::testing::Values(RealPart{"MotorBracket", "MMP.03.00.00.003_Motor_bracket", 175.7858, 90.0},
                      RealPart{"Support", "MMP.05.00.00.001_Support", 275.6842, 104.35},
                      RealPart{"WheelBracketOuter", "MMP.03.00.00.001_Wheel_bracket_outer", 284.0, 215.0929},
                      RealPart{"Base", "MMP.02.00.00.001_Base", 808.8929, 612.8929},
                      RealPart{"SidePanel", "MMP.00.00.00.003_Side_panel", 925.73, 199.9512},
                      RealPart{"Cover", "MMP.01.00.00.001_Cover", 661.2512, 642.1458}),
    [](const ::testing::TestParamInfo<RealPart>& i) { return std::string(i.param.label); });

// The motor bracket as it would come out of an assembly, turned about a
// tilted axis and moved: its blank still calibrates to the makers' k-factor.
TEST(RealPartsTurned, MotorBracketCalibratesLikeTheUprightOne) {
    TEST_DATA_FILE(step, "real/MMP.03.00.00.003_Motor_bracket.STEP");
    TEST_DATA_FILE(dxf, "real/MMP.03.00.00.003_Motor_bracket.DXF");
    const MvStepRead read = mv_read_step(step.c_str());
    ASSERT_EQ(read.result, MvStepReadResult::Ok);
    fixtures::TempDir dir;
    const std::string turned = dir.file("motor_bracket_turned.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::moved(read.shape, fixtures::tilted_motion()), turned));

    const MvStepReadScope reads;
    const DxfBlankSpan span = measure_blank_span(import_dxf(dxf));
    const MvFlatBuild first = mv_make_flat_pattern(turned.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(first.error, "");
    const KCalibration cal = calibrate_k_factor(turned.c_str(), first, span);
    EXPECT_TRUE(cal.calibrated) << cal.calibrationNote;
    EXPECT_NEAR(cal.calibratedK, kMakersK, 0.005);
    const MvFlatBuild at47 = mv_make_flat_pattern(turned.c_str(), kMakersK, GEOMETRY);
    EXPECT_NEAR(term(at47, "flat-long"), 175.7858, 0.05);
    EXPECT_NEAR(term(at47, "flat-short"), 90.0, 0.05);
}

}  // namespace
