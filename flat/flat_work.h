// Working state of one flat build, passed from stage to stage inside
// mv_make_flat_pattern, the working records of the stages and the geometric
// helpers they share. Internal to the flat pattern.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <BRepAdaptor_Curve.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include "analysis/analysis_records.h"
#include "analysis/analysis_stages.h"
#include "analysis/outline_frame.h"
#include "analysis/segment_distance.h"
#include "analysis/step_read.h"
#include "flat/flat_records.h"

namespace morvane {

// One cylindrical face of the shape, in face-explorer order.
struct Cyl {
    TopoDS_Face face;
    double radius = 0.0;
    gp_Pnt axisPoint;         // the cylinder's axis location as stored
    gp_Vec axis{0, 0, 1};     // unit, as the surface gives it
    double axialSpan = 0.0;   // |last - first| of the face's axial parameter
};

// One flange side of a raw bend.
struct PlaneSeed {
    TopoDS_Face face;
    gp_Vec normal{1, 0, 0};   // unit plane axis, not turned by the face orientation
    gp_Pnt origin;            // plane location point
    double area = 0.0;        // face_area with this normal and origin
    int rawBendIndex = -1;    // owning raw bend
    int sideIndex = 0;        // 0 or 1
    int flange = -1;          // logical flange id, set by the sheet graph
};

// One raw bend: a cylindrical fold (inner/outer cylinder) or a sharp fold
// between two sheet skins.
struct BendDraft {
    gp_Vec axis{1, 0, 0};
    // A point of the axis. Cylindrical bends: the axis point at the inner
    // face's own axial start (not the file's cylinder location; the outer
    // face's for a fold with one cylinder); sharp bends:
    // the start of the first contact interval, or the middle of the vertex
    // overlap when there is no contact.
    gp_Pnt origin;
    double innerRadius = 0.0;
    double outerRadius = 0.0;
    double length = 0.0;
    TopoDS_Face innerFace;    // null for a sharp bend
    TopoDS_Face outerFace;    // null for a sharp bend
    // Every face of the inner and of the outer cylinder, the chosen one
    // first: an exporter may split one cylinder into faces (at its
    // surface's seam), and the bend is measured on all of them.
    std::vector<TopoDS_Face> innerFaces;
    std::vector<TopoDS_Face> outerFaces;
    PlaneSeed sides[2];
    int sideCount = 0;
    // Cylindrical: perpendicular vector from origin to each side's plane.
    // Sharp: in-plane direction from the bend line into each flange.
    gp_Vec sideOffsets[2] = {gp_Vec(0, 0, 0), gp_Vec(0, 0, 0)};
    bool sharp = false;
    int transitionFaces = 0;
    double approach = 0.0;
    double flangeExtent = 0.0;
    MvBendLengthResult lengthResult;
    // A fold whose only bend face is its outer cylinder (outerFace; innerFace
    // null): the two planes that meet at its sharp inside edge, the one
    // parallel to sides[0] first. Null for every other bend.
    TopoDS_Face foldFaces[2];
};

// One entry of the transition-face search.
struct Hop {
    TopoDS_Face face;
    int depth = 1;
};

// One sheet skin: a plane face with an opposite face one thickness away.
struct WallFace {
    TopoDS_Face face;
    gp_Vec normal{0, 0, 1};
    gp_Pnt origin;
    double area = 0.0;
};

struct AxisInterval {
    double start = 0.0;
    double end = 0.0;
};

// 2-D box of a face's outer samples in a plane frame.
struct PlaneBox {
    double uMin = 0.0, vMin = 0.0, uMax = 0.0, vMax = 0.0;
    bool valid = false;
};

// One rotation of a flange's unfolding chain: about the line through `point`
// along the unit `axis`, by `angle` radians (right-hand rule).
struct SpinStep {
    gp_Vec axis;
    gp_Pnt point;
    double angle = 0.0;
};

// Flat position of one logical flange. A 3-D point p reaches the flat by the
// `chain` rotations (own step first, then the parent's), then
// x = (p - origin) . xAxis + offsetX, y = (p - origin) . yAxis + offsetY.
struct Placed {
    bool placed = false;
    gp_Vec xAxis;
    gp_Vec yAxis;
    gp_Vec normal;        // normal of the flange's chosen side
    gp_Pnt planePoint;    // a point of that plane
    gp_Pnt origin;
    std::vector<SpinStep> chain;
    double offsetX = 0.0;
    double offsetY = 0.0;
    std::vector<MvFlatPoint> outline;  // the flange's wall outline in the flat
    std::vector<std::vector<MvFlatPoint>> holes;  // openings through the flange, in the flat
    int side = -1;        // index in the side list of the face the outline was traced from
    std::vector<TopoDS_Face> wall;  // the coplanar faces the outline was traced around, seed first
};

// State of one flat build, from the re-import to the end of the call.
struct FlatWork {
    const char* path = nullptr;
    double callStartMs = 0.0;       // origin of totalMs
    double graphStartMs = 0.0;      // origin of graphMs (start of the STEP preparation)
    double placementStartMs = 0.0;  // origin of placementMs (set at the end of the sheet graph)

