// The analysis frame: import failures, census of a plate, preview mesh
// winding and the healed import of a faceted model.
#include <dirent.h>
#include <algorithm>
#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <gp_Vec.hxx>

#include <TopExp_Explorer.hxx>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"
#include "flat/flat_records.h"
#include "support/test_data.h"

namespace {


TEST(Analyze, EmptyPathRecordsNothing) {
    for (const char* p : {static_cast<const char*>(nullptr), ""}) {
        MvAnalysis a = mv_analyze_step(p);
        EXPECT_EQ(a.ok, 0);
        EXPECT_EQ(a.error, "empty path");
        EXPECT_TRUE(a.importStatus.empty());
        EXPECT_EQ(a.readMs, 0.0);
        EXPECT_EQ(a.totalMs, 0.0);
        EXPECT_EQ(a.peakRss, 0);
        EXPECT_EQ(a.selectedThickness, -1);
    }
}

TEST(Analyze, FailedImports) {
    fixtures::TempDir dir;
    // A loop that cannot be healed: the preparation's note becomes the error.
    const std::string unresolved = dir.file("unresolved.stp");
    ASSERT_TRUE(fixtures::write_text(
        unresolved,
        "ISO-10303-21;\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n#11=VERTEX_POINT('',#1);\n"
        "#30=POLY_LOOP('',(#11,#11,#11));\nENDSEC;\nEND-ISO-10303-21;\n"));
    MvAnalysis a = mv_analyze_step(unresolved.c_str());
    EXPECT_EQ(a.ok, 0);
    EXPECT_EQ(a.importStatus, "IMPORT_FAILED");
    EXPECT_EQ(a.representation, "FACETED");
    ASSERT_FALSE(a.importNotes.empty());
    EXPECT_EQ(a.error, a.importNotes.front());
    EXPECT_GT(a.totalMs, 0.0);

    // Healed, but not a STEP file the reader can transfer.
    const std::string healedJunk = dir.file("healed_junk.stp");
    ASSERT_TRUE(fixtures::write_text(
        healedJunk,
        "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
        "#3=CARTESIAN_POINT('',(0.,1.,0.));\n#11=VERTEX_POINT('',#1);\n#12=VERTEX_POINT('',#2);\n"
        "#13=VERTEX_POINT('',#3);\n#20=PLANE('',#21);\n#30=POLY_LOOP('',(#11,#12,#13));\n"));
    const int before = fixtures::healed_copies_in_tmp();
    MvAnalysis h = mv_analyze_step(healedJunk.c_str());
    EXPECT_EQ(h.error, "STEP transfer failed after healing");
    EXPECT_EQ(h.importStatus, "IMPORT_FAILED");
    ASSERT_FALSE(h.importNotes.empty());
    EXPECT_EQ(h.importNotes.back(), "STEP transfer failed after healing");
    // The parser's reason, whose line is the healed copy's, comes before it.
    ASSERT_GE(h.importNotes.size(), 2u);
    EXPECT_EQ(h.importNotes[h.importNotes.size() - 2].rfind("the healed copy cannot be parsed at line 1: ", 0), 0u)
        << h.importNotes[h.importNotes.size() - 2];
    EXPECT_EQ(fixtures::healed_copies_in_tmp(), before);

    // Random bytes and an empty file: the kernel's parser gives up, and its
    // reason follows "STEP read failed".
    const std::string junk = dir.file("junk.stp");
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919 + 13) & 0xFF);
    ASSERT_TRUE(fixtures::write_text(junk, bytes));
    const std::string empty = dir.file("empty.stp");
    ASSERT_TRUE(fixtures::write_text(empty, ""));
    const std::pair<std::string, std::string> failed[] = {
        {junk,
         "STEP read failed: the file cannot be parsed at line 1: the parser met a value or a stray "
         "character where it expected ISO-10303-21;"},
        {empty,
         "STEP read failed: the file ends at line 1 before its text is complete (the parser "
         "expected ISO-10303-21; there); it may have been cut off"}};
    for (const auto& [p, error] : failed) {
        MvAnalysis r = mv_analyze_step(p.c_str());
        EXPECT_EQ(r.ok, 0) << p;
        EXPECT_EQ(r.error, error) << p;
        EXPECT_EQ(r.importStatus, "IMPORT_FAILED");
        EXPECT_EQ(r.importNotes.back(), error);
    }
}

