// Drawing geometry model: what any source (STEP model, DXF drawing, PDF
// drawing) was read into, with the provenance of every item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

// Plain value records that hold one source in memory. MvGeometryModel owns its items in flat
// lists, and bodies, wires and contours name their faces, edges and wires by string id instead of
// by pointer, so these links survive a copy of the model or a vector that reallocates. The types
// do not check that an id is unique or resolves.
enum MvSourceFormat : int32_t {
    MV_SOURCE_UNSET = 0,
    MV_SOURCE_STEP = 1,
    MV_SOURCE_DXF = 2,
    MV_SOURCE_PDF = 3,
};

enum MvEdgeKind : int32_t {
    MV_EDGE_LINE = 0,
    MV_EDGE_ARC = 1,
    MV_EDGE_CIRCLE = 2,
    MV_EDGE_ELLIPSE = 3,
    MV_EDGE_SPLINE = 4,
    MV_EDGE_OTHER = 5,
};

// Numbered independently of MvEdgeKind: 3 is a torus here but an ellipse there, so a stored
// integer needs its enum to be read.
enum MvFaceKind : int32_t {
    MV_FACE_PLANE = 0,
    MV_FACE_CYLINDER = 1,
    MV_FACE_CONE = 2,
    MV_FACE_TORUS = 3,
    MV_FACE_SPLINE = 4,
    MV_FACE_OTHER = 5,
};

struct MvPoint3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct MvProvenance {
    MvSourceFormat format = MV_SOURCE_UNSET;
    std::string file;
    std::string reader;
    std::string locator;
    double confidence = 0.0;
    std::string detail;
};

struct MvSource {
    std::string path;
    // Separate from provenance.format; setting one leaves the other unchanged.
    MvSourceFormat format = MV_SOURCE_UNSET;
    std::string representation;
    MvProvenance provenance;
};

struct MvBody {
    std::string id;
    std::vector<std::string> faceIds;
    MvProvenance provenance;
};

struct MvFace {
    MvFaceKind kind = MV_FACE_OTHER;
    std::string id;
    MvPoint3 normal;
    MvPoint3 origin;
    MvPoint3 axis;
    double radius = 0.0;
    bool hasAxis = false;
    std::vector<std::string> notes;
    MvProvenance provenance;
};

struct MvWire {
    std::string id;
    std::vector<std::string> edgeIds;
    bool closed = false;
    MvProvenance provenance;
};

struct MvEdge {
    // Zero would mean a line, so an edge left unclassified starts as MV_EDGE_OTHER.
    MvEdgeKind kind = MV_EDGE_OTHER;
    std::string id;
    MvPoint3 start;
    MvPoint3 end;
    MvPoint3 center;
    double radius = 0.0;
    bool hasCenter = false;
    double sweepDeg = 0.0;
    // Set together with sweepDeg, since its default of 0.0 cannot be told from a stored zero.
    bool hasSweep = false;
    MvProvenance provenance;
};

struct MvContour {
    std::string id;
    // Edges can be listed here directly or reached through wireIds, so a full walk reads both
    // lists.
    std::vector<std::string> edgeIds;
    std::vector<std::string> wireIds;
    bool closed = false;
    MvProvenance provenance;
};

struct MvAnnotation {
    std::string id;
    std::string text;
    MvProvenance provenance;
};

struct MvDimension {
    std::string id;
    std::string label;
    bool hasValue = false;
    double value = 0.0;
    std::string unit;
    MvProvenance provenance;
};

struct MvMaterialNote {
    std::string value;
    MvProvenance provenance;
};

struct MvGeometryModel {
    MvSource source;
    std::vector<MvBody> bodies;
    std::vector<MvFace> faces;
    std::vector<MvWire> wires;
    std::vector<MvEdge> edges;
    std::vector<MvContour> contours;
    std::vector<MvAnnotation> annotations;
    std::vector<MvDimension> dimensions;
    std::vector<MvMaterialNote> materialNotes;
    // Filling this does not empty the lists above, so items can stand beside an error.
    std::string error;
    // Remarks of a reader that read the source only in part (skipped
    // entities, limits reached); empty for a complete read.
    std::vector<std::string> notes;
};

}  // namespace morvane
