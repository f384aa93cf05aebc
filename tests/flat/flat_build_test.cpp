// The flat build entry on STEP files: gates, closed profiles, the planar
// blank, the graph on generated and real parts, and the healed copy.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>

#include "analysis/step_read.h"
#include "fixtures/fixtures.h"
#include "flat/flat_work.h"
#include "support/test_data.h"

using namespace morvane;

namespace {

// A failed write is recorded as a test failure, but the path is still returned and the test goes
// on. The same name in the same directory gives the same path, so a loop can reuse one file for
// all its cases.
std::string write_part(const fixtures::TempDir& dir, const std::string& name, const TopoDS_Shape& s) {
    const std::string path = dir.file(name + ".step");
    EXPECT_TRUE(fixtures::write_step(s, path));
    return path;
}

// Binary mode keeps the line ends as they are in the file, so a text that is edited and written
// back differs just where it was edited. A file that can't be opened gives an empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}


// Returns the first term of that name, or null if there is none. The pointer leads into the
// build's own list, so the build must outlive it; a temporary build must not be passed.
const MvLengthTerm* term(const MvFlatBuild& b, const std::string& name) {
    for (const MvLengthTerm& t : b.flat.lengthTerms)
        if (t.name == name) return &t;
    return nullptr;
}

// Moves the stored location of every cylinder of a STEP text `shift` along
// the cylinder's own axis (the surfaces stay the same).
std::string shift_cylinder_locations(const std::string& text, double shift) {
    // Finds where an entity is defined and returns the offsets from its "#" up to, but not
    // including, the semicolon. The line break before the id and the equals sign after it keep
    // "#1" from matching "#12" or a mere reference to "#1". Both offsets are npos if the id is not
    // defined.
    auto entity = [&](const std::string& id) -> std::pair<size_t, size_t> {
        for (const std::string& head : {"\n" + id + " = ", "\n" + id + "="}) {
            const size_t at = text.find(head);
            if (at != std::string::npos) return {at + 1, text.find(';', at)};
        }
        return {std::string::npos, std::string::npos};
    };
    // Collects the ids in the order they stand. Given a whole definition, the entity's own id
    // comes first: "#15 = X('',#16,#17)" gives #15, #16, #17.
    auto refs = [](const std::string& body) {
        std::vector<std::string> ids;
        for (size_t i = body.find('#'); i != std::string::npos; i = body.find('#', i + 1)) {
            size_t j = i + 1;
            while (j < body.size() && isdigit(static_cast<unsigned char>(body[j]))) ++j;
            ids.push_back(body.substr(i, j - i));
        }
        return ids;
    };
    // Reads the comma-separated numbers after "((", or else after the last opening bracket:
    // "CARTESIAN_POINT('',(1.,2.,3.))" has a quote and comma between its brackets and so takes the
    // second way, giving 1, 2, 3.
    auto numbers = [](const std::string& body) {
        std::vector<double> v;
        const size_t open = body.find("((");
        const size_t start = open != std::string::npos ? open + 2 : body.rfind('(') + 1;
        std::istringstream in(body.substr(start));
        double x;
        char sep;
        // Each pass takes a number and the character behind it. After the last number that
        // character is the closing bracket, and the next read fails on what follows and ends the
        // loop.
        while (in >> x) {
            v.push_back(x);
            in >> sep;
        }
        return v;
    };
    std::string out = text;
    // Edits are gathered first and applied afterwards, so the offsets found in the unchanged text
    // stay valid during the search.
    std::vector<std::pair<std::string, std::string>> edits;
    for (size_t at = text.find("CYLINDRICAL_SURFACE"); at != std::string::npos;
         at = text.find("CYLINDRICAL_SURFACE", at + 1)) {
        // The body starts at the keyword, behind the surface's own id, so the first reference in
        // it is the cylinder's axis placement.
        const std::string body = text.substr(at, text.find(';', at) - at);
        const std::vector<std::string> r = refs(body);
        if (r.empty()) continue;
        const auto ax = entity(r[0]);
        if (ax.first == std::string::npos) continue;
        const std::vector<std::string> axr = refs(text.substr(ax.first, ax.second - ax.first));
        if (axr.size() < 3) continue;  // own id, location, axis
        const auto loc = entity(axr[1]);
        const auto dir = entity(axr[2]);
        if (loc.first == std::string::npos || dir.first == std::string::npos) continue;
        const std::string locText = text.substr(loc.first, loc.second - loc.first);
        const std::vector<double> p = numbers(locText);
        const std::vector<double> d = numbers(text.substr(dir.first, dir.second - dir.first));
        // Anything but three coordinates for both the point and the direction leaves this cylinder
        // as it is.
        if (p.size() != 3 || d.size() != 3) continue;
        char buf[256];
        // The point moves by shift times the axis direction: (5, 5, 0) with the direction (0, 0,
        // 1) and a shift of 500 becomes (5, 5, 500). The new text ends without a semicolon because
        // the replaced text did too.
        std::snprintf(buf, sizeof buf, "%s = CARTESIAN_POINT('',(%.9f,%.9f,%.9f))", axr[1].c_str(),
                      p[0] + shift * d[0], p[1] + shift * d[1], p[2] + shift * d[2]);
        edits.emplace_back(locText, buf);
    }
    // When two cylinders share one location point, the second edit no longer finds the old text
    // and is skipped, so the point is moved once and not twice.
    for (const auto& e : edits) {
        const size_t at = out.find(e.first);
        if (at != std::string::npos) out.replace(at, e.first.size(), e.second);
    }
    return out;
}

}  // namespace

