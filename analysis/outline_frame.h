// The frame of a flat outline that belongs to the outline itself, never to
// the world axes: its in-plane direction is the one along which its straight
// edges have the most length. A blank, a face or an opening measured in this
// frame gives the same sizes wherever the part lies and however it is turned.
// Pure 2-D arithmetic, shared by the analysis, the flat pattern and the DXF
// blank span.
#pragma once

#include <functional>
#include <utility>
#include <vector>

// A straight edge in a plane.
struct MvSegment2 {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

// Edge directions closer than this (radians) are one direction. Exported
// outlines repeat their directions to far better than this; arcs sampled
// into chords spread over many directions and stay apart.
constexpr double kMvSameDirectionRad = 1e-4;

// A direction, in radians within [0, pi/2): a rectangle along an edge is
// also along the edge's normal, so directions are folded modulo 90 degrees.
struct MvEdgeDirection {
    double angle = 0.0;
    double length = 0.0;  // total length of the edges along it
};

// The directions of the edges with the length along each, longest first
// (equal lengths: smaller angle first). Edges of no or non-finite length
// are left out. Directions within kMvSameDirectionRad of each other merge,
// at their length-weighted mean, also across the fold at 0 and 90 degrees.
std::vector<MvEdgeDirection> mv_edge_directions(const std::vector<MvSegment2>& edges);

// Extents of an outline along u = (cos a, sin a) and v = (-sin a, cos a).
struct MvSpan2 {
    double along = 0.0;   // extent along u
    double across = 0.0;  // extent along v
};

// The outline measured in its own frame.
struct MvOutlineSpan {
    bool valid = false;   // some straight edge or fallback direction was found
    double angle = 0.0;   // direction of the frame's u axis, radians
    double longMm = 0.0;
    double shortMm = 0.0;
    MvSpan2 span;         // extents along u and v of that frame
};

// Measures an outline in its own frame: `spanAt` gives its extents at an
// angle. The frame follows the longest edge direction; directions whose
// length comes within a relative 1e-6 of the longest tie, and the tie goes
// to the smaller enclosing rectangle (then the shorter long side), which is
// the same choice whatever the outline's position and turn. Without any
// straight edge the frame falls back to `fallbackAngle`.
MvOutlineSpan mv_outline_span(const std::vector<MvSegment2>& straightEdges,
                              const std::function<MvSpan2(double angle)>& spanAt,
                              double fallbackAngle = 0.0);

// Extents of a point set along u = (cos a, sin a) and v = (-sin a, cos a).
MvSpan2 mv_points_span(const std::vector<std::pair<double, double>>& points, double angle);

// A point outline measured in its own frame: mv_outline_span with the
// points' extents, falling back to the points' principal direction.
MvOutlineSpan mv_points_outline_span(const std::vector<MvSegment2>& straightEdges,
                                     const std::vector<std::pair<double, double>>& points);

// Principal direction of a point set (radians within [0, pi)): the axis of
// its largest spread, the same for the set wherever it lies and however it
// is turned; 0 for fewer than two points or a spread without a main axis.
double mv_principal_angle(const std::vector<std::pair<double, double>>& points);
