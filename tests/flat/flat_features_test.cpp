// Holes, slots and cutouts on the flat pattern: positions on generated bent
// parts and on the real motor bracket against its DXF blank, the flange an
// opening goes to, ids, kinds and left-out openings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "drawings/dxf_reader.h"
#include "fixtures/fixtures.h"
#include "flat/flat_work.h"
#include "stage_run.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

constexpr double kPi = 3.141592653589793;

std::string write_part(const fixtures::TempDir& dir, const std::string& name, const TopoDS_Shape& s) {
    const std::string path = dir.file(name + ".step");
    EXPECT_TRUE(fixtures::write_step(s, path));
    return path;
}

struct Box2 {
    double x0 = 1e99, y0 = 1e99, x1 = -1e99, y1 = -1e99;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

Box2 contour_box(const MvFlatPattern& f) {
    Box2 b;
    for (const std::vector<MvFlatPoint>& c : f.contours)
        for (const MvFlatPoint& p : c) b.add(p.x, p.y);
    return b;
}

const MvFlatFeature* hole_with_diameter(const MvFlatPattern& f, double d) {
    for (const MvFlatFeature& h : f.holes)
        if (std::fabs(h.diameter - d) < 0.01) return &h;
    return nullptr;
}

// Position of a flat point along the long side of the blank's box, measured
// from the end nearer to `reference`, and across it from its low side.
struct BlankPosition {
    double fromNearEnd = 0.0;
    double fromFarEnd = 0.0;
    double across = 0.0;
};

BlankPosition blank_position(const Box2& box, double x, double y) {
    const bool longX = box.x1 - box.x0 >= box.y1 - box.y0;
    const double a = longX ? x : y;
    const double lo = longX ? box.x0 : box.y0;
    const double hi = longX ? box.x1 : box.y1;
    const double c = longX ? y - box.y0 : x - box.x0;
    BlankPosition p;
    p.fromNearEnd = std::min(a - lo, hi - a);
    p.fromFarEnd = std::max(a - lo, hi - a);
    p.across = c;
    return p;
}

std::string features_text(const MvFlatPattern& f) {
    std::ostringstream ss;
    for (const MvFlatFeature& h : f.holes) ss << " hole " << h.id << " d" << h.diameter << " (" << h.x << ", " << h.y << ")";
    return ss.str();
}

}  // namespace

// The L-bracket with a hole in each leg: straight parts 46 (leg A) and 26
// (leg B) with the allowance between them. Hole A lies 20 from the end of
// leg A, hole B 30 - 17 = 13 from the end of leg B, both in the middle of the
// 40 mm width.
TEST(FlatFeatures, LBracketHolesLieWhereTheBlankHasThem) {
    fixtures::TempDir dir;
    const std::string path = write_part(dir, "l_holes", fixtures::l_bracket_with_holes());
    const struct {
        double k;
        MvKFactorSource source;
        double expectedK;
    } cases[] = {{-1.0, DEFAULT_ESTIMATE, 0.5}, {0.3, GEOMETRY, 0.3}, {0.47, GEOMETRY, 0.47}};
    for (const auto& c : cases) {
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), c.k, c.source);
        ASSERT_TRUE(b.error.empty()) << b.error;
        const double ba = kPi / 2.0 * (2.0 + c.expectedK * 2.0);
        const Box2 box = contour_box(b.flat);
        ASSERT_NEAR(std::max(box.x1 - box.x0, box.y1 - box.y0), 72.0 + ba, 0.05) << "k " << c.expectedK;

        ASSERT_EQ(b.flat.holes.size(), 2u) << features_text(b.flat);
        const MvFlatFeature* a = hole_with_diameter(b.flat, 6.0);
        const MvFlatFeature* hb = hole_with_diameter(b.flat, 5.0);
        ASSERT_TRUE(a && hb) << features_text(b.flat);
        EXPECT_EQ(a->kind, "hole");
        EXPECT_EQ(hb->kind, "hole");
        EXPECT_NE(a->id, hb->id);
        EXPECT_EQ(a->width, 0.0);
        EXPECT_EQ(a->length, 0.0);
        EXPECT_EQ(a->endRadius, 0.0);

        const BlankPosition pa = blank_position(box, a->x, a->y);
        const BlankPosition pb = blank_position(box, hb->x, hb->y);
        EXPECT_NEAR(pa.fromNearEnd, 20.0, 0.05) << "k " << c.expectedK << features_text(b.flat);
        EXPECT_NEAR(pb.fromNearEnd, 13.0, 0.05) << "k " << c.expectedK << features_text(b.flat);
        EXPECT_NEAR(pa.across, 20.0, 0.05);
        EXPECT_NEAR(pb.across, 20.0, 0.05);
        // The two holes sit at opposite ends, the allowance between them.
        EXPECT_NEAR(std::hypot(a->x - hb->x, a->y - hb->y), (46.0 - 20.0) + ba + (17.0 - 4.0), 0.05);
    }
}