// A file of several solids is measured as one part (its values are those of
// the whole shape), and its import note says how many solids it holds, which
// of them the thickness is measured on and which the flat pattern unfolds,
// each named by its place in size and its volume, whatever the part's pose:
// a bracket with two press-in parts (4 x 2.4 x 2.4), a bracket beside a shim
// of the sheet's thickness, two brackets. One solid has no such note.
TEST(FlatBuild, SeveralSolidsAreNamed) {
    fixtures::TempDir dir;
    // The parts are put side by side in a compound and not fused, so they remain separate solids
    // in the written file.
    auto compound = [](const std::vector<TopoDS_Shape>& parts) {
        BRep_Builder bb;
        TopoDS_Compound all;
        bb.MakeCompound(all);
        for (const TopoDS_Shape& p : parts) bb.Add(all, p);
        return TopoDS_Shape(all);
    };
    // 200 mm along z takes the second bracket clear of the first.
    gp_Trsf away;
    away.SetTranslation(gp_Vec(0, 0, 200));
    const TopoDS_Shape bracket = fixtures::l_bracket_with_holes();
    const TopoDS_Shape pressIns = compound({bracket, fixtures::box(60, 0, 0, 64, 2.4, 2.4),
                                            fixtures::box(60, 10, 0, 64, 12.4, 2.4)});
    // This wording is common to all the notes; what differs is the count in front of it and the
    // solids named behind it.
    const std::string together =
        " solids; they are measured together as one part (the body extent spans all of them, and "
        "openings and bends are looked for on all of them); the thickness of 2 mm is measured on ";
    const std::string alone = "; to measure one part alone, export it in a file of its own";
    const std::string pressInsNote = "the file holds 3" + together +
                                     "the largest of them (6041 mm3), and the flat pattern unfolds "
                                     "that solid" + alone;
    struct Case {
        std::string what;
        TopoDS_Shape shape;
        std::string note;  // empty: none
    };
    // The shim of 10 x 10 x 2 is the 200 mm3 in its note. It is as thick as the sheet, so the
    // thickness is measured on both solids, while the press-in parts are left out of that
    // measurement. The tilted and mirrored case expects the very same note, since volumes don't
    // change with the pose.
    const std::vector<Case> cases = {
        {"one solid", bracket, ""},
        {"bracket with two press-in parts", pressIns, pressInsNote},
        {"the same, tilted and mirrored",
         fixtures::moved(fixtures::moved(pressIns, fixtures::tilted_motion()), fixtures::mirror_oblique()),
         pressInsNote},
        {"bracket and a shim of its thickness",
         compound({bracket, fixtures::box(60, 0, 0, 70, 10, 2)}),
         "the file holds 2" + together +
             "both of them (6041 and 200 mm3); the flat pattern unfolds the largest of them (6041 "
             "mm3)" + alone},
        {"two brackets",
         compound({bracket, fixtures::moved(fixtures::l_bracket(2.0, 2.0, 30.0, 20.0, 20.0), away)}),
         "the file holds 2" + together +
             "both of them (6041 and 1868 mm3); the flat pattern unfolds the largest of them (6041 "
             "mm3)" + alone},
    };
    for (const Case& c : cases) {
        const std::string path = write_part(dir, "solids", c.shape);
        MvStepReadScope scope;
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
        ASSERT_TRUE(b.error.empty()) << c.what << ": " << b.error;
        // Stays empty when no such note exists, which is what the case with one solid expects.
        std::string said;
        for (const std::string& n : b.graph.importNotes)
            if (n.rfind("the file holds ", 0) == 0) said = n;
        EXPECT_EQ(said, c.note) << c.what;
    }
}

