#include "analysis/analysis_stages.h"

void build_step_geometry_model(AnalysisWork&, MvAnalysis&) {}
