// Parts built the way other makers build them: a box whose side walls lap
// the end walls with corner tabs, narrow tabs folded on one line, a vented
// panel, hems. Each unfolds to its blank with the k-factor given, and a blank
// drawn with a k-factor calibrates back to it.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawings/dxf_reader.h"
#include "fixtures/fixtures.h"
#include "flat/flat_records.h"
#include "plankor.h"
#include "report/report_records.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

constexpr double kPi = 3.141592653589793;

struct Part {
    const char* name;
    std::function<TopoDS_Shape()> shape;
    std::function<fixtures::Blank(double)> blank;
    double t;
    int flanges;
    int bends;
    double innerRadius;  // of every bend
    const char* type;    // of every bend
};

std::vector<Part> parts() {
    return {
        {"lapped box, tabs inside", [] { return fixtures::lapped_box(true); }, fixtures::lapped_box_blank,
         2.0, 9, 8, 2.0, "RADIUSED_BEND"},
        {"lapped box, tabs outside", [] { return fixtures::lapped_box(false); },
         fixtures::lapped_box_blank, 2.0, 9, 8, 2.0, "RADIUSED_BEND"},
        {"two narrow tabs on one edge", fixtures::two_tab_plate, fixtures::two_tab_plate_blank, 0.8, 4, 3,
         0.74, "RADIUSED_BEND"},
        {"two sharp tabs side by side", fixtures::sharp_two_tab_plate,
         fixtures::sharp_two_tab_plate_blank, 0.8, 4, 3, 0.0, "SHARP_BEND"},
        {"vented panel", fixtures::vented_panel, fixtures::vented_panel_blank, 1.6, 2, 1, 1.6,
         "RADIUSED_BEND"},
        {"hem, inner radius 0.05", [] { return fixtures::hemmed_plate(0.05); },
         [](double k) { return fixtures::hemmed_plate_blank(0.05, k); }, 0.8, 2, 1, 0.05, "RADIUSED_BEND"},
        {"hem, inner radius 0.5", [] { return fixtures::hemmed_plate(0.5); },
         [](double k) { return fixtures::hemmed_plate_blank(0.5, k); }, 0.8, 2, 1, 0.5, "RADIUSED_BEND"},
    };
}

std::string write_part(const fixtures::TempDir& dir, const Part& p) {
    std::string file = p.name;
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::string path = dir.file(file + ".step");
    EXPECT_TRUE(fixtures::write_step(p.shape(), path)) << p.name;
    return path;
}

bool is_hem(const MvGraphBend& b) { return std::fabs(b.appliedUnfoldDeg - 180.0) < 1e-4; }

class MakerPart : public ::testing::TestWithParam<size_t> {};

