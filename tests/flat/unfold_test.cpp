// Unfolding, flat contours and flange lengths on generated and real parts,
// run stage by stage on kernel shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <BRep_Builder.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <gp_Trsf.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <TopExp.hxx>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"
#include "flat/flat_work.h"
#include "flat/stage_run.h"
#include "support/test_data.h"

using namespace morvane;
using flat_test::StageRun;
using flat_test::ends_with;
using flat_test::reordered;
using flat_test::run_stages;
using flat_test::term;

namespace {

constexpr double kPi = 3.141592653589793;

// Flat length of an L with outer legs a and b, turned by `deg` with inner
// radius r on sheet t: both legs less their setbacks, plus the allowance.
double l_flat(double a, double b, double deg, double r, double t, double k) {
    // The setback of each leg is tan(A/2) * (r + t), measured from the outer corner to where the
    // bend begins. At 90 degrees with a 50, b 30, r 2, t 2 and k 0.5 this gives 80 - 8 + 4.712 =
    // 76.712. At 45 degrees it gives 80 - 3.314 + 2.356 = 79.043. The tangent grows without bound
    // towards 180 degrees, so a hem cannot be worked out this way.
    const double A = deg * kPi / 180.0;
    return a + b - 2.0 * std::tan(A / 2.0) * (r + t) + A * (r + k * t);
}

}  // namespace

// Checks the whole path from a solid to one closed blank against lengths worked out by hand. At a
// right angle every bend takes r + t off both legs it joins and adds pi/2 * (r + k * t), with k
// 0.5. The U-channel has 30 + 60 + 30 = 120, less four setbacks of 4, plus two allowances of pi/2
// * 3, hence 120 - 16 + 3 * pi.
TEST(Unfold, GeneratedPartsGiveTheirBlank) {
    struct Case {
        const char* name;
        TopoDS_Shape shape;
        double t;
        double flatLong;
        double flatShort;
        std::vector<double> flangeLengths;
    };
    const std::vector<Case> cases{
        {"L t2 r2 50/30", fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0), 2.0, 46 + 26 + kPi / 2 * 3, 40,
         {50, 30}},
        {"L t3 r4.5 80/45", fixtures::l_bracket(3.0, 4.5, 80.0, 45.0, 60.0), 3.0, 119.4248, 60, {80, 45}},
        {"U-channel", fixtures::u_channel(2.0, 2.0, 60.0, 30.0, 40.0), 2.0, 120 - 16 + kPi * 3, 40, {30, 60, 30}},
        {"Z-bracket", fixtures::z_bracket(2.0, 2.0, 40.0, 30.0, 40.0, 40.0), 2.0, 110 - 16 + kPi * 3, 40,
         {40, 30, 40}},
        {"L 45 deg", fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 45.0), 2.0, l_flat(50, 30, 45, 2, 2, 0.5), 40,
         {}},
        {"L 120 deg", fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 120.0), 2.0, l_flat(50, 30, 120, 2, 2, 0.5),
         40, {}},
    };
    for (const Case& c : cases) {
        StageRun r;
        run_stages(r, c.shape, c.t);
        // A fatal assertion ends the whole test, later cases included. It is used where the checks
        // below would otherwise read results that were never filled in.
        ASSERT_TRUE(r.unfolded) << c.name;
        const MvFlatPattern& f = r.b.flat;
        // The tolerance is wider than for the short side because one expected length is rounded to
        // four decimals: 80 + 45 - 15 + pi/2 * 6 = 119.424778 is written as 119.4248.
        EXPECT_NEAR(term(r.b, "flat-long"), c.flatLong, 1e-4) << c.name;
        EXPECT_NEAR(term(r.b, "flat-short"), c.flatShort, 1e-6) << c.name;
        EXPECT_EQ(f.placedFlanges, static_cast<int>(r.b.graph.flanges.size())) << c.name;
        EXPECT_EQ(f.placedBendLines, static_cast<int>(r.b.graph.bends.size())) << c.name;
        // This list holds two entries for each bend, unlike flatBendLines, which holds one record
        // with a start and an end.
        EXPECT_EQ(f.bendLines.size(), 2 * r.b.graph.bends.size()) << c.name;
        // Radiused chains of parallel bends become one closed blank.
        ASSERT_EQ(f.contours.size(), 1u) << c.name;
        // The merged blank spans several flanges, so its one entry is -1 and not a flange index.
        // The list must stay as long as the list of contours.
        EXPECT_EQ(r.w.contourFlanges, std::vector<int>{-1}) << c.name;
        EXPECT_TRUE(ends_with(r.b.graph.graphNote,
                              "; parallel open-profile allowance strips included in one closed blank contour"))
            << c.name;
        // In a single connected chain without a closed ring every bend is needed to reach a
        // flange, so each one is a traversal edge and each leaves no gap between the seated flange
        // and its place.
        for (size_t i = 0; i < r.b.graph.bends.size(); ++i) {
            EXPECT_TRUE(r.b.graph.bends[i].traversalEdge) << c.name;
            EXPECT_NEAR(r.w.rigidGaps[i], 0.0, 1e-6) << c.name;
        }
        // The oblique cases leave the list empty, which skips this check, so their flange lengths
        // are not compared.
        if (!c.flangeLengths.empty()) {
            // Across the bend lines, read from either end of the chain.
            ASSERT_EQ(f.flangeLengths.size(), c.flangeLengths.size()) << c.name;
            std::vector<double> got = f.flangeLengths;
            // The chain may be walked from either end, so 30, 50 is as good as 50, 30. Comparing
            // the first entry is enough to tell the direction, and the symmetric U and Z parts
            // pass without turning.
            if (std::fabs(got.front() - c.flangeLengths.front()) > 1e-6) std::reverse(got.begin(), got.end());
            for (size_t i = 0; i < c.flangeLengths.size(); ++i)
                EXPECT_NEAR(got[i], c.flangeLengths[i], 1e-6) << c.name << " flange " << i;
        }
    }
}