TEST(FlatBuild, KFactorAndAnalysisFailure) {
    // A negative K factor stands for none given: the build takes 0.5 and reports DEFAULT_ESTIMATE
    // as its source, although GEOMETRY was passed. Both are set even though the file can't be
    // read.
    const MvFlatBuild missing = mv_make_flat_pattern("/nonexistent/part.step", -1.0, GEOMETRY);
    EXPECT_FALSE(missing.error.empty());
    EXPECT_EQ(missing.graph.importStatus, "IMPORT_FAILED");
    EXPECT_EQ(missing.flat.status, INVALID_GEOMETRY);
    EXPECT_DOUBLE_EQ(missing.flat.kFactor, 0.5);
    EXPECT_EQ(missing.flat.kSource, DEFAULT_ESTIMATE);
    EXPECT_DOUBLE_EQ(missing.graphMs, 0.0);
    EXPECT_GE(missing.totalMs, missing.analysisMs);

    // Zero is a K factor in its own right and not a missing one, so it is kept together with the
    // source that was passed.
    const MvFlatBuild empty = mv_make_flat_pattern("", 0.0, GEOMETRY);
    EXPECT_FALSE(empty.error.empty());
    EXPECT_DOUBLE_EQ(empty.flat.kFactor, 0.0);
    EXPECT_EQ(empty.flat.kSource, GEOMETRY);
}

TEST(FlatBuild, NoThicknessWithholdsFlatPattern) {
    fixtures::TempDir dir;
    // A solid ball has no pair of parallel faces from which a sheet thickness could be measured.
    const std::string path = write_part(dir, "ball", BRepPrimAPI_MakeSphere(20.0).Shape());
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    // An unknown thickness is a result and not an error. The status is the same as for an
    // unreadable file, so the empty error and the note are what tell the two apart.
    ASSERT_TRUE(b.error.empty()) << b.error;
    EXPECT_EQ(b.flat.status, INVALID_GEOMETRY);
    EXPECT_EQ(b.flat.note, "flat pattern withheld because thickness is unknown");
    EXPECT_EQ(b.graph.graphNote, "thickness unknown");
    EXPECT_FALSE(b.graph.thicknessKnown);
    // The body's box does not wait for a thickness.
    EXPECT_NEAR(b.graph.bodyExtent.x, 40.0, 1e-3);
    EXPECT_NEAR(b.graph.bodyExtent.y, 40.0, 1e-3);
    EXPECT_NEAR(b.graph.bodyExtent.z, 40.0, 1e-3);
    EXPECT_GT(b.analysisMs, 0.0);
    // The graph stage is not reached, so its time stays exactly 0 while the analysis time is
    // positive.
    EXPECT_DOUBLE_EQ(b.graphMs, 0.0);
    EXPECT_GE(b.totalMs, b.analysisMs);
}

