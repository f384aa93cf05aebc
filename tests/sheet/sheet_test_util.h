// Helpers of the sheet tests: analyse a generated part through a STEP file,
// and build small solids the part generator does not offer.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepTools.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <ShapeFix_Solid.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <functional>
#include <gp_Pln.hxx>
#include <gp_Vec.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Wire.hxx>
#include <gtest/gtest.h>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"
#include "support/test_data.h"

namespace sheet_test {

// Writes the shape as STEP and analyses it; the analysis must succeed.
inline MvAnalysis analyze_shape(const TopoDS_Shape& shape) {
    fixtures::TempDir dir;
    const std::string path = dir.file("part.step");
    EXPECT_TRUE(fixtures::write_step(shape, path));
    MvAnalysis a = mv_analyze_step(path.c_str());
    EXPECT_EQ(a.ok, 1) << a.error;
    return a;
}

// A flat slab dx x dy x dz; both in-plane sides should exceed 40 mm so its
// side faces never pair up as a thickness.
struct Slab {
    double dx = 50.0;
    double dy = 50.0;
    double dz = 2.0;
};

// Separate slabs in one compound, spread out diagonally so that faces of
// different slabs never overlap in any view.
inline TopoDS_Shape slabs(const std::vector<Slab>& list) {
    BRep_Builder b;
    TopoDS_Compound c;
    b.MakeCompound(c);
    for (size_t k = 0; k < list.size(); ++k) {
        const double o = 200.0 * static_cast<double>(k);
        b.Add(c, BRepPrimAPI_MakeBox(gp_Pnt(o, o, o), list[k].dx, list[k].dy, list[k].dz).Shape());
    }
    return c;
}

// A rounded square outline in the plane z = z0: half side h, corner radius r.
inline TopoDS_Wire rounded_square(double h, double r, double z0) {
    BRepBuilderAPI_MakeWire wire;
    const double c = h - r;
    const double k = std::sqrt(0.5) * r;
    // Corners counter-clockwise from (+, +); each arc, then the side after it.
    const double sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const gp_Pnt centre(sx[i] * c, sy[i] * c, z0);
        // Arc from the side along x-direction to the side along y-direction.
        gp_Pnt a0, a1;
        if (i % 2 == 0) {
            a0 = gp_Pnt(centre.X() + sx[i] * r, centre.Y(), z0);
            a1 = gp_Pnt(centre.X(), centre.Y() + sy[i] * r, z0);
        } else {
            a0 = gp_Pnt(centre.X(), centre.Y() + sy[i] * r, z0);
            a1 = gp_Pnt(centre.X() + sx[i] * r, centre.Y(), z0);
        }
        const gp_Pnt mid(centre.X() + sx[i] * k, centre.Y() + sy[i] * k, z0);
        wire.Add(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(a0, mid, a1).Value()).Edge());
        gp_Pnt b0;
        const gp_Pnt nextCentre(sx[j] * c, sy[j] * c, z0);
        if (j % 2 == 0)
            b0 = gp_Pnt(nextCentre.X() + sx[j] * r, nextCentre.Y(), z0);
        else
            b0 = gp_Pnt(nextCentre.X(), nextCentre.Y() + sy[j] * r, z0);
        wire.Add(BRepBuilderAPI_MakeEdge(a1, b0).Edge());
    }
    return wire.Wire();
}

// A square tube along +Z with rounded corners: outer half side h, wall t,
// inner corner radius r (outer r + t), length.
inline TopoDS_Shape rounded_tube(double h, double t, double r, double length) {
    const TopoDS_Shape outer =
        BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(rounded_square(h, r + t, 0.0)).Face(),
                              gp_Vec(0, 0, length))
            .Shape();
    const TopoDS_Shape inner =
        BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(rounded_square(h - t, r, -1.0)).Face(),
                              gp_Vec(0, 0, length + 2.0))
            .Shape();
    return BRepAlgoAPI_Cut(outer, inner).Shape();
}

// Rebuilds a solid whose plane faces have outer wires only, putting each
// plane face on a plane whose axis points into the material when `flip`
// says so for its outward normal; the face is then reversed in the solid.
// The solid is the same; only how its faces are stored changes.
inline TopoDS_Shape reface_planes(const TopoDS_Shape& shape,
                                  const std::function<bool(const gp_Dir&)>& flip) {
    BRepBuilderAPI_Sewing sewing(1e-6);
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    for (int i = 1; i <= faces.Extent(); ++i) {
        const TopoDS_Face& face = TopoDS::Face(faces(i));
        BRepAdaptor_Surface surf(face, Standard_True);
        if (surf.GetType() != GeomAbs_Plane) {
            sewing.Add(face);
            continue;
        }
        gp_Dir n = surf.Plane().Axis().Direction();
        if (face.Orientation() == TopAbs_REVERSED) n.Reverse();
        const gp_Dir axis = flip(n) ? n.Reversed() : n;
        const TopoDS_Wire outer = BRepTools::OuterWire(face);
        sewing.Add(BRepBuilderAPI_MakeFace(gp_Pln(surf.Plane().Location(), axis), outer, Standard_True)
                       .Face());
    }
    sewing.Perform();
    TopoDS_Shell shell;
    for (TopExp_Explorer ex(sewing.SewedShape(), TopAbs_SHELL); ex.More(); ex.Next())
        shell = TopoDS::Shell(ex.Current());
    ShapeFix_Solid fix;
    fix.Init(BRepBuilderAPI_MakeSolid(shell).Solid());
    fix.Perform();
    return fix.Solid();
}

}  // namespace sheet_test
