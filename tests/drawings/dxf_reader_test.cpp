// The DXF reader on small drawings written here (entities, blocks, sections,
// malformed values, block bombs, hostile bytes) and on the real blanks of the
// shared test data.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drawings/dxf_reader.h"
#include "dxf_text.h"
#include "fixtures/fixtures.h"
#include "support/test_data.h"

using namespace morvane;
using namespace dxf_text;

namespace {

// A binary DXF as CAD systems write it: the sentinel, then records of a
// two-byte group code and a zero-ended text or an eight-byte real; here
// one line.
std::string binary_dxf() {
    // The length is given because the text ends in a zero byte: built from the bare literal, the
    // string would stop before it and hold 21 characters instead of 22.
    std::string out("AutoCAD Binary DXF\r\n\x1a\0", 22);
    // Low byte first: code 10 goes out as the bytes 0A 00.
    auto code = [&](uint16_t c) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    };
    // The added 1 copies the zero that ends the C string, which is what closes a text value in
    // this form; without it the next group code would run into the text.
    auto text = [&](uint16_t c, const char* s) {
        code(c);
        out.append(s, std::strlen(s) + 1);
    };
    // The eight bytes are copied as the machine holds them, so the record has the low byte first
    // only on a little-endian host.
    auto real = [&](uint16_t c, double v) {
        code(c);
        char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        out.append(bytes, sizeof v);
    };
    text(0, "SECTION");
    text(2, "ENTITIES");
    text(0, "LINE");
    text(8, "0");
    real(10, 0.0);
    real(20, 0.0);
    real(30, 0.0);
    real(11, 100.0);
    real(21, 0.0);
    real(31, 0.0);
    text(0, "ENDSEC");
    text(0, "EOF");
    return out;
}

// The reader leaves the file unread with this error: the model holds its
// source description and nothing else.
void expect_not_read(const std::string& path, const std::string& error) {
    // Failure is reported inside the model, so each check works on the returned value. The path
    // and format must be filled in even when nothing could be read.
    const MvGeometryModel m = import_dxf(path);
    EXPECT_EQ(m.error, error) << path;
    EXPECT_EQ(m.source.path, path);
    EXPECT_EQ(m.source.format, MV_SOURCE_DXF);
    EXPECT_TRUE(m.edges.empty() && m.annotations.empty() && m.contours.empty()) << path;
}

// The tolerance covers x and y only; z must be exactly 0. A NaN coordinate fails too, because
// every comparison with NaN is false.
bool near(const MvPoint3& p, double x, double y, double tol = 1e-9) {
    return std::fabs(p.x - x) <= tol && std::fabs(p.y - y) <= tol && p.z == 0.0;
}

// Joins the edge ids in model order, so one string comparison checks the number of edges, their
// kinds, their numbering and their order together.
std::string ids(const MvGeometryModel& m) {
    std::string s;
    for (const MvEdge& e : m.edges) s += (s.empty() ? "" : " ") + e.id;
    return s;
}