TEST(Analyze, PlateCensus) {
    fixtures::TempDir dir;
    const std::string path = dir.file("plate.step");
    ASSERT_TRUE(fixtures::write_step(BRepPrimAPI_MakeBox(100.0, 50.0, 2.0).Shape(), path));
    MvAnalysis a = mv_analyze_step(path.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    EXPECT_EQ(a.importStatus, "IMPORT_OK");
    EXPECT_EQ(a.representation, "EXACT_ANALYTIC");
    EXPECT_EQ(a.solids, 1);
    EXPECT_EQ(a.shells, 1);
    EXPECT_EQ(a.faces, 6);
    EXPECT_EQ(a.wires, 6);
    EXPECT_EQ(a.edges, 12);
    EXPECT_EQ(a.vertices, 8);
    EXPECT_EQ(a.planeFaces, 6);
    EXPECT_EQ(a.lineEdges, 12);
    EXPECT_EQ(a.closedWires + a.openWires, 6);
    EXPECT_GT(a.totalMs, 0.0);
    EXPECT_GT(a.peakRss, 0);

    // Every triangle winds counter-clockwise seen from outside the box.
    ASSERT_FALSE(a.previewMesh.empty());
    const gp_Pnt centre(50.0, 25.0, 1.0);
    for (const MvMeshTriangle& t : a.previewMesh) {
        const gp_Pnt p0(t.vertices[0], t.vertices[1], t.vertices[2]);
        const gp_Pnt p1(t.vertices[3], t.vertices[4], t.vertices[5]);
        const gp_Pnt p2(t.vertices[6], t.vertices[7], t.vertices[8]);
        const gp_Vec n = gp_Vec(p0, p1).Crossed(gp_Vec(p0, p2));
        const gp_Pnt mid((p0.X() + p1.X() + p2.X()) / 3, (p0.Y() + p1.Y() + p2.Y()) / 3,
                         (p0.Z() + p1.Z() + p2.Z()) / 3);
        EXPECT_GT(n.Dot(gp_Vec(centre, mid)), 0.0);
    }
}

// A model whose numbers mean millimetres, declared in metres: a plate of
// 100 m. Its preview mesh is made with a deflection that keeps the mesher's
// work bounded, and the report says so; in millimetres nothing changes.
TEST(Analyze, PreviewMeshOfAPartBeyondEightMetres) {
    fixtures::TempDir dir;
    const std::string mm = dir.file("plate_mm.step");
    ASSERT_TRUE(
        fixtures::write_step(fixtures::make_plate(fixtures::plate_with_features_spec()), mm));
    std::string text = fixtures::read_text(mm);
    const std::string milli = "SI_UNIT(.MILLI.,.METRE.)";
    const size_t unit = text.find(milli);
    ASSERT_NE(unit, std::string::npos);
    const std::string metres = dir.file("plate_m.step");
    ASSERT_TRUE(
        fixtures::write_text(metres, text.replace(unit, milli.size(), "SI_UNIT($,.METRE.)")));

    const MvAnalysis small = mv_analyze_step(mm.c_str());
    ASSERT_EQ(small.ok, 1) << small.error;
    EXPECT_TRUE(small.importNotes.empty());

    const MvAnalysis large = mv_analyze_step(metres.c_str());
    ASSERT_EQ(large.ok, 1) << large.error;
    EXPECT_FALSE(large.previewMesh.empty());
    ASSERT_EQ(large.importNotes.size(), 1u);
    const std::string& note = large.importNotes[0];
    EXPECT_EQ(note.rfind("preview mesh made with a deflection of 1.1", 0), 0u) << note;
    EXPECT_NE(note.find("mm instead of 0.08 mm: the part's bounding box diagonal of 11"),
              std::string::npos)
        << note;
    EXPECT_NE(note.find(" mm exceeds 8000 mm"), std::string::npos) << note;
}

TEST(Analyze, FaceAndEdgeKinds) {
    fixtures::TempDir dir;
    const std::string cyl = dir.file("cyl.step");
    ASSERT_TRUE(fixtures::write_step(BRepPrimAPI_MakeCylinder(5.0, 10.0).Shape(), cyl));
    MvAnalysis c = mv_analyze_step(cyl.c_str());
    ASSERT_EQ(c.ok, 1) << c.error;
    EXPECT_EQ(c.cylinderFaces, 1);
    EXPECT_EQ(c.planeFaces, 2);
    EXPECT_EQ(c.circleEdges, 2);

    const std::string sphere = dir.file("sphere.step");
    ASSERT_TRUE(fixtures::write_step(BRepPrimAPI_MakeSphere(5.0).Shape(), sphere));
    MvAnalysis s = mv_analyze_step(sphere.c_str());
    ASSERT_EQ(s.ok, 1) << s.error;
    EXPECT_EQ(s.otherFaces, 1);
}

// A faceted L-bracket whose polygon loops list vertices, as some exporters
// write it: the generated one, and the one among the outside test data.
class VertexLoopModel : public ::testing::TestWithParam<std::string> {};

TEST_P(VertexLoopModel, IsHealedAndMeasured) {
    fixtures::TempDir dir;
    std::string missing;
    const std::string path = fixtures::vertex_loop_l_bracket(GetParam(), dir, missing);
    if (path.empty()) GTEST_SKIP() << missing;
    // Every triangle is a face of its own, and each of its three corners was
    // a vertex reference.
    const std::string text = fixtures::read_text(path);
    int triangles = 0;
    for (size_t at = text.find("=FACE_SURFACE("); at != std::string::npos;
         at = text.find("=FACE_SURFACE(", at + 1))
        ++triangles;
    ASSERT_GT(triangles, 100);
    const int before = fixtures::healed_copies_in_tmp();
    MvAnalysis a = mv_analyze_step(path.c_str());
    EXPECT_EQ(a.ok, 1) << a.error;
    EXPECT_EQ(a.importStatus, "IMPORT_HEALED");
    EXPECT_EQ(a.representation, "HEALED_ANALYTIC");
    ASSERT_EQ(a.importNotes.size(), 1u);
    EXPECT_NE(a.importNotes[0].find("(" + std::to_string(3 * triangles) + " references)"),
              std::string::npos)
        << a.importNotes[0];
    EXPECT_EQ(a.faces, triangles);
    EXPECT_EQ(a.planeFaces, triangles);
    // The healed copy keeps the coordinates: the legs are 2 mm apart.
    ASSERT_GE(a.selectedThickness, 0);
    EXPECT_NEAR(a.thicknessCandidates[a.selectedThickness].value, 2.0, 0.01);
    EXPECT_EQ(fixtures::healed_copies_in_tmp(), before);
}

INSTANTIATE_TEST_SUITE_P(Faceted, VertexLoopModel, ::testing::Values("Generated", "SharedData"),
                         [](const auto& info) { return info.param; });

// Product names in every form a real export writes them: plain, UTF-8, the
// standard's escapes, and raw bytes of a legacy code page (Cyrillic in
// Windows-1251), one of them cut at the end of the string. Every read in one
// process gives the same texts: the raw bytes reach the kernel as \X\hh
// escapes, never its conversion of malformed UTF-8 (which read past the
// string's end).
TEST(Analyze, ProductNamesReadTheSameOnEveryRead) {
    fixtures::TempDir dir;
    const std::string path = dir.file("names.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::make_plate(fixtures::PlateSpec()), path));
    std::string text = fixtures::read_text(path);
    const size_t end = text.rfind("ENDSEC;");
    ASSERT_NE(end, std::string::npos);
    const std::pair<const char*, const char*> names[] = {
        {"Plate A", "Plate A"},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {"\\X\\E9t\\X\\E9", "\xC3\xA9t\xC3\xA9"},
        {"\\X2\\0416\\X0\\ 1", "\xD0\x96 1"},
        {"\\X4\\0001F600\\X0\\ 2", "\xF0\x9F\x98\x80 2"},
        {"\\S\\Dhm", "\xC3\x84hm"},
        {"\xC4\xE5\xF2\xE0\xEB\xFC", "\xC3\x84\xC3\xA5\xC3\xB2\xC3\xA0\xC3\xAB\xC3\xBC"},
        {"Base_\x8F\xAE \xE3\xAC\xAE\xEE", "Base_\xC2\x8F\xC2\xAE \xE3\xAC\xAE\xC3\xAE"},
    };
    std::string products;
    int id = 90001;
    for (const auto& [written, read] : names) {
        const std::string n = std::to_string(id++);
        products += "#" + n + "=PRODUCT('" + written + "','" + written + "','',(#" +
                    std::to_string(id + 50) + "));\n#" + std::to_string(id + 50) +
                    "=PRODUCT_CONTEXT('',#" + std::to_string(id + 100) + ",'mechanical');\n#" +
                    std::to_string(id + 100) +
                    "=APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n";
    }
    text.insert(end, products);
    ASSERT_TRUE(fixtures::write_text(path, text));

    std::vector<std::string> first;
    for (int read = 0; read < 4; ++read) {
        const MvAnalysis a = mv_analyze_step_without_mesh(path.c_str());
        ASSERT_EQ(a.ok, 1) << a.error;
        EXPECT_EQ(a.importStatus, "IMPORT_OK");
        EXPECT_TRUE(a.importNotes.empty()) << a.importNotes.front();
        std::vector<std::string> values;
        for (const MvMaterialNote& m : a.materials)
            if (m.kind == "Product.name") values.push_back(m.value);
        if (read == 0) {
            first = values;
            for (const auto& [written, expected] : names)
                EXPECT_NE(std::find(values.begin(), values.end(), std::string(expected)),
                          values.end())
                    << written;
        }
        EXPECT_EQ(values, first) << "read " << read;
    }
}

// Every number of the file is within 1e9, but the part reaches beyond it: a
// disc of radius 9e8 mm whose centre lies at 5e8 mm. Its box is no
// measurement, and the part is not measured.
TEST(Analyze, PartBeyondAnyPartIsNotMeasured) {
    fixtures::TempDir dir;
    const std::string path = dir.file("huge.step");
    ASSERT_TRUE(fixtures::write_step(
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(5e8, 0, 0), gp::DZ(), gp::DY()), 9e8, 1.0).Shape(),
        path));
    const MvAnalysis a = mv_analyze_step(path.c_str());
    EXPECT_EQ(a.ok, 0);
    EXPECT_EQ(a.importStatus, "IMPORT_OK");
    EXPECT_EQ(a.error.rfind("the part's bounding box reaches 1.4e+09 mm, beyond any part (1e9 mm); "
                            "the part was not measured",
                            0),
              0u)
        << a.error;
    ASSERT_FALSE(a.importNotes.empty());
    EXPECT_EQ(a.importNotes.back(), a.error);
    EXPECT_EQ(a.faces, 0);
    EXPECT_TRUE(a.previewMesh.empty());
}

