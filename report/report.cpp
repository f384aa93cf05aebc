// One whole report: the builds, the driver's own analysis and the JSON text
// key by key.
#include <cctype>
#include <sstream>

#include <optional>

#include "analysis/analysis_records.h"
#include "analysis/step_read.h"
#include "drawings/cross_format.h"
#include "drawings/dxf_reader.h"
#include "drawings/feature_sets.h"
#include "drawings/pdf_reader.h"
#include "report/json_text.h"
#include "report/pdf_check.h"
#include "report/report_cross.h"
#include "report/report_records.h"

using namespace morvane;

namespace {

// Builds the whole JSON report for a STEP model and an optional companion drawing.
// mv_plankor_json_string reads a DXF companion first, makes a flat pattern with an estimated
// k-factor and, if the blank span allows a calibration, replaces it by one made with the
// calibrated value. A separate analysis of the STEP file supplies features, materials and the
// preview mesh. The keys are then written in a fixed order, and write_companion_block adds the
// comparison with the drawing last.
enum class CompanionKind { None, Dxf, Pdf };

// Decides by the name's ending alone, without opening the file; an empty path gives None.
CompanionKind companion_kind(const std::string& path) {
    std::string lower = path;
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes of non-ASCII names can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ends_with(lower, ".dxf")) return CompanionKind::Dxf;
    if (ends_with(lower, ".pdf")) return CompanionKind::Pdf;
    return CompanionKind::None;
}

// Starts with a comma, so it must follow another member of the same object. The keys are written
// unescaped and must be plain literals.
void write_vec(std::ostream& os, const char* kx, const char* ky, const char* kz, const ::MvVec3& v) {
    os << ",\"" << kx << "\":" << v[0] << ",\"" << ky << "\":" << v[1] << ",\"" << kz
       << "\":" << v[2];
}

// Common row for the four feature lists, so that one writer serves them. The kind is an unowned
// pointer printed without escaping; the callers pass string literals.
struct FeatureRow {
    std::string id;
    const char* kind;
    ::MvVec3 center;
    double diameter;
    double length;
    ::MvVec3 axis;
    double confidence;
    bool lengthIsLiteralZero;
};

void write_feature(std::ostream& os, const FeatureRow& r, bool& first) {
    // The flag belongs to the caller and runs through its four loops, so commas stay right when
    // some of the lists are empty.
    if (!first) os << ',';
    first = false;
    os << "{\"id\":";
    emit_string(os, r.id);
    os << ",\"kind\":\"" << r.kind << "\",\"frame\":\"MODEL\"";
    write_vec(os, "x", "y", "z", r.center);
    os << ",\"diameter\":" << r.diameter << ",\"length\":";
    if (r.lengthIsLiteralZero)
        os << '0';
    else
        os << r.length;
    write_vec(os, "ox", "oy", "oz", r.axis);
    os << ",\"confidence\":" << r.confidence
       << ",\"hostFace\":\"UNKNOWN\",\"hostFlange\":\"UNKNOWN\"}";
}

void write_model_features(std::ostream& os, const MvAnalysis& a) {
    bool first = true;
    os << '[';
    // Numbering restarts at 0 in each list and the prefix keeps the ids apart: H0, S0, C0, CS0.
    for (size_t i = 0; i < a.holes.size(); ++i) {
        const MvHoleFeature& h = a.holes[i];
        write_feature(os, {"H" + std::to_string(i), "ROUND_HOLE", h.center, h.diameter, 0.0, h.axis,
                           h.confidence, true},
                      first);
    }
    for (size_t i = 0; i < a.slots.size(); ++i) {
        const MvSlotFeature& s = a.slots[i];
        // The width of a slot, and of a cutout below, goes out under the key "diameter", and its
        // direction takes the place of the axis.
        write_feature(os, {"S" + std::to_string(i), "SLOT", s.center, s.width, s.length,
                           s.direction, s.confidence, false},
                      first);
    }
    for (size_t i = 0; i < a.cutouts.size(); ++i) {
        const MvCutoutFeature& c = a.cutouts[i];
        write_feature(os, {"C" + std::to_string(i), "CUTOUT", c.center, c.width, c.length,
                           c.direction, c.confidence, false},
                      first);
    }
    for (size_t i = 0; i < a.steppedHoles.size(); ++i) {
        const MvSteppedHoleFeature& s = a.steppedHoles[i];
        // The first diameter is read only when a step exists; otherwise 0 is reported.
        write_feature(os, {"CS" + std::to_string(i), "STEPPED_HOLE", s.center,
                           s.stepCount >= 1 ? s.diameters[0] : 0.0, 0.0, s.axis, s.confidence, true},
                      first);
    }
    os << ']';
}

