// Records the report driver keeps for one report, and the report writers.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "flat/flat_records.h"

// The measured span of a DXF companion's blank.
struct DxfBlankSpan {
    bool valid = false;
    double longMm = 0.0;
    double shortMm = 0.0;
};

// The k-factor calibration against a DXF blank.
struct KCalibration {
    bool calibrated = false;
    double calibratedK = 0.0;
    double spanResidualMm = 0.0;
    std::string calibrationNote;
};

// (long, short) extent of a flat pattern from its "flat-long" and
// "flat-short" length terms.
std::pair<double, double> flat_extent(const std::vector<morvane::MvLengthTerm>& terms);

// The "bends" array and the "flat" object of the report.
void write_bends(std::ostream& os, const morvane::MvSheetGraph& graph);
void write_flat(std::ostream& os, const morvane::MvFlatPattern& flat, const KCalibration& cal,
                const DxfBlankSpan& span, const std::string& companionPath);

// The whole report text, before the non-finite post-pass.
std::string mv_plankor_json_string(const char* stepPath, const char* companionPath);
