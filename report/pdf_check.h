// The check of a flat pattern's extents against the millimetre dimensions of
// a companion PDF drawing, with the drawing's scales and bend notes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/geometry_model.h"
#include "flat/flat_records.h"

// Result of one check; a default record is the empty state ("pdfCheck":null).
struct PdfCheck {
    bool hasDimensions = false;
    int32_t dimensionCount = 0;
    double nearestToFlatLong = 0.0;
    double nearestToFlatShort = 0.0;
    double deviationLongMm = 0.0;
    double deviationShortMm = 0.0;
    bool confirmsFlatLong = false;
    bool confirmsFlatShort = false;
    std::vector<int32_t> scaleDenominators;  // distinct, ascending
    std::vector<std::string> bendNotes;      // annotation texts naming a bend direction
};

// Compares the flat extents of `flat` with the millimetre dimensions of the
// PDF's model and collects its scale denominators and bend notes.
PdfCheck compute_pdf_check(const morvane::MvGeometryModel& pdf,
                           const morvane::MvFlatPattern& flat);

// Writes the value of "pdfCheck": null without counted dimensions, else the
// object.
void write_pdf_check(std::ostream& os, const PdfCheck& check);