// At 90 degrees the rotation angle and its supplement are equal, so this case cannot tell which of
// them was applied by the number alone. The evidence text is what shows that the plain rotation
// angle was taken.
TEST(Unfold, RightAngleAppliesTheRotationAngle) {
    StageRun r;
    run_stages(r, fixtures::l_bracket(), 2.0);
    ASSERT_TRUE(r.unfolded);
    const MvGraphBend& b = r.b.graph.bends.at(0);
    EXPECT_DOUBLE_EQ(b.appliedUnfoldDeg, 90.0);
    EXPECT_TRUE(ends_with(b.evidence, "; applied bendRotationAngle"));
    EXPECT_NEAR(b.placementResidual, 0.0, 1e-9);
    // The neutral arc has radius 2 + 0.5 * 2 = 3, so a quarter turn is 4.712 long.
    EXPECT_NEAR(b.bendAllowance, kPi / 2 * 3, 1e-9);
    // Bend line in the middle of its strip, as long as the bend.
    const MvFlatBendLine& line = r.b.flat.flatBendLines.at(0);
    EXPECT_EQ(line.bendId, 0);
    EXPECT_NEAR(std::hypot(line.end.x - line.start.x, line.end.y - line.start.y), 40.0, 1e-9);
    const std::vector<MvFlatPoint>& strip = r.w.allowanceStrips.at(0);
    ASSERT_EQ(strip.size(), 4u);
    // The strip's corners run around it: the side from corner 0 to corner 3 crosses the bend and
    // is one allowance long. The bend line therefore starts at the midpoint of that side, 2.356
    // from either fold.
    EXPECT_NEAR(std::hypot(strip[3].x - strip[0].x, strip[3].y - strip[0].y), b.bendAllowance, 1e-9);
    EXPECT_NEAR(line.start.x, (strip[0].x + strip[3].x) / 2, 1e-9);
    EXPECT_NEAR(line.start.y, (strip[0].y + strip[3].y) / 2, 1e-9);
}

