// Flange wall outline on kernel-built faces, and joining of flat contours.
#include <gtest/gtest.h>

#include <BRepAdaptor_Surface.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/fixtures.h"
#include "flat/flat_work.h"

using morvane::BendDraft;
using morvane::MvFlatPoint;

namespace {

using Contour = std::vector<MvFlatPoint>;

// Maps every edge to the faces that contain it, which is how the outline walk finds what lies
// beyond an edge. An edge between two faces of a solid lists both, while the rim of a lone face
// lists just that face.
TopTools_IndexedDataMapOfShapeListOfShape edge_faces(const TopoDS_Shape& s) {
    TopTools_IndexedDataMapOfShapeListOfShape m;
    TopExp::MapShapesAndAncestors(s, TopAbs_EDGE, TopAbs_FACE, m);
    return m;
}

// Plane faces of `s` whose plane normal is +-n and which lie at height h along n.
std::vector<TopoDS_Face> planes_at(const TopoDS_Shape& s, const gp_Vec& n, double h) {
    std::vector<TopoDS_Face> out;
    for (TopExp_Explorer ex(s, TopAbs_FACE); ex.More(); ex.Next()) {
        const TopoDS_Face& f = TopoDS::Face(ex.Current());
        BRepAdaptor_Surface a(f, Standard_True);
        // Asking the adaptor for a plane on another kind of surface raises an exception, so curved
        // faces must be skipped first.
        if (a.GetType() != GeomAbs_Plane) continue;
        const gp_Pln pl = a.Plane();
        // The limit of 0.999 lets a plane lean by about 2.5 degrees. The absolute value accepts
        // both directions of the normal, so the top and bottom of a plate are told apart only by
        // the height test below. That test needs n to be of unit length.
        if (std::fabs(gp_Vec(pl.Axis().Direction()).Dot(n)) < 0.999) continue;
        if (std::fabs(gp_Vec(pl.Location().XYZ()).Dot(n) - h) > 1e-6) continue;
        out.push_back(f);
    }
    return out;
}

// Outline of the face `seed` whose plane normal is n, taking the plane point at height h.
std::vector<gp_Pnt> outline_of(const TopoDS_Shape& s, const TopoDS_Face& seed, const gp_Vec& n,
                               double h, const std::vector<BendDraft>& bends = {}) {
    // With n of unit length, n * h is a point of the plane at height h, for example (0, 0, 5) for
    // the top of a box 5 high. It need not lie on the face.
    return morvane::wall_outline(seed, n, gp_Pnt(n.XYZ() * h), edge_faces(s), bends);
}

// Distinct corners (rounded to 1e-6) of a closed outline.
std::set<std::pair<long, long>> corners_xy(const std::vector<gp_Pnt>& pts) {
    std::set<std::pair<long, long>> out;
    // Whole numbers make the comparison of sets exact in spite of rounding in the kernel. The
    // repeated closing point falls together with the first, so a closed outline of five points
    // gives four corners. Z is dropped, so this suits outlines parallel to the XY plane.
    for (const gp_Pnt& p : pts) out.insert({std::lround(p.X() * 1e6), std::lround(p.Y() * 1e6)});
    return out;
}

// Expected corners go through the same rounding as the measured ones, so that equal positions give
// equal keys.
std::pair<long, long> xy(double x, double y) { return {std::lround(x * 1e6), std::lround(y * 1e6)}; }

// The shoelace sum is positive for a counter-clockwise contour. The index wraps round to close the
// contour, and a first point repeated at the end adds nothing. A 4 by 2 rectangle sums to 8 + 8 =
// 16 and gives 8. An empty contour gives 0.
double signed_area(const Contour& c) {
    double s = 0.0;
    for (size_t i = 0; i < c.size(); ++i) {
        const MvFlatPoint& a = c[i];
        const MvFlatPoint& b = c[(i + 1) % c.size()];
        s += a.x * b.y - a.y * b.x;
    }
    return s / 2.0;
}

// Runs counter-clockwise as long as x0 < x1 and y0 < y1, and does not repeat the first point.
Contour rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Works on its own copy, so the caller's contour keeps its direction and both can be used in one
// input.
Contour reversed(Contour c) {
    std::reverse(c.begin(), c.end());
    return c;
}

}  // namespace

// ---- wall_outline ----

