// The report's "crossFormat" object: alignment, material, warnings,
// conflicts and the PDF dimension check.
#include "report/report_cross.h"

#include "report/json_text.h"

// Writes the comparison result as one JSON object, escaping its free texts through emit_string.
// The caller supplies the PDF check as finished JSON, and the object is closed here, so nothing
// can be added afterwards.
void write_cross_format(std::ostream& os, const morvane::MvAnalysisResult& r,
                        const std::string& pdfCheckJson) {
    os << "{\"alignment\":\"" << morvane::mv_name(r.alignment) << '"';
    os << ",\"alignmentConfidence\":" << r.alignmentConfidence;
    os << ",\"matchedFeatures\":" << r.matchedFeatures;
    os << ",\"residualMm\":" << r.residualMm;
    os << ",\"material\":";
    emit_string(os, r.material.value);
    os << ",\"materialStatus\":";
    emit_string(os, r.material.status);
    os << ",\"warnings\":";
    emit_string_array(os, r.warnings);
    os << ",\"conflicts\":[";
    for (size_t i = 0; i < r.conflicts.size(); ++i) {
        if (i) os << ',';
        os << "{\"field\":";
        emit_string(os, r.conflicts[i].field);
        os << ",\"detail\":";
        emit_string(os, r.conflicts[i].detail);
        os << '}';
    }
    // Inserted without quotes or escaping, so the text must be a complete JSON value; an empty one
    // becomes null.
    os << "],\"pdfCheck\":" << (pdfCheckJson.empty() ? std::string("null") : pdfCheckJson) << '}';
}
