// The comparison of a model with a fuzzed companion drawing, without the
// report's repeated analyses: the generated part is analysed and unfolded once
// at start-up; each input is read as a DXF (first byte even) or a PDF (odd),
// and goes through the feature sets, the cross-format resolution, the PDF
// dimension check and the writers of their report blocks, which must give
// 7-bit ASCII.
#include <cstdint>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/analysis_records.h"
#include "drawings/cross_format.h"
#include "drawings/dxf_reader.h"
#include "drawings/feature_sets.h"
#include "drawings/pdf_reader.h"
#include "fixtures/fixtures.h"
#include "flat/flat_records.h"
#include "fuzz/fuzz_input.h"
#include "report/json_text.h"
#include "report/pdf_check.h"
#include "report/report_cross.h"

namespace {

MvAnalysis* g_analysis = nullptr;
morvane::MvFlatBuild* g_flat = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string step = fuzzing::scratch_dir() + "/part.step";
    if (!fixtures::write_step(fixtures::plate_with_features(), step))
        fuzzing::fail("cannot write the part");
    g_analysis = new MvAnalysis(mv_analyze_step(step.c_str()));
    g_flat = new morvane::MvFlatBuild(
        morvane::mv_make_flat_pattern(step.c_str(), -1.0, morvane::DEFAULT_ESTIMATE));
    if (!g_analysis->ok) fuzzing::fail("the part does not analyse");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool pdf = (data[0] & 1) != 0;
    const std::string path =
        fuzzing::write_input(pdf ? "drawing.pdf" : "drawing.dxf", data + 1, size - 1);

    std::vector<morvane::MvFeatureSet> sets;
    sets.push_back(morvane::features_from_step(*g_analysis));
    std::string pdfCheckJson = "null";
    if (pdf) {
        try {
            morvane::MvPdfPageKind kind{};
            morvane::MvPdfTiming timing{};
            const morvane::MvGeometryModel model = morvane::import_pdf(path, kind, timing);
            const PdfCheck check = compute_pdf_check(model, g_flat->flat);
            std::ostringstream os;
            json_stream_setup(os);
            write_pdf_check(os, check);
            pdfCheckJson = os.str();
            sets.push_back(morvane::features_from_pdf(model));
        } catch (const std::exception&) {
            return 0;  // resource caps and numbers that do not convert
        }
    } else {
        morvane::MvGeometryModel model;
        try {
            model = morvane::import_dxf(path);
        } catch (const std::invalid_argument&) {
            return 0;  // a polyline coordinate that does not convert
        }
        sets.push_back(morvane::features_from_dxf(model));
    }
    const morvane::MvAnalysisResult result = morvane::resolve_cross_format(sets);
    std::ostringstream os;
    json_stream_setup(os);
    write_cross_format(os, result, pdfCheckJson);
    const std::string text = json_null_nonfinite(os.str());
    if (!fuzzing::is_ascii(text)) fuzzing::fail("cross-format block is not 7-bit ASCII");
    return 0;
}
