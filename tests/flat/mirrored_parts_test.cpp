// A mirrored part unfolds to the mirror image of its flat: every bent
// fixture, mirrored by the kernel through planes of several directions, gives
// the same flat extents, contour areas, bend lines and grade as the part as
// built; so do the shared angles of a maker who exports mirrored twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "analysis/step_read.h"
#include "fixtures/fixtures.h"
#include "flat/flat_records.h"
#include "flat/flat_work.h"
#include "report/report_records.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

// What a flat pattern is, independent of where its blank lies in the flat.
struct FlatShape {
    std::string error;
    double longMm = 0.0;
    double shortMm = 0.0;
    std::vector<double> contourAreas;    // ascending
    std::vector<double> bendLineLengths; // ascending
    // How far each end of each bend line lies from the centre of the flat's
    // contours (the mirror image keeps every distance), ascending.
    std::vector<double> bendLineEnds;
    std::vector<double> innerRadii;      // ascending, one per bend
    size_t flanges = 0;
    int placedFlanges = 0;
    MvFlatStatus status = INVALID_GEOMETRY;
    MvConfidence geometryConfidence = UNRESOLVED;
    std::string note;
};

FlatShape flat_shape_of(const std::string& path) {
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), 0.45, GEOMETRY);
    FlatShape s;
    s.error = b.error;
    const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
    s.longMm = extent.first;
    s.shortMm = extent.second;
    for (const std::vector<MvFlatPoint>& c : b.flat.contours) s.contourAreas.push_back(flat_contour_area(c));
    // The centre of the contours' area: it does not depend on how their
    // edges were sampled.
    double cx = 0.0, cy = 0.0, area = 0.0;
    for (const std::vector<MvFlatPoint>& c : b.flat.contours) {
        double twice = 0.0, sx = 0.0, sy = 0.0;
        for (size_t i = 0; i < c.size(); ++i) {
            const MvFlatPoint& p = c[i];
            const MvFlatPoint& q = c[(i + 1) % c.size()];
            const double cross = p.x * q.y - q.x * p.y;
            twice += cross;
            sx += (p.x + q.x) * cross;
            sy += (p.y + q.y) * cross;
        }
        if (std::fabs(twice) < 1e-12) continue;
        const double sign = twice > 0.0 ? 1.0 : -1.0;
        cx += sign * sx / 3.0;
        cy += sign * sy / 3.0;
        area += std::fabs(twice);
    }
    if (area > 0.0) cx /= area, cy /= area;
    for (const MvFlatBendLine& l : b.flat.flatBendLines) {
        s.bendLineLengths.push_back(std::hypot(l.end.x - l.start.x, l.end.y - l.start.y));
        for (const MvFlatPoint& q : {l.start, l.end}) s.bendLineEnds.push_back(std::hypot(q.x - cx, q.y - cy));
    }
    for (const MvGraphBend& bend : b.graph.bends) s.innerRadii.push_back(bend.innerRadius);
    std::sort(s.contourAreas.begin(), s.contourAreas.end());
    std::sort(s.bendLineLengths.begin(), s.bendLineLengths.end());
    std::sort(s.bendLineEnds.begin(), s.bendLineEnds.end());
    std::sort(s.innerRadii.begin(), s.innerRadii.end());
    s.flanges = b.graph.flanges.size();
    s.placedFlanges = b.flat.placedFlanges;
    s.status = b.flat.status;
    s.geometryConfidence = b.flat.geometryConfidence;
    s.note = b.flat.note;
    return s;
}

void expect_same_values(const std::vector<double>& mirrored, const std::vector<double>& built, double tol,
                        const char* what) {
    ASSERT_EQ(mirrored.size(), built.size()) << what;
    for (size_t i = 0; i < built.size(); ++i) EXPECT_NEAR(mirrored[i], built[i], tol) << what << " #" << i;
}

