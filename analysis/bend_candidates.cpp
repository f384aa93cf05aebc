#include "analysis/analysis_stages.h"

void find_bend_candidates(AnalysisWork&, MvAnalysis&) {}