    // k-factor of the build and its source's rank and weight.
    double k = 0.5;
    MvKFactorSource kSource = DEFAULT_ESTIMATE;
    int32_t kSourceRank = 0;
    double kSourceWeight = 0.25;

    double t = 0.0;                 // sheet thickness (graph.thickness)

    MvAnalysis analysis;            // the build's own analysis (holes, slots, cutouts, ...)
    MvStepRead input;               // re-import; owns the healed copy and the reader
    TopoDS_Shape shape;

    // Every edge of the shape with the faces that contain it.
    TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
    // Every vertex of the shape with its edges; empty until a fold with one
    // bend cylinder looks for its inside edge.
    TopTools_IndexedDataMapOfShapeListOfShape vertexEdges;
    std::vector<Cyl> cyls;

    // Raw bends: cylindrical ones first (pairs of cylinders, then folds with
    // one cylinder), then the sharp ones.
    std::vector<BendDraft> rawBends;
    // Sheet skins in plane-face order.
    std::vector<WallFace> skins;
    // Side list: raw bend d has sides 2d and 2d+1; `flange` set by the graph.
    std::vector<PlaneSeed> sides;

    // Sheet skins that belong to no logical flange (a dropped narrow bend, a
    // rejected bend, a flange reached by nothing). Non-zero means the flat
    // pattern misses material; the status rules must not call it complete.
    int orphanSkins = 0;
    double orphanSkinArea = 0.0;

    // ---- unfolding (unfold_sheet_graph) ----
    int root = -1;                           // root flange, -1 before the unfolding
    std::vector<Placed> placements;          // per flange
    std::vector<int> parentFlange;           // per flange; the root's is itself, -1 unreached
    std::vector<int> parentBend;             // per flange; -1 for the root and unreached flanges
    std::vector<int> placementOrder;         // breadth-first order, root first
    std::vector<int> flangeSeeds;            // per flange: index in `sides` of its largest side, -1 none
    std::vector<std::vector<MvFlatPoint>> allowanceStrips;  // per bend: 4 points, or empty
    // Per bend: the outline of its own faces unfolded between its two
    // flanges (a radiused bend's cylinder face on the side its flanges were
    // traced on), or empty when the bend placed nothing or has no such face.
    std::vector<std::vector<MvFlatPoint>> bendZones;
    std::vector<double> rigidGaps;           // per bend, 0 unless the bend placed a flange
    double featuresStartMs = 0.0;            // origin of featuresMs (end of the placement)

    // ---- flat contours (build_flat_contours) ----
    std::vector<int> contourFlanges;         // per contour: flange id, -1 for a merged contour

    // ---- flat features (place_flat_features) ----
    std::vector<int> holeFlanges;            // per flat hole: the flange it was placed through
    std::vector<int> slotFlanges;            // per flat slot: the flange it was placed through
    std::vector<int> cutoutFlanges;          // per flat cutout: the flange it was placed through

