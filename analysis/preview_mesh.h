// The preview mesh: the one place this program meshes a shape.
#pragma once

#include <IMeshTools_MeshAlgoFactory.hxx>
#include <TopoDS_Shape.hxx>

// Linear deflection (mm, absolute) and angular deflection (radians) of the
// preview mesh.
constexpr double kMvMeshDeflection = 0.08;
constexpr double kMvMeshAngle = 0.25;

// Meshes every face of `shape` in parallel, unless every face already
// carries a triangulation at the preview's deflection. Plane faces with very
// many wires are triangulated by the kernel's Delabella algorithm, every
// other face by its standard one; a face the former leaves without
// triangles, or fails on, is meshed by the standard one. The faces share
// one discretisation of their edges, so the mesh stays closed. True when
// the mesher reports done or the mesh was there already.
bool mv_mesh_shape(const TopoDS_Shape& shape);

// The same with the algorithms for plane faces with many wires taken from
// `manyWireAlgos` instead (tests give failing ones to see the fallback).
bool mv_mesh_shape(const TopoDS_Shape& shape,
                   const Handle(IMeshTools_MeshAlgoFactory)& manyWireAlgos);
