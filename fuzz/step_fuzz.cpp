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
// Some of those replace the entity structure instead: an entity's type
// replaced by another, a reference replaced by one to an entity of another
// type, an id defined twice, a member dropped from a list, a zero direction,
// a radius of 0, -5 or 1e-300, the trailer lost, an unset parameter in a
// presentation entity, a parameter written "*" (the derived marker where the
// records hold a number, a point, a sense or a list).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <initializer_list>
#include <string>
#include <vector>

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

// The instance definitions "#<id>=<TYPE>(" of the text: where the id, the
// type and the parameters begin. Simple instances only.
struct Instance {
    size_t hash;   // the '#'
    size_t type;   // its type name
    size_t open;   // the '(' of its parameters
};

std::vector<Instance> instances(const std::string& t) {
    std::vector<Instance> out;
    for (size_t p = t.find('#'); p != std::string::npos && out.size() < 200000;
         p = t.find('#', p + 1)) {
        if (p > 0 && t[p - 1] != '\n' && t[p - 1] != ';' && t[p - 1] != ' ') continue;
        size_t q = p + 1;
        while (q < t.size() && digit(t[q])) ++q;
        if (q == p + 1) continue;
        while (q < t.size() && t[q] == ' ') ++q;
        if (q >= t.size() || t[q] != '=') continue;
        ++q;
        while (q < t.size() && t[q] == ' ') ++q;
        size_t r = q;
        while (r < t.size() && word(t[r])) ++r;
        if (r == q || r >= t.size() || t[r] != '(') continue;
        out.push_back({p, q, r});
    }
    return out;
}

std::string type_of(const std::string& t, const Instance& i) {
    return t.substr(i.type, i.open - i.type);
}

// The end of the parameter list that opens at `open` (its ')'), or npos.
size_t params_end(const std::string& t, size_t open) {
    int depth = 0;
    for (size_t p = open; p < t.size() && p < open + 100000; ++p) {
        if (t[p] == '\'') {
            p = t.find('\'', p + 1);
            if (p == std::string::npos) return p;
        } else if (t[p] == '(') {
            ++depth;
        } else if (t[p] == ')' && --depth == 0) {
            return p;
        }
    }
    return std::string::npos;
}

// The [begin, end) of each top-level parameter of the list opening at `open`.
std::vector<std::pair<size_t, size_t>> params(const std::string& t, size_t open) {
    std::vector<std::pair<size_t, size_t>> out;
    const size_t close = params_end(t, open);
    if (close == std::string::npos) return out;
    int depth = 0;
    size_t start = open + 1;
    for (size_t p = open + 1; p < close; ++p) {
        if (t[p] == '\'') {
            p = t.find('\'', p + 1);
            if (p == std::string::npos || p >= close) return out;
        } else if (t[p] == '(') {
            ++depth;
        } else if (t[p] == ')') {
            --depth;
        } else if (t[p] == ',' && depth == 0) {
            out.push_back({start, p});
            start = p + 1;
        }
    }
    out.push_back({start, close});
    return out;
}

bool is_one_of(const std::string& type, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (type == n) return true;
    return false;
}