TEST(WallOutline, RectangularFaceGivesItsFourCornersClosed) {
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 20.0, 5.0).Shape();
    const std::vector<TopoDS_Face> top = planes_at(box, gp_Vec(0, 0, 1), 5.0);
    ASSERT_EQ(top.size(), 1u);
    const std::vector<gp_Pnt> out = outline_of(box, top[0], gp_Vec(0, 0, 1), 5.0);
    // Four corners plus the first one again: a closed outline carries its starting point twice,
    // and code that counts corners must allow for that.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_LT(out.front().Distance(out.back()), 1e-9);
    EXPECT_EQ(corners_xy(out), (std::set<std::pair<long, long>>{xy(0, 0), xy(10, 0), xy(10, 20), xy(0, 20)}));
    for (const gp_Pnt& p : out) EXPECT_NEAR(p.Z(), 5.0, 1e-9);
}

// A Boolean fuse keeps the edge at x = 10 and leaves two coplanar top faces. The region has to
// grow across that edge, and the outline must come out the same from either seed.
TEST(WallOutline, CoplanarFacesSplitByAnInnerEdgeGiveOneOutline) {
    const TopoDS_Shape a = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 10.0, 10.0, 5.0).Shape();
    const TopoDS_Shape b = BRepPrimAPI_MakeBox(gp_Pnt(10, 0, 0), 10.0, 10.0, 5.0).Shape();
    const TopoDS_Shape fused = BRepAlgoAPI_Fuse(a, b).Shape();
    const std::vector<TopoDS_Face> top = planes_at(fused, gp_Vec(0, 0, 1), 5.0);
    // If the kernel returned one joined face, the test would no longer exercise the growth across
    // an inner edge, so it stops here.
    ASSERT_EQ(top.size(), 2u);
    for (const TopoDS_Face& seed : top) {
        const std::vector<gp_Pnt> out = outline_of(fused, seed, gp_Vec(0, 0, 1), 5.0);
        ASSERT_EQ(out.size(), 7u);  // six boundary vertices, first repeated
        EXPECT_EQ(corners_xy(out), (std::set<std::pair<long, long>>{xy(0, 0), xy(10, 0), xy(20, 0), xy(20, 10),
                                                                    xy(10, 10), xy(0, 10)}));
    }

    // The same neighbour marked as a bend face stays out of the region.
    BendDraft bend;
    bend.innerFace = top[1];
    const std::vector<gp_Pnt> alone = outline_of(fused, top[0], gp_Vec(0, 0, 1), 5.0, {bend});
    ASSERT_EQ(alone.size(), 5u);
    const auto c = corners_xy(alone);
    // Only the number of corners is checked, because the order of the faces does not tell whether
    // the seed is the left or the right half.
    EXPECT_EQ(c.size(), 4u);
}

TEST(WallOutline, TiltedNeighbourIsNotPartOfTheRegion) {
    // Profile in XZ: a flat top from x 0 to 10, then a 15 degree rise to x 20.
    const double rise = 10.0 * std::tan(15.0 * M_PI / 180.0);
    // The slope rises 10 * tan(15 degrees) = 2.679 over its 10 mm. Its normal has a cosine of
    // 0.966 with the vertical, below the 0.999 of planes_at, so one top face is found.
    BRepBuilderAPI_MakePolygon poly;
    poly.Add(gp_Pnt(0, 0, 0));
    poly.Add(gp_Pnt(20, 0, 0));
    poly.Add(gp_Pnt(20, 0, 5 + rise));
    poly.Add(gp_Pnt(10, 0, 5));
    poly.Add(gp_Pnt(0, 0, 5));
    poly.Close();
    const TopoDS_Face profile = BRepBuilderAPI_MakeFace(poly.Wire()).Face();
    const TopoDS_Shape prism = BRepPrimAPI_MakePrism(profile, gp_Vec(0, 10, 0)).Shape();
    const std::vector<TopoDS_Face> top = planes_at(prism, gp_Vec(0, 0, 1), 5.0);
    ASSERT_EQ(top.size(), 1u);
    const std::vector<gp_Pnt> out = outline_of(prism, top[0], gp_Vec(0, 0, 1), 5.0);
    ASSERT_EQ(out.size(), 5u);
    double xmax = -1e9;
    // Had the walk crossed the edge where the slope begins, the outline would reach x = 20. The
    // largest x therefore shows where the region ended.
    for (const gp_Pnt& p : out) xmax = std::max(xmax, p.X());
    EXPECT_NEAR(xmax, 10.0, 1e-9);
}

