// PDF reader with its text lines on arbitrary bytes. The reader throws
// std::runtime_error past its resource caps, and the standard library's
// conversion exceptions for numbers that do not convert; anything that is not
// a std::exception escaping is a bug.
#include <cstdint>
#include <exception>
#include <string>

#include "drawings/pdf_reader.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzzing::write_input("input.pdf", data, size);
    try {
        morvane::MvPdfPageKind kind = morvane::MV_PDF_PAGE_NONE;
        morvane::MvPdfTiming timing;
        morvane::MvGeometryModel model = morvane::import_pdf(input, kind, timing);
        if (kind < morvane::MV_PDF_PAGE_NONE || kind > morvane::MV_PDF_PAGE_MIXED)
            fuzzing::fail("page kind out of range");
        if (!fuzzing::edges_finite(model)) fuzzing::fail("an edge with a non-finite number");
        if (model.edges.size() > size_t(morvane::kMvPdfMaxLineEdges))
            fuzzing::fail("more path segments than the limit");
    } catch (const std::exception&) {
    }
    return 0;
}