// A radiused bend cut square at both ends unrolls to its allowance strip:
// its face's corners are the strip's corners (the contours' corners on the
// fold), whatever the turn and however the part lies.
TEST(Unfold, SquareCutBendFaceUnrollsToItsStrip) {
    // The parts cover turns below, at and above a right angle, chains with two bends, and a part
    // that is not aligned with the axes. All have sheet thickness 2, which is passed to every run
    // below.
    const struct {
        const char* name;
        TopoDS_Shape shape;
    } cases[] = {
        {"l_bracket", fixtures::l_bracket()},
        {"l_bracket_45", fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 45.0)},
        {"l_bracket_120", fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 120.0)},
        {"z_bracket, turned", fixtures::moved(fixtures::z_bracket(), fixtures::tilted_motion())},
        {"u_channel", fixtures::u_channel()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageRun r;
        run_stages(r, c.shape, 2.0);
        ASSERT_TRUE(r.unfolded);
        for (const MvGraphBend& b : r.b.graph.bends) {
            // Both lists are looked up by bend id, so an id must also be the position of its
            // bend's entry.
            const std::vector<MvFlatPoint>& zone = r.w.bendZones.at(b.id);
            const std::vector<MvFlatPoint>& strip = r.w.allowanceStrips.at(b.id);
            ASSERT_EQ(zone.size(), 4u) << "bend " << b.id;
            ASSERT_EQ(strip.size(), 4u);
            for (const MvFlatPoint& q : zone) {
                // The coordinates are compared for exact equality, not within a tolerance. A zone
                // corner that differs from the strip's by rounding alone would leave a sliver
                // between the two outlines and fails here. The order of the corners is free.
                const bool corner = std::any_of(strip.begin(), strip.end(), [&](const MvFlatPoint& p) {
                    return p.x == q.x && p.y == q.y;
                });
                EXPECT_TRUE(corner) << "bend " << b.id << " zone point " << q.x << ", " << q.y;
            }
        }
    }
}

// Away from 90 degrees the rotation angle and the turn differ, so taking the wrong one gives a
// wrong allowance and puts the flange over its parent. One turn on each side of 90 degrees is
// tried, so the choice cannot rest on which angle is the smaller.
TEST(Unfold, ObliqueBendUnfoldsByItsTurn) {
    // A 45 degree turn: the graph's rotation angle is 135, the unfolding
    // seats the flange with 45 and recomputes the allowance with it.
    for (double turn : {45.0, 120.0}) {
        StageRun r;
        run_stages(r, fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, turn), 2.0);
        ASSERT_TRUE(r.unfolded);
        const MvGraphBend& b = r.b.graph.bends.at(0);
        const double A = turn * kPi / 180.0;
        // The graph keeps its own angle after unfolding: 135 for a turn of 45 and 60 for a turn of
        // 120. Only the applied angle below holds the turn itself.
        EXPECT_NEAR(b.bendRotationAngle, 180.0 - turn, 1e-6);
        EXPECT_NEAR(b.appliedUnfoldDeg, turn, 1e-6);
        // For a turn of 45 the allowance is 0.7854 * 3 = 2.356, the setback 0.4142 * 4 = 1.657 and
        // the deduction 3.314 - 2.356 = 0.958. For 120 they are 6.283, 6.928 and 7.573.
        EXPECT_NEAR(b.bendAllowance, A * (2.0 + 0.5 * 2.0), 1e-9);
        EXPECT_NEAR(b.setback, std::tan(A / 2) * 4.0, 1e-9);
        EXPECT_NEAR(b.bendDeduction, 2 * b.setback - b.bendAllowance, 1e-9);
        // This field stays at the graph's angle although the allowance above was recomputed with
        // the turn, so the two must not be combined to get the allowance back.
        EXPECT_NEAR(b.allowanceAngle, 180.0 - turn, 1e-6);
        EXPECT_TRUE(ends_with(b.evidence,
                              "; placement uses includedInsideAngle because that rotation seats the flange in the "
                              "parent plane and leaves it outside the parent contour. bendRotationAngle is unchanged"));
    }
}

