// Small DXF texts written by the reader's tests: records of group-code
// pairs, the ENTITIES and BLOCKS sections around them, and the model the
// reader makes of such a text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drawings/dxf_reader.h"
#include "fixtures/fixtures.h"

namespace dxf_text {

using Pairs = std::vector<std::pair<int, std::string>>;

// Group-code text of one record: "0\nTYPE\n" followed by its pairs.
inline std::string rec(const std::string& type, const Pairs& fields = {}) {
    std::string s = "  0\n" + type + "\n";
    for (const auto& f : fields) s += std::to_string(f.first) + "\n" + f.second + "\n";
    return s;
}

inline std::string entities(const std::string& body) {
    return rec("SECTION", {{2, "ENTITIES"}}) + body + rec("ENDSEC") + rec("EOF");
}

inline std::string blocks(const std::string& body) {
    return rec("SECTION", {{2, "BLOCKS"}}) + body + rec("ENDSEC");
}

inline morvane::MvGeometryModel read_text(const std::string& text,
                                          morvane::MvDxfHeader* header = nullptr) {
    fixtures::TempDir dir;
    const std::string path = dir.file("blank.dxf");
    EXPECT_TRUE(fixtures::write_text(path, text));
    return morvane::import_dxf(path, header);
}

}  // namespace dxf_text