// One structural mutation of the STEP text; false when the text offers no
// place for the one picked.
bool mutate_structure(std::string& t, std::minstd_rand& rng) {
    const std::vector<Instance> all = instances(t);
    if (all.empty()) return false;
    auto pick_of = [&](std::initializer_list<const char*> names) -> const Instance* {
        std::vector<const Instance*> found;
        for (const Instance& i : all)
            if (is_one_of(type_of(t, i), names)) found.push_back(&i);
        return found.empty() ? nullptr : found[rng() % found.size()];
    };
    const Instance& any = all[rng() % all.size()];
    switch (rng() % 10) {
        case 0: {  // an entity's type replaced by another's
            const Instance& other = all[rng() % all.size()];
            t.replace(any.type, any.open - any.type, type_of(t, other));
            return true;
        }
        case 1: {  // a reference to an entity of another type
            const size_t close = params_end(t, any.open);
            if (close == std::string::npos) return false;
            std::vector<size_t> refs;
            for (size_t p = t.find('#', any.open); p < close; p = t.find('#', p + 1))
                refs.push_back(p);
            if (refs.empty()) return false;
            const size_t at = refs[rng() % refs.size()];
            size_t end = at + 1;
            while (end < t.size() && digit(t[end])) ++end;
            const Instance& other = all[rng() % all.size()];
            size_t idEnd = other.hash + 1;
            while (digit(t[idEnd])) ++idEnd;
            t.replace(at, end - at, t.substr(other.hash, idEnd - other.hash));
            return true;
        }
        case 2: {  // an id defined twice
            const Instance& other = all[rng() % all.size()];
            size_t anyEnd = any.hash + 1, otherEnd = other.hash + 1;
            while (digit(t[anyEnd])) ++anyEnd;
            while (digit(t[otherEnd])) ++otherEnd;
            t.replace(any.hash, anyEnd - any.hash, t.substr(other.hash, otherEnd - other.hash));
            return true;
        }
        case 3: {  // a member dropped from a list of references
            const size_t close = params_end(t, any.open);
            if (close == std::string::npos) return false;
            const size_t at = t.find(",#", any.open);
            if (at == std::string::npos || at > close) return false;
            size_t end = at + 2;
            while (end < t.size() && digit(t[end])) ++end;
            t.erase(at, end - at);
            return true;
        }
        case 4: {  // a zero direction
            const Instance* d = pick_of({"DIRECTION"});
            if (d == nullptr) return false;
            const auto ps = params(t, d->open);
            if (ps.size() != 2) return false;
            t.replace(ps[1].first, ps[1].second - ps[1].first, "(0.,0.,0.)");
            return true;
        }
        case 5: {  // a radius of 0, -5 or 1e-300
            const Instance* c = pick_of({"CIRCLE", "ELLIPSE", "CYLINDRICAL_SURFACE",
                                         "CONICAL_SURFACE", "SPHERICAL_SURFACE",
                                         "TOROIDAL_SURFACE"});
            if (c == nullptr) return false;
            const auto ps = params(t, c->open);
            if (ps.size() < 3) return false;
            static const char* const kRadii[] = {"0.", "-5.", "1.E-300"};
            const auto& at = ps[2 + rng() % (ps.size() - 2)];
            t.replace(at.first, at.second - at.first, kRadii[rng() % 3]);
            return true;
        }
        case 6: {  // the trailer lost
            const size_t end = t.rfind("ENDSEC;");
            if (end == std::string::npos) return false;
            t.erase(end);
            return true;
        }
        case 7: {  // an unset parameter in a presentation entity
            const Instance* s = pick_of(
                {"STYLED_ITEM", "SURFACE_STYLE_RENDERING_WITH_PROPERTIES", "SURFACE_STYLE_USAGE",
                 "SURFACE_SIDE_STYLE", "SURFACE_STYLE_FILL_AREA", "FILL_AREA_STYLE",
                 "FILL_AREA_STYLE_COLOUR", "COLOUR_RGB", "PRESENTATION_STYLE_ASSIGNMENT",
                 "MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION",
                 "PRESENTATION_LAYER_ASSIGNMENT", "DRAUGHTING_PRE_DEFINED_COLOUR"});
            if (s == nullptr) return false;
            const auto ps = params(t, s->open);
            if (ps.empty()) return false;
            const auto& at = ps[rng() % ps.size()];
            t.replace(at.first, at.second - at.first, "$");
            return true;
        }
        case 8: {  // a parameter (a number, a point, a sense, a list) written "*"
            const auto ps = params(t, any.open);
            if (ps.empty()) return false;
            const auto& at = ps[rng() % ps.size()];
            t.replace(at.first, at.second - at.first, "*");
            return true;
        }
        default: {  // a VECTOR's magnitude made negative
            const Instance* v = pick_of({"VECTOR"});
            if (v == nullptr) return false;
            const auto ps = params(t, v->open);
            if (ps.size() != 3) return false;
            t.replace(ps[2].first, ps[2].second - ps[2].first, "-5.");
            return true;
        }
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    std::minstd_rand rng(seed);
    if (size == 0 || rng() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    if (rng() % 2 == 0) {
        std::string text(reinterpret_cast<const char*>(data), size);
        if (mutate_structure(text, rng) && text.size() <= maxSize) {
            std::memcpy(data, text.data(), text.size());
            return text.size();
        }
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    size_t begin = 0, end = 0;
    const size_t from = rng() % size;
    if (!next_token(data, size, from, begin, end) && !next_token(data, size, 0, begin, end))
        return LLVMFuzzerMutate(data, size, maxSize);
    static const char* const kTokens[] = {
        "nan", "NaN", "inf", "-inf", "1E99999", "-1E99999", "1.E99999", "1e308", "-1e308",
        "1.E12", "1.#INF", "-0.", "0.", "1.E-300", "-5.", "$", "*", "#0", "#1", "#2147483647",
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
