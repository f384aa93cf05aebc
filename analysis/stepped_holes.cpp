#include "analysis/analysis_stages.h"

void find_stepped_holes(AnalysisWork&, MvAnalysis&) {}