// The part and its mirror image give one flat: the same figures, the same
// bend lines where the mirror puts them, the same grade and note.
void expect_same_flat(const FlatShape& s, const FlatShape& built) {
    EXPECT_EQ(s.status, built.status);
    EXPECT_EQ(s.geometryConfidence, built.geometryConfidence) << s.note;
    EXPECT_EQ(s.note, built.note);
    EXPECT_EQ(s.flanges, built.flanges);
    EXPECT_EQ(s.placedFlanges, built.placedFlanges);
    EXPECT_NEAR(s.longMm, built.longMm, 1e-4);
    EXPECT_NEAR(s.shortMm, built.shortMm, 1e-4);
    expect_same_values(s.contourAreas, built.contourAreas, 1e-3, "contour areas");
    expect_same_values(s.bendLineLengths, built.bendLineLengths, 1e-4, "bend line lengths");
    expect_same_values(s.bendLineEnds, built.bendLineEnds, 1e-3, "bend line ends");
    expect_same_values(s.innerRadii, built.innerRadii, 1e-6, "inner radii");
}


struct Mirror {
    const char* name;
    gp_Ax2 plane;  // the mirror plane: its location and normal
};

std::vector<Mirror> mirrors() {
    return {
        {"z negated", gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1))},
        {"x negated", gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0))},
        {"oblique plane off the origin", gp_Ax2(gp_Pnt(7, -3, 11), gp_Dir(1, 2, -2))},
    };
}

class MirroredPart : public ::testing::TestWithParam<size_t> {};

TEST_P(MirroredPart, GivesTheSameFlat) {
    const fixtures::PartMaker part = fixtures::bent_parts()[GetParam()];
    fixtures::TempDir dir;
    const TopoDS_Shape shape = part.make();
    const std::string builtPath = dir.file("built.step");
    ASSERT_TRUE(fixtures::write_step(shape, builtPath));
    const FlatShape built = flat_shape_of(builtPath);
    ASSERT_EQ(built.error, "");
    ASSERT_GE(built.bendLineLengths.size(), 1u) << "a bent fixture unfolds";
    for (const Mirror& m : mirrors()) {
        SCOPED_TRACE(part.name + ", " + m.name);
        gp_Trsf mirror;
        mirror.SetMirror(m.plane);
        const std::string path = dir.file("mirrored.step");
        ASSERT_TRUE(fixtures::write_step(fixtures::moved(shape, mirror), path));
        const FlatShape s = flat_shape_of(path);
        ASSERT_EQ(s.error, "");
        expect_same_flat(s, built);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MirroredPart, ::testing::Range<size_t>(0, fixtures::bent_parts().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return fixtures::bent_parts()[info.param].name;
                         });

// The shared angles of a maker whose parts come as mirrored twins (the
// brace is the mirror image of its left-hand twin), each mirrored by the
// kernel: the twin gets the mirror image of the part's flat, bend line and
// grade.
TEST(MirroredPart, SharedAnglesAndTheirTwinsGiveOneFlat) {
    for (const char* name : {"brace-middle-right-v01.STEP", "joint-rear-side-left-v01.STEP"}) {
        SCOPED_TRACE(name);
        TEST_DATA_FILE(shared, std::string("real/") + name);
        const FlatShape part = flat_shape_of(shared);
        ASSERT_EQ(part.error, "");
        EXPECT_EQ(part.geometryConfidence, HIGH) << part.note;
        ASSERT_EQ(part.bendLineEnds.size(), 2u);
        const MvStepRead in = mv_read_step(shared.c_str());
        ASSERT_EQ(in.result, MvStepReadResult::Ok);
        fixtures::TempDir dir;
        const std::string twin = dir.file("twin.step");
        ASSERT_TRUE(fixtures::write_step(fixtures::moved(in.shape, fixtures::mirror_z()), twin));
        const FlatShape s = flat_shape_of(twin);
        ASSERT_EQ(s.error, "");
        expect_same_flat(s, part);
    }
}

}  // namespace