// A bracket whose long leg carries countersinks of cone depth 0.5 t, 0.9 t
// and t, a pressed one and a counterbore, and whose short leg a plain hole:
// one hole on the flat per opening, at its bore's diameter, where the blank
// has it (the long leg's openings measured from its end, the short leg's
// 30 - 12 = 18 from its own), and the flat passes its check.
TEST(FlatFeatures, CountersunkBracketHasOneHolePerOpening) {
    fixtures::TempDir dir;
    const std::string path = write_part(dir, "countersunk", fixtures::countersunk_bracket());
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(b.error.empty()) << b.error;
    EXPECT_EQ(b.flat.geometryConfidence, HIGH) << b.flat.note;
    const std::vector<fixtures::Countersink> openings = fixtures::countersunk_bracket_holes();
    ASSERT_EQ(b.flat.holes.size(), openings.size()) << features_text(b.flat);
    // Along the blank from the long leg's end and across it from one side:
    // which end and side of the blank's box those are, the flat's frame
    // decides; one choice must place every opening.
    const Box2 box = contour_box(b.flat);
    const bool longX = box.x1 - box.x0 >= box.y1 - box.y0;
    const double lo = longX ? box.x0 : box.y0, hi = longX ? box.x1 : box.y1;
    int frames = 0;
    for (int frame = 0; frame < 4; ++frame) {
        const bool fromHigh = frame & 1, acrossHigh = frame & 2;
        bool all = true;
        for (const fixtures::Countersink& e : openings) {
            const double along = e.depth == 0.0 ? (hi - lo) - (30.0 - e.x) : e.x;
            int found = 0;
            for (const MvFlatFeature& h : b.flat.holes) {
                const double a = longX ? h.x : h.y, c = longX ? h.y - box.y0 : h.x - box.x0;
                if (std::fabs((fromHigh ? hi - a : a - lo) - along) > 0.05 ||
                    std::fabs((acrossHigh ? 40.0 - c : c) - e.y) > 0.05)
                    continue;
                ++found;
                all = all && std::fabs(h.diameter - e.diameter) < 1e-6;
            }
            all = all && found == 1;
        }
        if (all) ++frames;
    }
    EXPECT_EQ(frames, 1) << features_text(b.flat);
}

namespace {

// A hat section: foot, wall, top, wall, foot; the two feet lie in one plane
// (y 0..2) and are joined only through the walls and the top. One hole in
// each foot.
TopoDS_Shape hat_with_foot_holes() {
    fixtures::BentSpec s;
    s.t = 2.0;
    s.width = 40.0;
    s.legs = {30.0, 25.0, 40.0, 25.0, 30.0};
    s.angles = {90.0, -90.0, -90.0, 90.0};
    s.radii = {2.0, 2.0, 2.0, 2.0};
    s.holes = {{0, 8.0, 15.0, 5.0}, {4, 18.0, 25.0, 6.0}};
    return fixtures::make_bent(s);
}

}  // namespace