// The order in which faces are visited can change which flange is numbered first and from where
// the sheet is unfolded, but the blank must keep its size. The sharp L has inner radius 0, so its
// legs lose only the thickness, 48 + 28, and its allowance is pi/2 * (0 + 0.5 * 2) = pi/2.
TEST(Unfold, ResultDoesNotDependOnTheKernelsFaceOrder) {
    struct Case {
        const char* name;
        TopoDS_Shape shape;
        double flatLong;
    };
    const std::vector<Case> cases{
        {"sharp L", fixtures::sharp_l(2.0, 50.0, 30.0, 40.0), 48 + 28 + kPi / 2},
        {"radiused L", fixtures::l_bracket(), 46 + 26 + kPi / 2 * 3},
        {"Z-bracket", fixtures::z_bracket(), 110 - 16 + kPi * 3},
    };
    for (const Case& c : cases) {
        // Counting the faces first lets the shift below run through every starting face once, each
        // in both directions, so a part with n faces is unfolded 2n times.
        size_t faces = 0;
        for (TopExp_Explorer ex(c.shape, TopAbs_FACE); ex.More(); ex.Next()) ++faces;
        for (size_t shift = 0; shift < faces; ++shift) {
            for (bool reverse : {false, true}) {
                StageRun r;
                run_stages(r, reordered(c.shape, shift, reverse), 2.0);
                ASSERT_TRUE(r.unfolded) << c.name;
                EXPECT_NEAR(term(r.b, "flat-long"), c.flatLong, 1e-4) << c.name << " shift " << shift << " "
                                                                      << reverse;
                EXPECT_NEAR(term(r.b, "flat-short"), 40.0, 1e-6) << c.name << " shift " << shift;
            }
        }
    }
}

// Two brackets without a common bend form a graph of two components. Unfolding starts from one
// root and reaches other flanges only through bends, so the second bracket gets no position, and
// the result must report this openly.
TEST(Unfold, FlangesOfAnotherComponentStayUnplaced) {
    gp_Trsf away;
    away.SetTranslation(gp_Vec(0, 0, 200));
    // The bracket is moved 200 along z, well clear of the first one, which is only 40 wide. The
    // last argument asks the kernel for a copy of the geometry.
    const TopoDS_Shape second =
        BRepBuilderAPI_Transform(fixtures::l_bracket(2.0, 2.0, 30.0, 20.0, 20.0), away, true).Shape();
    BRep_Builder bb;
    TopoDS_Compound both;
    bb.MakeCompound(both);
    bb.Add(both, fixtures::l_bracket());
    bb.Add(both, second);

    StageRun r;
    run_stages(r, both, 2.0);
    ASSERT_TRUE(r.unfolded);
    const MvSheetGraph& g = r.b.graph;
    ASSERT_EQ(g.flanges.size(), 4u);
    EXPECT_EQ(g.components, 2);
    EXPECT_EQ(r.b.flat.placedFlanges, 2);
    EXPECT_EQ(r.b.flat.placedBendLines, 1);
    int trees = 0;
    // A bend that was not crossed has no strip, no zone and a gap of exactly zero. That zero is an
    // unset value, not a sign of a good fit, so traversalEdge has to be read first.
    for (const MvGraphBend& b : g.bends) {
        if (b.traversalEdge) {
            ++trees;
            continue;
        }
        EXPECT_TRUE(r.w.allowanceStrips[b.id].empty());
        EXPECT_TRUE(r.w.bendZones[b.id].empty());
        EXPECT_EQ(r.w.rigidGaps[b.id], 0.0);
    }
    EXPECT_EQ(trees, 1);
    EXPECT_EQ(r.b.flat.contours.size(), 2u);  // two placed flanges, not merged
    // The note gives the area that is missing. The placed legs cover 46 * 40 + 26 * 40 = 2880 and
    // the unplaced ones 520 + 320 = 840, which makes 3720 for the whole sheet.
    EXPECT_EQ(r.b.flat.status, UNSUPPORTED_TOPOLOGY);
    // The unplaced bracket's legs are missing from the flat: 26 x 20 and
    // 16 x 20 (its leg A lies in the plane of the placed leg A, so three of
    // its four skin faces are named: the fourth is the other side of one).
    EXPECT_EQ(r.b.flat.note,
              "logical graph is not one connected sheet; unplaced flanges were not given a flat position; flat "
              "self-check failed: the contours leave out 840.0 mm2 of the sheet's 3720.0 mm2 (3 sheet-skin faces "
              "outside every contour)");
    EXPECT_EQ(r.b.flat.geometryConfidence, LOW);
    EXPECT_EQ(r.b.flat.flatConfidence, UNRESOLVED);
}

