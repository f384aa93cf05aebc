// Outline curves of the DXF reader (SPLINE and ELLIPSE) turned into straight
// pieces: each curve is cut into rational Bezier segments, placed by the
// reader's transform, and subdivided until every segment's control polygon
// lies within the flattening tolerance of its chord, so the pieces stay
// within that tolerance of the curve itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane {

struct DxfPoint2 {
    double x = 0.0;
    double y = 0.0;
};

// One straight piece of a flattened curve, in drawing coordinates.
// `straight`: the piece is a whole Bezier segment of the curve whose control
// points lie on its chord (within kDxfStraightMm): a straight stretch, not a
// chord of a bend.
struct DxfPiece {
    DxfPoint2 a;
    DxfPoint2 b;
    bool straight = false;
};

// A Bezier segment whose control points lie this close (mm) to its chord is
// a straight stretch of its curve.
constexpr double kDxfStraightMm = 1e-6;

// The affine placement of a curve's points: x' = xx x + xy y + tx,
// y' = yx x + yy y + ty.
struct DxfAffine {
    double xx = 1.0, xy = 0.0, tx = 0.0;
    double yx = 0.0, yy = 1.0, ty = 0.0;
};

// A SPLINE as the file gives it: degree, knots, control points with their
// weights (none: all 1), fit points and the fit points' end tangents.
struct DxfSpline {
    int64_t degree = 0;
    bool closed = false;
    std::vector<double> knots;
    std::vector<DxfPoint2> control;
    std::vector<double> weights;
    std::vector<DxfPoint2> fit;
    bool hasStartTangent = false;
    bool hasEndTangent = false;
    DxfPoint2 startTangent;
    DxfPoint2 endTangent;
};

enum class DxfCurveResult {
    Ok,
    Invalid,        // the entity defines no curve (degree, knots, weights, points)
    TooManyPieces,  // the tolerance would need more than kDxfMaxCurvePieces pieces
    OverWork,       // the file's curve work budget is spent
};

// Limits and tolerance of the flattening, set from the reader's named
// limits (kDxfCurveToleranceMm, kDxfMaxSplineDegree, kDxfMaxCurvePieces,
// kDxfMaxCurveWork).
struct DxfCurveLimits {
    double tolerance = 0.0;
    int64_t maxDegree = 0;
    size_t maxPieces = 0;
    uint64_t maxWork = 0;  // per file; `work` below counts against it
};

// Flattens a spline: by its control points when they, the knots and the
// weights define a B-spline of its degree, otherwise through its fit points
// (a cubic through them, parametrised by chord length). Pieces of no length
// are left out. `work` accumulates the arithmetic steps of the file.
DxfCurveResult flatten_spline(const DxfSpline& s, const DxfAffine& place,
                              const DxfCurveLimits& limits, uint64_t& work,
                              std::vector<DxfPiece>& out);

// Flattens the elliptic arc center + cos(t) major + sin(t) minor for t from
// `start` through `sweep` (radians, 0 < sweep <= 2 pi).
DxfCurveResult flatten_ellipse(DxfPoint2 center, DxfPoint2 major, DxfPoint2 minor, double start,
                               double sweep, const DxfAffine& place, const DxfCurveLimits& limits,
                               uint64_t& work, std::vector<DxfPiece>& out);

}  // namespace morvane
