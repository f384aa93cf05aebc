// Cycle bends of sharp folds: both rotation signs can seat the flange, and
// the sign must then lay the flange on the sheet's side of the fold, however
// the part lies in space (and so whichever way the kernel lists its faces).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <BRepBuilderAPI_Transform.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "fixtures/fixtures.h"
#include "flat/flat_work.h"
#include "stage_run.h"

using namespace morvane;

namespace {

constexpr double kPi = 3.141592653589793;

// Rigid placements of a part: identity, turns about the axes, mirrors.
std::vector<gp_Trsf> placements() {
    std::vector<gp_Trsf> out(9);
    out[1].SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), kPi);
    out[2].SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 1, 0)), kPi);
    out[3].SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), kPi / 2);
    out[4].SetMirror(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)));
    out[5].SetMirror(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)));
    out[6].SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 1, 1)), 2 * kPi / 3);
    out[7].SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), kPi / 2);
    out[8].SetRotation(gp_Ax1(gp_Pnt(5, -3, 2), gp_Dir(0, 1, 1)), kPi / 2);
    return out;
}

bool cycle_point(const MvClosureConstraint& c, MvFlatPoint& k) {
    const size_t at = c.comparison.find("; cycle point ");
    if (at == std::string::npos) return false;
    return std::sscanf(c.comparison.c_str() + at, "; cycle point %lf %lf", &k.x, &k.y) == 2;
}

}  // namespace

// A short ring and a tray with walls joined at the corners: every cycle bend
// is a sharp fold. Placed from flange A across the cycle bend, flange B must
// continue the sheet beyond the fold, not lie folded back over A; and the
// status stays the same in every placement of the part.
TEST(CycleSign, SharpCycleBendsLayTheFlangeOnTheSheetsSide) {
    const struct {
        const char* name;
        TopoDS_Shape shape;
        MvFlatStatus status;
    } parts[] = {
        {"short ring", fixtures::short_ring(), REQUIRES_SEAM},
        {"open tray", fixtures::open_tray(), CLOSED_SHEET_STRUCTURE},
    };
    const std::vector<gp_Trsf> trsfs = placements();
    for (const auto& part : parts) {
        for (size_t i = 0; i < trsfs.size(); ++i) {
            const TopoDS_Shape s = BRepBuilderAPI_Transform(part.shape, trsfs[i], true).Shape();
            flat_test::StageRun r;
            flat_test::run_stages(r, s, 2.0);
            ASSERT_TRUE(r.unfolded) << part.name << " placement " << i;
            EXPECT_EQ(r.b.flat.status, part.status) << part.name << " placement " << i << ": " << r.b.flat.note;
            ASSERT_FALSE(r.b.graph.closures.empty()) << part.name << " placement " << i;
            for (const MvClosureConstraint& c : r.b.graph.closures) {
                MvFlatPoint k;
                ASSERT_TRUE(cycle_point(c, k)) << c.comparison;
                const Placed& a = r.w.placements[c.fromFlange];
                ASSERT_GE(a.outline.size(), 3u);
                EXPECT_FALSE(point_in_flat_contour(k.x, k.y, a.outline))
                    << part.name << " placement " << i << " bend " << c.bendId << ": " << c.comparison;
            }
        }
    }
}
