// Working state of one analysis, passed from stage to stage inside
// mv_analyze_step, and the stage functions. Internal to the analysis.
#pragma once

#include <string>
#include <vector>

#include <STEPControl_Reader.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include "analysis/analysis_records.h"

struct PlaneFrame {
    gp_Dir u;
    gp_Dir v;
};

// A plane face of the analysed solid, in face-map order.
struct PlaneFace {
    TopoDS_Face face;
    gp_Dir normal;  // away from the material
    gp_Pnt origin;
    double area = 0.0;
    gp_Pnt center;
    double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;
    double normalExtent = 0.0;
    std::vector<gp_Pnt> outline;
    PlaneFrame frame;  // the face's own in-plane axes (face_frame)
};

// A cylinder face of the analysed solid, in face-map order.
struct CylFace {
    TopoDS_Face face;
    int orientation = 0;
    double radius = 0.0;
    gp_Pnt axisPoint;
    gp_Dir axis;
    double angularSpan = 0.0;  // radians
    double axialSpan = 0.0;
    double area = 0.0;
};

// A cone face of the analysed solid, in face-map order, measured along its
// own axis from where the face itself lies (its bounds in the surface's
// parameters), never from the apex or location the exporter stored.
struct ConeFace {
    TopoDS_Face face;
    gp_Dir axis;
    gp_Pnt narrowPoint;  // axis point level with the face's narrow end
    gp_Pnt widePoint;    // axis point level with its wide end
    double narrowRadius = 0.0;
    double wideRadius = 0.0;
    double axialSpan = 0.0;
    // The material lies outside the cone: the face is the wall of an opening
    // (a countersink), not the outside of a formed or turned feature.
    bool concave = false;
};

// The cone face's measures; `face` must lie on a cone.
ConeFace make_cone_face(const TopoDS_Face& face);

struct PlaneBounds {
    double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;
    gp_Pnt center;
};

// In-plane unit axes of a unit normal.
PlaneFrame plane_frame(const gp_Dir& n);

// The in-plane axes of a plane face that belong to the face itself: the
// plane_frame of `n` turned to the direction along which the straight edges
// of the face's outer wire have the most length (the main axis of its outer
// wire's points when it has none). Boxes and widths taken in it do not
// depend on how the part lies in space.
PlaneFrame face_frame(const TopoDS_Face& face, const gp_Dir& n);
// Normal of a plane face pointing away from the material (the surface's
// normal, reversed on a reversed face); zero for a face that is no plane.
gp_Vec outward_normal(const TopoDS_Face& face);
// True when two parallel plane faces with these outward normals and points
// bound one piece of material between them: their outward normals are
// opposite and each points away from the other face. Two faces one
// thickness apart that face the same way, or face each other across a gap,
// are skins of two different sheets.
bool bound_one_sheet(const gp_Vec& outA, const gp_Pnt& pointA, const gp_Vec& outB, const gp_Pnt& pointB);

// Bounds of points in the frame (origin, u, v) and their projected mean.
PlaneBounds bounds_of(const std::vector<gp_Pnt>& pts, const gp_Pnt& origin, const gp_Dir& u,
                      const gp_Dir& v);

// The direction of a line whose sign carries no meaning (a through hole's
// axis, a slot's long axis), turned so that its largest component is
// positive: the same whichever face the kernel lists first.
MvVec3 canonical_axis(const MvVec3& d);

// A hole under accumulation in the openings stage; `reported` says whether it
// reaches the final hole list.
struct HoleAcc {
    MvHoleFeature hole;
    bool reported = true;
    // The skin of the first wire the hole was seen in: its normal away from
    // the material and a point of its plane (none for a hole found from its
    // wall alone). The same hole's wire on another face joins it only when
    // that face is the other skin of the same sheet.
    bool fromWire = false;
    gp_Vec skinOutward{0, 0, 1};
    gp_Pnt skinPoint;
};

struct AnalysisWork {
    const char* path = nullptr;
    TopoDS_Shape shape;
    const STEPControl_Reader* reader = nullptr;

    // Census maps; the face map's order is the face order of every stage.
    TopTools_IndexedMapOfShape faceMap;
    TopTools_IndexedMapOfShape edgeMap;
    TopTools_IndexedMapOfShape wireMap;

    std::vector<PlaneFace> planes;
    std::vector<CylFace> cyls;
    std::vector<ConeFace> cones;

    // Thickness stage results.
    double t = 0.0;
    gp_Dir sheetNormal{0, 0, 1};
    bool anyCluster = false;
    std::vector<bool> skin;  // per plane face: a sheet-skin face
    std::vector<gp_Dir> skinNormals;

    // Openings stage: holes found in skin wires, finished with the stepped
    // holes into the final hole list.
    std::vector<HoleAcc> holeAccs;

    // Every edge with the faces it bounds (topology census).
    TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;

    // Closed-profile stage results.
    gp_Dir profileAxis{0, 0, 1};
};

// Stages, in the order mv_analyze_step runs them.
void read_material_notes(AnalysisWork& w, MvAnalysis& a);
void build_preview_mesh(AnalysisWork& w, MvAnalysis& a);
void find_thickness(AnalysisWork& w, MvAnalysis& a);          // ends at the thickness search
void record_normal_extents(AnalysisWork& w, MvAnalysis& a);   // extents along the sheet normal
void find_openings(AnalysisWork& w, MvAnalysis& a);           // holes, slots, cutouts
void find_stepped_holes(AnalysisWork& w, MvAnalysis& a);      // and the final hole list
void find_closed_profile(AnalysisWork& w, MvAnalysis& a);
void find_bend_candidates(AnalysisWork& w, MvAnalysis& a);
void build_step_geometry_model(AnalysisWork& w, MvAnalysis& a);
// A shape of several solids: their volumes, the solids the sheet skins lie
// on, and the import note that says so (mv_several_solids_note).
void describe_solids(AnalysisWork& w, MvAnalysis& a);

// The solids of `shape` (indices in the order of its solid map) that hold
// at least one of `faces`, ascending.
std::vector<int32_t> mv_solids_holding(const TopoDS_Shape& shape,
                                       const std::vector<TopoDS_Face>& faces);
// The import note of a shape of several solids: how many, that they are
// measured together, which of them the thickness is measured on and, when
// `flatSolids` is given, which the flat pattern unfolds. Empty for one solid.
std::string mv_several_solids_note(const MvAnalysis& a, const std::vector<int32_t>* flatSolids);
