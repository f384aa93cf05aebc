// Text recognition for quenlo on Tesseract: the LSTM engine, line by line in
// reading order, boxes handed back in normalised bottom-left coordinates.

#include "ocr/platform.h"
#include "ocr/quiet_output.h"
#include "ocr/utf8.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <omp.h>
#include <exception>
#include <memory>

namespace morvane {

namespace {

// Tried in order after the library's own default (its compiled-in prefix or
// TESSDATA_PREFIX, whichever the library uses) has failed.
const char* const kTessdataFallbacks[] = {
    "/usr/share/tesseract-ocr/5/tessdata",
    "/usr/share/tesseract-ocr/4.00/tessdata",
    "/usr/share/tessdata",
    "/usr/local/share/tessdata",
};

// Dictionary-driven correction of the recogniser; switched off when the
// request asks for no language correction. They only take effect at Init.
const char* const kDictionaryParams[] = {
    "load_system_dawg", "load_freq_dawg",   "load_unambig_dawg",
    "load_punc_dawg",   "load_number_dawg", "load_bigram_dawg",
};

struct ApiEnd {
    void operator()(tesseract::TessBaseAPI* api) const {
        if (!api) return;
        api->End();
        delete api;
    }
};
using ApiPtr = std::unique_ptr<tesseract::TessBaseAPI, ApiEnd>;

ApiPtr start_recognizer(const MvTextRequest& request, std::string& error) {
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    if (!request.uses_language_correction) {
        for (const char* p : kDictionaryParams) {
            names.emplace_back(p);
            values.emplace_back("0");
        }
    }
    // Both levels run the LSTM line recogniser: the installed English model
    // carries no legacy classifier, and the LSTM engine is the accurate one.
    const tesseract::OcrEngineMode mode = tesseract::OEM_LSTM_ONLY;

    std::vector<const char*> paths{nullptr};
    for (const char* p : kTessdataFallbacks) paths.push_back(p);
    for (const char* datapath : paths) {
        ApiPtr api(new tesseract::TessBaseAPI());
        if (api->Init(datapath, "eng", mode, nullptr, 0, &names, &values, false) == 0) return api;
    }
    error = "English recognition data not found";
    return ApiPtr();
}

std::string trim_line(const char* text) {
    std::string s = text ? text : "";
    std::size_t end = s.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return std::string();
    std::size_t begin = s.find_first_not_of(" \t\r\n");
    return s.substr(begin, end + 1 - begin);
}

}  // namespace

MvNormalizedRect normalized_rect_from_pixels(double left, double top, double right, double bottom,
                                             double width, double height) {
    MvNormalizedRect r;
    if (!(width > 0.0) || !(height > 0.0)) return r;
    left = std::clamp(left, 0.0, width);
    right = std::clamp(right, 0.0, width);
    top = std::clamp(top, 0.0, height);
    bottom = std::clamp(bottom, 0.0, height);
    r.min_x = std::min(left, right) / width;
    r.max_x = std::max(left, right) / width;
    r.min_y = (height - std::max(top, bottom)) / height;
    r.max_y = (height - std::min(top, bottom)) / height;
    return r;
}

std::vector<std::string> top_candidates(const MvTextObservation& observation, std::size_t max_count) {
    std::size_t n = std::min(max_count, observation.candidates.size());
    return std::vector<std::string>(observation.candidates.begin(), observation.candidates.begin() + n);
}

bool perform_text_request(const MvImage& image, MvTextRequest& request, std::string& error) {
    request.results.clear();
    error.clear();
    if (!image.pix) {
        error = "no image";
        return false;
    }
    const double width = double(image_width(image));
    const double height = double(image_height(image));

    MvQuietOutput quiet;
    setMsgSeverity(L_SEVERITY_NONE);
    // The recogniser parallelises its inner loops with OpenMP, some with a
    // fixed team size. For one image per run that buys little, and on a loaded
    // machine the spinning worker threads make a run many times slower:
    // allowing no active parallel level keeps every region on this thread.
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
    try {
        ApiPtr api = start_recognizer(request, error);
        if (!api) return false;
        // Text may sit anywhere in the image: full layout analysis, which also
        // gives the reading order of blocks, paragraphs and lines.
        api->SetPageSegMode(tesseract::PSM_AUTO);
        api->SetImage(image.pix.get());
        if (api->Recognize(nullptr) != 0) {
            error = "recognition failed";
            return false;
        }
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        if (!it) return true;  // nothing on the page
        std::vector<MvTextObservation> results;
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
            std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            MvTextObservation obs;
            std::string text = trim_line(raw.get());
            if (!text.empty()) obs.candidates.push_back(sanitize_utf8(text));
            obs.box = normalized_rect_from_pixels(left, top, right, bottom, width, height);
            results.push_back(std::move(obs));
        } while (it->Next(tesseract::RIL_TEXTLINE));
        request.results = std::move(results);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    } catch (...) {
        error = "recognition failed";
        return false;
    }
}

}  // namespace morvane
