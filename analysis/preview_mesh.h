// The preview mesh: the one place this program meshes a shape.
#pragma once

#include <IMeshTools_MeshAlgoFactory.hxx>
#include <TopoDS_Shape.hxx>

// Linear deflection (mm, absolute) and angular deflection (radians) of the
// preview mesh.
constexpr double kMvMeshDeflection = 0.08;
constexpr double kMvMeshAngle = 0.25;

// The largest ratio of a part's bounding box diagonal to the preview's
// deflection: the mesher's work grows with the square of that ratio, so a
// part beyond 8 m (a model in metres whose numbers mean millimetres, say) is
// meshed with 1/100000 of its diagonal instead.
constexpr double kMvMeshMaxDetail = 1e5;

// The largest share of a part's bounding box diagonal that its largest
// tolerance may take for the part to be meshed: beyond it (a damaged file)
// the preview mesh is left out with a note.
constexpr double kMvMeshMaxToleranceShare = 0.1;

// Meshes every face of `shape` in parallel with the linear deflection
// `deflection`, unless a face already carries a triangulation: the mesher
// has been over the shape then (a shape shared by the analyses of one
// report), and a second pass would only repeat its work, on a face it could
// not triangulate its slowest work. Plane faces with very
// many wires are triangulated by the kernel's Delabella algorithm, every
// other face by its standard one; a face the former leaves without
// triangles, or fails on, is meshed by the standard one. The faces share
// one discretisation of their edges, so the mesh stays closed. True when
// the mesher reports done or the mesh was there already.
bool mv_mesh_shape(const TopoDS_Shape& shape, double deflection = kMvMeshDeflection);

// The same with the algorithms for plane faces with many wires taken from
// `manyWireAlgos` instead (tests give failing ones to see the fallback).
bool mv_mesh_shape(const TopoDS_Shape& shape,
                   const Handle(IMeshTools_MeshAlgoFactory)& manyWireAlgos,
                   double deflection = kMvMeshDeflection);
