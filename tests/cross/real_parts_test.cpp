// Real exported parts against the flat blanks their makers drew for them:
// the alignment through the flat pattern, the holes and slots it confirms and
// the circle warnings that remain. Skipped when the shared data is absent.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analysis/analysis_records.h"
#include "drawings/cross_format.h"
#include "drawings/dxf_reader.h"
#include "drawings/feature_sets.h"
#include "fixtures/fixtures.h"
#include "flat/flat_records.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

// Under the sanitizers only the smallest part runs, every part in the
// unsanitized build.
const char* const kSmallest = "MMP.03.00.00.003_Motor_bracket";

struct RealPart {
    const char* name;
    std::set<MvAlignmentStatus> status;  // a blank symmetric in its holes may stay ambiguous
    int32_t matched;
    size_t holes;           // the model's
    size_t confirmedHoles;  // by the blank
    size_t confirmedSlots;
    // Every warning about the blank's circles and the model's holes, in order.
    std::vector<std::string> circleWarnings;
    // The files' extensions and the maker's k-factor.
    const char* stepExt = ".STEP";
    const char* dxfExt = ".DXF";
    double kFactor = 0.47;
};

void PrintTo(const RealPart& p, std::ostream* os) { *os << p.name; }

class RealPartAgainstItsBlank : public testing::TestWithParam<RealPart> {};

TEST_P(RealPartAgainstItsBlank, AlignsAndConfirmsItsOpenings) {
    const RealPart& part = GetParam();
    if (fixtures::kSanitized && std::string(part.name) != kSmallest)
        GTEST_SKIP() << "the larger real parts run in the unsanitized build";
    TEST_DATA_FILE(step, std::string("real/") + part.name + part.stepExt);
    TEST_DATA_FILE(dxfPath, std::string("real/") + part.name + part.dxfExt);

    const MvAnalysis a = mv_analyze_step(step.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    // The makers' k-factor, which the calibration against the blank finds.
    const MvFlatBuild build = mv_make_flat_pattern(step.c_str(), part.kFactor, GEOMETRY);
    ASSERT_TRUE(build.error.empty()) << build.error;
    const MvGeometryModel dxf = import_dxf(dxfPath);
    ASSERT_TRUE(dxf.error.empty()) << dxf.error;
    const MvAnalysisResult r =
        resolve_cross_format({features_from_step(a, build.flat), features_from_dxf(dxf)});

    std::string warnings;
    std::vector<std::string> circleWarnings;
    for (const std::string& w : r.warnings) {
        warnings += "[" + w + "] ";
        if (w.rfind("DXF_CIRCLE_", 0) == 0 || w.rfind("HOLE_DIAMETER_CONFLICT", 0) == 0)
            circleWarnings.push_back(w);
    }
    EXPECT_TRUE(r.flatFrame);
    EXPECT_TRUE(part.status.count(r.alignment))
        << mv_name(r.alignment) << ": " << r.alignmentDetail << " " << warnings;
    EXPECT_EQ(r.matchedFeatures, part.matched) << warnings;
    EXPECT_LT(r.residualMm, 0.25);
    ASSERT_EQ(r.holes.size(), part.holes);
    size_t holes = 0, slots = 0;
    for (const MvHoleEvidence& h : r.holes) holes += h.diameter.status == kConfirmed ? 1 : 0;
    for (const MvSlotEvidence& s : r.slots) slots += s.width.status == kConfirmed ? 1 : 0;
    EXPECT_EQ(holes, part.confirmedHoles);
    EXPECT_EQ(slots, part.confirmedSlots);
    EXPECT_EQ(circleWarnings, part.circleWarnings) << warnings;
    EXPECT_EQ(warnings.find("STEP_OPENING_NOT_ON_FLAT"), std::string::npos) << warnings;
}

const std::set<MvAlignmentStatus> kAligned = {ALIGNED};
const std::set<MvAlignmentStatus> kAmbiguous = {ALIGNMENT_AMBIGUOUS};
const std::set<MvAlignmentStatus> kEither = {ALIGNED, ALIGNMENT_AMBIGUOUS};

// The blanks of the motor bracket, the side panel, the cover and the wheel
// bracket are mirror images of themselves; the base's holes are, its outline
// nearly. The cover's blank draws ten 3.2 mm holes of the model at 5 mm, the
// wheel bracket's two 2.5 mm holes at 1.5 mm; the base's blank has sixteen
// 10.5 mm circles that the model does not have. The chamber bracket's blank
// draws each hole as six spline pieces and is a mirror image of itself along
// its length.
INSTANTIATE_TEST_SUITE_P(
    SharedData, RealPartAgainstItsBlank,
    testing::Values(
        RealPart{"MMP.03.00.00.003_Motor_bracket", kAmbiguous, 7, 7, 7, 0, {}},
        RealPart{"MMP.05.00.00.001_Support", kAligned, 11, 11, 11, 0, {}},
        RealPart{"MMP.00.00.00.003_Side_panel", kAmbiguous, 16, 0, 0, 16, {}},
        RealPart{"MMP.01.00.00.001_Cover",
                 kAmbiguous,
                 4,
                 14,
                 4,
                 0,
                 {"HOLE_DIAMETER_CONFLICT: 10 STEP hole(s) are drawn in the DXF at another "
                  "diameter: 3.2 mm drawn as 5 mm (10)"}},
        RealPart{"MMP.02.00.00.001_Base",
                 kEither,
                 82,
                 82,
                 82,
                 0,
                 {"DXF_CIRCLE_UNVERIFIED: 16 circle(s) have no matching STEP opening and were "
                  "not counted as holes"}},
        RealPart{"MMP.03.00.00.001_Wheel_bracket_outer",
                 kAmbiguous,
                 15,
                 17,
                 15,
                 0,
                 {"HOLE_DIAMETER_CONFLICT: 2 STEP hole(s) are drawn in the DXF at another "
                  "diameter: 2.5 mm drawn as 1.5 mm (2)"}},
        RealPart{"PCIe_bracket_V3", kAligned, 6, 6, 6, 0, {}},
        RealPart{"Laser4DIY_chamber_bracket", kAmbiguous, 7, 7, 7, 0, {}, ".step", ".dxf", 0.44}),
    [](const testing::TestParamInfo<RealPart>& info) { return test_data::case_name(info.param.name); });

}  // namespace
