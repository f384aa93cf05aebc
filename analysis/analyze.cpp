// The frame of one sheet model analysis: preparation and import, preview
// mesh, topology census, face tables, edge and wire counts, then the
// measuring stages in their fixed order.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <ShapeAnalysis.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <Bnd_Box.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>

#include "analysis/analysis_stages.h"
#include "analysis/kernel_faults.h"
#include "analysis/step_read.h"

namespace {

int64_t peak_rss() {
    struct rusage ru {};
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
    return static_cast<int64_t>(ru.ru_maxrss);
}

std::vector<gp_Pnt> outline_samples(const TopoDS_Face& face) {
    std::vector<gp_Pnt> pts;
    TopoDS_Wire outer = ShapeAnalysis::OuterWire(face);
    if (!outer.IsNull()) {
        for (BRepTools_WireExplorer we(outer, face); we.More(); we.Next()) {
            const TopoDS_Edge& edge = we.Current();
            BRepAdaptor_Curve curve(edge);
            double start = curve.FirstParameter(), end = curve.LastParameter();
            if (we.Orientation() == TopAbs_REVERSED) std::swap(start, end);
            const GeomAbs_CurveType kind = curve.GetType();
            const int n = (kind == GeomAbs_Circle || kind == GeomAbs_Ellipse ||
                           kind == GeomAbs_BSplineCurve)
                              ? 8
                              : 2;
            for (int k = 0; k < n; ++k) pts.push_back(curve.Value(start + (end - start) * k / n));
        }
    }
    if (pts.size() <= 2) {
        for (TopExp_Explorer vx(face, TopAbs_VERTEX); vx.More(); vx.Next())
            pts.push_back(BRep_Tool::Pnt(TopoDS::Vertex(vx.Current())));
    }
    return pts;
}

PlaneFace make_plane_face(const TopoDS_Face& face, const BRepAdaptor_Surface& surf) {
    PlaneFace pf;
    pf.face = face;
    const gp_Pln pln = surf.Plane();
    pf.normal = pln.Axis().Direction();
    if (face.Orientation() == TopAbs_REVERSED) pf.normal.Reverse();
    pf.origin = pln.Location();
    pf.outline = outline_samples(face);
    pf.frame = face_frame(face, pf.normal);
    const PlaneFrame fr = plane_frame(pf.normal);
    const PlaneBounds b = bounds_of(pf.outline, pf.origin, fr.u, fr.v);
    pf.uMin = b.uMin;
    pf.uMax = b.uMax;
    pf.vMin = b.vMin;
    pf.vMax = b.vMax;
    pf.center = b.center;
    if (pf.outline.size() > 2) {
        double sum = 0.0;
        const size_t n = pf.outline.size();
        for (size_t i = 0; i < n; ++i) {
            gp_Vec d0(pf.origin, pf.outline[i]);
            gp_Vec d1(pf.origin, pf.outline[(i + 1) % n]);
            const double u0 = d0.Dot(gp_Vec(fr.u)), v0 = d0.Dot(gp_Vec(fr.v));
            const double u1 = d1.Dot(gp_Vec(fr.u)), v1 = d1.Dot(gp_Vec(fr.v));
            sum += u0 * v1 - u1 * v0;
        }
        pf.area = 0.5 * std::abs(sum);
    }
    return pf;
}

CylFace make_cyl_face(const TopoDS_Face& face, const BRepAdaptor_Surface& surf) {
    CylFace cf;
    cf.face = face;
    cf.orientation = static_cast<int>(face.Orientation());
    const gp_Cylinder cyl = surf.Cylinder();
    cf.radius = cyl.Radius();
    cf.axisPoint = cyl.Axis().Location();
    cf.axis = cyl.Axis().Direction();
    cf.angularSpan = std::abs(surf.LastUParameter() - surf.FirstUParameter());
    cf.axialSpan = std::abs(surf.LastVParameter() - surf.FirstVParameter());
    cf.area = cf.radius * cf.angularSpan * cf.axialSpan;
    return cf;
}

// Edges that bound one face only, in a map of every edge with its faces (a
// seam bounds its face twice and counts as closed; a degenerate edge bounds
// nothing).
int32_t free_edge_count(const TopTools_IndexedDataMapOfShapeListOfShape& faces) {
    int32_t count = 0;
    for (Standard_Integer i = 1; i <= faces.Extent(); ++i) {
        if (faces(i).Extent() != 1) continue;
        if (BRep_Tool::Degenerated(TopoDS::Edge(faces.FindKey(i)))) continue;
        ++count;
    }
    return count;
}

void census_and_tables(AnalysisWork& w, MvAnalysis& a) {
    TopTools_IndexedMapOfShape solids, shells, vertices;
    TopExp::MapShapes(w.shape, TopAbs_SOLID, solids);
    TopExp::MapShapes(w.shape, TopAbs_SHELL, shells);
    TopExp::MapShapes(w.shape, TopAbs_FACE, w.faceMap);
    TopExp::MapShapes(w.shape, TopAbs_WIRE, w.wireMap);
    TopExp::MapShapes(w.shape, TopAbs_EDGE, w.edgeMap);
    TopExp::MapShapes(w.shape, TopAbs_VERTEX, vertices);
    a.solids = solids.Extent();
    a.shells = shells.Extent();
    a.faces = w.faceMap.Extent();
    a.wires = w.wireMap.Extent();
    a.edges = w.edgeMap.Extent();
    a.vertices = vertices.Extent();

    for (Standard_Integer i = 1; i <= w.faceMap.Extent(); ++i) {
        const TopoDS_Face& face = TopoDS::Face(w.faceMap(i));
        // Bounds in the surface's parameters are needed for cylinders only;
        // for a plane they would project every edge without a curve on it.
        const BRepAdaptor_Surface surf(face, Standard_False);
        switch (surf.GetType()) {
            case GeomAbs_Plane:
                ++a.planeFaces;
                w.planes.push_back(make_plane_face(face, surf));
                break;
            case GeomAbs_Cylinder:
                ++a.cylinderFaces;
                w.cyls.push_back(make_cyl_face(face, BRepAdaptor_Surface(face, Standard_True)));
                break;
            case GeomAbs_Cone:
                ++a.coneFaces;
                w.cones.push_back(make_cone_face(face));
                break;
            case GeomAbs_Torus: ++a.torusFaces; break;
            case GeomAbs_BezierSurface:
            case GeomAbs_BSplineSurface: ++a.bsplineFaces; break;
            default: ++a.otherFaces; break;
        }
    }
    for (Standard_Integer i = 1; i <= w.edgeMap.Extent(); ++i) {
        BRepAdaptor_Curve curve(TopoDS::Edge(w.edgeMap(i)));
        switch (curve.GetType()) {
            case GeomAbs_Line: ++a.lineEdges; break;
            case GeomAbs_Circle: ++a.circleEdges; break;
            case GeomAbs_Ellipse: ++a.ellipseEdges; break;
            case GeomAbs_BezierCurve:
            case GeomAbs_BSplineCurve: ++a.bsplineEdges; break;
            default: ++a.otherEdges; break;
        }
    }
    for (Standard_Integer i = 1; i <= w.wireMap.Extent(); ++i) {
        if (w.wireMap(i).Closed())
            ++a.closedWires;
        else
            ++a.openWires;
    }
    w.edgeFaces.Clear();
    TopExp::MapShapesAndAncestors(w.shape, TopAbs_EDGE, TopAbs_FACE, w.edgeFaces);
    a.freeEdges = free_edge_count(w.edgeFaces);
    if (a.freeEdges > 0)
        a.importNotes.push_back(std::to_string(a.freeEdges) +
                                (a.freeEdges == 1 ? " edge bounds" : " edges bound") +
                                " only one face: the body's skin is not closed (a face the file "
                                "does not hold, or open surfaces), and what lay on a missing face "
                                "is not measured");
}

// Why the part's bounding box (tolerances included) is no measurement: a box
// the kernel leaves open or at its infinite 1e100 (a curve that a damaged
// file left unbounded), or one reaching beyond the bound on every number of
// a STEP file. Empty when the box is void or within the bound.
std::string box_beyond_bound(const TopoDS_Shape& shape) {
    Bnd_Box box;
    BRepBndLib::Add(shape, box, Standard_False);
    if (box.IsVoid()) return std::string();
    double c[6];
    box.Get(c[0], c[1], c[2], c[3], c[4], c[5]);
    double worst = 0.0;
    for (double v : c)
        if (!std::isfinite(v) || std::abs(v) > std::abs(worst)) worst = v;
    if (!box.IsOpen() && std::isfinite(worst) && std::abs(worst) <= kMvMaxStepNumber)
        return std::string();
    char value[32];
    std::snprintf(value, sizeof value, "%g", worst);
    return std::string("the part's bounding box reaches ") + value +
           " mm, beyond any part (1e9 mm); the part was not measured";
}

// A kernel fault ended a measuring stage: what the analysis measured is
// withheld, as for any analysis that did not run to the end. The import texts
// and the times taken so far stay.
void withhold_measurements(MvAnalysis& a) {
    MvAnalysis kept;
    kept.readMs = a.readMs;
    kept.traverseMs = a.traverseMs;
    kept.thicknessMs = a.thicknessMs;
    kept.openingMs = a.openingMs;
    kept.bendMs = a.bendMs;
    kept.modelMs = a.modelMs;
    kept.importStatus = std::move(a.importStatus);
    kept.representation = std::move(a.representation);
    kept.importNotes = std::move(a.importNotes);
    a = std::move(kept);
}

// A copy of a shared analysis without its preview mesh, which the flat
// builds do not read: the mesh is the bulk of the record.
MvAnalysis copy_without_mesh(MvAnalysis& shared) {
    std::vector<MvMeshTriangle> mesh = std::move(shared.previewMesh);
    MvAnalysis copy = shared;
    shared.previewMesh = std::move(mesh);
    return copy;
}

MvAnalysis analyze(const char* path, bool withMesh) {
    MvAnalysis a;
    const double totalStart = mv_now_ms();
    if (path == nullptr || *path == '\0') {
        a.error = "empty path";
        return a;
    }
    const double readStart = mv_now_ms();
    MvStepRead in = mv_read_step(path);
    a.importStatus = in.heal.status;
    a.representation = in.heal.representation;
    a.importNotes = in.heal.notes;
    auto finish_failed = [&]() {
        a.totalMs = mv_now_ms() - totalStart;
        a.peakRss = peak_rss();
    };
    if (in.result == MvStepReadResult::PrepareFailed) {
        a.error = a.importNotes.empty() ? "STEP import failed" : a.importNotes.front();
        a.readMs = mv_now_ms() - readStart;
        finish_failed();
        return a;
    }
    if (in.result == MvStepReadResult::ReadFailed) {
        a.importStatus = "IMPORT_FAILED";
        // The parser's line of a healed copy is not the file's: its reason
        // is a note of its own.
        const bool healed = in.heal.status == "IMPORT_HEALED";
        a.error = !in.rejected.empty() ? in.rejected
                  : healed             ? "STEP transfer failed after healing"
                  : !in.parserReason.empty() ? "STEP read failed: " + in.parserReason
                                             : "STEP read failed";
        if (!in.fault.empty())
            a.importNotes.push_back("the kernel faulted while reading the STEP file (" + in.fault +
                                    ")");
        if (healed && in.rejected.empty() && !in.parserReason.empty())
            a.importNotes.push_back(in.parserReason);
        a.importNotes.push_back(a.error);
        a.readMs = mv_now_ms() - readStart;
        finish_failed();
        return a;
    }
    // Inside a report the file's analysis is made once; the later ones
    // (each flat build's and the driver's) take a copy of it, timings
    // included.
    if (in.analysis && in.analysis->made)
        return withMesh ? in.analysis->analysis : copy_without_mesh(in.analysis->analysis);
    a.readMs = mv_now_ms() - readStart;
    if (in.result == MvStepReadResult::EmptyShape) {
        a.error = "empty shape";
        finish_failed();
        return a;
    }

    AnalysisWork w;
    w.path = path;
    w.shape = in.shape;
    w.reader = in.reader.get();

    // Each stage runs guarded: a kernel fault ends the analysis with the
    // stage's name, except in the preview mesh, which is then left out.
    auto stage = [&](const char* name, const std::function<void()>& run) {
        const MvKernelFault fault = mv_guard_kernel(run);
        if (!fault.happened) return true;
        withhold_measurements(a);
        a.error = std::string("sheet analysis stopped: the kernel faulted in the ") + name +
                  " stage (" + fault.kind + ")";
        finish_failed();
        return false;
    };

    std::string beyond;
    if (!stage("bounding box", [&] { beyond = box_beyond_bound(w.shape); })) return a;
    if (!beyond.empty()) {
        a.error = beyond;
        a.importNotes.push_back(beyond);
        finish_failed();
        return a;
    }
    if (!stage("material notes", [&] { read_material_notes(w, a); })) return a;
    const MvKernelFault meshFault = mv_guard_kernel([&] { build_preview_mesh(w, a); });
    if (meshFault.happened) {
        // What the mesher left on the faces is no mesh: the next analysis of
        // a shared shape meshes afresh (and meets the same fault).
        mv_guard_kernel([&] { BRepTools::Clean(w.shape); });
        a.previewMesh.clear();
        a.importNotes.push_back("preview mesh left out: the kernel faulted while meshing (" +
                                meshFault.kind + ")");
    }

    const double traverseStart = mv_now_ms();
    if (!stage("topology census", [&] { census_and_tables(w, a); })) return a;
    a.traverseMs = mv_now_ms() - traverseStart;

    const double thicknessStart = mv_now_ms();
    if (!stage("thickness", [&] { find_thickness(w, a); })) return a;
    a.thicknessMs = mv_now_ms() - thicknessStart;
    if (!stage("thickness", [&] { record_normal_extents(w, a); })) return a;
    if (!stage("solids", [&] { describe_solids(w, a); })) return a;

    const double openingStart = mv_now_ms();
    if (!stage("openings", [&] { find_openings(w, a); })) return a;
    if (!stage("stepped holes", [&] { find_stepped_holes(w, a); })) return a;
    a.openingMs = mv_now_ms() - openingStart;

    const double bendStart = mv_now_ms();
    if (!stage("closed profile", [&] { find_closed_profile(w, a); })) return a;
    if (!stage("bend candidates", [&] { find_bend_candidates(w, a); })) return a;
    a.bendMs = mv_now_ms() - bendStart;

    const double modelStart = mv_now_ms();
    if (!stage("geometry model", [&] { build_step_geometry_model(w, a); })) return a;
    a.modelMs = mv_now_ms() - modelStart;

    a.totalMs = mv_now_ms() - totalStart;
    a.peakRss = peak_rss();
    a.ok = 1;
    if (in.analysis) {
        in.analysis->made = true;
        if (!withMesh) {
            in.analysis->analysis = std::move(a);
            return copy_without_mesh(in.analysis->analysis);
        }
        in.analysis->analysis = a;
    }
    if (!withMesh) a.previewMesh.clear();
    return a;
}

}  // namespace

MvAnalysis mv_analyze_step(const char* path) { return analyze(path, true); }

MvAnalysis mv_analyze_step_without_mesh(const char* path) { return analyze(path, false); }
