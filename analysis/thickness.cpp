#include "analysis/analysis_stages.h"

void find_thickness(AnalysisWork&, MvAnalysis&) {}
void record_normal_extents(AnalysisWork&, MvAnalysis&) {}
