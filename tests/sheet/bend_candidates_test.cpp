// Bend candidates: radiused bends from coaxial cylinder pairs and sharp bends
// from the fold edges between two flanges.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sheet_test_util.h"

namespace {

using sheet_test::analyze_shape;

int count_kind(const MvAnalysis& a, int radiused) {
    int n = 0;
    for (const MvBendCandidate& b : a.bends) n += b.radiused == radiused ? 1 : 0;
    return n;
}

struct RadiusedCase {
    const char* name;
    std::function<TopoDS_Shape()> make;
    int count;
    double inner;
    double outer;
    double angle;
    const char* evidence;
};

TEST(BendCandidates, RadiusedBendsOfGeneratedParts) {
    const char* const t2 = "koaxiales Zylinderpaar, Radiendifferenz 2.00 mm, axiale Überdeckung 40.00 mm";
    const std::vector<RadiusedCase> cases = {
        {"l_bracket", [] { return fixtures::l_bracket(); }, 1, 2.0, 4.0, 90.0, t2},
        {"l_bracket with holes", [] { return fixtures::l_bracket_with_holes(); }, 1, 2.0, 4.0, 90.0, t2},
        {"u_channel", [] { return fixtures::u_channel(); }, 2, 2.0, 4.0, 90.0, t2},
        {"z_bracket", [] { return fixtures::z_bracket(); }, 2, 2.0, 4.0, 90.0, t2},
        // Angles other than 90 degrees: the angle the sheet turns through,
        // whichever way it turns.
        {"l_bracket 45", [] { return fixtures::l_bracket(2, 2, 50, 30, 40, 45); }, 1, 2.0, 4.0, 45.0, t2},
        {"l_bracket 120", [] { return fixtures::l_bracket(2, 2, 50, 30, 40, 120); }, 1, 2.0, 4.0, 120.0, t2},
        {"l_bracket -45", [] { return fixtures::l_bracket(2, 2, 50, 30, 40, -45); }, 1, 2.0, 4.0, 45.0, t2},
        {"l_bracket -120", [] { return fixtures::l_bracket(2, 2, 50, 30, 40, -120); }, 1, 2.0, 4.0, 120.0, t2},
        {"l_bracket t1.2", [] { return fixtures::l_bracket(1.2, 1.5); }, 1, 1.5, 2.7, 90.0,
         "koaxiales Zylinderpaar, Radiendifferenz 1.20 mm, axiale Überdeckung 40.00 mm"},
    };
    for (const RadiusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MvAnalysis a = analyze_shape(c.make());
        ASSERT_EQ(static_cast<int>(a.bends.size()), c.count);
        for (const MvBendCandidate& b : a.bends) {
            EXPECT_EQ(b.radiused, 1);
            EXPECT_NEAR(b.innerRadius, c.inner, 1e-6);
            EXPECT_NEAR(b.outerRadius, c.outer, 1e-6);
            EXPECT_NEAR(b.angle, c.angle, 1e-6);
            EXPECT_EQ(b.adjacentPlanes, 2);
            EXPECT_DOUBLE_EQ(b.confidence, 0.9);
            EXPECT_EQ(b.evidence, c.evidence);
            EXPECT_NEAR(std::abs(b.axis[2]), 1.0, 1e-9);  // the extrusion direction
        }
    }
}

// The plane faces beside a bend may be stored on planes pointing either way;
// the angle must not follow how a face happens to be stored.
TEST(BendCandidates, AngleDoesNotDependOnHowFacesAreStored) {
    for (double angle : {45.0, 120.0, 90.0}) {
        SCOPED_TRACE(angle);
        // Only the first leg's inner skin (normal +Y) goes on a reversed plane.
        const TopoDS_Shape part = sheet_test::reface_planes(
            fixtures::l_bracket(2, 2, 50, 30, 40, angle), [](const gp_Dir& n) { return n.Y() > 0.9; });
        const MvAnalysis a = analyze_shape(part);
        ASSERT_EQ(a.bends.size(), 1u);
        EXPECT_EQ(a.bends[0].radiused, 1);
        EXPECT_NEAR(a.bends[0].angle, angle, 1e-6);
        EXPECT_DOUBLE_EQ(a.bends[0].confidence, 0.9);
    }
}

TEST(BendCandidates, DistinctBendsOfAChannelAreNotMerged) {
    for (const auto& make : {std::function<TopoDS_Shape()>([] { return fixtures::u_channel(); }),
                             std::function<TopoDS_Shape()>([] { return fixtures::z_bracket(); })}) {
        const MvAnalysis a = analyze_shape(make());
        ASSERT_EQ(a.bends.size(), 2u);
        const double dx = a.bends[0].point[0] - a.bends[1].point[0];
        const double dy = a.bends[0].point[1] - a.bends[1].point[1];
        EXPECT_GT(std::hypot(dx, dy), 10.0);
    }
}

// The sharp L has one fold; the edges where its legs meet the end faces of
// the extrusion are no bends.
TEST(BendCandidates, SharpBend) {
    const MvAnalysis a = analyze_shape(fixtures::sharp_l());
    ASSERT_EQ(a.bends.size(), 1u);
    const MvBendCandidate& b = a.bends[0];
    EXPECT_EQ(b.radiused, 0);
    EXPECT_EQ(b.innerRadius, 0.0);
    EXPECT_EQ(b.outerRadius, 0.0);
    EXPECT_NEAR(b.angle, 90.0, 1e-9);
    EXPECT_EQ(b.adjacentPlanes, 2);
    EXPECT_DOUBLE_EQ(b.confidence, 0.72);
    EXPECT_NEAR(std::abs(b.axis[2]), 1.0, 1e-9);
    EXPECT_EQ(b.evidence, "scharfe Kante zwischen Blechhaut und Flansch, Länge 40.0 mm, kein Zylinder");
}

// A flange must rise more than 2.5 t along the sheet normal to make a fold
// edge a sharp bend.
TEST(BendCandidates, SharpBendNeedsAFlangeTallerThanTwoAndAHalfThicknesses) {
    struct Case {
        double legB;
        size_t bends;
    };
    for (const Case& c : {Case{5.5, 1}, Case{4.5, 0}, Case{12.0, 1}}) {
        SCOPED_TRACE(c.legB);
        const MvAnalysis a = analyze_shape(fixtures::sharp_l(2.0, 50.0, c.legB, 40.0));
        EXPECT_NEAR(a.thicknessCandidates.at(0).value, 2.0, 1e-6);
        EXPECT_EQ(a.bends.size(), c.bends);
        for (const MvBendCandidate& b : a.bends) EXPECT_NEAR(std::abs(b.axis[2]), 1.0, 1e-9);
    }
}

// Parallel fold edges with the same angle give one candidate, so the tray's
// four base edges give one along each side direction.
TEST(BendCandidates, OpenTray) {
    const MvAnalysis a = analyze_shape(fixtures::open_tray());
    ASSERT_EQ(a.bends.size(), 2u);
    EXPECT_EQ(count_kind(a, 0), 2);
    for (const MvBendCandidate& b : a.bends) {
        EXPECT_NEAR(b.angle, 90.0, 1e-9);
        EXPECT_NEAR(std::abs(b.axis[2]), 0.0, 1e-9);  // in the base plane
    }
    EXPECT_NEAR(std::abs(a.bends[0].axis[0] * a.bends[1].axis[0] +
                         a.bends[0].axis[1] * a.bends[1].axis[1]),
                0.0, 1e-9);
}

TEST(BendCandidates, PartsWithoutBends) {
    const std::vector<std::pair<const char*, std::function<TopoDS_Shape()>>> cases = {
        {"plate", [] { return fixtures::make_plate(fixtures::PlateSpec{}); }},
        {"plate with features", [] { return fixtures::plate_with_features(); }},
        // A closed tube's corners run along the tube and are no press-brake
        // bends; its end faces make none either.
        {"square_tube", [] { return fixtures::square_tube(); }},
        {"rounded tube", [] { return sheet_test::rounded_tube(15.0, 2.0, 2.0, 150.0); }},
        {"short_ring", [] { return fixtures::short_ring(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const MvAnalysis a = analyze_shape(c.second());
        EXPECT_TRUE(a.bends.empty()) << a.bends.size() << " " << a.bends[0].evidence;
    }
}

// Nearly folded back, the two flanges are too close to parallel to give two
// normals; the angle then comes from the inner cylinder's span.
TEST(BendCandidates, ClosedFoldTakesItsAngleFromTheCylinder) {
    fixtures::BentSpec spec;
    spec.t = 2.0;
    spec.width = 40.0;
    spec.legs = {90.0, 70.0};
    spec.angles = {170.0};
    spec.radii = {2.0};
    const MvAnalysis a = analyze_shape(fixtures::make_bent(spec));
    ASSERT_EQ(a.bends.size(), 1u);
    const MvBendCandidate& b = a.bends[0];
    EXPECT_EQ(b.radiused, 1);
    EXPECT_NEAR(b.angle, 170.0, 1e-6);
    EXPECT_EQ(b.adjacentPlanes, 2);
    EXPECT_DOUBLE_EQ(b.confidence, 0.7);
}

struct RealBends {
    const char* file;
    double inner;
    double outer;
};

void PrintTo(const RealBends& c, std::ostream* os) { *os << c.file; }

class BendCandidatesOfRealPart : public ::testing::TestWithParam<RealBends> {};

TEST_P(BendCandidatesOfRealPart, AreItsFourBends) {
    const RealBends& c = GetParam();
    TEST_DATA_FILE(path, std::string("real/") + c.file);
    const MvAnalysis a = mv_analyze_step(path.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    ASSERT_EQ(a.bends.size(), 4u);
    for (const MvBendCandidate& b : a.bends) {
        EXPECT_EQ(b.radiused, 1);
        EXPECT_NEAR(b.innerRadius, c.inner, 1e-3);
        EXPECT_NEAR(b.outerRadius, c.outer, 1e-3);
        EXPECT_NEAR(b.angle, 90.0, 1e-3);
        EXPECT_EQ(b.adjacentPlanes, 2);
        EXPECT_DOUBLE_EQ(b.confidence, 0.9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealParts, BendCandidatesOfRealPart,
    ::testing::Values(RealBends{"MMP.03.00.00.003_Motor_bracket.STEP", 2.4, 4.4},
                      RealBends{"MMP.05.00.00.001_Support.STEP", 1.5, 2.7}),
    test_data::CaseNameOfFile());

}  // namespace
