// The whole STEP path on mutated STEP text: the report of the model alone,
// which prepares the file, reads and transfers it through the kernel, runs
// the analysis and one flat build and writes the JSON report. Whatever the
// text, a report comes back: a kernel fault ends the stage it hits, never the
// process, and no exception reaches the C interface's catch-all.
//
// Seeds: the generated test parts and, when present, the shared real parts
// (fuzz/make_seeds.cpp). Dictionary: fuzz/step.dict. Besides libFuzzer's byte
// mutations, half of the mutations replace one whole number or reference of
// the text with a number that is not finite or beyond any part, an unset or
// derived marker, or a reference to another (or no) entity: byte mutations
// almost never write such a token, and these are what a damaged export holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fuzz/fuzz_input.h"
#include "plankor.h"

namespace {

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool word(uint8_t c) {
    return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The whole number or reference at or after `from`: [begin, end), or false.
bool next_token(const uint8_t* data, size_t size, size_t from, size_t& begin, size_t& end) {
    for (size_t p = from; p < size; ++p) {
        if (data[p] == '#' && p + 1 < size && digit(data[p + 1])) {
            begin = p;
            end = p + 1;
            while (end < size && digit(data[end])) ++end;
            return true;
        }
        const bool sign = (data[p] == '-' || data[p] == '+') && p + 1 < size &&
                          (digit(data[p + 1]) || data[p + 1] == '.');
        if ((digit(data[p]) || sign) && (p == 0 || !(word(data[p - 1]) || data[p - 1] == '#'))) {
            begin = p;
            end = p + 1;
            while (end < size && (digit(data[end]) || data[end] == '.' || data[end] == 'E' ||
                                  data[end] == 'e' || data[end] == '-' || data[end] == '+'))
                ++end;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size == 0 || rng() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    size_t begin = 0, end = 0;
    const size_t from = rng() % size;
    if (!next_token(data, size, from, begin, end) && !next_token(data, size, 0, begin, end))
        return LLVMFuzzerMutate(data, size, maxSize);
    static const char* const kTokens[] = {
        "nan", "NaN", "inf", "-inf", "1E99999", "-1E99999", "1.E99999", "1e308", "-1e308",
        "1.E12", "1.#INF", "-0.", "0.", "1.E-300", "$", "*", "#0", "#1", "#2147483647",
    };
    constexpr size_t kCount = sizeof kTokens / sizeof kTokens[0];
    std::string with;
    const size_t pick = rng() % (kCount + 2);
    if (pick < kCount)
        with = kTokens[pick];
    else if (pick == kCount)  // another entity, or one the file lacks
        with = "#" + std::to_string(rng() % 20000);
    else  // a number of any size
        with = std::to_string(int(rng() % 2000) - 1000) + ".E" + std::to_string(rng() % 40);
    const size_t newSize = size - (end - begin) + with.size();
    if (newSize > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memmove(data + begin + with.size(), data + end, size - end);
    std::memcpy(data + begin, with.data(), with.size());
    return newSize;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string part = fuzzing::write_input("part.stp", data, size);
    char* report = mv_plankor_json(part.c_str(), nullptr);
    if (report == nullptr) fuzzing::fail("no report");
    const std::string text(report);
    mv_plankor_free(report);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        fuzzing::fail("report is no JSON object");
    if (!fuzzing::is_ascii(text)) fuzzing::fail("report is not 7-bit ASCII");
    if (text == "{\"ok\":false,\"error\":\"native exception\"}")
        fuzzing::fail("an exception reached the C interface");
    if (text.rfind("{\"ok\":true,", 0) == 0 && has(text, "\"importStatus\":\"IMPORT_FAILED\""))
        fuzzing::fail("a report is ok although its import failed");
    if (!has(text, ",\"crossFormat\":null}")) fuzzing::fail("report is cut short");
    // A report that is ok measured a part: its body extent is no 1e100 of the
    // kernel's infinite box, nor beyond any part.
    const size_t extent = text.find("\"bodyExtent\":{\"x\":");
    if (text.rfind("{\"ok\":true,", 0) == 0 && extent != std::string::npos) {
        const char* p = text.c_str() + extent + 18;
        for (int axis = 0; axis < 3 && p != nullptr; ++axis) {
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            if (!(v <= 2e9)) fuzzing::fail("an ok report has a body extent beyond any part");
            p = axis < 2 ? std::strchr(end, ':') : nullptr;
            if (p != nullptr) ++p;
        }
    }
    return 0;
}
