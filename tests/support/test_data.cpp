/*
 * Builds test file paths on a folder looked up afresh at each call, explains why a file cannot be
 * used, and reduces file names to characters GoogleTest accepts in case names.
 */
#include "support/test_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace test_data {

std::string dir() {
    const char* env = std::getenv("PLANKOR_TEST_DATA");
    if (env && *env) return env;
    return std::filesystem::path(PLANKOR_SOURCE_DIR "/../shared/data").lexically_normal().string();
}

std::string path(const std::string& name) { return dir() + "/" + name; }

std::string missing(const std::string& path) {
    struct stat st {};
    // A directory can pass both stat and access, so S_ISREG is what rejects it.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0)
        return "";
    std::string why = "test data not found: " + path;
    const std::string folder = dir();
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        why += " (no data folder " + folder +
               "; set PLANKOR_TEST_DATA to the folder of the real parts to run this test)";
    return why;
}

std::string case_name(const std::string& name) {
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
    std::string stem = name.substr(name.find_last_of('/') + 1);
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos) {
        // In "MMP.05.00.00.001_Support" this is "001_Support", whose digits keep it in the name,
        // while "STEP" would be cut.
        const std::string ext = stem.substr(dot + 1);
        bool letters = !ext.empty();
        for (char c : ext) letters = letters && std::isalpha(static_cast<unsigned char>(c));
        if (letters) stem.resize(dot);
    }
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return stem;
}

}  // namespace test_data