TEST(FlatBuild, LongTubeIsUnsupported) {
    fixtures::TempDir dir;
    const std::string path = write_part(dir, "tube", fixtures::square_tube());
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(b.error.empty()) << b.error;
    EXPECT_EQ(b.flat.status, UNSUPPORTED_TOPOLOGY);
    EXPECT_EQ(b.flat.note,
              "closed longitudinal profile detected; press-brake sheet unfolding is not applicable");
    EXPECT_EQ(b.graph.graphNote,
              "nested material and void contours persist across longitudinal sections; press-brake "
              "sheet unfolding does not apply to this closed profile");
    // The extent is still reported for a profile that is refused, here the 120 mm length of the
    // tube; bends are not looked for once the profile counts as closed.
    EXPECT_NEAR(b.graph.bodyExtent.z, 120.0, 1e-3);
    EXPECT_TRUE(b.graph.bends.empty());
    EXPECT_DOUBLE_EQ(b.graphMs, 0.0);
}

TEST(FlatBuild, PlateIsPlanarBlank) {
    fixtures::TempDir dir;
    const std::string path = write_part(dir, "plate", fixtures::plate_with_features());
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(b.error.empty()) << b.error;
    EXPECT_EQ(b.flat.status, ESTIMATED);
    EXPECT_EQ(b.flat.geometryConfidence, HIGH);
    EXPECT_EQ(b.flat.flatConfidence, MEDIUM);
    EXPECT_EQ(b.flat.parameterConfidence, UNRESOLVED);
    EXPECT_EQ(b.flat.note,
              "flat blank boundary read from the planar STEP skin; curved boundary sampling limits "
              "extent accuracy");
    EXPECT_EQ(b.graph.graphNote,
              "single planar sheet skin; blank contour read directly from its outer B-Rep wire; no "
              "bend graph required");
    EXPECT_TRUE(b.graph.thicknessKnown);
    EXPECT_NEAR(b.graph.thickness, 2.0, 1e-6);
    ASSERT_EQ(b.flat.contours.size(), 1u);
    // Each straight edge gives one point, and the start point is not repeated at the end, so a
    // rectangle has four.
    EXPECT_EQ(b.flat.contours[0].size(), 4u);
    const MvLengthTerm* lo = term(b, "flat-long");
    const MvLengthTerm* sh = term(b, "flat-short");
    // Both terms must exist before they are read below, as term returns null for a missing name.
    ASSERT_TRUE(lo && sh);
    EXPECT_NEAR(lo->millimeters, 100.0, 1e-6);
    EXPECT_NEAR(sh->millimeters, 50.0, 1e-6);
    EXPECT_EQ(lo->note,
              "PLANAR_BLANK sampled outer B-Rep boundary; curved edges sampled at 128 intervals");
    // Holes are numbered on the flat from 1.
    for (size_t i = 0; i < b.flat.holes.size(); ++i) {
        EXPECT_EQ(b.flat.holes[i].id, static_cast<int32_t>(i) + 1);
        EXPECT_EQ(b.flat.holes[i].kind, "HOLE");
        EXPECT_GT(b.flat.holes[i].diameter, 0.0);
    }
    EXPECT_TRUE(b.graph.bends.empty());
    EXPECT_GT(b.analysisMs, 0.0);
    // A planar blank needs neither a bend graph nor placed flanges, so both of these times stay 0.
    EXPECT_DOUBLE_EQ(b.graphMs, 0.0);
    EXPECT_DOUBLE_EQ(b.placementMs, 0.0);
    EXPECT_GE(b.totalMs, b.analysisMs);
}

