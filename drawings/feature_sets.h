// Builders of the feature set of each source of a report.
#pragma once

#include "analysis/analysis_records.h"
#include "drawings/feature_records.h"

namespace morvane {

// The model's set (format 1) from the analysis record.
MvFeatureSet features_from_step(const ::MvAnalysis& analysis);

// A DXF drawing's set (format 2) from the DXF reader's model.
MvFeatureSet features_from_dxf(const MvGeometryModel& model);

// A PDF drawing's set (format 3) from the PDF reader's model.
MvFeatureSet features_from_pdf(const MvGeometryModel& model);

}  // namespace morvane
