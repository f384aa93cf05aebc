// Builders of the feature set of each source of a report.
#pragma once

#include "analysis/analysis_records.h"
#include "drawings/feature_records.h"
#include "flat/flat_records.h"

namespace morvane {

// The model's set (format 1) from the analysis record.
MvFeatureSet features_from_step(const ::MvAnalysis& analysis);

// The model's set with the flat pattern of the same part: for a part whose
// flat build unfolded bends, every opening the flat placed carries its flat
// centre (matched by the flat feature's id, the opening's index + 1), and the
// set is compared with a drawing in the flat pattern's plane when any was
// placed. A part without unfolded bends gets the set of the one-argument form.
MvFeatureSet features_from_step(const ::MvAnalysis& analysis, const MvFlatPattern& flat);

// A DXF drawing's set (format 2) from the DXF reader's model.
MvFeatureSet features_from_dxf(const MvGeometryModel& model);

// A PDF drawing's set (format 3) from the PDF reader's model.
MvFeatureSet features_from_pdf(const MvGeometryModel& model);

}  // namespace morvane