// A flat plate with countersinks (cones of 0.5 t, 0.9 t and t, machined or
// pressed) and a plain hole is a planar blank, as the same plate without the
// cones is: one hole per opening, at its bore, where the opening lies.
TEST(FlatBuild, CountersunkPlateIsPlanarBlank) {
    fixtures::TempDir dir;
    for (bool formed : {false, true}) {
        SCOPED_TRACE(formed ? "pressed" : "machined");
        const std::string path = write_part(dir, "plate", fixtures::countersunk_plate(formed));
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
        ASSERT_TRUE(b.error.empty()) << b.error;
        EXPECT_EQ(b.flat.status, ESTIMATED) << b.flat.note;
        EXPECT_EQ(b.flat.geometryConfidence, HIGH) << b.flat.note;
        EXPECT_EQ(b.graph.graphNote,
                  "single planar sheet skin; blank contour read directly from its outer B-Rep wire; no "
                  "bend graph required");
        ASSERT_EQ(b.flat.contours.size(), 1u);
        ASSERT_EQ(b.flat.contours[0].size(), 4u);
        EXPECT_NEAR(term(b, "flat-long")->millimeters, 80.0, 1e-6);
        EXPECT_NEAR(term(b, "flat-short")->millimeters, 40.0, 1e-6);
        // Each hole by its distances to the blank's four edges, whichever
        // way the blank's frame turns the plate.
        double x0 = 1e99, x1 = -1e99, y0 = 1e99, y1 = -1e99;
        // The blank's frame may be shifted against the plate, so the hole distances are taken from
        // the contour's own limits and not from the origin.
        for (const MvFlatPoint& q : b.flat.contours[0]) {
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        // Sorting makes the four distances independent of how the frame is turned or mirrored. A
        // hole at (20, 10) on the 80 x 40 plate has 20, 60, 10 and 30, sorted 10, 20, 30, 60, and
        // a quarter turn gives the same list.
        auto edges = [](double a, double b, double c, double d) {
            std::vector<double> v{a, b, c, d};
            std::sort(v.begin(), v.end());
            return v;
        };
        const std::vector<fixtures::Countersink> openings = fixtures::countersunk_plate_holes(formed);
        // Equal counts here, together with exactly one match per opening below, rule out a
        // countersink that is listed twice, once for its cone and once for its bore.
        ASSERT_EQ(b.flat.holes.size(), openings.size());
        for (const fixtures::Countersink& e : openings) {
            const std::vector<double> want = edges(e.x, 80.0 - e.x, e.y, 40.0 - e.y);
            int found = 0;
            for (const MvFlatFeature& h : b.flat.holes) {
                const std::vector<double> got = edges(h.x - x0, x1 - h.x, h.y - y0, y1 - h.y);
                bool same = true;
                for (size_t i = 0; i < 4; ++i) same = same && std::fabs(got[i] - want[i]) < 1e-3;
                if (!same) continue;
                ++found;
                EXPECT_NEAR(h.diameter, e.diameter, 1e-6);
                EXPECT_EQ(h.kind, "HOLE");
            }
            // No match means the hole is missing or lies elsewhere; two matches mean that it was
            // listed more than once.
            EXPECT_EQ(found, 1) << "at " << e.x << ", " << e.y;
        }
    }
}

TEST(FlatBuild, RoundedCornerPlateSamplesTheArc) {
    // 80 x 40 outline with the corner at (80, 40) rounded by R 10, 2 mm thick.
    BRepBuilderAPI_MakeWire wire;
    // The edges are added head to tail around the outline, because each new edge must connect to
    // the wire built so far.
    wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(80, 0, 0)).Edge());
    wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(80, 0, 0), gp_Pnt(80, 30, 0)).Edge());
    // The arc has its centre at (70, 30). Its middle point lies at 45 degrees, about (77.07,
    // 37.07), and fixes which way the arc bulges between the two end points.
    wire.Add(BRepBuilderAPI_MakeEdge(
                 GC_MakeArcOfCircle(gp_Pnt(80, 30, 0), gp_Pnt(70 + 10 * M_SQRT1_2, 30 + 10 * M_SQRT1_2, 0),
                                    gp_Pnt(70, 40, 0))
                     .Value())
                 .Edge());
    wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(70, 40, 0), gp_Pnt(0, 40, 0)).Edge());
    wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 40, 0), gp_Pnt(0, 0, 0)).Edge());
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(wire.Wire(), Standard_True).Face();
    const TopoDS_Shape plate = BRepPrimAPI_MakePrism(face, gp_Vec(0, 0, 2.0)).Shape();
    fixtures::TempDir dir;
    const std::string path = write_part(dir, "rounded", plate);
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(b.error.empty()) << b.error;
    EXPECT_EQ(b.flat.status, ESTIMATED) << b.flat.note;
    ASSERT_EQ(b.flat.contours.size(), 1u);
    // The four straight edges give one point each and the arc gives 128, one for each sampling
    // interval.
    EXPECT_EQ(b.flat.contours[0].size(), 4u + 128u);
    ASSERT_TRUE(term(b, "flat-long"));
    // Rounding the corner does not shrink the blank: the arc ends on the sides x = 80 and y = 40,
    // which still reach the full extent.
    EXPECT_NEAR(term(b, "flat-long")->millimeters, 80.0, 1e-3);
    EXPECT_NEAR(term(b, "flat-short")->millimeters, 40.0, 1e-3);
}

