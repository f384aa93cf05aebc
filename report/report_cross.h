// The report's "crossFormat" object.
#pragma once

#include <ostream>
#include <string>

#include "drawings/cross_format.h"

// Writes the cross-format object of a resolution result; `pdfCheckJson` is
// the already written value of "pdfCheck" ("null" when there is no check).
void write_cross_format(std::ostream& os, const morvane::MvAnalysisResult& result,
                        const std::string& pdfCheckJson);