struct RealBlank {
    const char* file;
    double flatLong;
    double flatShort;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RealBlank. Without it a failing case would be printed as raw bytes, pointer included.
void PrintTo(const RealBlank& c, std::ostream* os) { *os << c.file; }

class UnfoldRealPart : public ::testing::TestWithParam<RealBlank> {};

// The analysis picks the sheet thickness and a separate read supplies the shape, which the stages
// then unfold with k 0.47 in place of the 0.5 behind the generated parts' lengths.
TEST_P(UnfoldRealPart, AtTheMakersKFactorGivesItsBlank) {
    const RealBlank& c = GetParam();
    TEST_DATA_FILE(path, std::string("real/") + c.file);
    const MvAnalysis a = mv_analyze_step(path.c_str());
    ASSERT_TRUE(a.ok);
    // The selected thickness is an index into the candidates, so a negative value must stop the
    // test before the lookup below.
    ASSERT_GE(a.selectedThickness, 0);
    const MvStepRead in = mv_read_step(path.c_str());
    ASSERT_EQ(in.result, MvStepReadResult::Ok);
    StageRun r;
    run_stages(r, in.shape, a.thicknessCandidates.at(a.selectedThickness).value, 0.47);
    ASSERT_TRUE(r.unfolded);
    EXPECT_NEAR(term(r.b, "flat-long"), c.flatLong, 0.001);
    EXPECT_NEAR(term(r.b, "flat-short"), c.flatShort, 0.001);
    EXPECT_EQ(r.b.flat.placedFlanges, static_cast<int>(r.b.graph.flanges.size()));
}

// The support's blank is measured in the frame of its root flange, where it
// is the axis-aligned box of the drawn blank.
INSTANTIATE_TEST_SUITE_P(
    RealParts, UnfoldRealPart,
    ::testing::Values(RealBlank{"MMP.03.00.00.003_Motor_bracket.STEP", 175.7858, 90.0},
                      RealBlank{"MMP.05.00.00.001_Support.STEP", 275.6842, 104.35}),
    test_data::CaseNameOfFile());

// Runs the public entry point on files, so writing, reading and thickness detection are covered
// along with the unfolding. The status follows where k came from: a k given as GEOMETRY yields
// EXACT_GEOMETRY, while a table or user value yields PARAMETRIC.
TEST(FlatPattern, WholeBuildFromStepFiles) {
    struct Case {
        const char* name;
        TopoDS_Shape shape;
        double k;
        MvKFactorSource source;
        double flatLong;
        double flatShort;
        MvFlatStatus status;
    };
    // The first case passes a k of -1.0, and its expected length still contains pi/2 * (2 + 0.5 *
    // 2). A negative k thus stands for none given: the build works with 0.5 and marks the result
    // as ESTIMATED even though the source says GEOMETRY.
    const std::vector<Case> cases{
        {"l_bracket", fixtures::l_bracket(), -1.0, GEOMETRY, 46 + 26 + kPi / 2 * 3, 40, ESTIMATED},
        {"l_bracket_t3", fixtures::l_bracket(3.0, 4.5, 80.0, 45.0, 60.0), 0.5, GEOMETRY, 119.4248, 60,
         EXACT_GEOMETRY},
        {"u_channel", fixtures::u_channel(), 0.5, MATERIAL_TABLE, 120 - 16 + kPi * 3, 40, PARAMETRIC},
        {"l_bracket_120", fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0, 120.0), 0.5, USER_INPUT,
         l_flat(50, 30, 120, 2, 2, 0.5), 40, PARAMETRIC},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        // All cases share one directory, so the case names must be distinct and usable as file
        // names.
        const std::string path = dir.file(std::string(c.name) + ".step");
        ASSERT_TRUE(fixtures::write_step(c.shape, path)) << c.name;
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), c.k, c.source);
        EXPECT_TRUE(b.error.empty()) << c.name << ": " << b.error;
        EXPECT_NEAR(term(b, "flat-long"), c.flatLong, 1e-3) << c.name;
        EXPECT_NEAR(term(b, "flat-short"), c.flatShort, 1e-3) << c.name;
        EXPECT_EQ(b.flat.status, c.status) << c.name << ": " << b.flat.note;
        // The three leading terms have fixed positions that a reader may index, so their order is
        // part of the result. The size is asserted first because the lines below index without a
        // check.
        ASSERT_GE(b.flat.lengthTerms.size(), 5u) << c.name;
        EXPECT_EQ(b.flat.lengthTerms[0].name, "flat-long") << c.name;
        EXPECT_EQ(b.flat.lengthTerms[1].name, "flat-short") << c.name;
        EXPECT_EQ(b.flat.lengthTerms[2].name, "body-extent-x") << c.name;
        // The total covers reading a file and cannot be zero, whereas placement alone may be too
        // quick for the clock to register.
        EXPECT_GT(b.totalMs, 0.0) << c.name;
        EXPECT_GE(b.placementMs, 0.0) << c.name;
        EXPECT_EQ(b.flat.contours.size(), 1u) << c.name;
    }
}