TEST(DxfReader, SourceEdgesAndContourOfASmallDrawing) {
    fixtures::TempDir dir;
    const std::string path = dir.file("part.dxf");
    // The line and arc kinds are mixed on purpose of order: the ids checked below must follow the
    // sequence of the records, not group edges by kind.
    ASSERT_TRUE(fixtures::write_text(
        path, entities(rec("LINE", {{10, "0"}, {20, "0"}, {11, "10"}, {21, "0"}}) +
                       rec("ARC", {{10, "5"}, {20, "5"}, {40, "2"}, {50, "0"}, {51, "90"}}) +
                       rec("LINE", {{10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}}) +
                       rec("CIRCLE", {{10, "-1"}, {20, "-2"}, {40, "3"}}))));
    const MvGeometryModel m = import_dxf(path);
    EXPECT_EQ(m.error, "");
    EXPECT_TRUE(m.notes.empty());
    EXPECT_EQ(m.source.path, path);
    EXPECT_EQ(m.source.format, MV_SOURCE_DXF);
    EXPECT_EQ(m.source.representation, "2d-vectors");
    EXPECT_EQ(m.source.provenance.reader, "Morvane DXF entity reader");
    EXPECT_EQ(m.source.provenance.locator, "file");
    EXPECT_EQ(m.source.provenance.detail, "ASCII entity");
    EXPECT_EQ(m.source.provenance.confidence, 1.0);

    // An ASSERT, since the checks below index the edges and would read past the end if one were
    // absent.
    ASSERT_EQ(m.edges.size(), 4u);
    // One counter runs over all kinds of edge: the first arc is number 2 because a line came
    // before it, and the circle is number 4.
    EXPECT_EQ(ids(m), "dxf-line-1 dxf-arc-2 dxf-line-3 dxf-circle-4");
    for (const MvEdge& e : m.edges) {
        EXPECT_EQ(e.provenance.format, MV_SOURCE_DXF);
        EXPECT_EQ(e.provenance.file, path);
        EXPECT_EQ(e.provenance.locator, e.id);
        EXPECT_EQ(e.provenance.detail, "ASCII entity");
        // Centre and sweep go together: arcs and circles carry both, lines carry neither.
        EXPECT_EQ(e.hasCenter, e.kind != MV_EDGE_LINE);
        EXPECT_EQ(e.hasSweep, e.kind != MV_EDGE_LINE);
    }
    EXPECT_EQ(m.edges[0].kind, MV_EDGE_LINE);
    EXPECT_TRUE(near(m.edges[0].end, 10, 0));
    const MvEdge& arc = m.edges[1];
    EXPECT_EQ(arc.kind, MV_EDGE_ARC);
    EXPECT_TRUE(near(arc.center, 5, 5));
    EXPECT_EQ(arc.radius, 2.0);
    EXPECT_DOUBLE_EQ(arc.sweepDeg, 90.0);
    // Start and end are computed from centre, radius and angles: at 0 degrees (5 + 2, 5) = (7, 5),
    // at 90 degrees (5, 5 + 2) = (5, 7).
    EXPECT_TRUE(near(arc.start, 7, 5));
    EXPECT_TRUE(near(arc.end, 5, 7));
    const MvEdge& circle = m.edges[3];
    EXPECT_EQ(circle.kind, MV_EDGE_CIRCLE);
    EXPECT_EQ(circle.sweepDeg, 360.0);
    // A circle has no start in the drawing, so the point at angle 0 is used: x = -1 + 3 = 2, y =
    // -2.
    EXPECT_TRUE(near(circle.start, 2, -2));

    // All edges share a single contour, whether or not they touch, and it is not marked closed
    // although the drawing contains a full circle.
    ASSERT_EQ(m.contours.size(), 1u);
    EXPECT_EQ(m.contours[0].id, "dxf-entities");
    EXPECT_EQ(m.contours[0].provenance.locator, "dxf-entities");
    EXPECT_FALSE(m.contours[0].closed);
    EXPECT_TRUE(m.bodies.empty() && m.faces.empty() && m.wires.empty() && m.dimensions.empty());
}

TEST(DxfReader, FilesThatAreNotRead) {
    fixtures::TempDir dir;
    // Larger than the reader takes in (sparse, so nothing is written).
    const std::string tooLarge = dir.file("huge.dxf");
    ASSERT_TRUE(fixtures::write_text(tooLarge, "0\nLINE\n"));
    // One byte over the limit, so the boundary itself is tested. The file has to exist first,
    // because truncate changes the size of a file but does not create one.
    ASSERT_EQ(::truncate(tooLarge.c_str(), off_t(kDxfMaxFileBytes) + 1), 0);
    const std::string binary = dir.file("binary.dxf");
    ASSERT_TRUE(fixtures::write_text(binary, binary_dxf()));
    // A missing file, a directory given as path and an oversized file share one error text; the
    // binary file is opened and recognised, so it gets its own.
    struct Case {
        std::string path;
        const char* error;
    } cases[] = {
        {dir.file("missing.dxf"), "DXF could not be opened"},
        {dir.path, "DXF could not be opened"},
        {tooLarge, "DXF could not be opened"},
        {binary, "Binary DXF stays on the legacy parser"},
    };
    for (const Case& c : cases) expect_not_read(c.path, c.error);
}

// The binary blank of the outside test data, written by a CAD system.
TEST(DxfReader, SharedBinaryBlankIsNotRead) {
    TEST_DATA_FILE(path, "synthetic_l_bracket_flat_k0.33_binary.dxf");
    expect_not_read(path, "Binary DXF stays on the legacy parser");
}

