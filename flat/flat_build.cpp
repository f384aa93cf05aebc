// Flat build entry: the build's own analysis, the thickness gate, the
// re-import of the prepared STEP file, the closed-profile refusal and the
// planar-blank shortcut; then bend detection and the logical sheet graph.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <OSD_Parallel.hxx>
#include <ShapeAnalysis.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Dir.hxx>
#include <gp_Pln.hxx>

#include "analysis/kernel_faults.h"
#include "flat/flat_work.h"

namespace morvane {
namespace {

// Ends the build early: only the total time is added (the analysis time was
// set when the analysis ran). The work record, and with it the healed copy of
// the re-import, is released by the caller's scope.
void stop(FlatWork& w, MvFlatBuild& b) { b.totalMs = mv_now_ms() - w.callStartMs; }

struct BlankFrame {
    gp_Pnt o;
    gp_Vec x, y;
    MvFlatPoint map(const gp_Pnt& p) const {
        const gp_Vec d(o, p);
        return MvFlatPoint{d.Dot(x), d.Dot(y)};
    }
    MvFlatPoint map(const MvVec3& p) const { return map(gp_Pnt(p[0], p[1], p[2])); }
};

enum class Shortcut { NotEligible, Finished, NonPlanar, FallThrough };

void shape_stages(FlatWork& w, MvFlatBuild& b);
void measure_body_extent(FlatWork& w, MvFlatBuild& b);

// A kernel fault ended the stages on the shape: the graph and the flat pattern
// are withheld. The import texts, the thickness, the body extent, the k-factor
// and the times taken so far stay.
void withhold_after_fault(FlatWork& w, MvFlatBuild& b, const std::string& kind) {
    MvSheetGraph graph;
    graph.importStatus = std::move(b.graph.importStatus);
    graph.representation = std::move(b.graph.representation);
    graph.importNotes = std::move(b.graph.importNotes);
    graph.thickness = b.graph.thickness;
    graph.thicknessConfidence = b.graph.thicknessConfidence;
    graph.thicknessKnown = b.graph.thicknessKnown;
    graph.bodyExtent = b.graph.bodyExtent;
    MvFlatPattern flat;
    flat.kFactor = b.flat.kFactor;
    flat.kSource = b.flat.kSource;
    flat.note = "flat pattern withheld because the kernel faulted during the flat build";
    b.graph = std::move(graph);
    b.flat = std::move(flat);
    b.error = "flat build stopped: the kernel faulted (" + kind + ")";
    stop(w, b);
}

// The planar-blank shortcut for a part without bends that is one flat sheet.
Shortcut planar_blank(FlatWork& w, MvFlatBuild& b, const gp_Dir& n) {
    const double t = w.t;
    const gp_Vec nv(n);

    // Besides planes, a blank holds the walls of its openings and rounded
    // corners: cylinders and cones (countersinks) along the sheet normal, each
    // no taller than the sheet.
    bool eligible = true;
    for (TopExp_Explorer ex(w.shape, TopAbs_FACE); ex.More() && eligible; ex.Next()) {
        const TopoDS_Face& face = TopoDS::Face(ex.Current());
        const BRepAdaptor_Surface s(face, Standard_False);
        if (s.GetType() == GeomAbs_Plane) continue;
        if (s.GetType() == GeomAbs_Cylinder) {
            const gp_Vec ax(s.Cylinder().Axis().Direction());
            const BRepAdaptor_Surface bounded(face, Standard_True);
            const double span = std::abs(bounded.LastVParameter() - bounded.FirstVParameter());
            if (std::abs(ax.Dot(nv)) >= 0.98 && span <= 1.5 * t + 0.5) continue;
        }
        if (s.GetType() == GeomAbs_Cone) {
            const ConeFace cone = make_cone_face(face);
            if (std::abs(gp_Vec(cone.axis).Dot(nv)) >= 0.98 && cone.axialSpan <= 1.5 * t + 0.5) continue;
        }
        eligible = false;
    }

    // One flat sheet: its plane faces lie within about one thickness along
    // the sheet normal. A ring or box of plane walls is not a blank even when
    // no bend was reported for it. The walls of openings are left out: a
    // pressed countersink's dip reaches below the sheet.
    if (eligible) {
        double lo = 1e99, hi = -1e99;
        for (TopExp_Explorer fx(w.shape, TopAbs_FACE); fx.More(); fx.Next()) {
            if (BRepAdaptor_Surface(TopoDS::Face(fx.Current()), Standard_False).GetType() != GeomAbs_Plane)
                continue;
            for (TopExp_Explorer ex(fx.Current(), TopAbs_VERTEX); ex.More(); ex.Next()) {
                const double s = gp_Vec(BRep_Tool::Pnt(TopoDS::Vertex(ex.Current())).XYZ()).Dot(nv);
                lo = std::min(lo, s);
                hi = std::max(hi, s);
            }
        }
        if (lo <= hi && hi - lo > 1.5 * t + 0.5) eligible = false;
    }

    bool produced = false;
    if (eligible) {
        TopoDS_Face blank;
        double best = 0.0;
        bool any = false;
        for (TopExp_Explorer ex(w.shape, TopAbs_FACE); ex.More(); ex.Next()) {
            const TopoDS_Face& face = TopoDS::Face(ex.Current());
            BRepAdaptor_Surface s(face, Standard_False);
            if (s.GetType() != GeomAbs_Plane) continue;
            const gp_Vec pn(s.Plane().Axis().Direction());
            if (std::abs(pn.Dot(nv)) < 0.995) continue;
            GProp_GProps props;
            BRepGProp::SurfaceProperties(face, props, Standard_False, Standard_False);
            const double area = props.Mass();
            if (!any || area > best) {
                blank = face;
                best = area;
                any = true;
            }
        }
        if (any && best > 0.0) {
            BRepAdaptor_Surface s(blank, Standard_False);
            const gp_Ax3 pos = s.Plane().Position();
            BlankFrame fr{pos.Location(), gp_Vec(pos.XDirection()), gp_Vec(pos.YDirection())};
            std::vector<MvFlatPoint> contour;
            std::vector<MvSegment2> lines;  // the straight edges of the outline
            const TopoDS_Wire outer = ShapeAnalysis::OuterWire(blank);
            if (!outer.IsNull()) {
                for (BRepTools_WireExplorer we(outer, blank); we.More(); we.Next()) {
                    BRepAdaptor_Curve c(we.Current());
                    const bool line = c.GetType() == GeomAbs_Line;
                    const int count = line ? 1 : 128;
                    double a0 = c.FirstParameter(), a1 = c.LastParameter();
                    if (we.Current().Orientation() == TopAbs_REVERSED) std::swap(a0, a1);
                    for (int i = 0; i < count; ++i)
                        contour.push_back(fr.map(c.Value(a0 + (a1 - a0) * i / count)));
                    if (line) {
                        const MvFlatPoint p0 = fr.map(c.Value(a0)), p1 = fr.map(c.Value(a1));
                        lines.push_back(MvSegment2{p0.x, p0.y, p1.x, p1.y});
                    }
                }
            }
            if (contour.size() >= 3) {
                MvFlatPattern& f = b.flat;
                f.contours.push_back(std::move(contour));
                // Measured in the blank's own frame, never the plane's stored axes.
                const MvOutlineSpan extent = flat_contour_span(f.contours, std::move(lines));
                const char* termNote =
                    "PLANAR_BLANK sampled outer B-Rep boundary; curved edges sampled at 128 "
                    "intervals";
                f.lengthTerms.push_back(MvLengthTerm{"flat-long", extent.longMm, termNote});
                f.lengthTerms.push_back(MvLengthTerm{"flat-short", extent.shortMm, termNote});

                const MvAnalysis& a = w.analysis;
                for (const MvHoleFeature& h : a.holes) {
                    if (h.through == 0) continue;
                    const int32_t id = static_cast<int32_t>(f.holes.size()) + 1;
                    f.holes.push_back(flat_hole_at(id, "HOLE", fr.map(h.center), h));
                }
                for (size_t i = 0; i < a.slots.size(); ++i) {
                    const MvSlotFeature& s2 = a.slots[i];
                    if (s2.wires < 2) continue;
                    f.slots.push_back(
                        flat_slot_at(static_cast<int32_t>(i) + 1, fr.map(s2.center), s2));
                }
                for (size_t i = 0; i < a.cutouts.size(); ++i) {
                    const MvCutoutFeature& c = a.cutouts[i];
                    if (c.count < 2) continue;
                    f.cutouts.push_back(flat_cutout_at(static_cast<int32_t>(i) + 1, "through",
                                                       fr.map(c.center), c));
                }
                f.status = ESTIMATED;
                // A blank whose skin is not closed lost faces, and their openings.
                f.geometryConfidence = a.freeEdges == 0 ? HIGH : LOW;
                f.flatConfidence = MEDIUM;
                f.note =
                    "flat blank boundary read from the planar STEP skin; curved boundary "
                    "sampling limits extent accuracy";
                note_flat_check_failures(openings_at_one_centre(f, {}, {}, {}, t), f);
                b.graph.graphNote =
                    "single planar sheet skin; blank contour read directly from its outer B-Rep "
                    "wire; no bend graph required";
                produced = true;
            }
        }
    }
    if (produced) return Shortcut::Finished;

    // A cylinder that is the only bend face of a fold (a jog with a sharp
    // inside) bends the sheet; it is no curved skin.
    bool curved = w.analysis.torusFaces > 0 || w.analysis.bsplineFaces > 0;
    for (const Cyl& c : w.cyls) {
        if (curved) break;
        if (std::abs(c.axis.Dot(nv)) < 0.98 && c.axialSpan > std::max(3.0 * t, 8.0) && !is_one_cylinder_fold(w, c))
            curved = true;
    }
    if (curved) {
        b.flat.status = UNSUPPORTED_TOPOLOGY;
        b.flat.note =
            "non-planar sheet skin detected; geometric unrolling is unsupported for this STEP "
            "surface representation";
        b.graph.graphNote =
            "curved or spline sheet skin is distinct from a planar blank; no flat dimensions were "
            "calculated";
        return Shortcut::NonPlanar;
    }
    return eligible ? Shortcut::FallThrough : Shortcut::NotEligible;
}

}  // namespace

bool pass_thickness_gate(const MvAnalysis& a, MvFlatBuild& b, double& t) {
    MvSheetGraph& g = b.graph;
    if (a.selectedThickness < 0 || a.thicknessCandidates.empty()) {
        g.graphNote = "thickness unknown";
        b.flat.note = "flat pattern withheld because thickness is unknown";
        return false;
    }
    if (static_cast<size_t>(a.selectedThickness) >= a.thicknessCandidates.size()) {
        // The analysis named a candidate it does not have: no thickness to trust.
        g.graphNote = "thickness unknown";
        b.flat.note =
            "flat pattern withheld because the selected thickness candidate does not exist";
        return false;
    }
    const MvThicknessCandidate& tc = a.thicknessCandidates[static_cast<size_t>(a.selectedThickness)];
    g.thickness = tc.value;
    g.thicknessConfidence = tc.confidence;
    g.thicknessKnown = tc.confidence >= 0.5 && tc.withheld.empty();
    if (!tc.withheld.empty()) {
        b.flat.note = "flat pattern withheld because " + tc.withheld;
        return false;
    }
    if (!g.thicknessKnown) {
        b.flat.note = "flat pattern withheld because thickness confidence is low";
        return false;
    }
    if (!std::isfinite(tc.value) || tc.value <= 0.0) {
        // A trusted candidate must still be a usable thickness.
        g.thicknessKnown = false;
        g.graphNote = "thickness unknown";
        b.flat.note = "flat pattern withheld because thickness is unknown";
        return false;
    }
    t = tc.value;
    return true;
}

MvFlatBuild mv_make_flat_pattern(const char* stepPath, double kFactor, MvKFactorSource source) {
    MvFlatBuild b;
    FlatWork w;
    w.path = stepPath;
    w.callStartMs = mv_now_ms();

    if (kFactor < 0.0) {
        w.k = 0.5;
        w.kSource = DEFAULT_ESTIMATE;
    } else {
        w.k = kFactor;
        w.kSource = source;
    }
    b.flat.kFactor = w.k;
    b.flat.kSource = w.kSource;
    w.kSourceRank = mv_k_source_rank(w.kSource);
    w.kSourceWeight = mv_k_source_weight(w.kSource);

    const double analysisStart = mv_now_ms();
    w.analysis = mv_analyze_step_without_mesh(stepPath);
    b.analysisMs = mv_now_ms() - analysisStart;
    const MvAnalysis& a = w.analysis;
    MvSheetGraph& g = b.graph;
    g.importStatus = a.importStatus;
    g.representation = a.representation;
    g.importNotes = a.importNotes;

    if (!a.ok) {
        b.error = a.error.empty() ? "STEP analysis failed" : a.error;
        stop(w, b);
        return b;
    }

    if (!pass_thickness_gate(a, b, w.t)) {
        // The body's box does not depend on the thickness: it is measured on
        // the shape the analysis read (inside a report's read scope the same
        // read) whenever there is one. A fault there leaves it unmeasured.
        w.input = mv_read_step(stepPath);
        if (w.input.result == MvStepReadResult::Ok) {
            w.shape = w.input.shape;
            mv_guard_kernel([&] { measure_body_extent(w, b); });
        }
        stop(w, b);
        return b;
    }

    // Preparation and re-import; the read record owns the healed copy.
    w.graphStartMs = mv_now_ms();
    w.input = mv_read_step(stepPath);
    if (w.input.result == MvStepReadResult::PrepareFailed) {
        g.importStatus = w.input.heal.status;
        g.representation = w.input.heal.representation;
        g.importNotes = w.input.heal.notes;
        b.error = w.input.heal.notes.empty() ? "STEP import failed" : w.input.heal.notes.front();
        stop(w, b);
        return b;
    }
    if (w.input.result != MvStepReadResult::Ok) {
        g.importStatus = "IMPORT_FAILED";
        b.error = "STEP transfer failed";
        stop(w, b);
        return b;
    }
    w.shape = w.input.shape;

    const MvKernelFault fault = mv_guard_kernel([&] { shape_stages(w, b); });
    if (fault.happened) withhold_after_fault(w, b, fault.kind);
    return b;
}

namespace {

// The kernel's exact box of the shape along the world axes, face by face in
// parallel: on a torus or free-form face the kernel searches its extremes
// numerically (some 20 ms a face), and an assembly's screws and nuts have
// hundreds of them. Such a face is measured exactly only where its enclosing
// (quick) box reaches beyond the exact box of the plain faces: inside it,
// it cannot change the union. The union of the faces' boxes, then of the
// edges and vertices that lie on no face, is the box the kernel gives for
// the whole shape.
Bnd_Box exact_box(const TopoDS_Shape& shape) {
    std::vector<TopoDS_Shape> plain, searched;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
        const GeomAbs_SurfaceType type =
            BRepAdaptor_Surface(TopoDS::Face(ex.Current()), Standard_False).GetType();
        const bool quick = type == GeomAbs_Plane || type == GeomAbs_Cylinder ||
                           type == GeomAbs_Cone || type == GeomAbs_Sphere;
        (quick ? plain : searched).push_back(ex.Current());
    }
    auto optimal_boxes = [](const std::vector<TopoDS_Shape>& faces, std::vector<Bnd_Box>& boxes,
                            const Bnd_Box* within) {
        boxes.assign(faces.size(), Bnd_Box());
        OSD_Parallel::For(0, static_cast<int>(faces.size()), [&](int i) {
            const TopoDS_Shape& face = faces[size_t(i)];
            if (within != nullptr && !within->IsVoid()) {
                Bnd_Box quick;
                BRepBndLib::Add(face, quick, Standard_False);
                if (!quick.IsVoid()) {
                    double a[6], b[6];
                    quick.Get(a[0], a[1], a[2], a[3], a[4], a[5]);
                    within->Get(b[0], b[1], b[2], b[3], b[4], b[5]);
                    if (a[0] >= b[0] && a[1] >= b[1] && a[2] >= b[2] && a[3] <= b[3] &&
                        a[4] <= b[4] && a[5] <= b[5])
                        return;
                }
            }
            BRepBndLib::AddOptimal(face, boxes[size_t(i)], Standard_False, Standard_True);
        });
    };
    std::vector<Bnd_Box> boxes;
    optimal_boxes(plain, boxes, nullptr);
    Bnd_Box box;
    for (const Bnd_Box& b : boxes) box.Add(b);
    optimal_boxes(searched, boxes, &box);
    for (const Bnd_Box& b : boxes) box.Add(b);
    BRep_Builder builder;
    TopoDS_Compound loose;
    builder.MakeCompound(loose);
    bool anyLoose = false;
    for (TopExp_Explorer ex(shape, TopAbs_EDGE, TopAbs_FACE); ex.More(); ex.Next(), anyLoose = true)
        builder.Add(loose, ex.Current());
    for (TopExp_Explorer ex(shape, TopAbs_VERTEX, TopAbs_EDGE); ex.More(); ex.Next(), anyLoose = true)
        builder.Add(loose, ex.Current());
    if (anyLoose) BRepBndLib::AddOptimal(loose, box, Standard_False, Standard_True);
    return box;
}

// A shape of several solids: the analysis's note on them also names the
// solids whose sheet the flat pattern unfolds (those holding the walls of
// the placed flanges).
void name_unfolded_solids(FlatWork& w, MvFlatBuild& b) {
    const MvAnalysis& a = w.analysis;
    if (a.solidVolumes.size() < 2) return;
    std::vector<TopoDS_Face> walls;
    for (const Placed& p : w.placements)
        if (p.placed) walls.insert(walls.end(), p.wall.begin(), p.wall.end());
    const std::vector<int32_t> unfolded = mv_solids_holding(w.shape, walls);
    const std::string said = mv_several_solids_note(a, nullptr);
    for (std::string& note : b.graph.importNotes)
        if (note == said) note = mv_several_solids_note(a, &unfolded);
}

// The body extent: the shape's exact box along the world axes, measured once
// per read and shared by every build of the read.
void measure_body_extent(FlatWork& w, MvFlatBuild& b) {
    MvSharedAnalysis local;
    MvSharedAnalysis& shared = w.input.analysis ? *w.input.analysis : local;
    if (!shared.bodyBoxMade) {
        const Bnd_Box box = exact_box(w.shape);
        shared.bodyBoxVoid = box.IsVoid();
        if (!shared.bodyBoxVoid)
            box.Get(shared.bodyBox[0], shared.bodyBox[1], shared.bodyBox[2], shared.bodyBox[3],
                    shared.bodyBox[4], shared.bodyBox[5]);
        shared.bodyBoxMade = true;
    }
    if (!shared.bodyBoxVoid) {
        b.graph.bodyExtent.x = shared.bodyBox[3] - shared.bodyBox[0];
        b.graph.bodyExtent.y = shared.bodyBox[4] - shared.bodyBox[1];
        b.graph.bodyExtent.z = shared.bodyBox[5] - shared.bodyBox[2];
    }
}

// The stages on the re-imported shape, from the body extent to the final
// status. Runs guarded: a kernel fault ends it anywhere.
void shape_stages(FlatWork& w, MvFlatBuild& b) {
    const MvAnalysis& a = w.analysis;
    MvSheetGraph& g = b.graph;

    measure_body_extent(w, b);

    if (a.closedProfile) {
        b.flat.status = UNSUPPORTED_TOPOLOGY;
        b.flat.note =
            "closed longitudinal profile detected; press-brake sheet unfolding is not applicable";
        g.graphNote =
            "nested material and void contours persist across longitudinal sections; press-brake "
            "sheet unfolding does not apply to this closed profile";
        stop(w, b);
        return;
    }

    list_cylinders(w);

    const double nLen = std::sqrt(a.sheetNormal[0] * a.sheetNormal[0] +
                                  a.sheetNormal[1] * a.sheetNormal[1] +
                                  a.sheetNormal[2] * a.sheetNormal[2]);
    // A sheet normal that cannot be made a direction is no known normal.
    if (a.bends.empty() && a.sheetNormalKnown && std::isfinite(nLen) && nLen > 1e-12) {
        const gp_Dir n(a.sheetNormal[0], a.sheetNormal[1], a.sheetNormal[2]);
        const Shortcut sc = planar_blank(w, b, n);
        if (sc == Shortcut::Finished || sc == Shortcut::NonPlanar) {
            stop(w, b);
            return;
        }
    }

    find_cylindrical_bends(w, b);
    find_sheet_skins(w);
    find_sharp_bends(w, b);
    if (!build_sheet_graph(w, b)) return;

    unfold_sheet_graph(w, b);
    name_unfolded_solids(w, b);
    build_flat_contours(w, b);
    // The placement time covers the flat contours too.
    w.featuresStartMs = mv_now_ms();
    b.placementMs = w.featuresStartMs - w.placementStartMs;
    place_flat_features(w, b);
    check_bend_cycles(w, b);
    find_overlap_conflicts(w, b);
    finish_flat_pattern(w, b);
}

}  // namespace
}  // namespace morvane