    // ---- cycle checks, read by the final status ----
    double checksStartMs = 0.0;              // origin of checksMs (end of the flat features)
    int failingCycles = 0;
    bool extraBend = false;                  // a failing cycle bend repeats a tree bend
};

// ---- stages, in the order mv_make_flat_pattern runs them ----

// Thickness gate of the build's analysis: fills the graph's thickness fields
// and t, or withholds the flat pattern with its notes and returns false.
bool pass_thickness_gate(const MvAnalysis& a, MvFlatBuild& b, double& t);
// Edge-to-faces map and cylinder list of w.shape.
void list_cylinders(FlatWork& w);
// Radiused bends (pairs of cylinders, then folds whose only bend face is an
// outer cylinder of radius about t): appends to w.rawBends and
// b.graph.rejectedBends.
void find_cylindrical_bends(FlatWork& w, MvFlatBuild& b);
// Whether the cylinder is the only bend face of a fold (its outside; the
// inside a sharp edge), as find_cylindrical_bends takes it.
bool is_one_cylinder_fold(FlatWork& w, const Cyl& c);
// Sheet-skin list of w.shape.
void find_sheet_skins(FlatWork& w);
// Sharp bends between sheet skins: appends to w.rawBends.
void find_sharp_bends(FlatWork& w, MvFlatBuild& b);
// Logical sheet graph: flanges, bends, counts, topology, graph note, graphMs
// and the status preset. Returns false when the build ends here (no
// unfoldable flange pair; placementMs and totalMs are then set).
bool build_sheet_graph(FlatWork& w, MvFlatBuild& b);
// Unfolding: root, spanning tree, placements of the flanges, bend lines,
// allowance strips and rigid gaps; sets placementMs and featuresStartMs.
// Call only when the graph has at least one bend and two flanges.
void unfold_sheet_graph(FlatWork& w, MvFlatBuild& b);
// Flat contours from the placed outlines, the merged blank of a parallel
// open profile, and the flange lengths. Runs right after the unfolding.
void build_flat_contours(FlatWork& w, MvFlatBuild& b);
// Holes, slots and cutouts of the analysis onto the flat, each through the
// placement of the flange it belongs to; sets featuresMs and starts the
// checks time (checksStartMs).
void place_flat_features(FlatWork& w, MvFlatBuild& b);
// One flat feature of the given id and kind at `p`, with the sizes of the
// analysis's hole, slot or cutout.
MvFlatFeature flat_hole_at(int32_t id, const char* kind, const MvFlatPoint& p,
                           const MvHoleFeature& h);
MvFlatFeature flat_slot_at(int32_t id, const MvFlatPoint& p, const MvSlotFeature& s);
MvFlatFeature flat_cutout_at(int32_t id, const char* kind, const MvFlatPoint& p,
                             const MvCutoutFeature& c);
// Cycle bends (logical bends outside the spanning tree): each places its
// flange B a second time from flange A; fills the graph's closures,
// maxClosureResidual, failingCycles and extraBend.
void check_bend_cycles(FlatWork& w, MvFlatBuild& b);
// Pairs of flat contours that cross or share area become conflicts, with the
// bend they share and a kind (a merged blank is compared through the outlines
// of its flanges); sets selfIntersection.
void find_overlap_conflicts(FlatWork& w, MvFlatBuild& b);
// Last stage: length terms, final status and note, the three confidences
// (then the self-check below), checksMs (from checksStartMs) and totalMs.
void finish_flat_pattern(FlatWork& w, MvFlatBuild& b);

// One way the flat pattern disagrees with the solid it was unfolded from.
struct FlatCheckFailure {
    enum Kind { ContourArea, OpeningOutside, OpeningOffSheet, BendLineOff, SheetLeftOut, OpeningsAtOneCentre };
    Kind kind = ContourArea;
    int flange = -1;    // the flange whose contour is concerned (-1 for SheetLeftOut and a planar blank)
    // The opening's id (OpeningOutside, OpeningOffSheet; the first of them for
    // OpeningsAtOneCentre), the bend id (BendLineOff).
    int id = -1;
    std::string text;   // one clause for the flat's note
};
// The flat checked against itself: every placed flange's contour encloses
// at least the area inside its face's outer boundary (within 0.5 %; a
// curved edge may be drawn as its chord), every hole and
// slot lies inside the contour of the flange it was placed through, every
// hole, slot and cutout lies in that flange's sheet (between its two skins),
// every bend line lies across the edge where its two flanges' contours meet
// (or runs on its bend's unrolled face) and has its bend's length, and the
// placed contours together cover the sheet: every sheet-skin face lies
// inside the contour of a flange traced on it (0.5 % of the sheet may be
// left out), and no two openings of one flange lie at one flat centre.
// Reads the placements, features, bend lines and sheet skins.
std::vector<FlatCheckFailure> flat_self_check(const FlatWork& w, const MvFlatBuild& b);
// Openings listed twice: holes, slots and cutouts of one flange whose flat
// centres lie within a tenth of the thickness `t` of each other, whatever
// their sizes (a hole's rim listed beside its bore), one failure per group.
// Each feature's flange is given in the list beside its kind; a list shorter
// than its features (none, for a planar blank) puts the rest on one sheet.
std::vector<FlatCheckFailure> openings_at_one_centre(const MvFlatPattern& flat, const std::vector<int>& holeFlanges,
                                                     const std::vector<int>& slotFlanges,
                                                     const std::vector<int>& cutoutFlanges, double t);
// Runs flat_self_check on a finished build: any failure lowers
// geometryConfidence to LOW and is named in the note; a flat that passes is
// left as it is.
void apply_flat_self_check(const FlatWork& w, MvFlatBuild& b);
// Lowers the flat to geometryConfidence LOW and names the failures in its
// note ("flat self-check failed: ..."); nothing when there are none.
void note_flat_check_failures(const std::vector<FlatCheckFailure>& failures, MvFlatPattern& flat);

// ---- geometric helpers ----

// Ranges along a fold line that overlap by no more than this (mm) only
// touch: two bends side by side on one line are two bends.
constexpr double kAxialTouch = 1e-3;

// The extents of flat contours in the blank's own frame: along the direction
// in which `straightEdges` have the most length (every contour segment when
// none are given), so the same blank measures alike however it was turned.
MvOutlineSpan flat_contour_span(const std::vector<std::vector<MvFlatPoint>>& contours,
                                std::vector<MvSegment2> straightEdges);

// Same face: same underlying shape and equal location; orientation ignored.
bool same_face(const TopoDS_Shape& a, const TopoDS_Shape& b);
// Whether the face is a bend face (the inner or outer cylinder) of a raw bend.
bool is_bend_face(const std::vector<BendDraft>& rawBends, const TopoDS_Shape& face);
// Whether two faces meet at the sharp inside edge of a fold with one bend
// cylinder: they are the inner skins of two flanges, never one wall.
bool crosses_fold(const std::vector<BendDraft>& rawBends, const TopoDS_Shape& from, const TopoDS_Shape& to);
// Appends every face sharing an edge with `face` (itself and faces already in
// `out` skipped). `out` is not cleared.
void neighbors_of(const TopoDS_Face& face, const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                  std::vector<TopoDS_Face>& out);
// Area of the polygon of the outer wire's vertices in the plane frame of `normal`.
double face_area(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin);
// Extent of the face's vertices along `axis` from `origin`; lo/hi receive the
// ends (1e99 / -1e99 and result 0 for a face without vertices).
double face_vertex_axis_span(const TopoDS_Face& face, const gp_Pnt& origin, const gp_Vec& axis,
                             double& lo, double& hi);
// How far a point lies outside the sheet behind a skin: the material
// between the skin (a point of it and its normal away from the material)
// and the plane one thickness `t` behind it; 0 inside, and 0 when the
// outward normal is not known (zero).
double sheet_gap(const gp_Vec& outward, const gp_Pnt& skinPoint, double t, const gp_Pnt& p);
// Samples of the outer wire: 1 per straight edge, 8 per curved edge.
std::vector<gp_Pnt> outer_points(const TopoDS_Face& face);
// Box of outer_points in the frame (u, v) about `origin` (the face's own
// frame, face_frame, so the box does not depend on how the part lies).
PlaneBox plane_box(const TopoDS_Face& face, const PlaneFrame& frame, const gp_Pnt& origin);
// Merged intervals along the line (p, d) of the face's straight edges that run
// along d within distance e of the line.
std::vector<AxisInterval> face_axis_edge_intervals(const TopoDS_Face& face, const gp_Pnt& p,
                                                   const gp_Vec& d, double e);
// Sorted by start, intervals closer than 0.5 joined.
std::vector<AxisInterval> merge_intervals(std::vector<AxisInterval> in);
// Bend allowance, setback and bend deduction of `bend` for a fold of `A`
// radians about its inner radius. A fold of 180 degrees (within 1e-6 rad,
// a hem) has no virtual sharp: its setback and deduction are NaN (printed
// as null); its allowance stays.
void set_fold_values(MvGraphBend& bend, double A, double t, double k);
// A number in fixed notation with the given decimals.
std::string fixed_text(double v, int decimals);
// Surface kind name used by the bend diagnostics ("plane", "cylinder", ...).
const char* surface_kind_name(const TopoDS_Face& face);

// A curved edge of an outline is followed within this distance (mm).
constexpr double kCurveChord = 0.0005;
// Points inside a curve, from its first parameter to its last: none for a
// line; along an arc or ellipse pieces whose chords stay within kCurveChord
// of it (an even count, at most 120); 16 pieces along any other curve.
std::vector<gp_Pnt> curve_inner_points(const BRepAdaptor_Curve& c);
// An edge of a wire walked in the wire's direction: `start` receives the
// point where it starts, the result holds the points inside it (none when
// `inner` is false).
std::vector<gp_Pnt> wire_edge_points(const TopoDS_Edge& edge, gp_Pnt& start, bool inner = true);

// 3-D outline of a flange: the coplanar faces connected to `face` (bend
// faces of `rawBends` excluded), traced along their boundary edges (through
// the end vertices of straight edges and along curved ones; an edge shorter
// than 0.05 mm joins its two ends into one vertex); the closed loop of
// largest area, its first point repeated at its end. Without a closed loop,
// the open chain of largest area, else outer_points(face).
std::vector<gp_Pnt> wall_outline(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin,
                                 const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                                 const std::vector<BendDraft>& rawBends);
// The outline of wall_outline together with the other closed loops of the
// flange's boundary: the openings through the flange (a cutout a tab was
// bent out of, a notch), as chords between their vertices.
struct WallLoops {
    std::vector<gp_Pnt> outline;
    std::vector<std::vector<gp_Pnt>> holes;
    std::vector<TopoDS_Face> faces;  // the coplanar faces of the flange's wall, seed first
};
WallLoops wall_loops(const TopoDS_Face& face, const gp_Vec& normal, const gp_Pnt& origin,
                     const TopTools_IndexedDataMapOfShapeListOfShape& edgeFaces,
                     const std::vector<BendDraft>& rawBends);
// Joins contours that share whole edges into one counter-clockwise contour
// appended to `merged`; false when they do not form one simple loop.
bool merge_touching_contours(const std::vector<std::vector<MvFlatPoint>>& contours,
                             std::vector<MvFlatPoint>& merged);
// The point about which a bend turns when it is unfolded: its origin, moved
// for a sharp bend onto the line where the inner skins of its flanges meet.
gp_Pnt bend_fold_point(const FlatWork& w, const MvGraphBend& bend);
// Even-odd test of a flat point against a closed contour (the last point
// joins the first).
bool point_in_flat_contour(double x, double y, const std::vector<MvFlatPoint>& contour);
// Area enclosed by a closed flat contour (the last point joins the first).
double flat_contour_area(const std::vector<MvFlatPoint>& contour);
// The grid on which flat contours are joined: points with one key are one
// point (1e-5 mm; halves rounded away from zero).
std::array<int64_t, 2> flat_join_key(const MvFlatPoint& p);
// Inside the closed `outline` and in none of the `holes` (openings through
// the flange): on the flange's material.
bool point_in_flat_region(double x, double y, const std::vector<MvFlatPoint>& outline,
                          const std::vector<std::vector<MvFlatPoint>>& holes);
// A 3-D point through a placement into the flat.
MvFlatPoint map_local(const Placed& pl, const gp_Pnt& p);
// Mean distance of `pts`, rotated by `angle` about the line (axisPoint,
// axis), from the plane of `ref` (its normal and planePoint).
double rotation_plane_residual(double angle, const gp_Vec& axis, const gp_Pnt& axisPoint,
                               const std::vector<gp_Pnt>& pts, const Placed& ref);

}  // namespace morvane
