// The STEP side of the geometry model and the analysis text dump.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>
#include <gtest/gtest.h>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"
#include "openings/opening_fixtures.h"

namespace {

using namespace morvane;

// The write check is non-fatal, so the analysis runs even when the write failed; callers therefore
// assert `a.ok` before they look at the result. The path is passed on unchanged because later
// checks compare the reported file with it exactly.
MvAnalysis analyse(const TopoDS_Shape& shape, const std::string& path) {
    EXPECT_TRUE(fixtures::write_step(shape, path));
    return mv_analyze_step(path.c_str());
}

// Only the path and the locator vary between B-Rep entities; the other fields are fixed text and
// compared exactly. A failure is reported inside this helper, so the locator in the message tells
// which entity was wrong.
void expect_step_prov(const MvProvenance& p, const std::string& path, const std::string& locator) {
    EXPECT_EQ(p.format, MV_SOURCE_STEP);
    EXPECT_EQ(p.file, path);
    EXPECT_EQ(p.reader, "OCCT B-Rep");
    EXPECT_EQ(p.locator, locator);
    EXPECT_EQ(p.confidence, 1.0);
    EXPECT_EQ(p.detail, "topology read");
}

TEST(StepGeometryModel, RecordDefaultsAndMove) {
    // A const object without an initializer compiles only while the type gives its scalar members
    // defaults or has its own constructor.
    const MvProvenance p;
    EXPECT_EQ(p.format, MV_SOURCE_UNSET);
    EXPECT_TRUE(p.file.empty() && p.reader.empty() && p.locator.empty() && p.detail.empty());
    EXPECT_EQ(p.confidence, 0.0);
    const MvEdge e;
    EXPECT_EQ(e.kind, MV_EDGE_OTHER);
    EXPECT_FALSE(e.hasCenter);
    EXPECT_FALSE(e.hasSweep);

    MvGeometryModel g;
    g.faces.resize(3);
    g.edges.resize(2);
    g.materialNotes.resize(1);
    MvGeometryModel moved = std::move(g);
    EXPECT_EQ(moved.faces.size(), 3u);
    // The source must be empty after the move. If the model lost its move constructor, std::move
    // would quietly fall back to a copy and the source would keep its 3 faces, 2 edges and 1 note.
    EXPECT_TRUE(g.faces.empty() && g.edges.empty() && g.materialNotes.empty());
}

// A box has no holes, so the expected counts follow from its shape: 6 faces with one wire each.
// Their 4 sides make 24 edge uses, and since two faces share each edge, 12 edges remain once
// shared ones are counted once.
TEST(StepGeometryModel, PlainPlate) {
    fixtures::TempDir dir;
    const std::string path = dir.file("box.step");
    const MvAnalysis a =
        analyse(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(100, 50, 2)).Shape(), path);
    // Stops here on a failed read and prints the error, rather than reporting a string of
    // mismatches on an empty model.
    ASSERT_EQ(a.ok, 1) << a.error;
    const MvGeometryModel& g = a.geometry;
    EXPECT_EQ(g.source.path, path);
    EXPECT_EQ(g.source.format, MV_SOURCE_STEP);
    EXPECT_EQ(g.source.representation, "brep");
    expect_step_prov(g.source.provenance, path, "shape");
    EXPECT_TRUE(g.error.empty());

    ASSERT_EQ(g.bodies.size(), 1u);
    EXPECT_EQ(g.bodies[0].id, "solid-1");
    expect_step_prov(g.bodies[0].provenance, path, "solid-1");
    // Both sizes are fatal checks because the loop below indexes both lists up to 5.
    ASSERT_EQ(g.faces.size(), 6u);
    ASSERT_EQ(g.bodies[0].faceIds.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        // Ids count from 1 while the vectors count from 0, so index 0 holds "face-1". The body
        // lists its faces in the same order as the model does.
        const std::string id = "face-" + std::to_string(i + 1);
        EXPECT_EQ(g.bodies[0].faceIds[i], id);
        EXPECT_EQ(g.faces[i].id, id);
        EXPECT_EQ(g.faces[i].kind, MV_FACE_PLANE);
        EXPECT_FALSE(g.faces[i].hasAxis);
        expect_step_prov(g.faces[i].provenance, path, id);
    }
    ASSERT_EQ(g.edges.size(), 12u);
    for (size_t i = 0; i < g.edges.size(); ++i) {
        EXPECT_EQ(g.edges[i].id, "edge-" + std::to_string(i + 1));
        EXPECT_EQ(g.edges[i].kind, MV_EDGE_LINE);
        EXPECT_FALSE(g.edges[i].hasCenter);
    }
    ASSERT_EQ(g.wires.size(), 6u);
    ASSERT_EQ(g.contours.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const std::string wid = "wire-" + std::to_string(i + 1);
        EXPECT_EQ(g.wires[i].id, wid);
        EXPECT_TRUE(g.wires[i].closed);
        EXPECT_EQ(g.contours[i].id, "contour-" + std::to_string(i + 1));
        EXPECT_EQ(g.contours[i].wireIds, std::vector<std::string>{wid});
        // The closed flag is expected on the wire only; the contour keeps false even though its
        // single wire is closed. Its locator is likewise the wire id, not the contour id.
        EXPECT_FALSE(g.contours[i].closed);
        expect_step_prov(g.contours[i].provenance, path, wid);
    }
    EXPECT_TRUE(g.bodies.size() == 1 && g.annotations.empty() && g.dimensions.empty());
}