// Both feet lie in one plane, so both are equally near to either hole; each
// hole must still go to the foot whose outline holds it and be mapped through
// that foot's placement.
TEST(FlatFeatures, HoleInTheSecondOfTwoCoplanarFlangesLandsOnItsOwnFlange) {
    fixtures::TempDir dir;
    const std::string path = write_part(dir, "hat", hat_with_foot_holes());
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(b.error.empty()) << b.error;
    ASSERT_EQ(b.graph.flanges.size(), 5u) << b.graph.graphNote;
    ASSERT_EQ(b.flat.placedFlanges, 5);
    ASSERT_EQ(b.flat.holes.size(), 2u) << features_text(b.flat);

    const Box2 box = contour_box(b.flat);
    const MvFlatFeature* first = hole_with_diameter(b.flat, 5.0);
    const MvFlatFeature* second = hole_with_diameter(b.flat, 6.0);
    ASSERT_TRUE(first && second) << features_text(b.flat);
    const BlankPosition p1 = blank_position(box, first->x, first->y);
    const BlankPosition p2 = blank_position(box, second->x, second->y);
    // Each hole inside the blank, at its own end: 8 from the first foot's end
    // and 30 - 18 = 12 from the second foot's end.
    EXPECT_NEAR(p1.fromNearEnd, 8.0, 0.05) << features_text(b.flat);
    EXPECT_NEAR(p2.fromNearEnd, 12.0, 0.05) << features_text(b.flat);
    // Across the 40 mm width, read from either side of the blank.
    const double side = p1.across < 20.0 ? 0.0 : 40.0;
    EXPECT_NEAR(std::fabs(p1.across - side), 15.0, 0.05);
    EXPECT_NEAR(std::fabs(p2.across - side), 25.0, 0.05);
    EXPECT_GT(std::hypot(first->x - second->x, first->y - second->y), 80.0);
    bool inside = false;
    for (const std::vector<MvFlatPoint>& c : b.flat.contours) inside = inside || point_in_flat_contour(second->x, second->y, c);
    EXPECT_TRUE(inside);
}

// The real motor bracket at the makers' k-factor: after aligning the flat
// pattern with the DXF blank (one of the 8 flips and swaps of the axes and the
// shift between the boxes' low corners), every circle of the blank is a flat
// hole of its diameter at its position.
TEST(FlatFeatures, MotorBracketHolesMatchTheCirclesOfItsBlank) {
    TEST_DATA_FILE(step, "real/MMP.03.00.00.003_Motor_bracket.STEP");
    TEST_DATA_FILE(dxf, "real/MMP.03.00.00.003_Motor_bracket.DXF");
    const MvFlatBuild b = mv_make_flat_pattern(step.c_str(), 0.47, GEOMETRY);
    ASSERT_TRUE(b.error.empty()) << b.error;
    const MvGeometryModel m = import_dxf(dxf);
    ASSERT_TRUE(m.error.empty()) << m.error;

    struct Circle {
        double x, y, d;
    };
    std::vector<Circle> circles;
    Box2 dxfBox;
    for (const MvEdge& e : m.edges) {
        if (e.kind == MV_EDGE_CIRCLE) {
            circles.push_back(Circle{e.center.x, e.center.y, 2.0 * e.radius});
            continue;
        }
        dxfBox.add(e.start.x, e.start.y);
        dxfBox.add(e.end.x, e.end.y);
    }
    ASSERT_FALSE(circles.empty());
    ASSERT_EQ(b.flat.holes.size(), circles.size()) << features_text(b.flat);

    // The 8 flips and swaps of the flat axes.
    auto orient = [](int o, double x, double y) {
        double u = (o & 4) ? y : x;
        double v = (o & 4) ? x : y;
        if (o & 1) u = -u;
        if (o & 2) v = -v;
        return MvFlatPoint{u, v};
    };
    int bestMatched = -1;
    double bestWorst = 1e99;
    for (int o = 0; o < 8; ++o) {
        Box2 box;
        for (const std::vector<MvFlatPoint>& c : b.flat.contours)
            for (const MvFlatPoint& p : c) {
                const MvFlatPoint q = orient(o, p.x, p.y);
                box.add(q.x, q.y);
            }
        const double dx = dxfBox.x0 - box.x0, dy = dxfBox.y0 - box.y0;
        int matched = 0;
        double worst = 0.0;
        std::vector<bool> used(b.flat.holes.size(), false);
        for (const Circle& c : circles) {
            int hit = -1;
            double hitDist = 0.1;
            for (size_t i = 0; i < b.flat.holes.size(); ++i) {
                const MvFlatFeature& h = b.flat.holes[i];
                if (used[i] || std::fabs(h.diameter - c.d) > 0.1) continue;
                const MvFlatPoint q = orient(o, h.x, h.y);
                const double d = std::hypot(q.x + dx - c.x, q.y + dy - c.y);
                if (d <= hitDist) {
                    hit = static_cast<int>(i);
                    hitDist = d;
                }
            }
            if (hit < 0) continue;
            used[hit] = true;
            ++matched;
            worst = std::max(worst, hitDist);
        }
        if (matched > bestMatched || (matched == bestMatched && worst < bestWorst)) {
            bestMatched = matched;
            bestWorst = worst;
        }
    }
    EXPECT_EQ(bestMatched, static_cast<int>(circles.size())) << features_text(b.flat);
    EXPECT_LT(bestWorst, 0.1);
}

