// DXF reader on arbitrary bytes. A coordinate of a light-weight polyline that
// does not convert raises std::invalid_argument by design; nothing else may
// escape, and the model stays within the reader's item limit.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "drawings/dxf_reader.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzzing::write_input("input.dxf", data, size);
    try {
        morvane::MvGeometryModel model = morvane::import_dxf(input);
        if (model.edges.size() > morvane::kDxfMaxItems) fuzzing::fail("more edges than the limit");
        if (!fuzzing::edges_finite(model)) fuzzing::fail("an edge with a non-finite number");
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
