// PDF dimension check: the drawing's dimensions are check values for the
// flat extents, never geometry.
#include "report/pdf_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <re2/re2.h>

#include "analysis/input_text.h"
#include "report/json_text.h"
#include "report/report_records.h"

using namespace morvane;

namespace {

// Holds a flat pattern's two extents against the positive millimetre dimensions of a PDF drawing.
// compute_pdf_check keeps the nearest dimension for each side, then scans the annotations for
// scales and bend notes; write_pdf_check prints the record, or null when no dimension was counted.
// Both searches start from this huge distance, which doubles as the mark for "nothing compared".
constexpr double kSearchStart = 1e300;
// Lies between real distances and the start value, so a best distance above it means that the
// search never found a candidate.
constexpr double kNoResult = 1e299;
constexpr double kConfirmToleranceMm = 0.15;

// Compiled on the first call and never deleted, so no destructor runs at program exit.
const RE2& scale_pattern() {
    static const RE2* re =
        new RE2("1[\\t\\n\\v\\f\\r ]*:[\\t\\n\\v\\f\\r ]*([0-9]{1,3})", mv_latin1());
    return *re;
}

}  // namespace

PdfCheck compute_pdf_check(const MvGeometryModel& pdf, const MvFlatPattern& flat) {
    PdfCheck c;
    const std::pair<double, double> extent = flat_extent(flat.lengthTerms);
    const double L = extent.first, S = extent.second;
    double bestL = kSearchStart, bestS = kSearchStart;
    int32_t count = 0;
    for (const MvDimension& d : pdf.dimensions) {
        if (!d.hasValue || d.unit != "mm" || !(d.value > 0.0)) continue;
        ++count;
        // The strict comparison keeps the first of two equally near dimensions. An extent of zero
        // or less is not compared, though the dimension still counts.
        if (L > 0.0 && std::fabs(d.value - L) < bestL) {
            bestL = std::fabs(d.value - L);
            c.nearestToFlatLong = d.value;
        }
        if (S > 0.0 && std::fabs(d.value - S) < bestS) {
            bestS = std::fabs(d.value - S);
            c.nearestToFlatShort = d.value;
        }
    }
    for (const MvAnnotation& a : pdf.annotations) {
        re2::StringPiece input(a.text.data(), a.text.size());
        re2::StringPiece digits;
        // Each match moves input past itself, so one text can give several scales: "1:2, 1:5"
        // yields 2 and 5.
        while (RE2::FindAndConsume(&input, scale_pattern(), &digits)) {
            const int n = std::atoi(std::string(digits.data(), digits.size()).c_str());
            if (n >= 1 && std::find(c.scaleDenominators.begin(), c.scaleDenominators.end(), n) ==
                              c.scaleDenominators.end())
                c.scaleDenominators.push_back(n);
        }
        if (a.text.find("NACH OBEN") != std::string::npos ||
            a.text.find("NACH UNTEN") != std::string::npos)
            c.bendNotes.push_back(a.text);
    }
    c.dimensionCount = count;
    // A deviation of 0 can also mean that nothing was compared; the confirms flags tell the cases
    // apart, since the start value exceeds the tolerance. For an extent of 200, dimensions 198 and
    // 200.1 give 0.1 and a confirmation.
    c.deviationLongMm = bestL > kNoResult ? 0.0 : bestL;
    c.deviationShortMm = bestS > kNoResult ? 0.0 : bestS;
    c.confirmsFlatLong = bestL <= kConfirmToleranceMm;
    c.confirmsFlatShort = bestS <= kConfirmToleranceMm;
    c.hasDimensions = count > 0;
    std::sort(c.scaleDenominators.begin(), c.scaleDenominators.end());
    return c;
}

void write_pdf_check(std::ostream& os, const PdfCheck& c) {
    if (!c.hasDimensions) {
        os << "null";
        return;
    }
    os << "{\"dimensionCount\":" << c.dimensionCount
       << ",\"nearestToFlatLong\":" << c.nearestToFlatLong
       << ",\"nearestToFlatShort\":" << c.nearestToFlatShort
       << ",\"deviationLongMm\":" << c.deviationLongMm
       << ",\"deviationShortMm\":" << c.deviationShortMm
       << ",\"confirmsFlatLong\":" << (c.confirmsFlatLong ? "true" : "false")
       << ",\"confirmsFlatShort\":" << (c.confirmsFlatShort ? "true" : "false")
       << ",\"scaleDenominators\":[";
    for (size_t i = 0; i < c.scaleDenominators.size(); ++i) {
        if (i) os << ',';
        os << c.scaleDenominators[i];
    }
    os << "],\"bendNotes\":";
    emit_string_array(os, c.bendNotes);
    os << ",\"note\":\"drawing dimension text is a check value, not geometry; views use "
          "different scales\"}";
}