// The STEP text with the face that has the most bounds (the face with the
// most holes) dropped from its closed shell, as an exporter that failed on
// one face writes the rest; empty when the text has no such face.
std::string without_largest_face(const std::string& text) {
    std::string best;
    size_t bestBounds = 0;
    for (size_t at = text.find("ADVANCED_FACE"); at != std::string::npos;
         at = text.find("ADVANCED_FACE", at + 1)) {
        const size_t open = text.find("(", text.find("(", at) + 1);
        const size_t close = text.find(")", open);
        const size_t bounds = std::count(text.begin() + open, text.begin() + close, ',') + 1;
        const size_t hash = text.rfind('#', at);
        const std::string id = text.substr(hash, text.find_first_of(" =", hash) - hash);
        if (bounds > bestBounds) {
            bestBounds = bounds;
            best = id;
        }
    }
    const size_t shell = text.find("CLOSED_SHELL");
    if (best.empty() || shell == std::string::npos) return std::string();
    const size_t listEnd = text.find(';', shell);
    for (size_t at = text.find(best, shell); at < listEnd; at = text.find(best, at + 1)) {
        const char next = text[at + best.size()];
        if (next >= '0' && next <= '9') continue;
        const char before = text[text.find_last_not_of(" \n\r", at - 1)];
        if (before == ',') return text.substr(0, text.find_last_of(',', at - 1)) + text.substr(at + best.size());
        const size_t comma = text.find(',', at);
        return text.substr(0, at) + text.substr(comma + 1);
    }
    return std::string();
}