TEST(WallOutline, HolesLoseToTheOuterLoop) {
    const TopoDS_Shape plate = BRepPrimAPI_MakeBox(40.0, 30.0, 2.0).Shape();
    // Both cutting tools run from z = -1 to z = 3 and so stick out of the 2 mm plate on either
    // side. Their end faces never coincide with the plate's, which keeps the cut clear-cut for the
    // kernel.
    const TopoDS_Shape square = BRepPrimAPI_MakeBox(gp_Pnt(5, 5, -1), 8.0, 8.0, 4.0).Shape();
    const TopoDS_Shape round = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(28, 15, -1), gp_Dir(0, 0, 1)), 4.0, 4.0).Shape();
    const TopoDS_Shape cut = BRepAlgoAPI_Cut(BRepAlgoAPI_Cut(plate, square).Shape(), round).Shape();
    const std::vector<TopoDS_Face> top = planes_at(cut, gp_Vec(0, 0, 1), 2.0);
    ASSERT_EQ(top.size(), 1u);
    const std::vector<gp_Pnt> out = outline_of(cut, top[0], gp_Vec(0, 0, 1), 2.0);
    // Five points mean that neither the square hole nor the round one added a vertex to the
    // outline.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(corners_xy(out), (std::set<std::pair<long, long>>{xy(0, 0), xy(40, 0), xy(40, 30), xy(0, 30)}));
}

// Area of a closed outline in the XY plane.
double xy_area(const std::vector<gp_Pnt>& pts) {
    // The absolute value makes the result independent of the walking direction, which these
    // outlines do not promise. A repeated closing point adds nothing to the sum.
    double s = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const gp_Pnt& a = pts[i];
        const gp_Pnt& b = pts[(i + 1) % pts.size()];
        s += a.X() * b.Y() - a.Y() * b.X();
    }
    return std::fabs(s) / 2.0;
}

TEST(WallOutline, RoundedCornerIsFollowed) {
    // 20 x 10 rectangle with a radius-3 arc at the corner (20, 10).
    const TopoDS_Edge e1 = BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(20, 0, 0)).Edge();
    const TopoDS_Edge e2 = BRepBuilderAPI_MakeEdge(gp_Pnt(20, 0, 0), gp_Pnt(20, 7, 0)).Edge();
    // The arc has its centre at (17, 7) and runs counter-clockwise from (20, 7) to (17, 10), so it
    // meets both straight edges at a tangent.
    const gp_Circ circ(gp_Ax2(gp_Pnt(17, 7, 0), gp_Dir(0, 0, 1)), 3.0);
    const TopoDS_Edge arc =
        BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(circ, gp_Pnt(20, 7, 0), gp_Pnt(17, 10, 0), true).Value()).Edge();
    const TopoDS_Edge e3 = BRepBuilderAPI_MakeEdge(gp_Pnt(17, 10, 0), gp_Pnt(0, 10, 0)).Edge();
    const TopoDS_Edge e4 = BRepBuilderAPI_MakeEdge(gp_Pnt(0, 10, 0), gp_Pnt(0, 0, 0)).Edge();
    // The wire joins edges where their ends coincide, so each one added must touch what is already
    // there. The order of the list therefore follows the contour.
    BRepBuilderAPI_MakeWire mw;
    for (const TopoDS_Edge& e : {e1, e2, arc, e3, e4}) mw.Add(e);
    const TopoDS_Face f = BRepBuilderAPI_MakeFace(mw.Wire()).Face();
    const std::vector<gp_Pnt> out = outline_of(f, f, gp_Vec(0, 0, 1), 0.0);
    // The five corners and the repeated first point make six, so a greater number shows that the
    // arc was sampled between its ends and not replaced by its chord.
    ASSERT_GT(out.size(), 6u);
    EXPECT_LT(out.front().Distance(out.back()), 1e-9);
    // The four straight corners, then points along the arc, in walk order.
    const std::set<std::pair<long, long>> corners = corners_xy(out);
    for (const auto& c : {xy(0, 0), xy(20, 0), xy(20, 7), xy(17, 10), xy(0, 10)}) EXPECT_EQ(corners.count(c), 1u);
    for (const gp_Pnt& p : out) {
        // Only points within the square from (17, 7) to (20, 10) can belong to the arc. The small
        // margin keeps its two end points in the check.
        if (p.X() < 17.0 - 1e-9 || p.Y() < 7.0 - 1e-9) continue;
        EXPECT_NEAR(p.Distance(gp_Pnt(17, 7, 0)), 3.0, 1e-9) << p.X() << " " << p.Y();
    }
    // The full rectangle loses the 3 by 3 corner square and regains a quarter disc: 200 - 9 +
    // 7.069 = 198.069. Chords cut off a little of the arc, hence the tolerance of 0.1 percent, or
    // about 0.2.
    const double area = 200.0 - 9.0 + 9.0 * M_PI / 4.0;
    EXPECT_NEAR(xy_area(out), area, 0.001 * area);
}