// Each variant wraps the same line, or an equivalent one, so that a changed edge count can be
// traced to the framing alone.
TEST(DxfReader, LineEndsCaseAndSections) {
    const std::string line = rec("LINE", {{10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}});
    std::string crlf;
    // Both branches are strings because one of them yields two characters for a single line feed.
    for (char ch : entities(line)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string crOnly;
    for (char ch : entities(line)) crOnly += ch == '\n' ? '\r' : ch;

    // The edge count tells how the framing was taken. With CR alone the whole text is one line, so
    // no code and value pair forms. The pair abc and 7 is dropped as a unit, which keeps the
    // following 11 and 21 aligned, and the line survives. Sections known to hold no drawing
    // content are dropped by name in either case, while an unknown name is read.
    struct Case {
        const char* name;
        std::string text;
        size_t edges;
    } cases[] = {
        {"LF", entities(line), 1},
        {"CR LF", crlf, 1},
        {"CR alone is one line", crOnly, 0},
        {"lower-case type and section", "0\nsection\n2\nentities\n0\nline\n10\n0\n20\n0\n11\n1\n21\n1\n", 1},
        {"no sections at all", line, 1},
        {"TABLES section dropped", rec("SECTION", {{2, "TABLES"}}) + line + rec("ENDSEC"), 0},
        {"HEADER, CLASSES and OBJECTS dropped",
         rec("SECTION", {{2, "header"}}) + line + rec("ENDSEC") + rec("SECTION", {{2, "CLASSES"}}) +
             line + rec("ENDSEC") + rec("SECTION", {{2, "OBJECTS"}}) + line + rec("ENDSEC"),
         0},
        {"unknown section read", rec("SECTION", {{2, "EXTRA"}}) + line + rec("ENDSEC"), 1},
        {"pairs before the first group 0 ignored", "10\n5\n" + line, 1},
        {"empty file", "", 0},
        {"code line that is not a number drops its pair",
         rec("LINE", {{10, "1"}, {20, "2"}}) + "abc\n7\n11\n3\n21\n4\n", 1},
        {"dangling code line at the end", line + "0", 1},
    };
    // None of these inputs is an error, and the contour exists even when there are no edges, as
    // for the empty file.
    for (const Case& c : cases) {
        const MvGeometryModel m = read_text(c.text);
        EXPECT_EQ(m.error, "") << c.name;
        EXPECT_EQ(m.edges.size(), c.edges) << c.name;
        EXPECT_EQ(m.contours.size(), 1u) << c.name;
    }
    // The count alone would not show a carriage return spoiling the values, so the coordinates of
    // the CR LF variant are checked as well.
    const MvGeometryModel m = read_text(crlf);
    ASSERT_EQ(m.edges.size(), 1u);
    EXPECT_TRUE(near(m.edges[0].start, 1, 2));
    EXPECT_TRUE(near(m.edges[0].end, 3, 4));
}

// For a LINE, a value that is absent, not a number or not finite becomes 0 and the entity is kept.
// Polylines follow a stricter rule, tested further down.
TEST(DxfReader, GroupValuesByTheUsualRule) {
    const MvGeometryModel m = read_text(entities(
        rec("LINE", {{10, "5"}, {20, "6"}}) +                                        // ends at 0, 0
        rec("LINE", {{10, "abc"}, {20, " 2.5mm"}, {11, "1e3"}, {21, "-.5"}}) +       // abc reads 0
        rec("LINE", {{10, "nan"}, {20, "inf"}, {11, "1e999"}, {21, "-infinity"}}) +  // never NaN
        rec("LINE", {{10, "1"}, {10, "9"}, {20, "2"}, {11, "3"}, {21, "4"}})));      // first 10
    ASSERT_EQ(m.edges.size(), 4u);
    EXPECT_TRUE(near(m.edges[0].start, 5, 6));
    EXPECT_TRUE(near(m.edges[0].end, 0, 0));
    // Leading blanks are skipped and reading stops at the first character that does not fit, so "
    // 2.5mm" gives 2.5, while "abc" has no leading number and gives 0.
    EXPECT_TRUE(near(m.edges[1].start, 0, 2.5));
    EXPECT_TRUE(near(m.edges[1].end, 1000, -0.5));
    // 1e999 is beyond the range of a double and would become infinity; like nan and inf it is
    // replaced by 0, which keeps the coordinates finite.
    EXPECT_TRUE(near(m.edges[2].start, 0, 0));
    EXPECT_TRUE(near(m.edges[2].end, 0, 0));
    EXPECT_TRUE(near(m.edges[3].start, 1, 2));
}

// The sweep is the end angle minus the start angle, brought above 0 and up to 360: 0 - 90 = -90
// becomes 270, 450 - 0 becomes 90, and a difference of 0 becomes 360, not 0.
TEST(DxfReader, ArcsAndCircles) {
    struct Case {
        const char* name;
        std::string text;
        MvEdgeKind kind;
        double sweep;
    } cases[] = {
        {"arc 90 to 0", rec("ARC", {{40, "1"}, {50, "90"}, {51, "0"}}), MV_EDGE_ARC, 270},
        {"arc with equal angles is a whole turn", rec("ARC", {{40, "1"}, {50, "30"}, {51, "30"}}),
         MV_EDGE_ARC, 360},
        {"arc 0 to 360", rec("ARC", {{40, "1"}, {50, "0"}, {51, "360"}}), MV_EDGE_ARC, 360},
        {"arc beyond one turn", rec("ARC", {{40, "1"}, {50, "0"}, {51, "450"}}), MV_EDGE_ARC, 90},
        {"circle", rec("CIRCLE", {{40, "1"}}), MV_EDGE_CIRCLE, 360},
    };
    for (const Case& c : cases) {
        const MvGeometryModel m = read_text(entities(c.text));
        ASSERT_EQ(m.edges.size(), 1u) << c.name;
        // The kind follows the record type, not the shape: an ARC that sweeps 360 degrees remains
        // an arc.
        EXPECT_EQ(m.edges[0].kind, c.kind) << c.name;
        EXPECT_DOUBLE_EQ(m.edges[0].sweepDeg, c.sweep) << c.name;
    }
    // Radius 0 or negative appends nothing, and the counter does not advance.
    const MvGeometryModel m = read_text(
        entities(rec("CIRCLE", {{40, "0"}}) + rec("ARC", {{40, "-2"}, {51, "90"}}) +
                 rec("CIRCLE", {{40, "nan"}}) + rec("CIRCLE", {{40, "1"}})));
    // The nan radius falls under the same rule, since it reads as 0. Three records are dropped and
    // the fourth still gets number 1.
    EXPECT_EQ(ids(m), "dxf-circle-1");
}

TEST(DxfReader, LightweightPolylines) {
    const MvGeometryModel two = read_text(entities(
        rec("LWPOLYLINE", {{70, "1"}, {10, "0"}, {20, "0"}, {10, "10"}, {20, "0"}})));
    EXPECT_EQ(two.edges.size(), 1u);  // no closing segment with two vertices

    // Flag 70 = 1 closes the polyline. With three vertices the closing segment is the third edge,
    // from the last vertex (10, 5) back to (0, 0).
    const MvGeometryModel tri = read_text(entities(rec(
        "LWPOLYLINE", {{70, "1"}, {10, "0"}, {20, "0"}, {10, "10"}, {20, "0"}, {10, "10"}, {20, "5"}})));
    ASSERT_EQ(tri.edges.size(), 3u);
    EXPECT_TRUE(near(tri.edges[2].start, 10, 5));
    EXPECT_TRUE(near(tri.edges[2].end, 0, 0));

    // Bulge is the tangent of a quarter of the swept angle, so 1 means 180 degrees: over a chord
    // of 10 that is radius 5 around (5, 0). A positive bulge runs counter-clockwise from (0, 0)
    // and dips to y = -5. A negative one runs clockwise over y = 5, and is recorded with its ends
    // swapped so that the sweep stays positive.
    struct Case {
        const char* bulge;
        double startX;  // the recorded arc runs counter-clockwise from here
        double midY;    // and passes through (5, midY)
    } cases[] = {{"1", 0, -5}, {"-1", 10, 5}};
    for (const Case& c : cases) {
        const MvGeometryModel m = read_text(entities(
            rec("LWPOLYLINE", {{10, "0"}, {20, "0"}, {42, c.bulge}, {10, "10"}, {20, "0"}})));
        ASSERT_EQ(m.edges.size(), 1u) << c.bulge;
        const MvEdge& e = m.edges[0];
        EXPECT_EQ(e.kind, MV_EDGE_ARC);
        EXPECT_TRUE(near(e.center, 5, 0)) << c.bulge;
        EXPECT_NEAR(e.radius, 5.0, 1e-12);
        EXPECT_NEAR(e.sweepDeg, 180.0, 1e-9);
        EXPECT_TRUE(near(e.start, c.startX, 0, 1e-9)) << c.bulge;
        EXPECT_TRUE(near(e.end, 10 - c.startX, 0, 1e-9)) << c.bulge;
        // The angle halfway along the arc tells the lower half circle from the upper, which centre
        // and radius cannot. For bulge 1 the start lies at 180 degrees, plus 90 gives 270, so y =
        // 5 x -1 = -5. A start angle of -180 from rounding leads to the same point.
        const double mid = std::atan2(e.start.y, e.start.x - 5) + e.sweepDeg / 2 * M_PI / 180;
        EXPECT_NEAR(5 + 5 * std::cos(mid), 5, 1e-9) << c.bulge;
        EXPECT_NEAR(5 * std::sin(mid), c.midY, 1e-9) << c.bulge;
    }
}

TEST(DxfReader, MalformedPolylineValueSkipsOnlyThatEntity) {
    // The last is a number longer than the reader looks at: no number, not
    // its first digits.
    const std::string longNumber = "1" + std::string(kDxfMaxNumberChars + 100, '0');
    const std::string bad[] = {"", "abc", "1e999", "-1e999", "nan", "inf", longNumber};
    // The codes are the vertex x, the vertex y and the bulge; each is tried with every bad value.
    for (int code : {10, 20, 42}) {
        for (const std::string& v : bad) {
            // Two good vertices come first, so without the appended pair this would be a readable
            // polyline with one segment.
            Pairs f = {{10, "0"}, {20, "0"}, {10, "5"}, {20, "5"}};
            f.push_back({code, v});
            const MvGeometryModel m = read_text(entities(
                rec("LINE", {{11, "1"}}) + rec("LWPOLYLINE", f) + rec("LINE", {{11, "2"}}) +
                rec("TEXT", {{1, "S235"}})));
            // Cut to 20 characters, as the overlong number would otherwise fill the failure
            // message.
            const std::string label = std::to_string(code) + " '" + v.substr(0, 20) + "'";
            EXPECT_EQ(m.error, "") << label;
            // The skipped polyline uses up no number, and the entities on both sides of it are
            // still read.
            EXPECT_EQ(ids(m), "dxf-line-1 dxf-line-2") << label;
            EXPECT_EQ(m.annotations.size(), 1u) << label;
            ASSERT_EQ(m.notes.size(), 1u) << label;
            EXPECT_NE(m.notes[0].find("skipped 1 LWPOLYLINE"), std::string::npos) << m.notes[0];
        }
    }
}

TEST(DxfReader, OldStylePolylines) {
    // The bulge of a vertex shapes the segment that leaves it, so the first segment is a half
    // circle and the second is straight.
    const std::string v = rec("VERTEX", {{10, "0"}, {20, "0"}, {42, "1"}}) +
                          rec("VERTEX", {{10, "10"}, {20, "0"}}) +
                          rec("VERTEX", {{10, "10"}, {20, "5"}});
    const MvGeometryModel closed =
        read_text(entities(rec("POLYLINE", {{70, "1"}}) + v + rec("SEQEND") + rec("LINE")));
    // Two segments, the closing line and then the separate LINE. That LINE has no coordinates and
    // so has zero length, yet it counts as an edge, unlike a circle with radius 0.
    EXPECT_EQ(ids(closed), "dxf-arc-1 dxf-line-2 dxf-line-3 dxf-line-4");
    ASSERT_EQ(closed.edges.size(), 4u);
    EXPECT_TRUE(near(closed.edges[0].center, 5, 0, 1e-12));
    EXPECT_NEAR(closed.edges[0].sweepDeg, 180, 1e-9);
    EXPECT_TRUE(near(closed.edges[2].start, 10, 5));
    EXPECT_TRUE(near(closed.edges[2].end, 0, 0));

    // Another record ends the vertex list; the later VERTEX is not the polyline's.
    const MvGeometryModel cut = read_text(entities(
        rec("POLYLINE") + rec("VERTEX", {{10, "1"}}) + rec("VERTEX", {{10, "2"}}) +
        rec("POINT") + rec("VERTEX", {{10, "3"}})));
    // The one edge joins x = 1 and x = 2. The VERTEX after the POINT neither extends the polyline
    // nor makes an edge by itself.
    EXPECT_EQ(cut.edges.size(), 1u);
}

TEST(DxfReader, BlocksPlacedByInsert) {
    // A line from (0, 0) to (1, 0), so the end point seen after an insertion shows scale and
    // rotation directly.
    const std::string lineBlock =
        rec("BLOCK", {{2, "L"}}) + rec("LINE", {{11, "1"}}) + rec("ENDBLK");
    const std::string arcBlock = rec("BLOCK", {{2, "A"}}) +
                                 rec("ARC", {{40, "1"}, {50, "0"}, {51, "90"}}) + rec("ENDBLK");

    // Rotation 90 at (10, 10).
    MvGeometryModel m = read_text(blocks(lineBlock) +
                                  entities(rec("INSERT", {{2, "L"}, {10, "10"}, {20, "10"}, {50, "90"}})));
    ASSERT_EQ(m.edges.size(), 1u);
    EXPECT_TRUE(near(m.edges[0].start, 10, 10));
    // Rotation by 90 degrees takes (1, 0) to (0, 1), and the insertion point is added afterwards:
    // (10, 11).
    EXPECT_TRUE(near(m.edges[0].end, 10, 11, 1e-12));

    // Mirrored in x: the arc from 0 to 90 becomes the arc from 90 to 180.
    struct Case {
        Pairs insert;
        double startDeg;
        double sweep;
    } cases[] = {
        {{{2, "A"}, {41, "-1"}}, 90, 90},
        {{{2, "A"}, {42, "-1"}}, 270, 90},
        {{{2, "A"}, {41, "-1"}, {42, "-1"}}, 180, 90},
        {{{2, "A"}, {50, "45"}}, 45, 90},
    };
    for (const Case& c : cases) {
        m = read_text(blocks(arcBlock) + entities(rec("INSERT", c.insert)));
        ASSERT_EQ(m.edges.size(), 1u);
        const MvEdge& e = m.edges[0];
        EXPECT_NEAR(e.sweepDeg, c.sweep, 1e-9);
        // atan2 gives angles from -180 to 180; adding 360 and taking the remainder maps them to 0
        // up to 360, so a start at -90 compares as 270.
        const double a = std::fmod(std::atan2(e.start.y, e.start.x) * 180 / M_PI + 360, 360);
        EXPECT_NEAR(a, c.startDeg, 1e-9);
        EXPECT_NEAR(e.radius, 1.0, 1e-12);
    }

    // Nested: scales multiply, rotations add, the inner origin is placed by the outer transform.
    m = read_text(blocks(lineBlock + rec("BLOCK", {{2, "OUTER"}}) +
                         rec("INSERT", {{2, "L"}, {10, "1"}, {20, "0"}, {41, "3"}, {50, "90"}}) +
                         rec("ENDBLK")) +
                  entities(rec("INSERT", {{2, "OUTER"}, {10, "100"}, {41, "2"}, {42, "5"}})));
    ASSERT_EQ(m.edges.size(), 1u);
    // The inner origin (1, 0) passes through the outer scale and offset: 100 + 2 x 1 = 102.
    EXPECT_TRUE(near(m.edges[0].start, 102, 0, 1e-9));
    // The x factors are multiplied before the summed rotation is applied, so the outer y factor 5
    // does not lengthen this line although it ends up along y.
    EXPECT_TRUE(near(m.edges[0].end, 102, 6, 1e-9));  // 1 x 3 x 2 long, rotated onto y

    // Unknown block, case of names, a block defined after its INSERT, ENDSEC inside a block.
    m = read_text(entities(rec("INSERT", {{2, "l"}}) + rec("INSERT", {{2, "LATER"}})) +
                  rec("BLOCK", {{2, "LATER"}}) + rec("ENDSEC") + rec("LINE", {{11, "1"}}) +
                  rec("ENDBLK") + lineBlock);
    // The only edge comes from LATER. Block names are matched with their case, so "l" does not
    // find "L", and the block stays open past the ENDSEC until its ENDBLK.
    EXPECT_EQ(m.edges.size(), 1u);

    // An INSERT scale that is present but not a number gives the factor 0.
    m = read_text(blocks(lineBlock) + entities(rec("INSERT", {{2, "L"}, {41, "x"}})));
    ASSERT_EQ(m.edges.size(), 1u);
    // The end (1, 0) times 0 falls onto the start, and the edge is kept with zero length. An
    // absent factor, as in the insertions above, leaves the size unchanged.
    EXPECT_TRUE(near(m.edges[0].end, 0, 0));
}

// A block that places itself, directly or through another block, is
// expanded once; the insertion that closes the cycle is left out with a note.
TEST(DxfReader, SelfInsertingBlocksAreExpandedOnce) {
    const MvGeometryModel direct = read_text(
        blocks(rec("BLOCK", {{2, "B"}}) + rec("LINE", {{11, "1"}}) + rec("INSERT", {{2, "B"}}) +
               rec("ENDBLK")) +
        entities(rec("INSERT", {{2, "B"}})));
    EXPECT_EQ(direct.edges.size(), 1u);
    ASSERT_EQ(direct.notes.size(), 1u);
    EXPECT_EQ(direct.notes[0], "left out 1 block insertions that place a block inside itself");

    // The cycle here spans two blocks. B is still expanded twice in a row inside A: what counts is
    // whether a block is currently being expanded, not whether it was used before.
    const MvGeometryModel through = read_text(
        blocks(rec("BLOCK", {{2, "A"}}) + rec("LINE", {{11, "1"}}) + rec("INSERT", {{2, "B"}}) +
               rec("INSERT", {{2, "B"}}) + rec("ENDBLK") + rec("BLOCK", {{2, "B"}}) +
               rec("CIRCLE", {{40, "2"}}) + rec("INSERT", {{2, "A"}}) + rec("ENDBLK")) +
        entities(rec("INSERT", {{2, "A"}}) + rec("INSERT", {{2, "B"}})));
    // A's line and B's circle twice inside A, each B's A left out; then B's
    // circle and A's line inside it, both of that A's B left out.
    EXPECT_EQ(through.edges.size(), 5u);
    ASSERT_EQ(through.notes.size(), 1u);
    // Two come from expanding A, where each B leaves out its A, and two from expanding B, where
    // the inner A leaves out both its B insertions.
    EXPECT_EQ(through.notes[0], "left out 4 block insertions that place a block inside itself");
}

// A chain of twelve blocks, each placing the previous one: eight levels are
// expanded, the ninth is left out with a note.
TEST(DxfReader, NestingStopsAtEightLevels) {
    std::string defs;
    for (int k = 0; k < 12; ++k) {
        defs += rec("BLOCK", {{2, "B" + std::to_string(k)}}) + rec("LINE", {{11, "1"}});
        if (k > 0) defs += rec("INSERT", {{2, "B" + std::to_string(k - 1)}});
        defs += rec("ENDBLK");
    }
    const MvGeometryModel m = read_text(blocks(defs) + entities(rec("INSERT", {{2, "B11"}})));
    // B11 down to B4 are expanded and give one line each. The insertion of B3 is the ninth level;
    // B2 to B0 are never reached, which is why the note counts 1.
    EXPECT_EQ(m.edges.size(), size_t(kDxfMaxBlockDepth));
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0], "left out 1 block insertions nested deeper than 8 levels");
}

