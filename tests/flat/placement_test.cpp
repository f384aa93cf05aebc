// The same part wherever it lies and however it is turned gives the same
// measurements: every generated part is written upright and under two rigid
// motions, and its analysis and flat build are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"
#include "flat/flat_records.h"

using namespace morvane;

namespace {

// Both results for one STEP file, so the two calls in measure() are compared on the same input.
struct Measured {
    MvAnalysis analysis;
    MvFlatBuild build;
};

// Writes the shape to a file named after `name`, then lets the analysis and the flat build each
// read that file. Callers need a different name per placement, or a later file would overwrite an
// earlier one. The write check is an EXPECT because gtest's ASSERT macros work only in functions
// returning void; after a failed write the two calls still run.
Measured measure(const fixtures::TempDir& dir, const std::string& name, const TopoDS_Shape& shape) {
    const std::string path = dir.file(name + ".step");
    EXPECT_TRUE(fixtures::write_step(shape, path)) << path;
    Measured m;
    m.analysis = mv_analyze_step(path.c_str());
    m.build = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    return m;
}

// Value of the first length term with this name, or NaN when there is none. NaN lets
// expect_near_rel tell a missing term from a length of 0.
double term(const MvFlatBuild& b, const std::string& name) {
    for (const MvLengthTerm& t : b.flat.lengthTerms)
        if (t.name == name) return t.millimeters;
    return std::nan("");
}

// Takes its argument by value, so the caller's list keeps its order. Sorting makes the comparison
// independent of the order in which features are found.
std::vector<double> sorted(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Equal within 1e-6 relative; two absent values (NaN) are equal too.
void expect_near_rel(double a, double b, const std::string& what) {
    if (std::isnan(a) && std::isnan(b)) return;
    // The tolerance never drops below 1e-6: for b = 250 it is 2.5e-4, for b = 0.9 it is 1e-6
    // absolute. If just one value is NaN the difference is NaN, and the check fails as it should.
    EXPECT_NEAR(a, b, 1e-6 * std::max(1.0, std::abs(b))) << what;
}

void expect_same_list(const std::vector<double>& a, const std::vector<double>& b, double tol,
                      const std::string& what) {
    // The loop indexes b by a's size, so unequal lengths must stop here. ASSERT leaves only this
    // helper; the calling test goes on with its other checks.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " #" << i;
}

gp_Pnt point(const MvVec3& v) { return gp_Pnt(v[0], v[1], v[2]); }

// Every centre of `upright`, moved, has a centre of `turned` within 1e-5 mm.
void expect_centres_follow(const std::vector<MvVec3>& upright, const std::vector<MvVec3>& turned,
                           const gp_Trsf& motion, const std::string& what) {
    ASSERT_EQ(upright.size(), turned.size()) << what;
    // Looks for the nearest centre instead of comparing by index, since the two lists may be in
    // different order. With equal sizes, `turned` cannot be empty inside this loop, so best is
    // always set from a real distance.
    for (const MvVec3& c : upright) {
        const gp_Pnt target = point(c).Transformed(motion);
        double best = 1e99;
        for (const MvVec3& d : turned) best = std::min(best, target.Distance(point(d)));
        EXPECT_LT(best, 1e-5) << what << " centre (" << c[0] << ", " << c[1] << ", " << c[2] << ")";
    }
}

// The shape is given as a function, so it is built when its test runs and not when the cases are
// registered.
struct Case {
    const char* name;
    TopoDS_Shape (*make)();
};

TopoDS_Shape plate_with_slot() {
    fixtures::PlateSpec p;
    p.length = 120.0;
    p.width = 80.0;
    p.t = 2.5;
    p.holes = {{15.0, 15.0, 8.5}, {105.0, 15.0, 8.5}, {60.0, 55.0, 12.0}};
    p.slots = {{45.0, 35.0, 40.0, 10.0, 0.0}};
    return fixtures::make_plate(p);
}
// Case::make takes no arguments, and a function pointer cannot use default arguments. These
// wrappers fix the fixture's arguments.
TopoDS_Shape l_bracket() { return fixtures::l_bracket(); }
TopoDS_Shape sharp_l() { return fixtures::sharp_l(); }
TopoDS_Shape u_channel() { return fixtures::u_channel(); }
TopoDS_Shape z_bracket() { return fixtures::z_bracket(); }
// The last argument is the bend angle; 45 and 120 put one bend on each side of the right angle.
TopoDS_Shape bracket_45() { return fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 45.0); }
TopoDS_Shape bracket_120() { return fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 120.0); }
TopoDS_Shape bracket_holes() { return fixtures::l_bracket_with_holes(); }
TopoDS_Shape perforated() { return fixtures::perforated_plate(16); }
TopoDS_Shape square_tube() { return fixtures::square_tube(); }

class Placement : public ::testing::TestWithParam<Case> {};

