// Cross-format resolution: the feature sets of the model and its companion
// drawing compared into one result (material, thickness, extents under their
// roles, the model's features confirmed by the drawing, alignment, conflicts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawings/feature_records.h"

namespace morvane {

enum MvAlignmentStatus : int32_t {
    NONE = 0,
    ALIGNED = 1,
    ALIGNMENT_AMBIGUOUS = 2,
    ALIGNMENT_UNCERTAIN = 3,
    UNIT_CONFLICT = 4,
};

// The printed name of an alignment status; values outside the list print as
// "NONE".
const char* mv_name(MvAlignmentStatus s);

struct MvRoleMeasure {
    std::string role;
    MvNumber measure;
};

struct MvConflict {
    std::string field;   // "material" or "thickness"
    std::string detail;  // the contradicting values
    std::vector<MvProvenance> sources;
};

struct MvAnalysisResult {
    MvText material;
    MvNumber thickness;
    MvOuterExtent extent;
    std::vector<MvRoleMeasure> roleMeasures;
    std::vector<MvHoleEvidence> holes;
    std::vector<MvSlotEvidence> slots;
    std::vector<MvBendEvidence> bends;
    std::vector<MvDimension> dimensions;
    std::vector<MvAnnotation> annotations;
    MvAlignmentStatus alignment = NONE;
    bool ambiguous = false;
    int32_t matchedFeatures = 0;
    double residualMm = 0.0;
    double alignmentConfidence = 0.0;
    std::string alignmentDetail;
    double rotationDeg = 0.0;
    double translationX = 0.0;
    double translationY = 0.0;
    int32_t mirrored = 0;
    int32_t swapped = 0;
    // Model point p maps into the drawing as
    // (row 0 . p + drawingOffset[0], row 1 . p + drawingOffset[1]).
    double modelToDrawing[2][3] = {{1, 0, 0}, {0, 1, 0}};
    double drawingOffset[2] = {0, 0};
    // The model was compared on its flat pattern: the map above takes a flat
    // point (x, y, 0), not a point of the folded model.
    bool flatFrame = false;
    std::vector<MvConflict> conflicts;
    std::vector<std::string> warnings;
    double confirmedFraction = 0.0;
};

// Compares the sets (model first, then at most one drawing); only the first
// set of each format counts, the notes of all sets become warnings.
MvAnalysisResult resolve_cross_format(const std::vector<MvFeatureSet>& sets);

// A number as the texts of the resolution write it: the default stream form,
// six significant digits.
std::string short_number(double v);

// Aligns the DXF drawing to the model and confirms the result's holes and
// slots against it; writes the alignment fields and appends warnings. Part of
// the resolution; `result.holes` and `result.slots` hold the model's lists.
void align_step_dxf(const MvFeatureSet& step, const MvFeatureSet& dxf, MvAnalysisResult& result);

}  // namespace morvane