TEST(WallOutline, ShortEdgeKeepsTheLoopClosed) {
    // A 0.03 mm step in one side and a 0.042 mm chamfer at a corner: each
    // short edge's ends become one vertex, and the loop stays whole.
    BRepBuilderAPI_MakePolygon poly;
    for (const gp_Pnt& p : {gp_Pnt(0, 0, 0), gp_Pnt(60, 0, 0), gp_Pnt(60, 20, 0), gp_Pnt(60.03, 20, 0),
                            gp_Pnt(60.03, 39.97, 0), gp_Pnt(60, 40, 0), gp_Pnt(0, 40, 0)})
        poly.Add(p);
    // Seven vertices go in. The step and the chamfer each merge two of them, which leaves five,
    // and the repeated first point makes six. Dropping a short edge without joining its ends would
    // open the loop instead.
    poly.Close();
    const TopoDS_Face f = BRepBuilderAPI_MakeFace(poly.Wire()).Face();
    const std::vector<gp_Pnt> out = outline_of(f, f, gp_Vec(0, 0, 1), 0.0);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_LT(out.front().Distance(out.back()), 1e-9);
    // The step adds a strip of about 0.03 * 20 = 0.6 to the 60 by 40 rectangle. The tolerance
    // covers it whichever end of a short edge is kept.
    EXPECT_NEAR(xy_area(out), 2400.0, 2.0);
}

// At the shared point four edges meet, so a walk that takes any unused edge could pass from one
// loop into the other. The result would be a single loop crossing itself at (20, 10).
TEST(WallOutline, LoopsTouchingAtAVertexComeApart) {
    // A square notch whose corner touches a square hole at (20, 10): the
    // outline is the outer loop, the hole its own loop.
    BRepBuilderAPI_MakePolygon outer;
    for (const gp_Pnt& p : {gp_Pnt(0, 0, 0), gp_Pnt(15, 0, 0), gp_Pnt(15, 10, 0), gp_Pnt(20, 10, 0),
                            gp_Pnt(20, 0, 0), gp_Pnt(40, 0, 0), gp_Pnt(40, 30, 0), gp_Pnt(0, 30, 0)})
        outer.Add(p);
    outer.Close();
    BRepBuilderAPI_MakePolygon hole;
    // The hole runs clockwise, against the counter-clockwise outer wire, as a face needs for an
    // inner boundary.
    for (const gp_Pnt& p : {gp_Pnt(20, 10, 0), gp_Pnt(20, 20, 0), gp_Pnt(30, 20, 0), gp_Pnt(30, 10, 0)}) hole.Add(p);
    hole.Close();
    BRepBuilderAPI_MakeFace mf(outer.Wire());
    mf.Add(hole.Wire());
    const TopoDS_Face f = mf.Face();
    const morvane::WallLoops loops =
        morvane::wall_loops(f, gp_Vec(0, 0, 1), gp_Pnt(0, 0, 0), edge_faces(f), std::vector<BendDraft>{});
    // Eight outer vertices and the repeated first one make nine. The area is 40 * 30 less the 5 by
    // 10 notch. The hole is not taken off, since it is returned separately.
    EXPECT_EQ(loops.outline.size(), 9u);
    EXPECT_NEAR(xy_area(loops.outline), 1200.0 - 50.0, 1e-6);
    ASSERT_EQ(loops.holes.size(), 1u);
    EXPECT_EQ(loops.holes[0].size(), 5u);
    EXPECT_NEAR(xy_area(loops.holes[0]), 100.0, 1e-6);
}