namespace {

// A plane through a seed side: unit normal and a point.
struct SeedPlane {
    gp_Vec n;
    gp_Pnt o;
};

SeedPlane seed_plane(const FlatWork& w, int flange) {
    const PlaneSeed& s = w.sides[w.flangeSeeds[flange]];
    return SeedPlane{s.normal / s.normal.Magnitude(), s.origin};
}

MvVec3 v3(double x, double y, double z) { return MvVec3{x, y, z}; }

}  // namespace

// Openings given to the stage directly on the unfolded L-bracket (leg A: y 0..2
// up to x 46; leg B: x 48..50 from y 4): ids follow the analysis lists with
// gaps for left-out openings, kinds and fields by list, the far skin still
// counts, and a centre that no outline holds, equally near two flanges, goes
// to the lower id.
TEST(FlatFeatures, IdsKindsAndLeftOutOpenings) {
    flat_test::StageRun r;
    flat_test::run_stages(r, fixtures::l_bracket(), 2.0);
    ASSERT_TRUE(r.unfolded);
    ASSERT_EQ(r.b.graph.flanges.size(), 2u);
    FlatWork& w = r.w;

    // The point on both seed planes at z 20 (the corner of the fold, in no
    // flange's outline).
    const SeedPlane p0 = seed_plane(w, 0), p1 = seed_plane(w, 1);
    const double a11 = p0.n.X(), a12 = p0.n.Y(), a21 = p1.n.X(), a22 = p1.n.Y();
    const double r1 = p0.n.Dot(gp_Vec(p0.o.XYZ())) - p0.n.Z() * 20.0;
    const double r2 = p1.n.Dot(gp_Vec(p1.o.XYZ())) - p1.n.Z() * 20.0;
    const double det = a11 * a22 - a12 * a21;
    ASSERT_GT(std::fabs(det), 0.5);
    const gp_Pnt corner((r1 * a22 - a12 * r2) / det, (a11 * r2 - r1 * a21) / det, 20.0);

    MvAnalysis& a = w.analysis;
    a = MvAnalysis{};
    a.holes.resize(5);
    a.holes[0].center = v3(20, 0, 20);  // leg A, outer skin
    a.holes[0].diameter = 6;
    a.holes[1].center = v3(20, 2, 20);  // leg A, inner skin
    a.holes[1].diameter = 6;
    a.holes[2].center = v3(20, 10, 20);  // 8 mm above leg A: on no flange
    a.holes[2].diameter = 4;
    a.holes[3].center = v3(49, 17, 20);  // leg B, mid-skin
    a.holes[3].diameter = 5;
    a.holes[4].center = v3(corner.X(), corner.Y(), corner.Z());
    a.holes[4].diameter = 3;
    a.slots.resize(1);
    a.slots[0].center = v3(49, 20, 10);
    a.slots[0].width = 4;
    a.slots[0].length = 10;
    a.slots[0].endRadius = 2;
    a.cutouts.resize(3);
    a.cutouts[0].center = v3(30, 1, 10);
    a.cutouts[0].count = 1;
    a.cutouts[0].width = 8;
    a.cutouts[0].length = 12;
    a.cutouts[1].center = v3(10, 1, 30);
    a.cutouts[1].count = 2;
    a.cutouts[1].width = 6;
    a.cutouts[1].length = 9;
    a.cutouts[2].center = v3(200, 200, 200);
    a.cutouts[2].count = 3;

    place_flat_features(w, r.b);
    const MvFlatPattern& f = r.b.flat;
    EXPECT_GE(r.b.featuresMs, 0.0);
    EXPECT_GT(w.checksStartMs, 0.0);

    ASSERT_EQ(f.holes.size(), 4u) << features_text(f);
    const int ids[] = {1, 2, 4, 5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(f.holes[i].id, ids[i]);
        EXPECT_EQ(f.holes[i].kind, "hole");
        EXPECT_EQ(f.holes[i].width, 0.0);
    }
    // Both skins of leg A give the same flat point.
    EXPECT_NEAR(f.holes[0].x, f.holes[1].x, 1e-9);
    EXPECT_NEAR(f.holes[0].y, f.holes[1].y, 1e-9);
    // Across the fold: 26 on leg A, the allowance, 13 on leg B.
    const double ba = kPi / 2.0 * (2.0 + 0.5 * 2.0);
    EXPECT_NEAR(std::hypot(f.holes[0].x - f.holes[2].x, f.holes[0].y - f.holes[2].y), 26.0 + ba + 13.0, 0.01);
    // The corner goes to flange 0 on the tie.
    const MvFlatPoint c0 = map_local(w.placements[0], corner);
    EXPECT_NEAR(f.holes[3].x, c0.x, 1e-9);
    EXPECT_NEAR(f.holes[3].y, c0.y, 1e-9);

    ASSERT_EQ(f.slots.size(), 1u);
    EXPECT_EQ(f.slots[0].id, 1);
    EXPECT_EQ(f.slots[0].kind, "slot");
    EXPECT_EQ(f.slots[0].width, 4.0);
    EXPECT_EQ(f.slots[0].length, 10.0);
    EXPECT_EQ(f.slots[0].endRadius, 2.0);
    EXPECT_EQ(f.slots[0].diameter, 0.0);
    // The slot lies 3 mm beyond hole 4 along leg B and 10 mm nearer the edge.
    EXPECT_NEAR(std::hypot(f.slots[0].x - f.holes[2].x, f.slots[0].y - f.holes[2].y), std::hypot(3.0, 10.0), 0.01);

    ASSERT_EQ(f.cutouts.size(), 2u);
    EXPECT_EQ(f.cutouts[0].id, 1);
    EXPECT_EQ(f.cutouts[0].kind, "one-sided");
    EXPECT_EQ(f.cutouts[0].width, 8.0);
    EXPECT_EQ(f.cutouts[0].length, 12.0);
    EXPECT_EQ(f.cutouts[1].id, 2);
    EXPECT_EQ(f.cutouts[1].kind, "through");
    EXPECT_EQ(f.cutouts[1].endRadius, 0.0);
}