TEST(DxfReader, BlockBombsAreCappedWithANote) {
    // Seven levels of blocks, each placing the one below ten times: 10^7
    // copies of the innermost content unless capped.
    struct Case {
        // The three contents reach the stop differently: lines and texts fill the item limit,
        // while a POINT adds no item, so its case can only stop through a limit on the expanding
        // itself.
        const char* name;
        std::string content;
        size_t edges;
    } cases[] = {
        {"edges", rec("LINE", {{11, "1"}}), kDxfMaxItems},
        {"texts", rec("TEXT", {{1, "x"}}), 0},
        {"nothing countable", rec("POINT"), 0},
    };
    for (const Case& c : cases) {
        std::string defs = rec("BLOCK", {{2, "B0"}}) + c.content + rec("ENDBLK");
        // B7 down to B0 makes exactly eight levels, the deepest nesting that is expanded. A longer
        // chain would be cut by the depth rule and would no longer test the caps.
        for (int k = 1; k <= 7; ++k) {
            defs += rec("BLOCK", {{2, "B" + std::to_string(k)}});
            for (int i = 0; i < 10; ++i)
                defs += rec("INSERT", {{2, "B" + std::to_string(k - 1)}, {10, std::to_string(i)}});
            defs += rec("ENDBLK");
        }
        const MvGeometryModel m = read_text(
            blocks(defs) + entities(rec("INSERT", {{2, "B7"}}) + rec("LINE", {{11, "7"}})));
        EXPECT_EQ(m.error, "") << c.name;
        // The LINE after the insertion must not appear: with texts or points the expected count is
        // 0, so reading ends for the whole drawing and not just for the block.
        EXPECT_EQ(m.edges.size(), c.edges) << c.name;
        // Edges and annotations draw on one shared limit.
        EXPECT_LE(m.edges.size() + m.annotations.size(), kDxfMaxItems) << c.name;
        ASSERT_EQ(m.notes.size(), 1u) << c.name;
        EXPECT_NE(m.notes[0].find("DXF reading stopped"), std::string::npos) << m.notes[0];
        EXPECT_EQ(m.contours.size(), 1u);
    }
}