TEST(WallOutline, VerticesOnOneGridPointBecomeOneVertex) {
    // The 0.004 mm edge is dropped and its two ends share a grid key.
    BRepBuilderAPI_MakePolygon poly;
    poly.Add(gp_Pnt(0, 0, 0));
    poly.Add(gp_Pnt(10, 0, 0));
    poly.Add(gp_Pnt(10, 10, 0));
    poly.Add(gp_Pnt(0.004, 10, 0));
    poly.Add(gp_Pnt(0, 10, 0));
    poly.Close();
    // Five vertices go in and two of them merge, so the closed outline has four corners and the
    // repeated first point.
    const TopoDS_Face f = BRepBuilderAPI_MakeFace(poly.Wire()).Face();
    const std::vector<gp_Pnt> out = outline_of(f, f, gp_Vec(0, 0, 1), 0.0);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_LT(out.front().Distance(out.back()), 1e-9);
}

TEST(WallOutline, FaceWithoutStraightLoopFallsBackToOuterWireSamples) {
    const TopoDS_Face disc =
        BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)),
                                BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(), 5.0)).Edge()).Wire())
            .Face();
    // The only edge is a full circle that starts and ends at the same vertex, so there is no chain
    // of edges to walk. The outline then comes from sampling the outer wire, which gives eight
    // points here.
    const std::vector<gp_Pnt> out = outline_of(disc, disc, gp_Vec(0, 0, 1), 0.0);
    EXPECT_EQ(out.size(), morvane::outer_points(disc).size());
    EXPECT_EQ(out.size(), 8u);
}

TEST(WallOutline, FlangeOfAnLBracket) {
    // Outer face of the 50 mm leg: y = 0, x from 0 to 50 - (r + t) = 46, z 0..40.
    const TopoDS_Shape l = fixtures::l_bracket(2.0, 2.0, 50.0, 30.0, 40.0);
    // The inner side of the leg has the same normal but lies at y = 2, so the height picks out the
    // outer skin alone.
    const std::vector<TopoDS_Face> outer = planes_at(l, gp_Vec(0, 1, 0), 0.0);
    ASSERT_EQ(outer.size(), 1u);
    const std::vector<gp_Pnt> out = outline_of(l, outer[0], gp_Vec(0, 1, 0), 0.0);
    ASSERT_EQ(out.size(), 5u);
    double xmin = 1e9, xmax = -1e9, zmin = 1e9, zmax = -1e9;
    for (const gp_Pnt& p : out) {
        xmin = std::min(xmin, p.X());
        xmax = std::max(xmax, p.X());
        zmin = std::min(zmin, p.Z());
        zmax = std::max(zmax, p.Z());
        EXPECT_NEAR(p.Y(), 0.0, 1e-7);
    }
    EXPECT_NEAR(xmin, 0.0, 1e-7);
    // The region stops at the cylinder although no bend faces were passed in: a curved neighbour
    // is not coplanar and stays out by itself.
    EXPECT_NEAR(xmax, 46.0, 1e-7);
    EXPECT_NEAR(zmax - zmin, 40.0, 1e-7);
}

// ---- merge_touching_contours ----

TEST(MergeTouchingContours, TwoUnitSquaresJoinIntoSixPoints) {
    const Contour a = rect(0, 0, 1, 1);
    const Contour b = rect(1, 0, 2, 1);
    // The shared edge from (1, 0) to (1, 1) disappears, but both its ends stay in the contour.
    // Starting point and direction are fixed as well, so all four inputs, with either square
    // reversed or the order swapped, must give this same list.
    const Contour expected{{0, 1}, {0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}};
    for (const auto& input : {std::vector<Contour>{a, b}, std::vector<Contour>{reversed(a), b},
                              std::vector<Contour>{a, reversed(b)}, std::vector<Contour>{b, a}}) {
        Contour merged;
        ASSERT_TRUE(morvane::merge_touching_contours(input, merged));
        ASSERT_EQ(merged.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(merged[i].x, expected[i].x) << i;
            EXPECT_DOUBLE_EQ(merged[i].y, expected[i].y) << i;
        }
    }
}