// A centre that is not a number, or no placed flange at all, leaves the
// opening out without harm.
TEST(FlatFeatures, BadCentresAndUnplacedFlangesGiveNoRecords) {
    flat_test::StageRun r;
    flat_test::run_stages(r, fixtures::l_bracket(), 2.0);
    ASSERT_TRUE(r.unfolded);
    r.w.analysis = MvAnalysis{};
    r.w.analysis.holes.resize(2);
    r.w.analysis.holes[0].center = v3(std::nan(""), 1, 20);
    r.w.analysis.holes[1].center = v3(20, 1, 1e308 * 10);
    place_flat_features(r.w, r.b);
    EXPECT_TRUE(r.b.flat.holes.empty());

    for (Placed& p : r.w.placements) p.placed = false;
    r.w.analysis.holes[1].center = v3(20, 1, 20);
    place_flat_features(r.w, r.b);
    EXPECT_TRUE(r.b.flat.holes.empty());
}

namespace {

// The poses a part is exported in: as built, turned and moved, mirrored.
std::vector<fixtures::Pose> poses() {
    return {{"as built", gp_Trsf()}, {"turned and moved", fixtures::tilted_motion()}, {"mirrored", fixtures::mirror_oblique()}};
}

}  // namespace

// A box screwed together through its lapped corner tabs: each screw goes
// through a tab and the end wall 0.1 mm beneath it, one hole in each sheet.
// The wall's plane passes 0.1 mm from the tab's hole, yet each hole belongs
// to the flange whose sheet it pierces: the analysis finds each hole in its
// own sheet (centred between that sheet's skins), the flat gives the tab's
// hole to the tab and the wall's to the wall, and no two holes of the flat
// share a centre.
TEST(FlatFeatures, HolesThroughALappedTabGoToTheSheetTheyPierce) {
    fixtures::TempDir dir;
    const double t = 2.0, gap = 0.1;
    for (bool inside : {true, false}) {
        for (const fixtures::Pose& pose : poses()) {
            SCOPED_TRACE(std::string(inside ? "tabs inside, " : "tabs outside, ") + pose.name);
            const std::string path =
                write_part(dir, "screwed", fixtures::moved(fixtures::screwed_lapped_box(inside), pose.motion));
            flat_test::StageRun r;
            ASSERT_TRUE(flat_test::run_file_stages(r, path));
            ASSERT_TRUE(r.unfolded) << r.b.graph.graphNote;
            ASSERT_EQ(r.b.flat.placedFlanges, 9);

            // Each screw's two holes lie on its axis, one sheet apart.
            const std::vector<MvHoleFeature>& holes = r.w.analysis.holes;
            ASSERT_EQ(holes.size(), 8u);
            for (const fixtures::LapScrew& s : fixtures::lapped_box_screws()) {
                const gp_Pnt axis = gp_Pnt(s.x, s.y, s.z).Transformed(pose.motion);
                const gp_Dir along = gp_Dir(1, 0, 0).Transformed(pose.motion);
                std::vector<double> at;
                for (const MvHoleFeature& h : holes) {
                    const gp_Vec d(axis, gp_Pnt(h.center[0], h.center[1], h.center[2]));
                    const double a = d.Dot(gp_Vec(along));
                    if ((d - gp_Vec(along) * a).Magnitude() < 0.01 && std::fabs(a) < 10.0) at.push_back(a);
                    EXPECT_NEAR(h.diameter, s.diameter, 1e-3);
                    EXPECT_EQ(h.through, 1);
                    EXPECT_EQ(h.faces, 2);
                }
                ASSERT_EQ(at.size(), 2u);
                EXPECT_NEAR(std::fabs(at[0] - at[1]), t + gap, 1e-3);
            }

            // On the flat: every hole on the flange whose sheet holds its
            // centre, the two of each screw on a tab (352 mm2) and on an end
            // wall, never two at one centre.
            const MvFlatPattern& flat = r.b.flat;
            ASSERT_EQ(flat.holes.size(), 8u) << features_text(flat);
            ASSERT_EQ(r.w.holeFlanges.size(), 8u);
            std::vector<int> tabs, walls;
            for (size_t i = 0; i < flat.holes.size(); ++i) {
                const MvFlatFeature& h = flat.holes[i];
                const int f = r.w.holeFlanges[i];
                const PlaneSeed& seed = r.w.sides.at(r.w.flangeSeeds.at(f));
                const MvVec3& c = holes.at(h.id - 1).center;
                EXPECT_EQ(sheet_gap(outward_normal(seed.face), seed.origin, t, gp_Pnt(c[0], c[1], c[2])), 0.0)
                    << "hole " << h.id << " on flange " << f;
                (r.b.graph.flanges.at(f).area < 500.0 ? tabs : walls).push_back(f);
                for (size_t j = 0; j < i; ++j)
                    EXPECT_GT(std::hypot(h.x - flat.holes[j].x, h.y - flat.holes[j].y), 1.0)
                        << "holes " << flat.holes[j].id << " and " << h.id << features_text(flat);
            }
            EXPECT_EQ(tabs.size(), 4u);
            EXPECT_EQ(walls.size(), 4u);
            std::sort(tabs.begin(), tabs.end());
            EXPECT_EQ(std::unique(tabs.begin(), tabs.end()) - tabs.begin(), 4) << "one hole on each tab";
            EXPECT_EQ(flat.note.find("flat self-check failed"), std::string::npos) << flat.note;
            EXPECT_EQ(flat.geometryConfidence, HIGH) << flat.note;
        }
    }
}