TEST_P(Placement, TurnedAndMovedPartMeasuresAlike) {
    const Case& c = GetParam();
    fixtures::TempDir dir;
    const TopoDS_Shape upright = c.make();
    // The upright part is measured once and is the reference for both motions. Without a good
    // reference no comparison means anything, hence the ASSERTs.
    const Measured base = measure(dir, "upright", upright);
    ASSERT_TRUE(base.analysis.ok) << base.analysis.error;
    ASSERT_TRUE(base.build.error.empty()) << base.build.error;

    // Each label serves as file name and as trace text, so it must differ from "upright" and from
    // the other label.
    const std::vector<std::pair<std::string, gp_Trsf>> motions = {
        {"tilted", fixtures::tilted_motion()}, {"quarter", fixtures::quarter_turn_x()}};
    for (const auto& [label, motion] : motions) {
        // Failures inside the helpers point at the helper's own line; the trace adds the part and
        // motion, such as "l_bracket tilted".
        SCOPED_TRACE(std::string(c.name) + " " + label);
        const Measured m = measure(dir, label, fixtures::moved(upright, motion));
        ASSERT_TRUE(m.analysis.ok) << m.analysis.error;
        ASSERT_TRUE(m.build.error.empty()) << m.build.error;

        const MvAnalysis& a0 = base.analysis;
        const MvAnalysis& a1 = m.analysis;
        // A negative index means no thickness was selected. Once both sides agree on that, testing
        // a0 alone is enough before indexing both lists. Each side uses its own index, so the
        // candidates may be ordered differently.
        ASSERT_EQ(a0.selectedThickness >= 0, a1.selectedThickness >= 0);
        if (a0.selectedThickness >= 0) {
            const MvThicknessCandidate& t0 = a0.thicknessCandidates[a0.selectedThickness];
            const MvThicknessCandidate& t1 = a1.thicknessCandidates[a1.selectedThickness];
            expect_near_rel(t1.value, t0.value, "thickness");
            expect_near_rel(t1.confidence, t0.confidence, "thickness confidence");
        }
        EXPECT_EQ(a1.closedProfile, a0.closedProfile);
        EXPECT_EQ(a1.bends.size(), a0.bends.size());
        EXPECT_EQ(a1.cutouts.size(), a0.cutouts.size());

        std::vector<double> d0, d1;
        std::vector<MvVec3> h0, h1;
        for (const MvHoleFeature& h : a0.holes) d0.push_back(h.diameter), h0.push_back(h.center);
        for (const MvHoleFeature& h : a1.holes) d1.push_back(h.diameter), h1.push_back(h.center);
        expect_same_list(sorted(d1), sorted(d0), 1e-6, "hole diameters");
        // The upright list goes first here, unlike in the other checks, because `motion` leads
        // from the upright part to the turned one.
        expect_centres_follow(h0, h1, motion, "hole");

        std::vector<double> w0, w1, l0, l1;
        std::vector<MvVec3> s0, s1;
        for (const MvSlotFeature& s : a0.slots) w0.push_back(s.width), l0.push_back(s.length), s0.push_back(s.center);
        for (const MvSlotFeature& s : a1.slots) w1.push_back(s.width), l1.push_back(s.length), s1.push_back(s.center);
        expect_same_list(sorted(w1), sorted(w0), 1e-6, "slot widths");
        expect_same_list(sorted(l1), sorted(l0), 1e-6, "slot lengths");
        expect_centres_follow(s0, s1, motion, "slot");

        const MvFlatBuild& b0 = base.build;
        const MvFlatBuild& b1 = m.build;
        EXPECT_EQ(b1.graph.flanges.size(), b0.graph.flanges.size());
        // The raw counts are compared besides the logical ones, so a change in detection shows
        // even where both graphs end up the same size.
        EXPECT_EQ(b1.graph.rawFlanges, b0.graph.rawFlanges);
        EXPECT_EQ(b1.graph.rawBends, b0.graph.rawBends);
        EXPECT_NEAR(b1.graph.thicknessConfidence, b0.graph.thicknessConfidence, 1e-9);
        EXPECT_EQ(b1.graph.bends.size(), b0.graph.bends.size());
        std::vector<double> ang0, ang1, rad0, rad1;
        for (const MvGraphBend& b : b0.graph.bends) ang0.push_back(b.bendRotationAngle), rad0.push_back(b.innerRadius);
        for (const MvGraphBend& b : b1.graph.bends) ang1.push_back(b.bendRotationAngle), rad1.push_back(b.innerRadius);
        expect_same_list(sorted(ang1), sorted(ang0), 1e-6, "bend angles");
        expect_same_list(sorted(rad1), sorted(rad0), 1e-6, "bend radii");
        // The enums are compared by name, so that a failure prints readable text; STREQ compares
        // the characters, not the pointers.
        EXPECT_STREQ(mv_name(b1.flat.status), mv_name(b0.flat.status));
        EXPECT_STREQ(mv_name(b1.flat.geometryConfidence), mv_name(b0.flat.geometryConfidence));
        EXPECT_STREQ(mv_name(b1.flat.parameterConfidence), mv_name(b0.flat.parameterConfidence));
        EXPECT_STREQ(mv_name(b1.flat.flatConfidence), mv_name(b0.flat.flatConfidence));
        // A part without these terms passes only if they are missing in both placements.
        expect_near_rel(term(b1, "flat-long"), term(b0, "flat-long"), "flat-long");
        expect_near_rel(term(b1, "flat-short"), term(b0, "flat-short"), "flat-short");
        EXPECT_EQ(b1.flat.holes.size(), b0.flat.holes.size());
        EXPECT_EQ(b1.flat.slots.size(), b0.flat.slots.size());
    }
}

// The last argument names each test after its Case, as in
// "Parts/Placement.TurnedAndMovedPartMeasuresAlike/l_bracket". Gtest requires such names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Parts, Placement,
                         ::testing::Values(Case{"plate_with_slot", plate_with_slot},
                                           Case{"l_bracket", l_bracket},
                                           Case{"l_bracket_holes", bracket_holes},
                                           Case{"sharp_l", sharp_l}, Case{"u_channel", u_channel},
                                           Case{"z_bracket", z_bracket},
                                           Case{"bracket_45", bracket_45},
                                           Case{"bracket_120", bracket_120},
                                           Case{"perforated", perforated},
                                           Case{"square_tube", square_tube}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
