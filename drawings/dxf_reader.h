// Reader of companion DXF drawings (ASCII group-code form) into the drawing
// geometry model: lines, arcs and circles from LINE, CIRCLE, ARC, LWPOLYLINE
// and POLYLINE entities, SPLINE and ELLIPSE outlines flattened into straight
// pieces (also inside blocks placed by INSERT, once or on a MINSERT grid),
// texts from TEXT and MTEXT. A layout's entities (paper space) are left out
// when the model space draws something; meshes draw no outline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/geometry_model.h"

namespace morvane {

// Largest DXF file the reader takes in (bytes); a larger file is treated as
// one that cannot be opened.
constexpr size_t kDxfMaxFileBytes = size_t(64) << 20;

// Most edges and texts one drawing may produce; block insertions that would
// go beyond it are not expanded and the model gets a note.
constexpr size_t kDxfMaxItems = 250000;

// Deepest nesting of block insertions that is expanded; deeper insertions,
// and insertions of a block into itself (directly or through other blocks),
// are left out with a note.
constexpr int kDxfMaxBlockDepth = 8;

// Record and field visits inside block insertions, and the further copies
// of a block on a MINSERT grid; past it the emission stops with a note. The
// top level is otherwise bounded by the file itself.
constexpr size_t kDxfMaxBlockWork = 10000000;

// Total bytes of annotation text one drawing may produce; past it the
// emission stops with a note.
constexpr size_t kDxfMaxTextBytes = size_t(32) << 20;

// Longest numeric prefix looked at when a value is converted.
constexpr size_t kDxfMaxNumberChars = 1024;

// SPLINE and ELLIPSE outlines are cut into straight pieces that stay within
// this distance (mm) of the curve.
constexpr double kDxfCurveToleranceMm = 0.001;

// Most control points, fit points or knots of one SPLINE; a larger one is
// left out with a note.
constexpr size_t kDxfMaxSplinePoints = 100000;

// Highest degree of a SPLINE that is read; a higher one is left out with a
// note.
constexpr int64_t kDxfMaxSplineDegree = 25;

// Most pieces one curve is cut into; a curve that needs more within the
// tolerance is left out with a note.
constexpr size_t kDxfMaxCurvePieces = 100000;

// Arithmetic steps of all curves of one drawing (interpolations of control
// points, with the looks at and halvings of segments counted alike): about
// a quarter of a second; the curves beyond it are left out with a note.
constexpr uint64_t kDxfMaxCurveWork = 40000000;

// What the drawing's header declares that the model does not carry.
struct MvDxfHeader {
    // $INSUNITS, the drawing's unit code (1 inches, 4 millimetres, 6 metres,
    // ...); -1 when the header does not give it. The coordinates are read as
    // millimetres whatever it says.
    int32_t insUnits = -1;
};

// Reads the DXF at `path`. Failures are reported in the model's `error`
// ("DXF could not be opened", "Binary DXF stays on the legacy parser");
// partial reads (skipped entities, the limits above) leave notes. `header`,
// when given, receives what the header declares.
MvGeometryModel import_dxf(const std::string& path, MvDxfHeader* header = nullptr);

// The name and length in millimetres of a $INSUNITS length unit other than
// millimetres; false for millimetres, no unit (0) and codes that name none.
bool dxf_unit_of(int32_t insUnits, std::string& name, double& millimetres);

}  // namespace morvane
