// Plates with the openings the openings stage must tell apart: round holes,
// an obround slot, rectangular and irregular cutouts, counterbored,
// countersunk and blind holes. Lengths in millimetres; plates lie in the XY
// plane on [0, length] x [0, width] x [0, t].
#pragma once

#include <TopoDS_Shape.hxx>

namespace openings_fixtures {

// t = 2, 160 x 90: round holes d4 at (15, 15), d6.5 at (35, 15), d10 at
// (60, 18); an obround slot 30 x 8 along X centred at (100, 18); a
// rectangular cutout 24 x 12 centred at (30, 60); an L-shaped cutout with
// corners (80, 50), (110, 50), (110, 58), (92, 58), (92, 75), (80, 75).
TopoDS_Shape features_plate();

// t = 4, 140 x 40, holes in a row at y = 20:
//   x = 20: counterbore, bore d6 through, counterbore d11 and 2 deep from the top;
//   x = 50: countersink, bore d6.6 through, 90 degree cone from d9 at the top;
//   x = 80: blind hole d8, 2 deep from the top;
//   x = 110: through hole d8.
// With `farAxisPoints`, every cylinder's stored axis point lies 40 mm below
// the plate, as some exporters write them, instead of on the sheet.
TopoDS_Shape stepped_plate(bool farAxisPoints = false);

// t = 2, 60 x 40 with one D-shaped opening at (30, 20): a circle of radius 5
// cut straight at x = 33.5, so its arc sweeps about 269 degrees.
TopoDS_Shape d_hole_plate();

// The same solid with the faces of each shell listed in reverse order, so a
// reader meets them in the opposite order.
TopoDS_Shape with_faces_reversed(const TopoDS_Shape& solid);

}  // namespace openings_fixtures
