#include "analysis/analysis_stages.h"

void find_openings(AnalysisWork&, MvAnalysis&) {}