TEST(FlatBuild, ShortRingIsNoPlanarBlank) {
    fixtures::TempDir dir;
    const std::string path = write_part(dir, "ring", fixtures::short_ring());
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(b.error.empty()) << b.error;
    EXPECT_NE(b.graph.graphNote,
              "single planar sheet skin; blank contour read directly from its outer B-Rep wire; no "
              "bend graph required");
    // Four flanges in a closed loop show that the ring went through the bend graph and was not
    // read as a flat blank from one of its faces.
    EXPECT_EQ(b.graph.flanges.size(), 4u) << b.graph.graphNote;
    EXPECT_EQ(b.graph.topology, CLOSED_SHEET_LOOP);
}

TEST(FlatBuild, GeneratedPartsGraph) {
    struct Case {
        const char* name;
        TopoDS_Shape shape;
        size_t flanges;
        size_t bends;
        MvSheetTopology topology;
    };
    // Each of these parts is a tree, so it has one bend fewer than it has flanges.
    const Case cases[] = {
        {"l_bracket", fixtures::l_bracket(), 2, 1, TREE},
        {"u_channel", fixtures::u_channel(), 3, 2, TREE},
        {"z_bracket", fixtures::z_bracket(), 3, 2, TREE},
        {"sharp_l", fixtures::sharp_l(), 2, 1, TREE},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = write_part(dir, c.name, c.shape);
        const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), 0.3, GEOMETRY);
        ASSERT_TRUE(b.error.empty()) << c.name << ": " << b.error;
        EXPECT_TRUE(b.graph.thicknessKnown) << c.name;
        EXPECT_EQ(b.graph.flanges.size(), c.flanges) << c.name << ": " << b.graph.graphNote;
        EXPECT_EQ(b.graph.bends.size(), c.bends) << c.name << ": " << b.graph.graphNote;
        EXPECT_EQ(b.graph.topology, c.topology) << c.name;
        EXPECT_TRUE(b.graph.connected) << c.name;
        EXPECT_DOUBLE_EQ(b.flat.kFactor, 0.3);
        // The K factor given to the build must reach each bend, and so must its source, which for
        // GEOMETRY shows as rank 4.
        for (const MvGraphBend& bend : b.graph.bends) {
            EXPECT_DOUBLE_EQ(bend.kFactor, 0.3) << c.name;
            EXPECT_EQ(bend.kSourceRank, 4) << c.name;
        }
        // Unlike the planar blanks, these parts do run the graph stage, so its time is positive
        // and is part of the total.
        EXPECT_GT(b.graphMs, 0.0) << c.name;
        EXPECT_GE(b.totalMs, b.analysisMs + b.graphMs) << c.name;
    }
}