// Appended to the report text directly: for the 280,000 triangles of an
// assembly the stream's own number formatting took 1.5 s, append_fixed3
// takes under a tenth of that.
void append_preview_mesh(std::string& out, const std::vector<MvMeshTriangle>& mesh) {
    // An estimate of ten bytes for each of nine numbers, about 25 MB for 280,000 triangles, which
    // avoids repeated copying while the text grows. Longer numbers still fit, as the string can
    // grow further.
    out.reserve(out.size() + mesh.size() * 9 * 10 + 2);
    out += '[';
    for (size_t i = 0; i < mesh.size(); ++i) {
        if (i) out += ',';
        out += '[';
        // One triangle is a flat run of nine numbers, three corners with three coordinates each.
        for (int k = 0; k < 9; ++k) {
            if (k) out += ',';
            append_fixed3(out, mesh[i].vertices[k]);
        }
        out += ']';
    }
    out += ']';
}

// The comparison of the model with its companion drawing. The PDF is read
// only here, inside the one guarded region: whatever it throws becomes a
// warning and the comparison goes on without it.
void write_companion_block(std::ostream& os, const std::string& companion, CompanionKind kind,
                           const MvAnalysis& analysis, const MvGeometryModel& dxf,
                           const DxfBlankSpan& span, const MvFlatPattern& flat) {
    std::vector<MvFeatureSet> featureSets;
    // The flat pattern lays out where a bent part's openings lie in its blank.
    featureSets.push_back(features_from_step(analysis, flat));
    std::string pdfWarning;
    std::string noDimensions;
    PdfCheck pdfCheck;
    // A companion DXF that was not read (binary, or not to be opened) gives no
    // drawing features; the comparison says why.
    std::string dxfWarning;
    if (kind == CompanionKind::Dxf) {
        // Added even after a read error; the warning set next explains why the drawing contributes
        // nothing.
        featureSets.push_back(features_from_dxf(dxf));
        if (!dxf.error.empty()) dxfWarning = dxf_not_read_reason(dxf.error);
    } else if (kind == CompanionKind::Pdf) {
        try {
            MvPdfPageKind pageKind{};
            MvPdfTiming timing{};
            MvGeometryModel pdf = import_pdf(companion, pageKind, timing);
            pdfCheck = compute_pdf_check(pdf, flat);
            // A drawing whose text was read but gave no dimension was not
            // checked either (the reader says so itself when it read no text).
            if (pdf.error.empty() && !pdfCheck.hasDimensions && pdf_text_was_read(pdf))
                noDimensions =
                    "companion PDF: its text holds no dimension value in millimetres; the flat "
                    "extents were not checked against the drawing";
            // Last step of the guarded region: if anything before it throws, the list still holds
            // the model's features alone.
            featureSets.push_back(features_from_pdf(pdf));
        } catch (const std::exception& e) {
            pdfWarning = std::string("companion PDF not read: ") + e.what();
            // Needed because the exception may come after the check was filled; the reset makes
            // "pdfCheck" null, in line with the warning.
            pdfCheck = PdfCheck();
        } catch (...) {
            pdfWarning = "companion PDF not read";
            pdfCheck = PdfCheck();
        }
    }
    // Runs for an unread companion too, then with the model's features as the single set.
    MvAnalysisResult result = resolve_cross_format(featureSets);
    // A drawing that does not match may be drawn in the unit its header
    // declares.
    if (kind == CompanionKind::Dxf &&
        (result.alignment == ALIGNMENT_UNCERTAIN || result.alignment == UNIT_CONFLICT)) {
        const std::string unit = dxf_unit_note(span);
        if (!unit.empty()) result.warnings.push_back(unit);
    }
    if (kind == CompanionKind::None)
        result.warnings.push_back(
            "companion not read: only a name ending in .dxf or .pdf (in any letter case) is read "
            "as a drawing; the comparison holds the model alone");
    if (!dxfWarning.empty()) result.warnings.push_back(dxfWarning);
    if (!noDimensions.empty()) result.warnings.push_back(noDimensions);
    if (!pdfWarning.empty()) result.warnings.push_back(pdfWarning);
    // Locale and precision belong to each stream, so this one needs its own setup to write numbers
    // in the report's form.
    std::ostringstream check;
    json_stream_setup(check);
    write_pdf_check(check, pdfCheck);
    write_cross_format(os, result, check.str());
}

}  // namespace

