// Faceted STEP models written as text: polygon loops of cartesian points,
// loops of vertex points (healed) and loops that cannot be resolved.
#include <gtest/gtest.h>

#include <sstream>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"

namespace {

// Builds one box as faceted STEP text in three variants and checks how the analysis imports each.
// The enum picks what the polygon loops refer to: points, vertex points, or vertex points with one
// dangling reference. Each test case writes its text to a temporary directory, runs
// mv_analyze_step on it and compares the outcome with its row in the table at the end.
enum class Loops { Points, Vertices, Unresolvable };

// A 100 x 50 x 2 box as a faceted B-rep: six planar faces, each bounded by a
// polygon loop.
std::string faceted_box(Loops loops) {
    // The sizes must be whole numbers: the text is made by adding a dot after each value, so 100
    // becomes "100." but 2.5 would become "2.5.", which is no STEP real.
    const double x = 100, y = 50, z = 2;
    // Corners 0 to 3 lie at z = 0 and corner i + 4 sits right above corner i.
    const double p[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0},
                            {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
    // Each face: corner indices counter-clockwise seen from outside, normal.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
    // Row f is the outward normal of row f in faces, so the two tables must be reordered together.
    const double normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0},
                                  {0, 1, 0},  {1, 0, 0}, {-1, 0, 0}};
    std::ostringstream os;
    os << fixtures::faceted_step_opening("box");
    for (int i = 0; i < 8; ++i)
        os << "#" << 100 + i << "=CARTESIAN_POINT('',(" << p[i][0] << ".," << p[i][1] << ".,"
           << p[i][2] << ".));\n";
    // Vertex points are written in every variant; with Loops::Points no loop refers to them.
    for (int i = 0; i < 8; ++i) os << "#" << 200 + i << "=VERTEX_POINT('',#" << 100 + i << ");\n";
    std::string shell;
    for (int f = 0; f < 6; ++f) {
        // Each face owns a block of ten ids and uses eight: face 5 takes 1050 to 1057, clear of
        // the corners' ids and of the 2000 given to the closing.
        const int base = 1000 + 10 * f;
        os << "#" << base << "=POLY_LOOP('',(";
        for (int k = 0; k < 4; ++k) {
            int id = (loops == Loops::Points ? 100 : 200) + faces[f][k];
            // One corner of one face is enough: face 3 would list 202, 203, 207, 206 and gets 999
            // in place of 207.
            if (loops == Loops::Unresolvable && f == 3 && k == 2) id = 999;  // defined nowhere
            os << (k ? "," : "") << "#" << id;
        }
        os << "));\n";
        os << "#" << base + 1 << "=FACE_OUTER_BOUND('',#" << base << ",.T.);\n";
        // The plane passes through the loop's first corner, which puts it on the face: for face 1
        // that is corner 4 at (0,0,2).
        const double* c = p[faces[f][0]];
        os << "#" << base + 2 << "=CARTESIAN_POINT('',(" << c[0] << ".," << c[1] << ".," << c[2]
           << ".));\n";
        os << "#" << base + 3 << "=DIRECTION('',(" << normals[f][0] << ".," << normals[f][1]
           << ".," << normals[f][2] << ".));\n";
        // The reference direction must not be parallel to the normal, so it is the x axis unless
        // the normal itself lies along x, and then the y axis.
        const bool alongX = normals[f][0] == 0.0;
        os << "#" << base + 4 << "=DIRECTION('',(" << (alongX ? 1 : 0) << ".,"
           << (alongX ? 0 : 1) << ".,0.));\n";
        os << "#" << base + 5 << "=AXIS2_PLACEMENT_3D('',#" << base + 2 << ",#" << base + 3
           << ",#" << base + 4 << ");\n";
        os << "#" << base + 6 << "=PLANE('',#" << base + 5 << ");\n";
        os << "#" << base + 7 << "=FACE_SURFACE('',(#" << base + 1 << "),#" << base + 6
           << ",.T.);\n";
        shell += (f ? ",#" : "#") + std::to_string(base + 7);
    }
    os << fixtures::faceted_step_closing(2000, shell);
    return os.str();
}

struct FacetedCase {
    const char* name;
    Loops loops;
    int ok;
    const char* status;
    const char* representation;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const FacetedCase& c, std::ostream* os) { *os << c.name; }

class Faceted : public ::testing::TestWithParam<FacetedCase> {};

TEST_P(Faceted, ImportsAsThePreparationSays) {
    const FacetedCase& c = GetParam();
    fixtures::TempDir dir;
    const std::string path = dir.file("box.stp");
    ASSERT_TRUE(fixtures::write_text(path, faceted_box(c.loops)));
    MvAnalysis a = mv_analyze_step(path.c_str());
    EXPECT_EQ(a.ok, c.ok) << a.error;
    EXPECT_EQ(a.importStatus, c.status);
    EXPECT_EQ(a.representation, c.representation);
    if (c.ok) {
        EXPECT_EQ(a.faces, 6);
        EXPECT_EQ(a.planeFaces, 6);
        EXPECT_FALSE(a.previewMesh.empty());
    } else {
        // A failed import must report its first note as the error and leave the face count at
        // zero.
        EXPECT_EQ(a.error, a.importNotes.front());
        EXPECT_EQ(a.faces, 0);
    }
}

// The case name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Loops, Faceted,
    ::testing::Values(FacetedCase{"points", Loops::Points, 1, "IMPORT_OK", "FACETED"},
                      FacetedCase{"vertices", Loops::Vertices, 1, "IMPORT_HEALED",
                                  "HEALED_ANALYTIC"},
                      FacetedCase{"unresolvable", Loops::Unresolvable, 0, "IMPORT_FAILED",
                                  "FACETED"}),
    [](const ::testing::TestParamInfo<FacetedCase>& info) { return std::string(info.param.name); });

}  // namespace
