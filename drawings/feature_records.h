// Feature sets: the comparable facts that one source (the STEP model, a DXF
// drawing or a PDF drawing) states about a part, every value with its state,
// level, status text and the provenance of the sources behind it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/geometry_model.h"

namespace morvane {

// Status words shared by every producer and consumer of feature sets.
inline constexpr const char* kOneSource = "eine Quelle";
inline constexpr const char* kNoSource = "keine Quelle";
inline constexpr const char* kConfirmed = "CONFIRMED BY MULTIPLE SOURCES";
inline constexpr const char* kMaterialConflict = "MATERIAL_CONFLICT";

// Value states.
enum : int32_t { MV_STATE_NONE = 0, MV_STATE_STATED = 1, MV_STATE_CONTRADICTED = 2 };
// Value levels.
enum : int32_t {
    MV_LEVEL_UNSET = 0,
    MV_LEVEL_ACCEPTED = 1,
    MV_LEVEL_KEPT_APART = 2,
    MV_LEVEL_CONFLICT = 3,
};

struct MvVec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// One measured or stated number with its evidence.
struct MvNumber {
    int32_t state = 0;
    int32_t level = 0;
    bool known = false;
    double value = 0.0;
    std::string unit;
    std::vector<MvProvenance> sources;
    std::string status;
    std::string detail;
};

// One stated text (the material). Counts as stated only with state 1 and a
// non-empty value.
struct MvText {
    int32_t state = 0;
    int32_t level = 0;
    std::string value;
    std::vector<MvProvenance> sources;
    std::string status;
    std::string detail;
};

struct MvOuterExtent {
    MvNumber x;
    MvNumber y;
    MvNumber z;
    std::string note;
};

struct MvHoleEvidence {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool through = false;
    MvNumber diameter;
    MvProvenance provenance;
    // Model only: the centre on the flat pattern, when the flat build placed
    // the hole there.
    bool onFlat = false;
    double flatX = 0.0;
    double flatY = 0.0;
};

struct MvSlotEvidence {
    MvVec3 center;
    MvVec3 direction;
    MvNumber width;
    MvNumber length;  // overall, end arcs included
    MvNumber endRadius;
    MvProvenance provenance;
    // Model only: the centre on the flat pattern, when the flat build placed
    // the slot there.
    bool onFlat = false;
    double flatX = 0.0;
    double flatY = 0.0;
};

struct MvBendEvidence {
    bool radiused = false;
    MvNumber angle;
    MvNumber innerRadius;
    MvNumber outerRadius;
    std::string label;
    MvProvenance provenance;
};

struct MvFeatureSet {
    MvSourceFormat format = MV_SOURCE_UNSET;
    std::string source;
    bool hasSheetPlane = false;
    MvVec3 sheetNormal;
    std::string representation;
    std::vector<MvVec3> points;  // at most kFeaturePointCap
    MvNumber thickness;
    MvText material;
    MvOuterExtent extent;
    std::vector<MvHoleEvidence> holes;
    std::vector<MvHoleEvidence> holeCandidates;
    std::vector<MvSlotEvidence> slots;
    std::vector<MvBendEvidence> bends;
    std::vector<MvDimension> dimensions;
    std::vector<MvAnnotation> annotations;
    std::vector<std::string> notes;
    // Model only: the openings are compared with a drawing where they lie on
    // the flat pattern (a bent part whose flat build placed them), and
    // `flatPoints` samples the flat pattern's contours (z 0, at most
    // kFeaturePointCap), in place of the projected solid.
    bool flatAnchors = false;
    std::vector<MvVec3> flatPoints;
};

// Most sample points one feature set keeps.
inline constexpr size_t kFeaturePointCap = 600;

}  // namespace morvane
