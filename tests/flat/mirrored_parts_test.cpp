// A mirrored part unfolds to the mirror image of its flat: every bent
// fixture, mirrored by the kernel through planes of several directions, gives
// the same flat extents, contour areas and bend line lengths as the part as
// built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "fixtures/fixtures.h"
#include "flat/flat_records.h"
#include "flat/flat_work.h"
#include "report/report_records.h"

using namespace morvane;

namespace {

// What a flat pattern is, independent of where its blank lies in the flat.
struct FlatShape {
    std::string error;
    double longMm = 0.0;
    double shortMm = 0.0;
    std::vector<double> contourAreas;    // ascending
    std::vector<double> bendLineLengths; // ascending
    std::vector<double> innerRadii;      // ascending, one per bend
    size_t flanges = 0;
    int placedFlanges = 0;
    MvFlatStatus status = INVALID_GEOMETRY;
};

FlatShape flat_shape_of(const std::string& path) {
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), 0.45, GEOMETRY);
    FlatShape s;
    s.error = b.error;
    const std::pair<double, double> extent = flat_extent(b.flat.lengthTerms);
    s.longMm = extent.first;
    s.shortMm = extent.second;
    for (const std::vector<MvFlatPoint>& c : b.flat.contours) s.contourAreas.push_back(flat_contour_area(c));
    for (const MvFlatBendLine& l : b.flat.flatBendLines)
        s.bendLineLengths.push_back(std::hypot(l.end.x - l.start.x, l.end.y - l.start.y));
    for (const MvGraphBend& bend : b.graph.bends) s.innerRadii.push_back(bend.innerRadius);
    std::sort(s.contourAreas.begin(), s.contourAreas.end());
    std::sort(s.bendLineLengths.begin(), s.bendLineLengths.end());
    std::sort(s.innerRadii.begin(), s.innerRadii.end());
    s.flanges = b.graph.flanges.size();
    s.placedFlanges = b.flat.placedFlanges;
    s.status = b.flat.status;
    return s;
}

void expect_same_values(const std::vector<double>& mirrored, const std::vector<double>& built, double tol,
                        const char* what) {
    ASSERT_EQ(mirrored.size(), built.size()) << what;
    for (size_t i = 0; i < built.size(); ++i) EXPECT_NEAR(mirrored[i], built[i], tol) << what << " #" << i;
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
        EXPECT_EQ(s.status, built.status);
        EXPECT_EQ(s.flanges, built.flanges);
        EXPECT_EQ(s.placedFlanges, built.placedFlanges);
        EXPECT_NEAR(s.longMm, built.longMm, 1e-4);
        EXPECT_NEAR(s.shortMm, built.shortMm, 1e-4);
        expect_same_values(s.contourAreas, built.contourAreas, 1e-3, "contour areas");
        expect_same_values(s.bendLineLengths, built.bendLineLengths, 1e-4, "bend line lengths");
        expect_same_values(s.innerRadii, built.innerRadii, 1e-6, "inner radii");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MirroredPart, ::testing::Range<size_t>(0, fixtures::bent_parts().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return fixtures::bent_parts()[info.param].name;
                         });

}  // namespace
