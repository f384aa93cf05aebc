// Records the report driver keeps for one report, and the report writers.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/geometry_model.h"
#include "flat/flat_records.h"

// The measured span of a DXF companion's blank.
struct DxfBlankSpan {
    bool valid = false;
    double longMm = 0.0;
    double shortMm = 0.0;
    // The unit the drawing's header declares ($INSUNITS, -1 for none); the
    // span takes the file's numbers as millimetres whatever it says.
    int32_t insUnits = -1;
    // Why the reader did not read the drawing (its error text), empty when
    // it was read.
    std::string readError;
};

// The k-factor calibration against a DXF blank.
struct KCalibration {
    bool calibrated = false;
    double calibratedK = 0.0;
    double spanResidualMm = 0.0;
    std::string calibrationNote;
};

// The blank span of a DXF companion from its edges: the axis-aligned box,
// or the smallest rectangle along one of the drawing's straight edges when
// that is smaller, so a blank drawn turned is measured at its own size.
// Valid with at least three edges and a positive extent both ways.
DxfBlankSpan measure_blank_span(const morvane::MvGeometryModel& model);

// Why a companion DXF was not read, from the reader's error text: "companion
// DXF not read: " and the reason in the user's words (a binary DXF, a file
// that could not be opened).
std::string dxf_not_read_reason(const std::string& readerError);

// When the DXF's header declares a length unit other than millimetres: a
// sentence naming it and the span the blank has if the header is right;
// empty otherwise.
std::string dxf_unit_note(const DxfBlankSpan& span);

// A flat build as the calibration asks for it (mv_make_flat_pattern, or a
// stand-in in tests).
using MvFlatBuilder = morvane::MvFlatBuild (*)(const char* stepPath, double kFactor,
                                               morvane::MvKFactorSource source);

// Back-calculates the k-factor at which the flat pattern's extent meets the
// DXF blank span, from the first build, a probe build and a checking build.
// Every stop leaves its reason in `calibrationNote`.
KCalibration calibrate_k_factor(const char* stepPath, const morvane::MvFlatBuild& first,
                                const DxfBlankSpan& span,
                                MvFlatBuilder build = morvane::mv_make_flat_pattern);

// (long, short) extent of a flat pattern from its "flat-long" and
// "flat-short" length terms.
std::pair<double, double> flat_extent(const std::vector<morvane::MvLengthTerm>& terms);

// The "bends" array and the "flat" object of the report.
void write_bends(std::ostream& os, const morvane::MvSheetGraph& graph);
void write_flat(std::ostream& os, const morvane::MvFlatPattern& flat, const KCalibration& cal,
                const DxfBlankSpan& span, const std::string& companionPath);

// The whole report text, before the non-finite post-pass. With `reuseReads`
// the STEP file is prepared and read through the kernel once for all the
// report's analyses and builds; without it every one reads it anew (the
// report is the same either way).
std::string mv_plankor_json_string(const char* stepPath, const char* companionPath,
                                   bool reuseReads = true);
