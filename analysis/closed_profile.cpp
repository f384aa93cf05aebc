#include "analysis/analysis_stages.h"

void find_closed_profile(AnalysisWork&, MvAnalysis&) {}