// Pins the exact note and the confidence levels for a real part with four bends. An exact status
// and a HIGH flat confidence go together here with a parameter confidence of only MEDIUM, so the
// three are not interchangeable.
TEST(FlatPattern, MotorBracketAtTheMakersKFactor) {
    TEST_DATA_FILE(path, "real/MMP.03.00.00.003_Motor_bracket.STEP");
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), 0.47, GEOMETRY);
    ASSERT_TRUE(b.error.empty()) << b.error;
    EXPECT_NEAR(term(b, "flat-long"), 175.7858, 0.01);
    EXPECT_NEAR(term(b, "flat-short"), 90.0, 0.01);
    EXPECT_EQ(b.graph.bends.size(), 4u);
    EXPECT_EQ(b.flat.contours.size(), 1u);
    EXPECT_EQ(b.flat.status, EXACT_GEOMETRY) << b.flat.note;
    EXPECT_EQ(b.flat.note, "logical flanges placed; bend allowance uses bendRotationAngle and the supplied k-factor");
    EXPECT_EQ(b.flat.parameterConfidence, MEDIUM);
    EXPECT_EQ(b.flat.flatConfidence, HIGH);
}

namespace {

// The corners must be given in order around the rectangle and lie in one plane: the polygon is
// closed from d back to a, and the face is built only on a plane through the wire.
TopoDS_Face rect_face(const gp_Pnt& a, const gp_Pnt& b, const gp_Pnt& c, const gp_Pnt& d) {
    BRepBuilderAPI_MakePolygon poly(a, b, c, d, Standard_True);
    return BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face();
}

// Both seeds made here belong to raw bend 0, one for each side of it. The origin may be any point
// of the face's plane: the second seed uses (50, 0, 0), which lies outside its face, since that
// begins at y = 4.
PlaneSeed seed_of(const TopoDS_Face& f, const gp_Vec& n, const gp_Pnt& o, int flange, int sideIndex) {
    PlaneSeed s;
    s.face = f;
    s.normal = n;
    s.origin = o;
    s.area = face_area(f, n, o);
    s.rawBendIndex = 0;
    s.sideIndex = sideIndex;
    s.flange = flange;
    return s;
}

}  // namespace

