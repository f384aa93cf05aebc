// The DXF reader on forms of valid files that drafting programs write besides
// plain entities: a layout's sheet in paper space, polygon and polyface
// meshes, spline-fit and bulged POLYLINEs, and block grids (MINSERT). Each
// is measured by the blank span, as the calibration measures the drawing.
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drawings/dxf_reader.h"
#include "dxf_text.h"
#include "report/report_records.h"

using namespace morvane;
using namespace dxf_text;

namespace {

Pairs with(Pairs f, const Pairs& extra) {
    f.insert(f.end(), extra.begin(), extra.end());
    return f;
}

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A w x h rectangle of LINEs from (x, y), each LINE with the extra pairs.
std::string rectangle(double x, double y, double w, double h, const Pairs& extra = {}) {
    const double p[5][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += rec("LINE", with({{8, "0"},
                               {10, num(p[i][0])},
                               {20, num(p[i][1])},
                               {11, num(p[i + 1][0])},
                               {21, num(p[i + 1][1])}},
                              extra));
    return s;
}

void expect_span(const MvGeometryModel& m, double longMm, double shortMm, const std::string& name) {
    const DxfBlankSpan span = measure_blank_span(m);
    EXPECT_TRUE(span.valid) << name;
    EXPECT_NEAR(span.longMm, longMm, 1e-9) << name;
    EXPECT_NEAR(span.shortMm, shortMm, 1e-9) << name;
}

void expect_same_edges(const MvGeometryModel& a, const MvGeometryModel& b, const std::string& name) {
    ASSERT_EQ(a.edges.size(), b.edges.size()) << name;
    for (size_t i = 0; i < a.edges.size(); ++i) {
        const MvEdge &x = a.edges[i], &y = b.edges[i];
        EXPECT_EQ(x.kind, y.kind) << name << " edge " << i;
        EXPECT_EQ(x.id, y.id) << name << " edge " << i;
        for (const auto& pq : {std::make_pair(x.start, y.start), std::make_pair(x.end, y.end),
                               std::make_pair(x.center, y.center)}) {
            EXPECT_NEAR(pq.first.x, pq.second.x, 1e-12) << name << " edge " << i;
            EXPECT_NEAR(pq.first.y, pq.second.y, 1e-12) << name << " edge " << i;
        }
        EXPECT_NEAR(x.radius, y.radius, 1e-12) << name << " edge " << i;
        EXPECT_NEAR(x.sweepDeg, y.sweepDeg, 1e-9) << name << " edge " << i;
    }
}

const Pairs kLayout = {{67, "1"}};
const Pairs kDown = {{210, "0"}, {220, "0"}, {230, "-1"}};

std::string paper_note(size_t n) {
    return "left out " + std::to_string(n) +
           " paper-space entities (group 67: a layout's sheet, border or notes, not the model)";
}

// A layout's border and title block lie around the model on the sheet: while
// the model space draws something they are left out with a note that counts
// them; a drawing made on a layout alone is read from it as it stands.
TEST(DxfForms, PaperSpaceIsLeftOutWhenTheModelDrawsSomething) {
    const std::string block = blocks(rec("BLOCK", {{2, "LOGO"}}) + rectangle(0, 0, 30, 10) +
                                     rec("ENDBLK"));
    // 100 x 50 in model space; a 420 x 297 border, a title, a polyline and a
    // logo on the layout.
    const std::string sheet =
        rectangle(-10, -10, 420, 297, kLayout) + rec("TEXT", {{67, "1"}, {1, "TITLE"}}) +
        rec("POLYLINE", {{67, "1"}, {70, "0"}}) + rec("VERTEX", {{67, "1"}, {10, "0"}}) +
        rec("VERTEX", {{67, "1"}, {10, "400"}}) + rec("SEQEND", {{67, "1"}}) +
        rec("INSERT", {{67, "1"}, {2, "LOGO"}, {10, "380"}, {20, "260"}});
    const MvGeometryModel m = read_text(
        block + entities(rectangle(0, 0, 100, 50) + sheet + rec("TEXT", {{1, "NOTE"}}) +
                         rectangle(200, 0, 1, 1, {{67, "0"}})));
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.notes, std::vector<std::string>{paper_note(7)});
    ASSERT_EQ(m.edges.size(), 8u);
    EXPECT_EQ(m.edges[7].id, "dxf-line-8");
    ASSERT_EQ(m.annotations.size(), 1u);
    EXPECT_EQ(m.annotations[0].text, "NOTE");
    expect_span(m, 201, 50, "model space");

    // The model space alone: 100 x 50.
    const MvGeometryModel small =
        read_text(entities(rectangle(0, 0, 100, 50) + rectangle(-160, -123.5, 420, 297, kLayout)));
    expect_span(small, 100, 50, "100 x 50 with its sheet");
    EXPECT_EQ(small.notes, std::vector<std::string>{paper_note(4)});

    // Everything on the layout (the model space holds texts at most): read
    // as the same file without the flags, in file order, without a note.
    struct Case {
        const char* name;
        std::string body;
    } layoutOnly[] = {
        {"border only", rectangle(0, 0, 420, 297, kLayout)},
        {"border, a model text and a layout text",
         rec("TEXT", {{1, "MODEL"}}) + rectangle(0, 0, 420, 297, kLayout) +
             rec("TEXT", {{67, "1"}, {1, "SHEET"}})},
        {"polyline and logo", rec("POLYLINE", {{67, "1"}, {70, "1"}}) +
                                  rec("VERTEX", {{67, "1"}, {10, "0"}, {20, "0"}}) +
                                  rec("VERTEX", {{67, "1"}, {10, "17.3364"}, {20, "0"}}) +
                                  rec("VERTEX", {{67, "1"}, {10, "17.3364"}, {20, "16.4844"}}) +
                                  rec("SEQEND") + rec("INSERT", {{67, "1"}, {2, "LOGO"}})},
    };
    for (const Case& c : layoutOnly) {
        const MvGeometryModel on = read_text(block + entities(c.body));
        std::string plain = c.body;
        for (size_t p; (p = plain.find("67\n1\n")) != std::string::npos;) plain.erase(p, 5);
        const MvGeometryModel off = read_text(block + entities(plain));
        EXPECT_TRUE(on.notes.empty()) << c.name;
        EXPECT_FALSE(on.edges.empty()) << c.name;
        expect_same_edges(on, off, c.name);
        ASSERT_EQ(on.annotations.size(), off.annotations.size()) << c.name;
        for (size_t i = 0; i < on.annotations.size(); ++i)
            EXPECT_EQ(on.annotations[i].text, off.annotations[i].text) << c.name;
    }
    expect_span(read_text(block + entities(layoutOnly[0].body)), 420, 297, "layout only");
}

// Polygon and polyface meshes are surfaces, not outlines: a polyface's face
// records (at 0, 0) drew lines to the origin.
TEST(DxfForms, MeshesAreLeftOutWithANote) {
    std::string polyface = rec("POLYLINE", {{66, "1"}, {70, "64"}, {71, "4"}, {72, "1"}});
    for (const auto& p : std::vector<std::pair<int, int>>{{100, 100}, {200, 100}, {200, 150}, {100, 150}})
        polyface += rec("VERTEX", {{10, std::to_string(p.first)}, {20, std::to_string(p.second)},
                                   {70, "192"}});
    polyface += rec("VERTEX", {{10, "0"}, {20, "0"}, {70, "128"}, {71, "1"}, {72, "2"}, {73, "3"},
                               {74, "4"}}) +
                rec("SEQEND");
    std::string grid = rec("POLYLINE", {{70, "16"}, {71, "2"}, {72, "2"}});
    for (const auto& p : std::vector<std::pair<int, int>>{{0, 0}, {300, 0}, {0, 300}, {300, 300}})
        grid += rec("VERTEX", {{10, std::to_string(p.first)}, {20, std::to_string(p.second)},
                               {70, "64"}});
    grid += rec("SEQEND");

    const MvGeometryModel m = read_text(entities(polyface + rectangle(100, 100, 100, 50) + grid));
    EXPECT_EQ(m.notes, std::vector<std::string>{
                           "left out 2 polygon or polyface meshes (POLYLINE flags 16, 64), which "
                           "draw no outline"});
    EXPECT_EQ(m.edges.size(), 4u);
    expect_span(m, 100, 50, "rectangle beside its meshes");
}

// A spline-fit POLYLINE lists its frame's control points (vertex flag 16)
// beside the curve's own points; only the curve is drawn.
TEST(DxfForms, SplineFramesOfPolylinesAreNotDrawn) {
    std::string body = rec("POLYLINE", {{66, "1"}, {70, "4"}});
    for (const auto& v : std::vector<std::pair<std::pair<int, int>, int>>{
             {{-50, -15}, 16}, {{150, -15}, 16}, {{150, 85}, 16}, {{-50, 85}, 16},
             {{0, 0}, 8}, {{100, 0}, 8}, {{100, 70}, 8}, {{0, 70}, 8}})
        body += rec("VERTEX", {{10, std::to_string(v.first.first)},
                               {20, std::to_string(v.first.second)},
                               {70, std::to_string(v.second)}});
    const MvGeometryModel m = read_text(entities(body + rec("SEQEND")));
    EXPECT_TRUE(m.notes.empty());
    ASSERT_EQ(m.edges.size(), 3u);
    expect_span(m, 100, 70, "spline-fit polyline");
}

// The bulges of POLYLINE vertices make the arcs an LWPOLYLINE with the same
// vertices makes, open and closed, seen from below and inside a turned or
// mirrored insertion.
TEST(DxfForms, PolylineBulgesAreArcsAsInLightweightPolylines) {
    struct V {
        double x, y, bulge;
    };
    struct Case {
        const char* name;
        std::vector<V> vertices;
        int flags;
        Pairs extra;
        Pairs insert;  // empty: at the top level
        size_t arcs;
    } cases[] = {
        {"open", {{0, 0, 1}, {10, 0, -0.5}, {10, 5, 0}, {0, 8, 0.25}}, 0, {}, {}, 2},
        {"closed", {{0, 0, 0}, {10, 0, 0.4142}, {10, 10, 0}, {0, 10, -1}}, 1, {}, {}, 2},
        {"closed pad of two half circles", {{23.9507, 60.0964, 1}, {24.0777, 60.0964, 1}}, 1, {}, {}, 2},
        {"curve-fit", {{0, 0, 0.2}, {12, 4, 0.3}, {20, 15, -0.1}, {32.46, 23.22, 0}}, 2, {}, {}, 3},
        {"seen from below", {{0, 0, 1}, {10, 0, 0}, {10, 5, 0.5}}, 1, kDown, {}, 2},
        {"turned insertion", {{0, 0, 1}, {10, 0, -0.3}, {10, 5, 0}}, 0, {}, {{10, "5"}, {50, "30"}}, 2},
        {"mirrored insertion", {{0, 0, 1}, {10, 0, -0.3}, {10, 5, 0}}, 1, {}, {{41, "-1"}, {50, "30"}}, 2},
    };
    for (const Case& c : cases) {
        std::string poly = rec("POLYLINE", with({{66, "1"}, {70, std::to_string(c.flags)}}, c.extra));
        Pairs lw = with({{90, std::to_string(c.vertices.size())}, {70, std::to_string(c.flags & 1)}},
                        c.extra);
        for (const V& v : c.vertices) {
            Pairs vertex = {{10, num(v.x)}, {20, num(v.y)}};
            if (v.bulge != 0) vertex.push_back({42, num(v.bulge)});
            poly += rec("VERTEX", vertex);
            lw.insert(lw.end(), vertex.begin(), vertex.end());
        }
        poly += rec("SEQEND");
        auto drawing = [&](const std::string& entity) {
            if (c.insert.empty()) return entities(entity);
            return blocks(rec("BLOCK", {{2, "B"}}) + entity + rec("ENDBLK")) +
                   entities(rec("INSERT", with({{2, "B"}}, c.insert)));
        };
        const MvGeometryModel p = read_text(drawing(poly));
        const MvGeometryModel l = read_text(drawing(rec("LWPOLYLINE", lw)));
        EXPECT_TRUE(p.notes.empty()) << c.name;
        expect_same_edges(p, l, c.name);
        size_t arcs = 0;
        for (const MvEdge& e : p.edges) arcs += e.kind == MV_EDGE_ARC ? 1 : 0;
        EXPECT_EQ(arcs, c.arcs) << c.name;
    }

    // A 3D polyline's vertices carry no bulge: its segments stay straight.
    const MvGeometryModel straight = read_text(entities(
        rec("POLYLINE", {{70, "8"}}) + rec("VERTEX", {{10, "0"}, {20, "0"}, {42, "1"}, {70, "32"}}) +
        rec("VERTEX", {{10, "10"}, {20, "0"}, {70, "32"}}) + rec("SEQEND")));
    ASSERT_EQ(straight.edges.size(), 1u);
    EXPECT_EQ(straight.edges[0].kind, MV_EDGE_LINE);
}

// An INSERT with column and row counts and spacings (MINSERT) places its
// block at every cell of its grid, laid out in the insertion's own turned
// frame and not scaled with the block.
TEST(DxfForms, BlockGridsPlaceACopyAtEveryCell) {
    const std::string pad = blocks(rec("BLOCK", {{2, "PAD"}}) + rectangle(0, 0, 5.4, 4.4) +
                                   rec("ENDBLK"));
    const MvGeometryModel five = read_text(
        pad + entities(rec("INSERT", {{2, "PAD"}, {70, "5"}, {71, "5"}, {44, "10"}, {45, "10"}})));
    EXPECT_TRUE(five.notes.empty());
    EXPECT_EQ(five.edges.size(), 100u);
    expect_span(five, 45.4, 44.4, "5 x 5 grid");

    // A circle of radius 1 at the block's origin: its centres are the cells.
    const std::string dot = rec("BLOCK", {{2, "DOT"}}) + rec("CIRCLE", {{40, "1"}}) + rec("ENDBLK");
    const Pairs grid = {{2, "DOT"}, {10, "100"}, {20, "50"}, {70, "3"}, {71, "2"}, {44, "10"}, {45, "20"}};
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::pair<double, double>> centres;  // row by row
        double radius;
    } cases[] = {
        {"grid", rec("INSERT", grid),
         {{100, 50}, {110, 50}, {120, 50}, {100, 70}, {110, 70}, {120, 70}}, 1},
        {"turned a quarter", rec("INSERT", with(grid, {{50, "90"}})),
         {{100, 50}, {100, 60}, {100, 70}, {80, 50}, {80, 60}, {80, 70}}, 1},
        {"block scaled, grid not", rec("INSERT", with(grid, {{41, "2"}, {42, "2"}})),
         {{100, 50}, {110, 50}, {120, 50}, {100, 70}, {110, 70}, {120, 70}}, 2},
        {"seen from below", rec("INSERT", with(grid, kDown)),
         {{-100, 50}, {-110, 50}, {-120, 50}, {-100, 70}, {-110, 70}, {-120, 70}}, 1},
        {"negative spacing", rec("INSERT", {{2, "DOT"}, {70, "2"}, {44, "-7"}}), {{0, 0}, {-7, 0}}, 1},
        {"no spacing: one copy", rec("INSERT", {{2, "DOT"}, {70, "3"}, {71, "3"}}), {{0, 0}}, 1},
        {"counts 0 and -2: one copy",
         rec("INSERT", {{2, "DOT"}, {70, "0"}, {71, "-2"}, {44, "5"}, {45, "5"}}), {{0, 0}}, 1},
        {"inside a turned insertion",
         rec("INSERT", {{2, "ROW"}, {10, "1"}, {50, "90"}}), {{1, 0}, {1, 10}}, 1},
    };
    const std::string row = rec("BLOCK", {{2, "ROW"}}) +
                            rec("INSERT", {{2, "DOT"}, {70, "2"}, {44, "10"}}) + rec("ENDBLK");
    for (const Case& c : cases) {
        const MvGeometryModel m = read_text(blocks(dot + row) + entities(c.body));
        EXPECT_TRUE(m.notes.empty()) << c.name;
        ASSERT_EQ(m.edges.size(), c.centres.size()) << c.name;
        for (size_t i = 0; i < c.centres.size(); ++i) {
            EXPECT_NEAR(m.edges[i].center.x, c.centres[i].first, 1e-9) << c.name << " copy " << i;
            EXPECT_NEAR(m.edges[i].center.y, c.centres[i].second, 1e-9) << c.name << " copy " << i;
            EXPECT_NEAR(m.edges[i].radius, c.radius, 1e-12) << c.name;
        }
    }
}

// A grid of a million by a million copies of a block that draws nothing is
// not bounded by the file's size: every copy counts against the reader's
// work limit for block insertions, and the reading stops there with its note.
// (Copies that draw edges stop at the item limit as block bombs do.)
TEST(DxfForms, HugeBlockGridsStopAtTheWorkLimit) {
    const MvGeometryModel m = read_text(
        blocks(rec("BLOCK", {{2, "B"}}) + rec("POINT") + rec("ENDBLK")) +
        entities(rec("INSERT", {{2, "B"}, {70, "1000000"}, {71, "1000000"}, {44, "1"}, {45, "1"}}) +
                 rec("LINE", {{11, "7"}})));
    EXPECT_EQ(m.error, "");
    EXPECT_TRUE(m.edges.empty());
    ASSERT_EQ(m.notes.size(), 1u);
    EXPECT_EQ(m.notes[0],
              "DXF reading stopped: block insertions expand beyond the reader's limit; entities "
              "beyond were not read");
}

}  // namespace
