// Holes, slots, cutouts and stepped holes found by the analysis in generated
// plates, an L-bracket and the real parts of the shared data.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"
#include "openings/opening_fixtures.h"
#include "support/test_data.h"

namespace {

MvAnalysis analyse(const TopoDS_Shape& shape) {
    fixtures::TempDir dir;
    const std::string path = dir.file("part.step");
    EXPECT_TRUE(fixtures::write_step(shape, path));
    return mv_analyze_step(path.c_str());
}

double norm_dot(const MvVec3& a, const MvVec3& b) {
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
}

// The hole whose centre lies nearest to (x, y) in the XY plane.
const MvHoleFeature* hole_near(const MvAnalysis& a, double x, double y, double tol = 0.05) {
    for (const MvHoleFeature& h : a.holes)
        if (std::hypot(h.center[0] - x, h.center[1] - y) <= tol) return &h;
    return nullptr;
}

TEST(Openings, FeaturePlateHolesSlotAndCutouts) {
    const MvAnalysis a = analyse(openings_fixtures::features_plate());
    ASSERT_EQ(a.ok, 1) << a.error;
    ASSERT_EQ(a.selectedThickness, 0);

    struct Expected {
        double x, y, d;
    };
    const Expected holes[] = {{15, 15, 4.0}, {35, 15, 6.5}, {60, 18, 10.0}};
    ASSERT_EQ(a.holes.size(), 3u);
    for (const Expected& e : holes) {
        SCOPED_TRACE(e.d);
        const MvHoleFeature* h = hole_near(a, e.x, e.y);
        ASSERT_NE(h, nullptr);
        EXPECT_NEAR(h->diameter, e.d, 1e-6);
        EXPECT_EQ(h->through, 1);
        EXPECT_EQ(h->faces, 2);  // one wire on each skin, merged
        EXPECT_NEAR(h->confidence, 0.88, 1e-9);
        EXPECT_NEAR(h->center[2], 1.0, 1e-6);  // mid-plane, whichever skin came first
        EXPECT_NEAR(std::abs(norm_dot(h->axis, {0, 0, 1})), 1.0, 1e-9);
    }

    ASSERT_EQ(a.slots.size(), 1u);
    const MvSlotFeature& s = a.slots[0];
    EXPECT_NEAR(s.width, 8.0, 1e-6);
    EXPECT_NEAR(s.length, 30.0, 1e-6);
    EXPECT_NEAR(s.endRadius, 4.0, 1e-6);
    EXPECT_NEAR(s.center[0], 100.0, 1e-6);
    EXPECT_NEAR(s.center[1], 18.0, 1e-6);
    EXPECT_NEAR(s.center[2], 1.0, 1e-6);
    EXPECT_NEAR(std::abs(norm_dot(s.direction, {1, 0, 0})), 1.0, 1e-9);
    EXPECT_EQ(s.wires, 2);
    EXPECT_NEAR(s.confidence, 0.86, 1e-9);

    ASSERT_EQ(a.cutouts.size(), 2u);
    const MvCutoutFeature* rect = nullptr;
    const MvCutoutFeature* ell = nullptr;
    for (const MvCutoutFeature& c : a.cutouts) (c.edgeCount == 4 ? rect : ell) = &c;
    ASSERT_NE(rect, nullptr);
    ASSERT_NE(ell, nullptr);
    EXPECT_NEAR(rect->width, 12.0, 1e-6);
    EXPECT_NEAR(rect->length, 24.0, 1e-6);
    EXPECT_NEAR(rect->center[0], 30.0, 1e-6);
    EXPECT_NEAR(rect->center[1], 60.0, 1e-6);
    EXPECT_NEAR(rect->perimeter, 72.0, 1e-6);
    EXPECT_EQ(rect->arcCount, 0);
    EXPECT_EQ(rect->count, 2);
    EXPECT_NEAR(rect->confidence, 0.82, 1e-9);
    EXPECT_NEAR(std::abs(norm_dot(rect->normal, {0, 0, 1})), 1.0, 1e-9);

    EXPECT_EQ(ell->edgeCount, 6);
    EXPECT_NEAR(ell->width, 25.0, 1e-6);
    EXPECT_NEAR(ell->length, 30.0, 1e-6);
    EXPECT_NEAR(ell->perimeter, 110.0, 1e-6);
    EXPECT_EQ(ell->count, 2);
    EXPECT_GT(ell->center[0], 80.0);
    EXPECT_LT(ell->center[0], 110.0);
    EXPECT_GT(ell->center[1], 50.0);
    EXPECT_LT(ell->center[1], 75.0);
}

// The fixture generator's plate: holes and slots as its PlateSpec describes them.
TEST(Openings, GeneratedPlateMatchesItsSpec) {
    const fixtures::PlateSpec spec = fixtures::plate_with_features_spec();
    const MvAnalysis a = analyse(fixtures::make_plate(spec));
    ASSERT_EQ(a.ok, 1) << a.error;
    ASSERT_EQ(a.holes.size(), spec.holes.size());
    for (const fixtures::Hole& e : spec.holes) {
        SCOPED_TRACE(e.diameter);
        const MvHoleFeature* h = hole_near(a, e.x, e.y);
        ASSERT_NE(h, nullptr);
        EXPECT_NEAR(h->diameter, e.diameter, 1e-6);
        EXPECT_EQ(h->through, 1);
    }
    ASSERT_EQ(a.slots.size(), spec.slots.size());
    for (size_t i = 0; i < spec.slots.size(); ++i) {
        EXPECT_NEAR(a.slots[i].width, spec.slots[i].width, 1e-6);
        EXPECT_NEAR(a.slots[i].length, spec.slots[i].length, 1e-6);
        EXPECT_NEAR(a.slots[i].center[0], spec.slots[i].x, 1e-6);
        EXPECT_NEAR(a.slots[i].center[1], spec.slots[i].y, 1e-6);
    }
    EXPECT_TRUE(a.cutouts.empty());
    EXPECT_TRUE(a.steppedHoles.empty());
}

TEST(Openings, HolesInBothLegsOfAnLBracket) {
    const MvAnalysis a = analyse(fixtures::l_bracket_with_holes());
    ASSERT_EQ(a.ok, 1) << a.error;
    ASSERT_EQ(a.holes.size(), 2u);
    const MvHoleFeature* first = nullptr;
    const MvHoleFeature* second = nullptr;
    for (const MvHoleFeature& h : a.holes) (std::abs(h.diameter - 6.0) < 1e-6 ? first : second) = &h;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Leg 0 runs along +X with its material on +Y: hole axis Y.
    EXPECT_NEAR(std::abs(norm_dot(first->axis, {0, 1, 0})), 1.0, 1e-9);
    EXPECT_NEAR(first->center[0], 20.0, 1e-6);
    EXPECT_NEAR(first->center[1], 1.0, 1e-6);
    EXPECT_NEAR(first->center[2], 20.0, 1e-6);
    // Leg 1 stands at x = 50 (outer face) and runs along +Y: hole axis X.
    EXPECT_NEAR(second->diameter, 5.0, 1e-6);
    EXPECT_NEAR(std::abs(norm_dot(second->axis, {1, 0, 0})), 1.0, 1e-9);
    EXPECT_NEAR(second->center[0], 49.0, 1e-6);
    EXPECT_NEAR(second->center[1], 17.0, 1e-6);
    EXPECT_NEAR(second->center[2], 20.0, 1e-6);
    for (const MvHoleFeature& h : a.holes) {
        EXPECT_EQ(h.through, 1);
        EXPECT_EQ(h.faces, 2);
    }
    EXPECT_TRUE(a.slots.empty());
    EXPECT_TRUE(a.cutouts.empty());
}

// Counterbore, countersink, blind hole and a through hole of the blind
// hole's diameter; once with the cylinders' axis points on the sheet and
// once with them written 40 mm away, as other exporters do.
class SteppedPlate : public ::testing::TestWithParam<bool> {};

TEST_P(SteppedPlate, StepsThroughAndBlindHoles) {
    const MvAnalysis a = analyse(openings_fixtures::stepped_plate(GetParam()));
    ASSERT_EQ(a.ok, 1) << a.error;
    ASSERT_FALSE(a.thicknessCandidates.empty());
    ASSERT_NEAR(a.thicknessCandidates[0].value, 4.0, 1e-6);

    // The counterbore and the countersink, each a bore and its rim.
    ASSERT_EQ(a.steppedHoles.size(), 2u);
    for (const auto& [x, bore, rim] : {std::tuple{20.0, 6.0, 11.0}, std::tuple{50.0, 6.6, 9.0}}) {
        SCOPED_TRACE(x);
        const MvSteppedHoleFeature* found = nullptr;
        for (const MvSteppedHoleFeature& s : a.steppedHoles)
            if (std::abs(s.center[0] - x) < 1e-6) found = &s;
        ASSERT_NE(found, nullptr);
        const MvSteppedHoleFeature& s = *found;
        EXPECT_EQ(s.stepCount, 2);
        EXPECT_NEAR(s.diameters[0], bore, 1e-6);
        EXPECT_NEAR(s.diameters[1], rim, 1e-6);
        EXPECT_EQ(s.diameters[2], 0.0);
        EXPECT_EQ(s.diameters[3], 0.0);
        EXPECT_NEAR(s.center[1], 20.0, 1e-6);
        EXPECT_NEAR(s.center[2], 2.0, 1e-6);  // middle of the walls, on the sheet
        EXPECT_NEAR(std::abs(norm_dot(s.axis, {0, 0, 1})), 1.0, 1e-9);
        EXPECT_NEAR(s.confidence, 0.78, 1e-9);
    }

    struct Expected {
        double x, d;
        int through;
    };
    const Expected holes[] = {
        {20, 6.0, 1},   // counterbored bore; the d11 rim is no hole of its own
        {50, 6.6, 1},   // countersunk bore; the d9 rim is no hole of its own
        {80, 8.0, 0},   // blind: a d8 through hole elsewhere does not make it through
        {110, 8.0, 1},
    };
    ASSERT_EQ(a.holes.size(), 4u);
    for (const Expected& e : holes) {
        SCOPED_TRACE(e.x);
        const MvHoleFeature* h = hole_near(a, e.x, 20.0);
        ASSERT_NE(h, nullptr);
        EXPECT_NEAR(h->diameter, e.d, 1e-6);
        EXPECT_EQ(h->through, e.through);
    }
    EXPECT_GE(hole_near(a, 20, 20)->confidence, 0.86);
}

INSTANTIATE_TEST_SUITE_P(AxisPoints, SteppedPlate, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Far" : "OnSheet"; });

// Diameters of the CIRCLE entities of an ASCII DXF, by a plain scan of its
// group codes.
std::vector<double> dxf_circle_diameters(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        const size_t start = line.find_first_not_of(' ');
        lines.push_back(start == std::string::npos ? "" : line.substr(start));
    }
    std::vector<double> out;
    bool inCircle = false;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        if (lines[i] == "0") inCircle = lines[i + 1] == "CIRCLE";
        else if (inCircle && lines[i] == "40") out.push_back(2.0 * std::stod(lines[i + 1]));
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct RealPart {
    const char* step;
    const char* dxf;
    size_t circles;
};

void PrintTo(const RealPart& c, std::ostream* os) { *os << c.step; }

class RealParts : public ::testing::TestWithParam<RealPart> {};

TEST_P(RealParts, HolesMatchTheCirclesOfTheBlank) {
    TEST_DATA_FILE(dxf, std::string("real/") + GetParam().dxf);
    TEST_DATA_FILE(step, std::string("real/") + GetParam().step);
    const std::vector<double> circles = dxf_circle_diameters(dxf);
    ASSERT_EQ(circles.size(), GetParam().circles);

    const MvAnalysis a = mv_analyze_step(step.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    std::vector<double> holes;
    for (const MvHoleFeature& h : a.holes) {
        holes.push_back(h.diameter);
        EXPECT_EQ(h.through, 1);
    }
    std::sort(holes.begin(), holes.end());
    ASSERT_EQ(holes.size(), circles.size());
    for (size_t i = 0; i < holes.size(); ++i) EXPECT_NEAR(holes[i], circles[i], 0.01);
    EXPECT_TRUE(a.steppedHoles.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Shared, RealParts,
    ::testing::Values(RealPart{"MMP.03.00.00.003_Motor_bracket.STEP",
                               "MMP.03.00.00.003_Motor_bracket.DXF", 7},
                      RealPart{"MMP.05.00.00.001_Support.STEP", "MMP.05.00.00.001_Support.DXF",
                               11}),
    [](const auto& info) { return std::string(info.param.step).substr(17, 5) == "Motor"
                                      ? std::string("MotorBracket")
                                      : std::string("Support"); });

}  // namespace

namespace {

// One opening in a 2 mm plate and what it is taken for.
struct OpeningCase {
    const char* name;
    std::vector<fixtures::Hole> holes;
    std::vector<fixtures::Slot> slots;
    size_t holesFound, slotsFound, cutoutsFound;
    double measure;  // hole diameter, slot width or cutout width of the first found
};

class OpeningShapes : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(OpeningShapes, Classification) {
    const OpeningCase& c = GetParam();
    fixtures::PlateSpec spec;
    spec.holes = c.holes;
    spec.slots = c.slots;
    const MvAnalysis a = analyse(fixtures::make_plate(spec));
    ASSERT_EQ(a.ok, 1) << a.error;
    EXPECT_EQ(a.holes.size(), c.holesFound);
    EXPECT_EQ(a.slots.size(), c.slotsFound);
    EXPECT_EQ(a.cutouts.size(), c.cutoutsFound);
    if (!a.holes.empty()) EXPECT_NEAR(a.holes[0].diameter, c.measure, 1e-6);
    else if (!a.slots.empty()) EXPECT_NEAR(a.slots[0].width, c.measure, 1e-6);
    else if (!a.cutouts.empty()) EXPECT_NEAR(a.cutouts[0].width, c.measure, 1e-6);
    for (const MvCutoutFeature& k : a.cutouts) EXPECT_EQ(k.count, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Plate, OpeningShapes,
    ::testing::Values(
        // Equal holes farther apart than the merge distance stay two.
        OpeningCase{"TwoEqualHoles", {{20, 25, 5.0}, {27, 25, 5.0}}, {}, 2, 0, 0, 5.0},
        // Straight sides of 0.4 count as short length: a short obround is a hole.
        OpeningCase{"ShortObroundIsHole", {}, {{50, 25, 8.4, 8.0, 0.0}}, 1, 0, 0, 8.0},
        // End centres 2 apart (at most 0.35 W): neither hole nor slot.
        OpeningCase{"StubbyObroundIsCutout", {}, {{50, 25, 10.0, 8.0, 0.0}}, 0, 0, 1, 8.0},
        OpeningCase{"SlotAlongY", {}, {{50, 25, 30.0, 6.0, 90.0}}, 0, 1, 0, 6.0},
        // A circle of radius 0.4 is no arc end: a cutout when large enough.
        OpeningCase{"TinyHoleIsCutout", {{50, 25, 0.8}}, {}, 0, 0, 1, 0.8},
        OpeningCase{"TinierHoleIsNothing", {{50, 25, 0.6}}, {}, 0, 0, 0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Openings, DShapedOpeningIsACutout) {
    const MvAnalysis a = analyse(openings_fixtures::d_hole_plate());
    ASSERT_EQ(a.ok, 1) << a.error;
    EXPECT_TRUE(a.holes.empty());
    EXPECT_TRUE(a.slots.empty());
    ASSERT_EQ(a.cutouts.size(), 1u);
    EXPECT_EQ(a.cutouts[0].edgeCount, 2);
    EXPECT_EQ(a.cutouts[0].arcCount, 1);
    EXPECT_NEAR(a.cutouts[0].width, 8.5, 1e-6);   // from x = 25 to the cut at 33.5
    // Measured on five samples per edge: the arc's samples at 112.8 and 247.2
    // degrees bound it across.
    EXPECT_NEAR(a.cutouts[0].length, 10.0 * std::sin(112.78 * M_PI / 180.0), 0.005);
    EXPECT_EQ(a.cutouts[0].count, 2);
}

}  // namespace

namespace {

// The kernel's listing order of the faces does not change what is measured.
TEST(Openings, FaceOrderDoesNotChangeTheResult) {
    for (const TopoDS_Shape& part : {openings_fixtures::features_plate(), openings_fixtures::stepped_plate(true),
                                     fixtures::countersunk_plate(false), fixtures::countersunk_plate(true)}) {
        const MvAnalysis a = analyse(part);
        const MvAnalysis b = analyse(openings_fixtures::with_faces_reversed(part));
        ASSERT_EQ(a.ok, 1) << a.error;
        ASSERT_EQ(b.ok, 1) << b.error;
        ASSERT_EQ(a.faces, b.faces);
        ASSERT_EQ(a.holes.size(), b.holes.size());
        for (const MvHoleFeature& h : a.holes) {
            SCOPED_TRACE(h.diameter);
            const MvHoleFeature* k = nullptr;
            for (const MvHoleFeature& cand : b.holes)
                if (std::hypot(cand.center[0] - h.center[0], cand.center[1] - h.center[1]) < 1e-6)
                    k = &cand;
            ASSERT_NE(k, nullptr);
            EXPECT_NEAR(k->diameter, h.diameter, 1e-9);
            EXPECT_NEAR(k->center[2], h.center[2], 1e-9);
            EXPECT_EQ(k->through, h.through);
            EXPECT_EQ(k->faces, h.faces);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(k->axis[j], h.axis[j], 1e-9);
        }
        ASSERT_EQ(a.slots.size(), b.slots.size());
        for (size_t i = 0; i < a.slots.size(); ++i) {
            EXPECT_NEAR(a.slots[i].width, b.slots[i].width, 1e-9);
            EXPECT_NEAR(a.slots[i].length, b.slots[i].length, 1e-9);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(a.slots[i].center[j], b.slots[i].center[j], 1e-9);
                EXPECT_NEAR(a.slots[i].direction[j], b.slots[i].direction[j], 1e-9);
            }
        }
        ASSERT_EQ(a.cutouts.size(), b.cutouts.size());
        for (size_t i = 0; i < a.cutouts.size(); ++i) {
            const MvCutoutFeature& x = a.cutouts[i];
            const MvCutoutFeature* y = nullptr;
            for (const MvCutoutFeature& cand : b.cutouts)
                if (cand.edgeCount == x.edgeCount) y = &cand;
            ASSERT_NE(y, nullptr);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(x.center[j], y->center[j], 1e-9);
                EXPECT_NEAR(x.direction[j], y->direction[j], 1e-9);
                EXPECT_NEAR(x.normal[j], y->normal[j], 1e-9);
            }
        }
        // The same stepped holes, listed in group order (which follows the faces).
        ASSERT_EQ(a.steppedHoles.size(), b.steppedHoles.size());
        for (const MvSteppedHoleFeature& x : a.steppedHoles) {
            const MvSteppedHoleFeature* y = nullptr;
            for (const MvSteppedHoleFeature& cand : b.steppedHoles)
                if (std::hypot(cand.center[0] - x.center[0], cand.center[1] - x.center[1]) < 1e-6) y = &cand;
            ASSERT_NE(y, nullptr);
            EXPECT_EQ(x.diameters, y->diameters);
            EXPECT_EQ(x.faces, y->faces);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(x.center[j], y->center[j], 1e-9);
                EXPECT_NEAR(x.axis[j], y->axis[j], 1e-9);
            }
        }
    }
}

}  // namespace

namespace {

// The two coordinates of the solid that give a fixture's opening its (x, y):
// the plate's (x, y); the bracket's long leg (x, z), its short leg (y, z).
struct SinkPlace {
    int u = 0, v = 1;
};

SinkPlace sink_place(bool bracket, const fixtures::Countersink& h) {
    if (!bracket) return {0, 1};
    return h.depth == 0.0 ? SinkPlace{1, 2} : SinkPlace{0, 2};
}

// Countersinks of cone depth 0.5 t, 0.9 t and t, machined and pressed, and
// in a bent leg beside a counterbore: each is one opening, through, at its
// bore's diameter; its rim is a step of its stepped hole, not a hole.
TEST(Openings, CountersinkIsOneOpeningAtItsBore) {
    const struct {
        const char* name;
        TopoDS_Shape shape;
        std::vector<fixtures::Countersink> openings;
        bool bracket;
    } cases[] = {
        {"machined", fixtures::countersunk_plate(false), fixtures::countersunk_plate_holes(false), false},
        {"pressed", fixtures::countersunk_plate(true), fixtures::countersunk_plate_holes(true), false},
        {"bent", fixtures::countersunk_bracket(), fixtures::countersunk_bracket_holes(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MvAnalysis a = analyse(c.shape);
        ASSERT_EQ(a.ok, 1) << a.error;
        ASSERT_EQ(a.holes.size(), c.openings.size());
        size_t stepped = 0;
        for (const fixtures::Countersink& e : c.openings) {
            SCOPED_TRACE(std::to_string(e.x) + ", " + std::to_string(e.y));
            const SinkPlace at = sink_place(c.bracket, e);
            auto here = [&](const MvVec3& p) { return std::hypot(p[at.u] - e.x, p[at.v] - e.y) < 0.05; };
            const MvHoleFeature* h = nullptr;
            for (const MvHoleFeature& k : a.holes)
                if (here(k.center)) h = h ? nullptr : &k;
            ASSERT_NE(h, nullptr) << "one hole at the opening";
            EXPECT_NEAR(h->diameter, e.diameter, 1e-6);
            EXPECT_EQ(h->through, 1);
            if (e.depth == 0.0) continue;
            const double rim = e.counterbore > 0.0 ? e.counterbore : e.diameter + 2.0 * e.depth;
            const MvSteppedHoleFeature* s = nullptr;
            for (const MvSteppedHoleFeature& k : a.steppedHoles)
                if (here(k.center)) s = &k;
            ASSERT_NE(s, nullptr) << "its stepped hole";
            ++stepped;
            EXPECT_EQ(s->stepCount, 2);
            EXPECT_NEAR(s->diameters[0], e.diameter, 1e-6);
            EXPECT_NEAR(s->diameters[1], rim, 1e-6);
        }
        EXPECT_EQ(a.steppedHoles.size(), stepped);
    }
}

// The shared filter housing (1 mm): four countersinks 4.72 / 6.72 in its back
// wall, cones from skin to skin, and on its lip two holes whose 2.5 mm bore
// runs through a collar pressed out of the sheet, countersunk to 3.05 on the
// other skin. Six openings, each at the diameter that goes through.
TEST(Openings, SharedHousingListsEachCountersinkOnce) {
    TEST_DATA_FILE(step, "real/SL1_filter_housing.STEP");
    const MvAnalysis a = mv_analyze_step(step.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    std::map<double, int> holes, steps;
    for (const MvHoleFeature& h : a.holes) {
        ++holes[std::round(h.diameter * 100.0) / 100.0];
        EXPECT_EQ(h.through, 1);
    }
    for (const MvSteppedHoleFeature& s : a.steppedHoles) {
        EXPECT_EQ(s.stepCount, 2);
        ++steps[std::round(s.diameters[1] * 100.0) / 100.0];
    }
    EXPECT_EQ(holes, (std::map<double, int>{{2.5, 2}, {4.72, 4}}));
    EXPECT_EQ(steps, (std::map<double, int>{{3.05, 2}, {6.72, 4}}));
}

// Holes of different diameters on one axis line through the two walls of a
// U-channel are two plain holes, not the steps of one hole.
TEST(Openings, AlignedHolesInOppositeWallsAreNoSteppedHole) {
    fixtures::BentSpec s;
    s.t = 2.0;
    s.width = 40.0;
    s.legs = {30.0, 60.0, 30.0};
    s.angles = {90.0, 90.0};
    s.radii = {2.0, 2.0};
    s.holes = {{0, 15.0, 20.0, 6.0}, {2, 15.0, 20.0, 8.0}};
    const MvAnalysis a = analyse(fixtures::make_bent(s));
    ASSERT_EQ(a.ok, 1) << a.error;
    EXPECT_TRUE(a.steppedHoles.empty());
    ASSERT_EQ(a.holes.size(), 2u);
    std::vector<double> d = {a.holes[0].diameter, a.holes[1].diameter};
    std::sort(d.begin(), d.end());
    EXPECT_NEAR(d[0], 6.0, 1e-6);
    EXPECT_NEAR(d[1], 8.0, 1e-6);
    for (const MvHoleFeature& h : a.holes) {
        EXPECT_EQ(h.through, 1);
        EXPECT_NEAR(std::abs(norm_dot(h.axis, {0, 1, 0})), 1.0, 1e-9);
        EXPECT_NEAR(h.center[0], 15.0, 1e-6);
        EXPECT_NEAR(h.center[2], 20.0, 1e-6);
    }
}

}  // namespace