// The graph is filled in by hand, so the bend length can be set to 0.5 although the faces are 40
// wide. The fold then uses a line of length 1, which keeps its direction well defined, and the
// placement must still come out without a gap.
TEST(Unfold, BendShorterThanOneMillimetreFoldsAlongOneMillimetre) {
    // Two flange faces of an L (outer skins) joined by a bend of 0.5 mm
    // contact length about the axis (46, 4, z).
    const TopoDS_Face a = rect_face(gp_Pnt(0, 0, 0), gp_Pnt(46, 0, 0), gp_Pnt(46, 0, 40), gp_Pnt(0, 0, 40));
    const TopoDS_Face bf = rect_face(gp_Pnt(50, 4, 0), gp_Pnt(50, 30, 0), gp_Pnt(50, 30, 40), gp_Pnt(50, 4, 40));
    BRep_Builder bb;
    TopoDS_Compound both;
    bb.MakeCompound(both);
    bb.Add(both, a);
    bb.Add(both, bf);

    FlatWork w;
    MvFlatBuild b;
    w.t = 2.0;
    w.k = 0.5;
    // The edge map has to be built from the compound that holds these same two faces, since edges
    // are looked up by identity and not by position.
    TopExp::MapShapesAndAncestors(both, TopAbs_EDGE, TopAbs_FACE, w.edgeFaces);
    w.sides = {seed_of(a, gp_Vec(0, 1, 0), gp_Pnt(0, 0, 0), 0, 0), seed_of(bf, gp_Vec(1, 0, 0), gp_Pnt(50, 0, 0), 1, 1)};
    for (int f = 0; f < 2; ++f) {
        MvGraphFlange fl;
        fl.id = f;
        fl.area = w.sides[f].area;
        fl.bendIds = {0};
        b.graph.flanges.push_back(fl);
    }
    // The values must agree with the two faces. An axis through (46, 4) with outer radius 4
    // touches the plane y = 0 at x = 46 and the plane x = 50 at y = 4, just where the flat faces
    // end.
    MvGraphBend bend;
    bend.id = 0;
    bend.type = "RADIUSED_BEND";
    bend.flangeA = 0;
    bend.flangeB = 1;
    bend.axis = {0, 0, 1};
    bend.origin = {46, 4, 0};
    bend.innerRadius = 2.0;
    bend.outerRadius = 4.0;
    bend.length = 0.5;
    bend.includedInsideAngle = 90.0;
    bend.bendRotationAngle = 90.0;
    bend.bendAllowance = kPi / 2 * 3;
    b.graph.bends = {bend};

    unfold_sheet_graph(w, b);
    ASSERT_EQ(b.flat.placedFlanges, 2);
    const MvFlatBendLine& line = b.flat.flatBendLines.at(0);
    EXPECT_NEAR(std::hypot(line.end.x - line.start.x, line.end.y - line.start.y), 1.0, 1e-9);
    EXPECT_NEAR(w.rigidGaps[0], 0.0, 1e-9);
    EXPECT_NEAR(b.graph.bends[0].placementResidual, 0.0, 1e-9);
    EXPECT_EQ(w.root, 0);
    // The root is recorded as its own parent and has -1 for its parent bend. Flange 1 hangs on
    // flange 0 through bend 0. A walk up the tree must therefore stop at the root and not wait for
    // a negative flange.
    EXPECT_EQ(w.parentFlange, (std::vector<int>{0, 0}));
    EXPECT_EQ(w.parentBend, (std::vector<int>{-1, 0}));
    // The two outlines lie one allowance apart across the fold.
    double lo = 1e9, hi = -1e9;
    for (const Placed& p : w.placements)
        for (const MvFlatPoint& q : p.outline) {
            // This is the cross product of the point with the bend line's direction, which is the
            // distance across the fold. It needs no division because the line is exactly 1 long.
            // The spread is then 46 + 4.712 + 26 = 76.712.
            const double s = q.x * (line.end.y - line.start.y) - q.y * (line.end.x - line.start.x);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
    EXPECT_NEAR(hi - lo, 46 + 26 + kPi / 2 * 3, 1e-9);
}
