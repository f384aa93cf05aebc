// Companion PDF drawings: the raw-byte reader that turns a drawing's streams
// into the drawing geometry model (path segments, text lines, dimensions,
// material notes), with the page kind and the reader's phase times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/geometry_model.h"

namespace morvane {

// What the page holds: no line work and no images, line work, images only,
// or both.
enum MvPdfPageKind : int32_t {
    MV_PDF_PAGE_NONE = 0,
    MV_PDF_PAGE_VECTOR = 1,
    MV_PDF_PAGE_RASTER = 2,
    MV_PDF_PAGE_MIXED = 3,
};

// Phase durations of one read, in milliseconds on the monotonic clock.
struct MvPdfTiming {
    double readMs = 0.0;          // opening and reading the file
    double streamsMs = 0.0;       // finding and inflating the stream bodies
    double cmapMs = 0.0;          // image and text census, code maps
    double rasterMs = 0.0;        // always 0: nothing is rasterised
    double contentRegexMs = 0.0;  // text-operator steps of the content pass
    double contentOtherMs = 0.0;  // line splitting and path operators
    double textMs = 0.0;          // text lines and their classification
};

// Largest PDF file the reader takes in (bytes); a larger file is treated as
// one that cannot be opened.
constexpr size_t kMvPdfMaxFileBytes = size_t(512) << 20;

// Caps on what one file may inflate to. Past either cap import_pdf throws
// std::runtime_error naming the cap.
constexpr size_t kMvPdfMaxStreamInflate = size_t(64) << 20;
constexpr size_t kMvPdfMaxTotalInflate = size_t(256) << 20;
// Caps on the text collected from one file (runs and their bytes); past
// either cap import_pdf throws std::runtime_error.
constexpr size_t kMvPdfMaxRuns = 200000;
constexpr size_t kMvPdfMaxRunTextBytes = size_t(32) << 20;
// Caps on a file's character-code maps: distinct codes (a real font maps at
// most 65536) and entries read, ranges counted code by code. Past either cap
// import_pdf throws std::runtime_error.
constexpr size_t kMvPdfMaxCodeMapCodes = size_t(1) << 18;
constexpr size_t kMvPdfMaxCodeMapEntries = size_t(1) << 22;
// Cap on the text the text lines append to the model (texts, labels,
// locators and details together); past it import_pdf throws
// std::runtime_error.
constexpr size_t kMvPdfMaxTextStageBytes = size_t(128) << 20;
// Most straight path segments kept per file.
constexpr int kMvPdfMaxLineEdges = 4000;

// The note of a drawing that was opened but showed no text run the reader
// reads (text drawn as outlines, or shown by operators it does not read).
extern const char* const kMvPdfNoTextNote;

// Whether the reader read any text run from the drawing it returned.
bool pdf_text_was_read(const MvGeometryModel& pdf);

// Reads the PDF at `path`. A file that cannot be opened gives a model whose
// error is "PDF could not be opened" (no exception). Sets `pageKind` and
// every duration to 0 on entry.
MvGeometryModel import_pdf(const std::string& path, MvPdfPageKind& pageKind,
                           MvPdfTiming& timing);

}  // namespace morvane