// An exporter that stores the cylinder's location far along its axis: the
// radiused bend must stay one bend, with its axis point on the bend itself.
TEST(FlatBuild, CylinderLocationFarAlongAxis) {
    fixtures::TempDir dir;
    const std::string plain = write_part(dir, "l_plain", fixtures::l_bracket());
    const std::string text = read_text(plain);
    const std::string moved = shift_cylinder_locations(text, 500.0);
    // If the edit found no cylinder to move, the rest of the test would pass on the plain file and
    // prove nothing.
    ASSERT_NE(moved, text);
    const std::string path = dir.file("l_far.step");
    ASSERT_TRUE(fixtures::write_text(path, moved));

    MvStepRead in = mv_read_step(path.c_str());
    ASSERT_EQ(in.result, MvStepReadResult::Ok);
    FlatWork w;
    w.shape = in.shape;
    // The stages are run by hand here, without the analysis that would measure the thickness, so
    // it is set to the bracket's 2 mm.
    w.t = 2.0;
    MvFlatBuild b;
    list_cylinders(w);
    bool far = false;
    // The bracket spans z from 0 to 40, so an axis point beyond 100 can come only from the shift.
    // Without this check, a reader that moved the points back would leave the case untested.
    for (const Cyl& c : w.cyls) far = far || std::abs(c.axisPoint.Z()) > 100.0;
    ASSERT_TRUE(far) << "the edited file keeps its cylinder locations";
    // The stages share one FlatWork and build on each other: the cylinders are listed first, then
    // come the radiused bends, the skins and the sharp bends, and the graph joins what they found.
    find_cylindrical_bends(w, b);
    find_sheet_skins(w);
    find_sharp_bends(w, b);
    build_sheet_graph(w, b);
    ASSERT_EQ(b.graph.bends.size(), 1u) << b.graph.graphNote;
    EXPECT_EQ(b.graph.bends[0].type, "RADIUSED_BEND");
    const double z = b.graph.bends[0].origin[2];
    // The origin may sit at either end of the bend, z = 0 or z = 40, so the distance to the nearer
    // end is checked. A point left at the shifted location would be hundreds of millimetres off.
    EXPECT_NEAR(std::min(std::abs(z), std::abs(z - 40.0)), 0.0, 1e-6);
    EXPECT_TRUE(b.graph.rejectedMerges.empty());
    EXPECT_EQ(b.graph.flanges.size(), 2u);
}

TEST(FlatBuild, HealedCopyIsRemoved) {
    fixtures::TempDir dir;
    const std::string plain = write_part(dir, "plate", BRepPrimAPI_MakeBox(60.0, 30.0, 2.0).Shape());
    std::string text = read_text(plain);
    // A stray polygon loop that lists vertices makes the preparation heal
    // the file into a temporary copy.
    const size_t end = text.find("ENDSEC;", text.find("DATA;"));
    // The search starts at "DATA;" because the header section has an ENDSEC of its own, and
    // entities put in there would not belong to the data.
    ASSERT_NE(end, std::string::npos);
    // The ids start at 900001 to stay clear of those a small box file uses, since an id may be
    // defined just once in a file.
    text.insert(end,
                "#900001=CARTESIAN_POINT('',(0.,0.,0.));\n#900002=CARTESIAN_POINT('',(1.,0.,0.));\n"
                "#900003=CARTESIAN_POINT('',(0.,1.,0.));\n#900011=VERTEX_POINT('',#900001);\n"
                "#900012=VERTEX_POINT('',#900002);\n#900013=VERTEX_POINT('',#900003);\n"
                "#900030=POLY_LOOP('',(#900011,#900012,#900013));\n");
    const std::string path = dir.file("healed.step");
    ASSERT_TRUE(fixtures::write_text(path, text));
    // The copies are counted before and after, so those left in the directory by earlier runs
    // don't matter.
    const int before = fixtures::healed_copies_in_tmp();
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    EXPECT_EQ(fixtures::healed_copies_in_tmp(), before);
    EXPECT_TRUE(b.error.empty()) << b.error;
    // Shows that the file really was healed; without a healed copy, the equal counts above would
    // say nothing about its removal.
    EXPECT_EQ(b.graph.importStatus, "IMPORT_HEALED");
}

TEST(FlatBuild, RealMotorBracket) {
    TEST_DATA_FILE(path, "real/MMP.03.00.00.003_Motor_bracket.STEP");
    const MvFlatBuild b = mv_make_flat_pattern(path.c_str(), -1.0, DEFAULT_ESTIMATE);
    ASSERT_TRUE(b.error.empty()) << b.error;
    EXPECT_NEAR(b.graph.thickness, 2.0, 0.01);
    ASSERT_EQ(b.graph.bends.size(), 4u) << b.graph.graphNote;
    // The four bends are alike, so they are checked without relying on their order. The radius and
    // angle tolerances leave room for the rounding in a real export.
    for (const MvGraphBend& bend : b.graph.bends) {
        EXPECT_EQ(bend.type, "RADIUSED_BEND");
        EXPECT_NEAR(bend.innerRadius, 2.4, 0.01);
        EXPECT_NEAR(bend.bendRotationAngle, 90.0, 0.5);
    }
    EXPECT_EQ(b.graph.topology, TREE);
    EXPECT_TRUE(b.graph.connected);
}
