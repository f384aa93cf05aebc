/*
 * Builds plates by subtracting tool solids from a box with Open CASCADE booleans, which gives
 * tests openings of known size and place. Helpers make the upright cylinders and the extruded
 * outline, and each plate is cut one tool at a time. A same-domain merge ends each plate, so seams
 * left between pieces of one surface add no faces or edges. The last function relists a finished
 * solid's faces and leaves their geometry alone.
 */
#include "openings/opening_fixtures.h"

#include <stdexcept>
#include <vector>

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

namespace openings_fixtures {

namespace {

TopoDS_Shape cut(const TopoDS_Shape& body, const TopoDS_Shape& tool) {
    BRepAlgoAPI_Cut op(body, tool);
    if (!op.IsDone()) throw std::runtime_error("opening fixtures: cut failed");
    return op.Shape();
}

// Merges edges and faces that lie on one curve or surface; the last flag leaves B-spline pieces
// unjoined.
TopoDS_Shape unify(const TopoDS_Shape& s) {
    ShapeUpgrade_UnifySameDomain u(s, Standard_True, Standard_True, Standard_False);
    u.Build();
    return u.Shape();
}

// Vertical cylinder of radius r covering z in [z0, z1]. With `far`, the
// cylinder is built from an axis point 40 mm below the plate and trimmed to
// the height, so its surface keeps that far axis point.
TopoDS_Shape cylinder(double x, double y, double r, double z0, double z1, bool far) {
    if (!far)
        return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, z0), gp::DZ()), r, z1 - z0).Shape();
    // With z1 = 5 the long cylinder runs from -40 to 25, past both ends of the wanted height. The
    // box is 1 wider than the radius all round, so it trims the ends and leaves the round wall
    // whole.
    const double base = -40.0;
    TopoDS_Shape longCyl =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, base), gp::DZ()), r, z1 - base + 20.0).Shape();
    TopoDS_Shape box =
        BRepPrimAPI_MakeBox(gp_Pnt(x - r - 1, y - r - 1, z0), gp_Pnt(x + r + 1, y + r + 1, z1)).Shape();
    BRepAlgoAPI_Common op(longCyl, box);
    if (!op.IsDone()) throw std::runtime_error("opening fixtures: common failed");
    return op.Shape();
}

// The points' own Z is ignored: all are set to z0, which keeps the face planar.
TopoDS_Shape prism_of(const std::vector<gp_Pnt>& pts, double z0, double z1) {
    BRepBuilderAPI_MakePolygon poly;
    for (const gp_Pnt& p : pts) poly.Add(gp_Pnt(p.X(), p.Y(), z0));
    poly.Close();
    TopoDS_Face face = BRepBuilderAPI_MakeFace(poly.Wire()).Face();
    return BRepPrimAPI_MakePrism(face, gp_Vec(0, 0, z1 - z0)).Shape();
}

}  // namespace

TopoDS_Shape features_plate() {
    const double t = 2.0;
    TopoDS_Shape s = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(160, 90, t)).Shape();
    // Tools start 1 below the plate and end 1 above it, so none of their end faces coincides with
    // a skin, a case booleans handle poorly.
    s = cut(s, cylinder(15, 15, 2.0, -1, t + 1, false));
    s = cut(s, cylinder(35, 15, 3.25, -1, t + 1, false));
    s = cut(s, cylinder(60, 18, 5.0, -1, t + 1, false));
    // Obround 30 x 8 along X: a box between two end cylinders.
    TopoDS_Shape slot = BRepPrimAPI_MakeBox(gp_Pnt(89, 14, -1), gp_Pnt(111, 22, t + 1)).Shape();
    // The box is 22 long and each cylinder adds its radius of 4 beyond one end: 22 + 8 = 30.
    slot = BRepAlgoAPI_Fuse(slot, cylinder(89, 18, 4.0, -1, t + 1, false)).Shape();
    slot = BRepAlgoAPI_Fuse(slot, cylinder(111, 18, 4.0, -1, t + 1, false)).Shape();
    s = cut(s, unify(slot));
    s = cut(s, BRepPrimAPI_MakeBox(gp_Pnt(18, 54, -1), gp_Pnt(42, 66, t + 1)).Shape());
    s = cut(s, prism_of({gp_Pnt(80, 50, 0), gp_Pnt(110, 50, 0), gp_Pnt(110, 58, 0),
                         gp_Pnt(92, 58, 0), gp_Pnt(92, 75, 0), gp_Pnt(80, 75, 0)},
                        -1, t + 1));
    return unify(s);
}

TopoDS_Shape stepped_plate(bool far) {
    const double t = 4.0;
    TopoDS_Shape s = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(140, 40, t)).Shape();
    // Counterbore.
    s = cut(s, cylinder(20, 20, 3.0, -1, t + 1, far));
    s = cut(s, cylinder(20, 20, 5.5, t - 2.0, t + 1, far));
    // Countersink: bore and a 90 degree cone reaching d9 at the top.
    s = cut(s, cylinder(50, 20, 3.3, -1, t + 1, far));
    // At 90 degrees the radius grows as fast as the height: 3.3 at z = 2.8, 4.5 at the skin z = 4.
    // The tool goes on to 5.5 at z = 5, clear of the skin.
    const double coneDepth = 4.5 - 3.3;
    s = cut(s, BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(50, 20, t - coneDepth), gp::DZ()), 3.3,
                                    3.3 + coneDepth + 1.0, coneDepth + 1.0)
                   .Shape());
    // Blind hole and a through hole of the same diameter.
    s = cut(s, cylinder(80, 20, 4.0, t - 2.0, t + 1, far));
    s = cut(s, cylinder(110, 20, 4.0, -1, t + 1, far));
    return unify(s);
}

TopoDS_Shape d_hole_plate() {
    const double t = 2.0;
    TopoDS_Shape s = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(60, 40, t)).Shape();
    // The box passes the circle on every side but x = 33.5, so it trims one straight edge and the
    // opening spans x = 25 to 33.5.
    TopoDS_Shape d = BRepAlgoAPI_Common(cylinder(30, 20, 5.0, -1, t + 1, false),
                                        BRepPrimAPI_MakeBox(gp_Pnt(20, 10, -2), gp_Pnt(33.5, 30, t + 2)).Shape())
                         .Shape();
    return unify(cut(s, d));
}

TopoDS_Shape with_faces_reversed(const TopoDS_Shape& solid) {
    BRep_Builder b;
    TopoDS_Solid out;
    b.MakeSolid(out);
    for (TopExp_Explorer sx(solid, TopAbs_SHELL); sx.More(); sx.Next()) {
        // Collected first because the explorer walks forwards only. The faces keep their
        // orientation; just their listing order changes.
        std::vector<TopoDS_Shape> faces;
        for (TopExp_Explorer fx(sx.Current(), TopAbs_FACE); fx.More(); fx.Next())
            faces.push_back(fx.Current());
        TopoDS_Shell shell;
        b.MakeShell(shell);
        for (auto it = faces.rbegin(); it != faces.rend(); ++it) b.Add(shell, *it);
        // A new shell starts as not closed, so the flag is carried over from the source shell.
        shell.Closed(sx.Current().Closed());
        b.Add(out, shell);
    }
    return out;
}

}  // namespace openings_fixtures