TEST(StepGeometryModel, CylindersArcsAndCircles) {
    fixtures::TempDir dir;
    const std::string path = dir.file("features.step");
    const MvAnalysis a = analyse(openings_fixtures::features_plate(), path);
    ASSERT_EQ(a.ok, 1) << a.error;
    const MvGeometryModel& g = a.geometry;
    // The model's lists and the plain counters of the analysis describe the same shape, so they
    // must count shared faces, edges and wires alike.
    EXPECT_EQ(static_cast<int>(g.faces.size()), a.faces);
    EXPECT_EQ(static_cast<int>(g.edges.size()), a.edges);
    EXPECT_EQ(static_cast<int>(g.wires.size()), a.wires);

    int smallCylinders = 0;
    for (const MvFace& f : g.faces) {
        if (f.kind != MV_FACE_CYLINDER) continue;
        EXPECT_TRUE(f.hasAxis);
        // The axis may point up or down along z, so only its size is compared.
        EXPECT_NEAR(std::abs(f.axis.z), 1.0, 1e-9);
        if (std::abs(f.radius - 2.0) < 1e-9) {
            ++smallCylinders;
            // A cylinder is located by its radius with six decimals, where the planes of the box
            // used their face id.
            EXPECT_EQ(f.provenance.locator, "cylinder radius 2.000000");
            EXPECT_NEAR(f.origin.x, 15.0, 1e-9);
            EXPECT_NEAR(f.origin.y, 15.0, 1e-9);
        }
    }
    // Without this the checks inside the loop could pass by never running. More than one is
    // allowed, as a wall may be split into several faces.
    EXPECT_GE(smallCylinders, 1);

    int halfArcs = 0, fullCircles = 0;
    for (const MvEdge& e : g.edges) {
        if (e.kind == MV_EDGE_ARC && std::abs(e.radius - 4.0) < 1e-9) {
            EXPECT_NEAR(e.sweepDeg, 180.0, 1e-6);
            EXPECT_TRUE(e.hasCenter && e.hasSweep);
            ++halfArcs;
        }
        if (e.kind == MV_EDGE_CIRCLE) {
            // The bound is 350 and not 360, so an edge just short of a full turn may still count
            // as a circle.
            EXPECT_GE(e.sweepDeg, 350.0);
            ++fullCircles;
        }
    }
    EXPECT_EQ(halfArcs, 4);  // two ends of the slot on two skins
    // Three holes, as the dump of this plate counts them, with a rim on each skin give six
    // circles.
    EXPECT_GE(fullCircles, 6);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the newline, and a newline at the very end adds no empty entry: "a\nb\n" gives
    // two lines. Empty lines in between are kept.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Redirects stdout while the analysis is printed. The flush moves buffered text into the capture
// before it is read back. gtest allows one stdout capture at a time, so calls must not be nested.
std::string dump(const char* path, const MvAnalysis& a) {
    testing::internal::CaptureStdout();
    mv_print_analysis(path, a);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// An empty path fails with both times at zero, and the dump ends after the timings without any
// count lines. "FILE " keeps its trailing space because the path after it is empty.
TEST(AnalysisDump, FailedAnalysisPrintsFiveLines) {
    const MvAnalysis a = mv_analyze_step("");
    const std::vector<std::string> lines = lines_of(dump("", a));
    const std::vector<std::string> expected = {"FILE ", "OK no", "ERROR empty path",
                                               "READ_MS 0.0", "TOTAL_MS 0.0"};
    EXPECT_EQ(lines, expected);
}

// The record is filled by hand so that the order and rounding of the text can be checked without a
// STEP file. For example, area 1234.56 prints as 1234.6 and value 2.0 as 2.000.
TEST(AnalysisDump, RecordLinesAndFormats) {
    MvAnalysis a;
    a.ok = 1;
    a.importStatus = "IMPORT_OK";
    a.representation = "EXACT_ANALYTIC";
    MvThicknessCandidate c;
    c.value = 2.0;
    c.confidence = 0.85;
    c.pairs = 3;
    c.area = 1234.56;
    c.evidence = "text";
    a.thicknessCandidates.push_back(c);  // selectedThickness stays -1
    MvSteppedHoleFeature s;
    // stepCount limits the printed diameters: with 2, only d0 and d1 appear and the trailing zeros
    // are left out.
    s.diameters = {6, 10, 0, 0};
    s.stepCount = 2;
    s.center = {20, 20, 2};
    s.axis = {0, 0, 1};
    s.confidence = 0.78;
    s.faces = 2;
    a.steppedHoles.push_back(s);
    // The fields are given as value, kind, provenance, while the dump prints the kind first.
    a.materials.push_back({"S235JR", "DescriptiveRepresentationItem", "STEP entity X"});
    a.peakRss = 4096;
    const std::vector<std::string> lines = lines_of(dump("p.step", a));
    // The whole list is compared, so a new, missing or moved line fails the test. The two adjacent
    // literals of "STEPPED 0" join into one entry.
    const std::vector<std::string> expected = {
        "FILE p.step",
        "OK yes",
        "IMPORT IMPORT_OK",
        "REPRESENTATION EXACT_ANALYTIC",
        "SOLIDS 0",
        "SHELLS 0",
        "FACES 0",
        "WIRES 0",
        "EDGES 0",
        "VERTICES 0",
        "FACE_TYPES plane=0 cylinder=0 cone=0 torus=0 bspline=0 other=0",
        "EDGE_TYPES line=0 circle=0 ellipse=0 bspline=0 other=0",
        "WIRE_CLOSED 0",
        "WIRE_OPEN 0",
        "THICKNESS_COUNT 1",
        "THICKNESS 0 value=2.000 conf=0.85 pairs=3 area=1234.6 cyl=0 selected=0 evidence=text",
        "HOLES 0",
        "SLOTS 0",
        "STEPPED 1",
        "STEPPED 0 n=2 d0=6.000 d1=10.000 c=(20.00 20.00 2.00) axis=(0.000 0.000 1.000) "
        "conf=0.78 faces=2",
        "BENDS 0",
        "MATERIALS 1",
        "MATERIAL 0 kind=DescriptiveRepresentationItem value=S235JR provenance=STEP entity X",
        "PERF read=0.0 traverse=0.0 thickness=0.0 opening=0.0 bend=0.0 total=0.0 rss=4096",
    };
    EXPECT_EQ(lines, expected);
}

TEST(AnalysisDump, FeaturePlate) {
    fixtures::TempDir dir;
    const std::string path = dir.file("features.step");
    const MvAnalysis a = analyse(openings_fixtures::features_plate(), path);
    ASSERT_EQ(a.ok, 1) << a.error;
    const std::vector<std::string> lines = lines_of(dump(path.c_str(), a));
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[0], "FILE " + path);
    EXPECT_EQ(lines[1], "OK yes");
    EXPECT_EQ(lines[2], "IMPORT IMPORT_OK");
    EXPECT_EQ(lines[4], "SOLIDS 1");

    // Matches whole lines and gives -1 when none fits, which is why the hole position is asserted
    // before offsets are added to it.
    auto index_of = [&](const std::string& line) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return static_cast<long>(i);
        return -1L;
    };
    const long holes = index_of("HOLES 3");
    ASSERT_GE(holes, 0);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(lines[holes + 1].rfind("HOLE 0 d=", 0), 0u);
    EXPECT_NE(lines[holes + 1].find(" through=1 conf=0.88 faces=2"), std::string::npos);
    const long slots = index_of("SLOTS 1");
    // The header is followed by one row per hole: 1 + 3 puts the slot header at holes + 4.
    ASSERT_EQ(slots, holes + 4);
    // The prefix stops before the direction values, which are left unchecked; the rest of the row
    // is searched for separately.
    EXPECT_EQ(lines[slots + 1].rfind("SLOT 0 w=8.000 L=30.000 c=(100.00 18.00 1.00) dir=(", 0),
              0u);
    EXPECT_NE(lines[slots + 1].find(") endR=4.000 conf=0.86 wires=2"), std::string::npos);
    EXPECT_EQ(lines[slots + 2], "STEPPED 0");
    EXPECT_EQ(lines[slots + 3].rfind("BENDS ", 0), 0u);
    EXPECT_GE(index_of("MATERIALS 0"), 0);
    EXPECT_EQ(lines.back().rfind("PERF read=", 0), 0u);
    // Cutouts are not part of the dump.
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("CUTOUT", 0), std::string::npos);
}

}  // namespace