// A solid whose largest face is missing (an exporter failed on it, the rest
// of the file is whole) is read, but its free edges are named and no flat of
// it is trusted as whole: the missing face's holes are gone. A closed shell
// written without its solid is read as the part, and nothing is said.
TEST(Analyze, BodyWithFreeEdgesIsNamed) {
    fixtures::TempDir dir;
    std::vector<std::string> solids = {dir.file("bracket.step")};
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), solids[0]));
    const std::string motor = test_data::path("real/MMP.03.00.00.003_Motor_bracket.STEP");
    if (test_data::missing(motor).empty()) solids.push_back(motor);
    const std::string open = dir.file("open.step");
    for (const std::string& solid : solids) {
        SCOPED_TRACE(solid);
        const MvAnalysis whole = mv_analyze_step(solid.c_str());
        ASSERT_EQ(whole.ok, 1) << whole.error;
        EXPECT_EQ(whole.freeEdges, 0);
        EXPECT_TRUE(whole.importNotes.empty()) << whole.importNotes.front();
        const std::string text = without_largest_face(fixtures::read_text(solid));
        ASSERT_FALSE(text.empty());
        ASSERT_TRUE(fixtures::write_text(open, text));
        const MvAnalysis a = mv_analyze_step(open.c_str());
        ASSERT_EQ(a.ok, 1) << a.error;
        EXPECT_EQ(a.importStatus, "IMPORT_OK");
        EXPECT_GT(a.freeEdges, 0);
        EXPECT_LT(a.holes.size(), whole.holes.size());
        ASSERT_FALSE(a.importNotes.empty());
        EXPECT_EQ(a.importNotes.back(),
                  std::to_string(a.freeEdges) +
                      " edges bound only one face: the body's skin is not closed (a face the file "
                      "does not hold, or open surfaces), and what lay on a missing face is not "
                      "measured");
        const morvane::MvFlatBuild b = morvane::mv_make_flat_pattern(open.c_str(), 0.5, morvane::GEOMETRY);
        EXPECT_NE(b.flat.geometryConfidence, morvane::HIGH) << b.flat.note;
    }

    TopoDS_Shape shell;
    for (TopExp_Explorer ex(fixtures::l_bracket_with_holes(), TopAbs_SHELL); ex.More(); ex.Next())
        shell = ex.Current();
    const std::string shellPath = dir.file("shell.step");
    ASSERT_TRUE(fixtures::write_step(shell, shellPath));
    const MvAnalysis a = mv_analyze_step(shellPath.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    EXPECT_EQ(a.solids, 0);
    EXPECT_EQ(a.freeEdges, 0);
    EXPECT_TRUE(a.importNotes.empty()) << a.importNotes.front();
    const morvane::MvFlatBuild b = morvane::mv_make_flat_pattern(shellPath.c_str(), 0.5, morvane::GEOMETRY);
    const morvane::MvFlatBuild sound = morvane::mv_make_flat_pattern(solids[0].c_str(), 0.5, morvane::GEOMETRY);
    EXPECT_EQ(b.flat.geometryConfidence, sound.flat.geometryConfidence);
    ASSERT_EQ(b.flat.contours.size(), sound.flat.contours.size());
    for (size_t i = 0; i < b.flat.contours.size(); ++i) {
        ASSERT_EQ(b.flat.contours[i].size(), sound.flat.contours[i].size());
        for (size_t k = 0; k < b.flat.contours[i].size(); ++k) {
            EXPECT_NEAR(b.flat.contours[i][k].x, sound.flat.contours[i][k].x, 1e-9);
            EXPECT_NEAR(b.flat.contours[i][k].y, sound.flat.contours[i][k].y, 1e-9);
        }
    }
}

}  // namespace
