// Text stage of the PDF reader: shown text runs are assembled into lines and
// sorted into weights, materials, bend notes, notes and dimension values.
#pragma once

#include <string>
#include <vector>

#include "analysis/geometry_model.h"

namespace morvane {

// One piece of shown text, in PDF user space.
struct MvPdfRun {
    double x = 0.0;
    double y = 0.0;
    std::string text;  // bytes; UTF-8 for text decoded through a code map
    double fontSize = 0.0;
    bool rotated = false;
};

// Builds the text lines of all runs of one file (in the order they were
// shown) and appends their material notes, annotations and dimensions to
// `model`.
void pdf_text_lines(const std::vector<MvPdfRun>& runs, const std::string& path,
                    MvGeometryModel& model);

// The standard string-to-double rule over a byte range (leading white space
// skipped, longest numeric prefix). False when nothing converts or the value
// is not finite.
bool pdf_parse_double(const char* begin, const char* end, double& out);

}  // namespace morvane