// The pieces come as the unfolding supplies them, with flanges before strips and not in order
// along the sheet. One of them is clockwise and one repeats its first point, and neither may
// disturb the matching of shared edges.
TEST(MergeTouchingContours, FlangesAndAllowanceStripsFormOneBlank) {
    // Three flanges of a channel and the two strips between them; the first
    // contour repeats its first point at the end.
    Contour first = rect(0, 0, 26, 40);
    first.push_back(first.front());
    const std::vector<Contour> input{first, rect(30.712, 0, 82.712, 40), reversed(rect(86.712, 0, 112.712, 40)),
                                     rect(26, 0, 30.712, 40), rect(82.712, 0, 86.712, 40)};
    Contour merged;
    ASSERT_TRUE(morvane::merge_touching_contours(input, merged));
    // Five rectangles in a row have six distinct x positions, each with a lower and an upper
    // corner, which makes twelve.
    EXPECT_EQ(merged.size(), 12u);  // every strip corner stays, collinear or not
    // The signed area also checks the direction: it comes out positive only if the blank runs
    // counter-clockwise.
    EXPECT_NEAR(signed_area(merged), 112.712 * 40, 1e-6);
    double xmax = -1e9;
    for (const MvFlatPoint& p : merged) xmax = std::max(xmax, p.x);
    EXPECT_DOUBLE_EQ(xmax, 112.712);
}

// Corners are matched on a grid and not by exact value. A gap of 0.000001 still joins the squares,
// while a gap of 0.0001 leaves them apart and the merge refuses.
TEST(MergeTouchingContours, SharedEndsOnOneGridPointCountAsOneVertex) {
    Contour merged;
    EXPECT_TRUE(morvane::merge_touching_contours({rect(0, 0, 1, 1), rect(1.000001, 0, 2, 1)}, merged));
    EXPECT_EQ(merged.size(), 6u);
    merged.clear();
    EXPECT_FALSE(morvane::merge_touching_contours({rect(0, 0, 1, 1), rect(1.0001, 0, 2, 1)}, merged));
}

TEST(MergeTouchingContours, RefusesWhatIsNotOneSimpleLoop) {
    struct Case {
        const char* name;
        std::vector<Contour> contours;
    };
    const double nan = std::nan("");
    // Edges are matched whole, so a partial overlap or a single common corner joins nothing. An
    // edge may be shared by two contours at most. The eight squares of the ring do join, but they
    // leave an outer and an inner boundary, which one contour cannot express.
    const std::vector<Case> cases{
        {"no contours", {}},
        {"partial edge", {rect(0, 0, 1, 1), rect(1, 0.5, 2, 1.5)}},
        {"corner only", {rect(0, 0, 1, 1), rect(1, 1, 2, 2)}},
        {"apart", {rect(0, 0, 1, 1), rect(3, 0, 4, 1)}},
        {"two points", {rect(0, 0, 1, 1), Contour{{1, 0}, {1, 1}}}},
        {"zero area", {Contour{{0, 0}, {1, 0}, {2, 0}}}},
        {"same square twice", {rect(0, 0, 1, 1), rect(0, 0, 1, 1)}},
        {"three on one edge", {rect(0, 0, 1, 1), rect(1, 0, 2, 1), rect(1, 0, 1.5, 1)}},
        {"ring around a hole",
         {rect(0, 0, 1, 1), rect(1, 0, 2, 1), rect(2, 0, 3, 1), rect(2, 1, 3, 2), rect(2, 2, 3, 3),
          rect(1, 2, 2, 3), rect(0, 2, 1, 3), rect(0, 1, 1, 2)}},
        {"not a number", {Contour{{0, 0}, {nan, 0}, {1, 1}}}},
    };
    // Each case must be refused by the return value alone; what is left in the output is not
    // checked.
    for (const Case& c : cases) {
        Contour merged;
        EXPECT_FALSE(morvane::merge_touching_contours(c.contours, merged)) << c.name;
    }
}

// A single contour has nothing to join but still goes through the same ordering: the clockwise
// input comes back with a positive area of 4 * 2 = 8 and without a repeated first point.
TEST(MergeTouchingContours, SingleContourComesBackCounterClockwise) {
    Contour merged;
    ASSERT_TRUE(morvane::merge_touching_contours({reversed(rect(0, 0, 4, 2))}, merged));
    EXPECT_EQ(merged.size(), 4u);
    EXPECT_NEAR(signed_area(merged), 8.0, 1e-12);
}