TEST(DxfReader, TextsBecomeAnnotations) {
    const MvGeometryModel m = read_text(entities(
        rec("TEXT", {{1, "S235JR t=2"}, {10, "4"}}) + rec("TEXT", {{1, ""}}) + rec("TEXT") +
        rec("MTEXT", {{3, "first chunk"}, {1, "\\PBlech 2,0"}, {1, "second"}}) +
        rec("LINE", {{11, "1"}})));
    // Of the five records only two give an annotation: an empty or absent text is passed over
    // without using a number. The MTEXT takes its first code 1 value, ignoring the code 3 chunk
    // and the second code 1, and keeps the formatting mark as written.
    ASSERT_EQ(m.annotations.size(), 2u);
    EXPECT_EQ(m.annotations[0].id, "dxf-text-1");
    EXPECT_EQ(m.annotations[0].text, "S235JR t=2");
    EXPECT_EQ(m.annotations[1].id, "dxf-text-2");
    EXPECT_EQ(m.annotations[1].text, "\\PBlech 2,0");
    EXPECT_EQ(m.annotations[1].provenance.locator, "dxf-text-2");
    // Texts and edges are numbered separately, so the line is number 1 after two texts.
    EXPECT_EQ(ids(m), "dxf-line-1");
}

TEST(DxfReader, HostileBytesNeverCrash) {
    std::string noise;
    unsigned x = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A fixed seed makes the same bytes on each run, so a failure can be repeated. The product
        // wraps around, which is defined for unsigned values.
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>((x >> 16) & 0xFF);
    }
    // 1e300 is itself a finite double, but its square is far beyond the largest one, about
    // 1.8e308. Only the first half of this text is read below, so the input also breaks off
    // without its closing records.
    const std::string real = entities(rec("LWPOLYLINE", {{10, "0"}, {20, "0"}, {42, "1e300"},
                                                         {10, "1e300"}, {20, "1"}, {10, "2"}}) +
                                      rec("CIRCLE", {{40, "1e308"}, {10, "1e308"}}) +
                                      rec("INSERT", {{2, "B"}, {41, "1e300"}}));
    // The text with zero bytes is given its length of 13, since the constructor would otherwise
    // end it after the first two characters.
    for (const std::string& text :
         {noise, real.substr(0, real.size() / 2), std::string("0\n\0LINE\n10\n\0\n", 13),
          std::string(100000, '\n'), std::string(100000, '0')}) {
        const MvGeometryModel m = read_text(text);
        // Unreadable content is not an error: the model may hold few edges or none, but whatever
        // it holds must be finite.
        EXPECT_EQ(m.error, "");
        for (const MvEdge& e : m.edges) {
            EXPECT_TRUE(std::isfinite(e.start.x) && std::isfinite(e.start.y));
            EXPECT_TRUE(std::isfinite(e.end.x) && std::isfinite(e.end.y));
            EXPECT_TRUE(std::isfinite(e.radius));
        }
    }
}

