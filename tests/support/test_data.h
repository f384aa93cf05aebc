// The test data that lives outside the project: real exported parts with
// their DXF blanks and PDF drawings, and a scanned page. A clone of the
// project alone has none of it, so every test that reads it names its file
// with TEST_DATA_FILE, which skips the test, naming the missing path, when
// the file is not there.
#pragma once

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

namespace test_data {

// The data folder: $PLANKOR_TEST_DATA when set and not empty, otherwise
// ../shared/data beside the project's root.
std::string dir();

// The path of `name` (for example "real/MMP.05.00.00.001_Support.STEP")
// inside the data folder.
std::string path(const std::string& name);

// Empty when `path` is a readable regular file; otherwise why a test that
// needs it is skipped, naming the missing path (and the folder when the
// whole folder is absent).
std::string missing(const std::string& path);

// A test name made of a data file's name: its base name without an
// extension of letters, every character other than a letter or digit as "_"
// ("real/MMP.05.00.00.001_Support.STEP" and "MMP.05.00.00.001_Support" both
// give "MMP_05_00_00_001_Support").
std::string case_name(const std::string& name);

// Names the cases of a parameterised test after their data file: the
// parameter itself when it is a file name, otherwise its `file` member.
struct CaseNameOfFile {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        if constexpr (std::is_convertible_v<const P&, std::string>)
            return case_name(info.param);
        else
            return case_name(info.param.file);
    }
};

}  // namespace test_data

// Declares `const std::string var`, the path of the data file `name`, or
// skips the running test (GTEST_SKIP returns from the test body) when the
// file is absent.
#define TEST_DATA_FILE(var, name)                                                            \
    const std::string var = ::test_data::path(name);                                         \
    if (const std::string var##_missing = ::test_data::missing(var); !var##_missing.empty()) \
    GTEST_SKIP() << var##_missing