TEST_P(MakerPart, UnfoldsToItsBlank) {
    fixtures::TempDir dir;
    const double k = 0.42;
    {
        const Part p = parts()[GetParam()];
        SCOPED_TRACE(p.name);
        const std::string path = write_part(dir, p);
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), k, GEOMETRY);
        ASSERT_EQ(b.error, "");
        const MvSheetGraph& g = b.graph;
        EXPECT_NEAR(g.thickness, p.t, 1e-3);
        EXPECT_TRUE(g.topology == TREE || g.topology == BRANCH) << g.topology << " " << g.graphNote;
        EXPECT_EQ(static_cast<int>(g.flanges.size()), p.flanges) << g.graphNote;
        EXPECT_EQ(static_cast<int>(g.bends.size()), p.bends) << g.graphNote;
        EXPECT_EQ(b.flat.placedFlanges, p.flanges);
        EXPECT_EQ(b.flat.status, EXACT_GEOMETRY) << b.flat.note;
        const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
        const fixtures::Blank blank = p.blank(k);
        EXPECT_NEAR(extent.first, blank.longMm, 0.01);
        EXPECT_NEAR(extent.second, blank.shortMm, 0.01);
        for (const MvGraphBend& bend : g.bends) {
            EXPECT_EQ(bend.type, p.type) << "bend " << bend.id;
            EXPECT_NEAR(bend.innerRadius, p.innerRadius, 1e-3) << "bend " << bend.id;
            if (is_hem(bend)) {
                // Folded flat: no virtual sharp, so no setback and no
                // deduction; the allowance of a half turn stays.
                EXPECT_TRUE(std::isnan(bend.setback)) << bend.setback;
                EXPECT_TRUE(std::isnan(bend.bendDeduction)) << bend.bendDeduction;
                EXPECT_NEAR(bend.bendAllowance, kPi * (p.innerRadius + k * p.t), 1e-6);
            } else {
                EXPECT_NEAR(bend.appliedUnfoldDeg, 90.0, 1e-3) << "bend " << bend.id;
                EXPECT_NEAR(bend.setback, p.innerRadius + p.t, 1e-6) << "bend " << bend.id;
                EXPECT_NEAR(bend.bendAllowance, kPi / 2 * (p.innerRadius + k * p.t), 1e-6);
                EXPECT_NEAR(bend.bendDeduction, 2 * bend.setback - bend.bendAllowance, 1e-9);
            }
        }
        if (p.innerRadius == 0.05 || p.innerRadius == 0.5) {
            ASSERT_EQ(g.bends.size(), 1u);
            EXPECT_TRUE(is_hem(g.bends[0])) << g.bends[0].appliedUnfoldDeg;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, MakerPart, ::testing::Range<size_t>(0, 7),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string n = parts()[info.param].name;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// Turned and moved away from the world axes, the lapped box and the narrow
// tabs unfold alike.
TEST(MakerParts, TiltedPartsUnfoldAlike) {
    fixtures::TempDir dir;
    const double k = 0.42;
    for (size_t i : {size_t{0}, size_t{2}}) {
        const Part p = parts()[i];
        SCOPED_TRACE(p.name);
        const std::string path = dir.file("tilted.step");
        ASSERT_TRUE(fixtures::write_step(fixtures::moved(p.shape(), fixtures::tilted_motion()), path));
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), k, GEOMETRY);
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(static_cast<int>(b.graph.flanges.size()), p.flanges) << b.graph.graphNote;
        EXPECT_EQ(static_cast<int>(b.graph.bends.size()), p.bends) << b.graph.graphNote;
        EXPECT_EQ(b.flat.status, EXACT_GEOMETRY) << b.flat.note;
        const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
        EXPECT_NEAR(extent.first, p.blank(k).longMm, 0.01);
        EXPECT_NEAR(extent.second, p.blank(k).shortMm, 0.01);
    }
}

// A DXF of one closed polygon, LINE by LINE.
std::string dxf_polygon(const std::vector<std::pair<double, double>>& pts) {
    std::ostringstream os;
    os.precision(10);
    os << "0\nSECTION\n2\nENTITIES\n";
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        os << "0\nLINE\n8\n0\n10\n" << a.first << "\n20\n" << a.second << "\n30\n0\n11\n" << b.first
           << "\n21\n" << b.second << "\n31\n0\n";
    }
    os << "0\nENDSEC\n0\nEOF\n";
    return os.str();
}

// The blank of the two-tab plate drawn with k: the plate and its flange,
// the tabs standing out of one long side.
std::vector<std::pair<double, double>> two_tab_outline(double k) {
    const fixtures::Blank b = fixtures::two_tab_plate_blank(k);
    const double tab = b.shortMm - 30.0;
    return {{0, 0},          {b.longMm, 0},   {b.longMm, 30},   {103.2, 30},      {103.2, 30 + tab},
            {97.2, 30 + tab}, {97.2, 30},     {17.2, 30},       {17.2, 30 + tab}, {10, 30 + tab},
            {10, 30},        {0, 30}};
}

std::vector<std::pair<double, double>> rectangle(const fixtures::Blank& b) {
    return {{0, 0}, {b.longMm, 0}, {b.longMm, b.shortMm}, {0, b.shortMm}};
}

struct CalibrationCase {
    size_t part;
    double k;  // the blank was drawn with
    std::vector<std::pair<double, double>> outline;
};

class MakerPartBlank : public ::testing::TestWithParam<size_t> {};