std::string mv_plankor_json_string(const char* stepPath, const char* companionPath,
                                   bool reuseReads) {
    // Returns before any file is touched; a null and an empty path are treated alike.
    if (stepPath == nullptr || *stepPath == '\0') return "{\"ok\":false,\"error\":\"missing STEP path\"}";
    // Stays alive until the function returns, so when requested it spans the flat builds, the
    // calibration and the analysis.
    std::optional<MvStepReadScope> reads;
    if (reuseReads) reads.emplace();
    const std::string companion = companionPath ? companionPath : "";
    const CompanionKind kind = companion_kind(companion);

    // A DXF companion is read once; its model serves the calibration and the
    // comparison.
    MvGeometryModel dxf;
    DxfBlankSpan span;
    if (kind == CompanionKind::Dxf) {
        MvDxfHeader header;
        dxf = import_dxf(companion, &header);
        span = measure_blank_span(dxf);
        // Must follow the assignment of span, which would overwrite it; the unit notes of the
        // calibration and of the comparison both read it.
        span.insUnits = header.insUnits;
    }
    KCalibration calibration;

    // The k-factor of this first build is the estimate from which the calibration interpolates.
    MvFlatBuild build = mv_make_flat_pattern(stepPath, -1.0, DEFAULT_ESTIMATE);
    // After a failed build the calibration record keeps its defaults.
    if (kind == CompanionKind::Dxf && build.error.empty()) {
        calibration = calibrate_k_factor(stepPath, build, span);
        if (calibration.calibrated) {
            MvFlatBuild final = mv_make_flat_pattern(stepPath, calibration.calibratedK, GEOMETRY);
            // Taken over field by field; a field not named here keeps the first build's value. The
            // error is taken as well, so a failure of this last build turns "ok" to false.
            build.graph = std::move(final.graph);
            build.flat = std::move(final.flat);
            build.analysisMs = final.analysisMs;
            build.graphMs = final.graphMs;
            build.placementMs = final.placementMs;
            build.featuresMs = final.featuresMs;
            build.checksMs = final.checksMs;
            build.totalMs = final.totalMs;
            build.error = std::move(final.error);
        }
    }
    // Runs even when the flat build failed, because the texts below fall back on the analysis
    // where the graph has none.
    MvAnalysis analysis = mv_analyze_step(stepPath);
    const MvSheetGraph& g = build.graph;

    std::ostringstream os;
    json_stream_setup(os);
    os << "{\"ok\":" << ((build.error.empty() && analysis.ok != 0) ? "true" : "false");
    os << ",\"coreFixes\":[\"FLAT_BLANK_EDGE_ORIENTATION\",\"FLAT_BLANK_THROUGH_FEATURES\","
          "\"SHEET_FACE_EDGE_ORIENTATION\",\"PDF_COMPANION_ISOLATED\"]";
    os << ",\"error\":";
    // The build's error comes first; the analysis error shows only when the build has none.
    emit_string(os, !build.error.empty() ? build.error : analysis.error);
    os << ",\"importStatus\":";
    emit_string(os, !g.importStatus.empty() ? g.importStatus : analysis.importStatus);
    os << ",\"representation\":";
    emit_string(os, !g.representation.empty() ? g.representation : analysis.representation);
    os << ",\"importNotes\":";
    emit_string_array(os, !g.importNotes.empty() ? g.importNotes : analysis.importNotes);
    os << ",\"thickness\":" << g.thickness << ",\"thicknessConfidence\":" << g.thicknessConfidence
       << ",\"thicknessKnown\":" << (g.thicknessKnown ? "true" : "false");
    os << ",\"materials\":[";
    for (size_t i = 0; i < analysis.materials.size(); ++i) {
        const ::MvMaterialNote& m = analysis.materials[i];
        os << (i ? "," : "") << "{\"value\":";
        emit_string(os, m.value);
        os << ",\"kind\":";
        emit_string(os, m.kind);
        os << ",\"provenance\":";
        emit_string(os, m.provenance);
        os << '}';
    }
    os << "],\"topology\":\"" << mv_name(g.topology) << '"';
    os << ",\"logicalFlanges\":" << g.flanges.size() << ",\"logicalBends\":" << g.bends.size()
       << ",\"rawFlanges\":" << g.rawFlanges << ",\"rawBends\":" << g.rawBends
       << ",\"components\":" << g.components << ",\"graphNote\":";
    emit_string(os, g.graphNote);
    os << ",\"bodyExtent\":{\"x\":" << g.bodyExtent.x << ",\"y\":" << g.bodyExtent.y
       << ",\"z\":" << g.bodyExtent.z << '}';
    os << ",\"rejectedBends\":";
    emit_string_array(os, g.rejectedBends);
    os << ",\"rejectedMerges\":";
    emit_string_array(os, g.rejectedMerges);
    os << ",\"bends\":";
    write_bends(os, g);
    os << ",\"flat\":";
    write_flat(os, build.flat, calibration, span, companion);
    os << ",\"previewMesh\":";
    // The mesh bypasses the stream, so the text so far moves into the report string first and the
    // triangles are appended to it.
    std::string report = os.str();
    append_preview_mesh(report, analysis.previewMesh);
    // Empties the text but keeps the locale and number format. Without it the first half would be
    // appended a second time at the end.
    os.str("");
    os << ",\"modelFeatures\":";
    write_model_features(os, analysis);
    os << ",\"analysisHoles\":" << analysis.holes.size()
       << ",\"analysisSlots\":" << analysis.slots.size()
       << ",\"analysisSteppedHoles\":" << analysis.steppedHoles.size();
    os << ",\"crossFormat\":";
    // Only a missing companion gives null; a name with another ending still gets a comparison
    // block, with a warning.
    if (companion.empty())
        os << "null";
    else
        write_companion_block(os, companion, kind, analysis, dxf, span, build.flat);
    os << '}';
    report += os.str();
    return report;
}