struct RealBlank {
    const char* file;
    size_t lines, arcs, circles;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// the struct. Failure messages then show the file name instead of raw bytes.
void PrintTo(const RealBlank& c, std::ostream* os) { *os << c.file; }

// Empty, but needed to carry the parameter type; TEST_P and the instantiation below must both name
// it.
class DxfReaderOfRealBlank : public ::testing::TestWithParam<RealBlank> {};

TEST_P(DxfReaderOfRealBlank, ReadsItsEdges) {
    const RealBlank& c = GetParam();
    TEST_DATA_FILE(path, std::string("real/") + c.file);
    const MvGeometryModel m = import_dxf(path);
    EXPECT_EQ(m.error, "");
    // No note means that no entity was skipped or left out, so the counts below stand for the
    // complete drawing.
    EXPECT_TRUE(m.notes.empty());
    size_t n[3] = {0, 0, 0};
    // The edge kind is used directly as index, so line, arc and circle must keep the values 0 to 2
    // in some order; a further kind needs a larger array.
    for (const MvEdge& e : m.edges) ++n[e.kind];
    EXPECT_EQ(n[MV_EDGE_LINE], c.lines);
    EXPECT_EQ(n[MV_EDGE_ARC], c.arcs);
    EXPECT_EQ(n[MV_EDGE_CIRCLE], c.circles);
    EXPECT_EQ(m.contours.size(), 1u);
}

// Each value runs as its own test, with the expected lines, arcs and circles in that order: the
// first drawing has 12 + 8 + 7 = 27 edges.
INSTANTIATE_TEST_SUITE_P(
    RealBlanks, DxfReaderOfRealBlank,
    ::testing::Values(RealBlank{"MMP.03.00.00.003_Motor_bracket.DXF", 12, 8, 7},
                      RealBlank{"MMP.05.00.00.001_Support.DXF", 37, 16, 11}),
    test_data::CaseNameOfFile());

}  // namespace