TEST_P(MakerPartBlank, CalibratesToItsKFactor) {
    const CalibrationCase cases[] = {
        {2, 0.38, two_tab_outline(0.38)},
        {4, 0.44, rectangle(fixtures::vented_panel_blank(0.44))},
    };
    fixtures::TempDir dir;
    const CalibrationCase& c = cases[GetParam()];
    const Part p = parts()[c.part];
    SCOPED_TRACE(p.name);
    const std::string step = write_part(dir, p);
    const std::string dxf = dir.file("blank.dxf");
    ASSERT_TRUE(fixtures::write_text(dxf, dxf_polygon(c.outline)));
    const DxfBlankSpan span = measure_blank_span(import_dxf(dxf));
    ASSERT_TRUE(span.valid);
    const MvFlatBuild first = mv_make_flat_pattern(step.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_EQ(first.error, "");
    EXPECT_NEAR(first.graph.thickness, p.t, 1e-3);
    const KCalibration cal = calibrate_k_factor(step.c_str(), first, span);
    EXPECT_TRUE(cal.calibrated) << cal.calibrationNote;
    EXPECT_NEAR(cal.calibratedK, c.k, 1e-3);
    EXPECT_LT(cal.spanResidualMm, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Blanks, MakerPartBlank, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return info.param == 0 ? std::string("two_narrow_tabs")
                                                    : std::string("vented_panel");
                         });

// The report prints a hem's setback and deduction as null, its allowance as
// a number.
TEST(MakerParts, HemPrintsNoSetback) {
    fixtures::TempDir dir;
    const std::string path = dir.file("hem.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::hemmed_plate(0.05), path));
    char* text = mv_plankor_json(path.c_str(), nullptr);
    ASSERT_NE(text, nullptr);
    const std::string report(text);
    mv_plankor_free(text);
    EXPECT_NE(report.find("\"bendDeduction\":null,\"setback\":null"), std::string::npos);
    EXPECT_NE(report.find("\"bendAllowance\":1.41372"), std::string::npos);  // pi (0.05 + 0.5 * 0.8)
    EXPECT_EQ(report.find("e+"), std::string::npos);
}

// Real exports of other CAD systems that were refused for what does not
// change their shape (lost references written as #18446744073709551615, a
// degree unit with derived dimensions, unset names on the solid and on the
// records that place it) are read. The bracket unfolds to what two open
// unfolders give at k 0.5; the two parts that are no sheet metal are read and
// say why no flat is made.
struct RealExport {
    const char* file;
    double longMm;  // 0: no flat expected
    double shortMm;
};

void PrintTo(const RealExport& e, std::ostream* os) { *os << e.file; }

class RealExportOfAnotherSystem : public ::testing::TestWithParam<RealExport> {};

TEST_P(RealExportOfAnotherSystem, IsRead) {
    const RealExport& e = GetParam();
    TEST_DATA_FILE(path, std::string("real/") + e.file);
    if (fixtures::kSanitized && e.longMm == 0.0)
        GTEST_SKIP() << "the larger real parts run in the unsanitized build";
    char* report = mv_plankor_json(path.c_str(), nullptr);
    ASSERT_NE(report, nullptr);
    const std::string json = report;
    mv_plankor_free(report);
    EXPECT_EQ(json.rfind("{\"ok\":true,", 0), 0u) << json.substr(0, 400);
    EXPECT_NE(json.find("\"importStatus\":\"IMPORT_OK\""), std::string::npos);
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), 0.5, GEOMETRY);
    ASSERT_EQ(b.error, "");
    if (e.longMm == 0.0) {
        EXPECT_TRUE(b.flat.contours.empty());
        EXPECT_FALSE(b.flat.note.empty());
        return;
    }
    const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
    EXPECT_NEAR(extent.first, e.longMm, 2e-3);
    EXPECT_NEAR(extent.second, e.shortMm, 2e-3);
    ASSERT_EQ(b.graph.bends.size(), 1u);
    EXPECT_NEAR(b.graph.bends[0].bendRotationAngle, 90.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Shared, RealExportOfAnotherSystem,
                         ::testing::Values(RealExport{"227-001335_mechanical_bracket_r.stp", 121.92, 40.3436},
                                           RealExport{"Wrist_Roll_Follower_SO101.step", 0.0, 0.0},
                                           RealExport{"SOD-523.step", 0.0, 0.0}),
                         test_data::CaseNameOfFile());

}  // namespace
