// The STEP side of the drawing geometry model: the analysed shape recorded
// as one body with every face, wire and edge (ids numbered in the kernel's
// maps of distinct sub-shapes), a contour per closed wire, and the material
// items of the STEP metadata.
#include <string>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Circ.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Pln.hxx>

#include "analysis/analysis_stages.h"

namespace {

using morvane::MvProvenance;

// Builds the origin record shared by the source, body, faces, wires and edges. A null path becomes
// an empty file name, and the locator is whatever the caller passes, usually the id of the item.
MvProvenance step_prov(const char* path, const std::string& locator) {
    MvProvenance p;
    p.format = morvane::MV_SOURCE_STEP;
    p.file = path ? path : "";
    p.reader = "OCCT B-Rep";
    p.locator = locator;
    p.confidence = 1.0;
    p.detail = "topology read";
    return p;
}

// Takes gp_XYZ because points and directions both convert to it through XYZ(), so one helper
// serves both.
morvane::MvPoint3 point3(const gp_XYZ& p) { return {p.X(), p.Y(), p.Z()}; }

}  // namespace

// Reads the face, wire and edge maps of `w` and the notes in `a.materials`, so these must be
// filled before the call. Only `a.geometry` is written.
void build_step_geometry_model(AnalysisWork& w, MvAnalysis& a) {
    using namespace morvane;
    const char* path = w.path ? w.path : "";
    MvGeometryModel& g = a.geometry;
    // Starts from an empty model, since everything below appends: a second call would otherwise
    // repeat each item.
    g = MvGeometryModel();

    g.source.path = path;
    g.source.format = MV_SOURCE_STEP;
    g.source.representation = "brep";
    g.source.provenance = step_prov(path, "shape");

    // The leading :: picks the analysis record, not the morvane type of the same name that the
    // using directive also makes visible. Notes of another kind are skipped.
    for (const ::MvMaterialNote& note : a.materials) {
        if (note.kind != "DescriptiveRepresentationItem") continue;
        morvane::MvMaterialNote m;
        m.value = note.value;
        m.provenance.format = MV_SOURCE_STEP;
        m.provenance.file = path;
        m.provenance.reader = "STEP DescriptiveRepresentationItem";
        m.provenance.locator = note.kind;
        m.provenance.confidence = 1.0;
        m.provenance.detail = note.value;
        g.materialNotes.push_back(std::move(m));
    }

    // The census maps of the analysis: the same numbering as its counts.
    const TopTools_IndexedMapOfShape& faces = w.faceMap;
    const TopTools_IndexedMapOfShape& wires = w.wireMap;
    const TopTools_IndexedMapOfShape& edges = w.edgeMap;

    MvBody body;
    body.id = "solid-1";
    body.provenance = step_prov(path, body.id);

    // OCCT indexed maps count from 1 to Extent() inclusive, so "face-3" is faces(3).
    for (Standard_Integer i = 1; i <= faces.Extent(); ++i) {
        const TopoDS_Face& face = TopoDS::Face(faces(i));
        MvFace f;
        f.id = "face-" + std::to_string(i);
        f.provenance = step_prov(path, f.id);
        // Standard_False leaves the surface unrestricted to the face's parameter bounds; only its
        // type and analytic parameters are needed here.
        BRepAdaptor_Surface surf(face, Standard_False);
        switch (surf.GetType()) {
            case GeomAbs_Plane: {
                const gp_Pln pln = surf.Plane();
                gp_Dir n = pln.Axis().Direction();
                // A reversed face uses its surface from the other side, so a plane axis of (0,0,1)
                // is recorded as the normal (0,0,-1).
                if (face.Orientation() == TopAbs_REVERSED) n.Reverse();
                f.kind = MV_FACE_PLANE;
                f.normal = point3(n.XYZ());
                f.origin = point3(pln.Location().XYZ());
                break;
            }
            case GeomAbs_Cylinder: {
                const gp_Cylinder cyl = surf.Cylinder();
                f.kind = MV_FACE_CYLINDER;
                f.hasAxis = true;
                f.radius = cyl.Radius();
                f.axis = point3(cyl.Axis().Direction().XYZ());
                f.origin = point3(cyl.Axis().Location().XYZ());
                // Replaces the face id as locator, for example with "cylinder radius 5.000000";
                // the id itself stays in `f.id`.
                f.provenance.locator = "cylinder radius " + std::to_string(f.radius);
                break;
            }
            case GeomAbs_Cone: f.kind = MV_FACE_CONE; break;
            case GeomAbs_Torus: f.kind = MV_FACE_TORUS; break;
            case GeomAbs_BezierSurface:
            case GeomAbs_BSplineSurface: f.kind = MV_FACE_SPLINE; break;
            default: f.kind = MV_FACE_OTHER; break;
        }
        // The id is copied before the move on the next step empties `f`.
        body.faceIds.push_back(f.id);
        g.faces.push_back(std::move(f));
    }
    g.bodies.push_back(std::move(body));

    for (Standard_Integer i = 1; i <= wires.Extent(); ++i) {
        MvWire wire;
        wire.id = "wire-" + std::to_string(i);
        // This is the flag stored on the shape, not a geometric comparison of the wire's ends.
        wire.closed = wires(i).Closed();
        wire.provenance = step_prov(path, wire.id);
        if (wire.closed) {
            MvContour c;
            // Reuses the wire's number, so contour numbers can have gaps: if only wires 1 and 3
            // are closed, the ids are contour-1 and contour-3.
            c.id = "contour-" + std::to_string(i);
            c.wireIds.push_back(wire.id);
            c.closed = false;
            c.provenance = wire.provenance;
            g.wires.push_back(std::move(wire));
            g.contours.push_back(std::move(c));
        } else {
            g.wires.push_back(std::move(wire));
        }
    }

    const double pi = 3.141592653589793;
    for (Standard_Integer i = 1; i <= edges.Extent(); ++i) {
        BRepAdaptor_Curve curve(TopoDS::Edge(edges(i)));
        MvEdge e;
        e.id = "edge-" + std::to_string(i);
        e.provenance = step_prov(path, e.id);
        const double first = curve.FirstParameter(), last = curve.LastParameter();
        // Start and end follow the curve's parameter direction; the edge's orientation flag is not
        // applied.
        e.start = point3(curve.Value(first).XYZ());
        e.end = point3(curve.Value(last).XYZ());
        switch (curve.GetType()) {
            case GeomAbs_Line: e.kind = MV_EDGE_LINE; break;
            case GeomAbs_Circle: {
                const gp_Circ c = curve.Circle();
                e.hasCenter = true;
                e.radius = c.Radius();
                e.center = point3(c.Location().XYZ());
                e.hasSweep = true;
                // A circle's parameter is its angle in radians, so a range from 0 to pi/2 gives 90
                // degrees.
                e.sweepDeg = std::abs(last - first) * 180.0 / pi;
                // The 350 degree limit leaves room for rounding in a full turn: a sweep of 349 is
                // an arc, 350 or more a circle.
                e.kind = e.sweepDeg < 350.0 ? MV_EDGE_ARC : MV_EDGE_CIRCLE;
                break;
            }
            case GeomAbs_Ellipse: e.kind = MV_EDGE_ELLIPSE; break;
            case GeomAbs_BezierCurve:
            case GeomAbs_BSplineCurve: e.kind = MV_EDGE_SPLINE; break;
            default: e.kind = MV_EDGE_OTHER; break;
        }
        g.edges.push_back(std::move(e));
    }
}
