#include "analysis/analysis_stages.h"

void read_material_notes(AnalysisWork&, MvAnalysis&) {}
