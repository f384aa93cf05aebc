// STEP text preparation: rewrites polygon loops that list VERTEX_POINTs into
// loops of CARTESIAN_POINTs (the kernel dereferences a null handle otherwise),
// classifies the surface representation, refuses what the kernel's reader
// would misread (instance names defined twice or beyond its range, numbers
// that are not finite or beyond any part), escapes string bytes that are not
// UTF-8, and writes a temporary copy when anything had to be rewritten.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include <re2/re2.h>

#include "analysis/analysis_records.h"
#include "analysis/input_text.h"

namespace {

enum class EntityType { Other, VertexPoint, CartesianPoint };

struct Entity {
    EntityType type = EntityType::Other;
    int64_t pointId = -1;
    double x = 0.0, y = 0.0, z = 0.0;
    bool hasPoint = false;
};

using EntityIndex = std::unordered_map<int64_t, Entity>;

// Ids are read as 64-bit numbers; a digit run that does not fit even that is
// no id of any instance (the loop that names it stays unresolved).
bool parse_id(re2::StringPiece digits, int64_t& out) {
    const char* begin = digits.data();
    const char* end = begin + digits.size();
    auto res = std::from_chars(begin, end, out);
    return res.ec == std::errc() && res.ptr == end;
}

double parse_double(re2::StringPiece s) {
    std::string tmp(s.data(), s.size());
    return std::strtod(tmp.c_str(), nullptr);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_type_char(char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; }

// The next instance header "#<id> = <TYPE>" at or after `pos`, as the entity
// pattern #(\d+)\s*=\s*([A-Z0-9_]+) finds it when searched repeatedly from
// left to right: every match starts at a '#', so each '#' is tried in turn,
// and the search goes on after the type. Scanned by hand: RE2's capturing
// search took most of the preparation of a large model.
bool next_entity(const std::string& text, size_t& pos, re2::StringPiece& id,
                 re2::StringPiece& type) {
    const size_t n = text.size();
    while (pos < n) {
        const size_t hash = text.find('#', pos);
        if (hash == std::string::npos) break;
        pos = hash + 1;
        size_t p = pos;
        while (p < n && is_digit(text[p])) ++p;
        if (p == pos) continue;
        size_t q = p;
        while (q < n && is_blank(text[q])) ++q;
        if (q == n || text[q] != '=') continue;
        ++q;
        while (q < n && is_blank(text[q])) ++q;
        size_t r = q;
        while (r < n && is_type_char(text[r])) ++r;
        if (r == q) continue;
        id = re2::StringPiece(text.data() + pos, p - pos);
        type = re2::StringPiece(text.data() + q, r - q);
        pos = r;
        return true;
    }
    pos = n;
    return false;
}

// The text as the kernel's reader sees it. Its lexer reads text strings up
// to a quote followed by blanks and ',' or ')', binary literals between
// double quotes, comments up to "*/", a definition where "#<digits>" is
// followed by spaces or tabs and '=', and nothing after the "END-ISO..."
// line; every other "#<digits>" is a reference. A double quote begins a
// binary literal only before hex digits and a closing double quote. One pass over the text finds
// what the reader would misread:
// - instance names: the reader keeps them in a 32-bit int, and a file that
//   defines a name twice leaves open which instance a reference means;
// - numbers that are not finite (nan, inf, 1.E99999, Windows' 1.#INF) or
//   beyond kMvMaxStepNumber in magnitude: the kernel's healing loops without
//   end on such a coordinate;
// - bytes of text strings that are not UTF-8: the kernel's conversion reads
//   past the end of the string on them.
struct TextScan {
    size_t duplicates = 0;       // names defined twice or more
    int64_t firstDuplicate = 0;  // the smallest of them
    std::string outOfRange;      // the first defined name beyond the kernel's range
    // References beyond the kernel's range, [begin, end) of "#<digits>": the
    // kernel would read each as another name (2^32 + 553 as #553), or as a
    // negative one.
    std::vector<std::pair<size_t, size_t>> farReferences;
    std::vector<int64_t> names;  // every defined name, ascending
    size_t badNumbers = 0;       // numbers not finite or beyond the bound
    std::string firstBadNumber;  // the first of them, as written
    int64_t firstBadEntity = -1; // the instance it belongs to; -1 before any
    size_t nonUtf8Bytes = 0;     // string bytes that are not UTF-8
    // Values outside their type: a DIRECTION whose ratios are all zero; a
    // radius or semi-axis of a circle, ellipse, cylinder or sphere, or a
    // torus's minor radius, that is zero or negative; a negative cone radius
    // or VECTOR magnitude.
    size_t badValues = 0;
    std::string firstBadValue;   // the first of them, described
    size_t firstBadValueAt = 0;  // and where it is in the text
    // Positive lengths that may lie below the kernel's confusion distance:
    // judged once the file's length unit is known (the unit is often
    // defined after the geometry).
    struct Small {
        double value;
        size_t at;
        std::string what;  // "the radius 1.E-9 of CIRCLE #12"
    };
    std::vector<Small> smalls;
    double largestLengthUnitMm = 0.0;  // 0 while the file names none
    bool unknownLengthUnit = false;    // a conversion-based length unit not known here
    size_t unitsSeen = 0;
    // Measure values written "*": instance name and the type (member) that
    // holds the value, the first kMaxStarredMeasures of them.
    std::vector<std::pair<int32_t, std::string>> starredMeasures;
};

constexpr int64_t kMaxInstanceName = 2147483647;

bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_';
}
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool equals_nocase(const std::string& text, size_t pos, const char* word) {
    for (size_t i = 0; word[i] != '\0'; ++i) {
        if (pos + i >= text.size()) return false;
        char c = text[pos + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

// The end of the text string that opens at `open`, past its closing quote.
size_t string_end(const std::string& text, size_t open) {
    const size_t n = text.size();
    size_t q = open + 1;
    while (true) {
        q = text.find('\'', q);
        if (q == std::string::npos) return n;
        size_t r = q + 1;
        while (r < n && (text[r] == ' ' || text[r] == '\n' || text[r] == '\r' || text[r] == '"'))
            ++r;
        if (r < n && (text[r] == ',' || text[r] == ')')) return q + 1;
        q += 1;
    }
}

// The length of the well-formed UTF-8 sequence at `p` (shortest form, no
// surrogates, at most U+10FFFF), or 0 when the byte there starts none.
size_t utf8_length(const std::string& text, size_t p, size_t end) {
    const unsigned char c = static_cast<unsigned char>(text[p]);
    if (c < 0x80) return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (end - p < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        const unsigned char d = static_cast<unsigned char>(text[p + i]);
        if (d < (i == 1 ? lo : 0x80) || d > (i == 1 ? hi : 0xBF)) return 0;
    }
    return len;
}

// Calls `bad(pos)` for every byte of the string body [begin, end) that is not
// part of well-formed UTF-8.
template <class Bad>
void each_non_utf8(const std::string& text, size_t begin, size_t end, Bad bad) {
    size_t p = begin;
    while (p < end) {
        const size_t len = utf8_length(text, p, end);
        if (len == 0) {
            bad(p);
            ++p;
        } else {
            p += len;
        }
    }
}

// The end of the binary literal ("0A1F": upper-case hex digits between
// double quotes) that opens at `open`; just past `open` when none does (the
// lexer then reads the quote as a character of its own).
size_t binary_end(const std::string& text, size_t open) {
    size_t p = open + 1;
    while (p < text.size() && (is_digit(text[p]) || (text[p] >= 'A' && text[p] <= 'F'))) ++p;
    return p > open + 1 && p < text.size() && text[p] == '"' ? p + 1 : open + 1;
}

// Where the string body opening at `open` ends (before its closing quote).
size_t string_body_end(const std::string& text, size_t open, size_t end) {
    return end > open + 1 && end <= text.size() && text[end - 1] == '\'' ? end - 1 : end;
}

// Whether "END-ISO-10303-21;" has its '-' after "END" at `pos`.
bool at_end_of_data(const std::string& text, size_t pos) {
    const size_t n = text.size();
    if (pos < 3 || !equals_nocase(text, pos - 3, "END-ISO") ||
        (pos != 3 && is_word_char(text[pos - 4])))
        return false;
    size_t r = pos + 4;
    while (r < n && (is_digit(text[r]) || text[r] == '-')) ++r;
    return r < n && text[r] == ';';
}

// The end of the number that starts at `pos` (a sign, a digit or a '.'
// before a digit): [+-]digits[.digits][E[+-]digits].
size_t number_end(const std::string& text, size_t pos) {
    const size_t n = text.size();
    size_t p = pos;
    if (text[p] == '+' || text[p] == '-') ++p;
    while (p < n && is_digit(text[p])) ++p;
    if (p < n && text[p] == '.') {
        ++p;
        while (p < n && is_digit(text[p])) ++p;
    }
    if (p < n && (text[p] == 'E' || text[p] == 'e')) {
        size_t q = p + 1;
        if (q < n && (text[q] == '+' || text[q] == '-')) ++q;
        if (q < n && is_digit(text[q])) {
            while (q < n && is_digit(text[q])) ++q;
            p = q;
        }
    }
    return p;
}

bool starts_number(const std::string& text, size_t pos) {
    const size_t n = text.size();
    size_t p = pos;
    if (text[p] == '+' || text[p] == '-') ++p;
    if (p < n && is_digit(text[p])) return true;
    return p + 1 < n && text[p] == '.' && is_digit(text[p + 1]);
}

// Whether the number text [begin, end) is finite and within the bound. A
// number without exponent and with at most 9 digits before its point is;
// every other one is converted.
bool number_ok(const std::string& text, size_t begin, size_t end) {
    size_t p = begin;
    if (text[p] == '+' || text[p] == '-') ++p;
    const size_t digits = p;
    while (p < end && is_digit(text[p])) ++p;
    bool exponent = false;
    for (size_t q = p; q < end && !exponent; ++q) exponent = text[q] == 'E' || text[q] == 'e';
    if (!exponent && p - digits <= 9) return true;
    double v = 0.0;
    const char* first = text.data() + begin + (text[begin] == '+' ? 1 : 0);
    const auto res = std::from_chars(first, text.data() + end, v);
    if (res.ec == std::errc::result_out_of_range) {
        // Too large, or too small to be told from 0 (which the kernel reads).
        const std::string copy(text, begin, end - begin);
        v = std::strtod(copy.c_str(), nullptr);
    } else if (res.ec != std::errc()) {
        return false;
    }
    return std::isfinite(v) && std::abs(v) <= kMvMaxStepNumber;
}

std::string shown(const std::string& text, size_t begin, size_t end) {
    std::string out(text, begin, std::min<size_t>(end - begin, 24));
    if (end - begin > 24) out += "...";
    return out;
}

// The kernel's confusion distance, in millimetres: two points closer than
// this are one point, and a circle or surface of a smaller radius is no
// curve or surface at all.
constexpr double kConfusionMm = 1e-7;
// The text check keeps at most this many small positive lengths for the
// unit judgement (a file with more is judged on the first ones).
constexpr size_t kMaxSmallLengths = size_t(1) << 16;

// The top-level parameters of the short list opening at `open`: [begin, end)
// of each, blanks trimmed. Empty when the list does not close within 256
// bytes, before a ';' or an '=' (units are written in a few dozen).
std::vector<std::pair<size_t, size_t>> top_params(const std::string& text, size_t open) {
    std::vector<std::pair<size_t, size_t>> out;
    const size_t n = std::min(text.size(), open + 256);
    int depth = 0;
    size_t start = open + 1;
    auto push = [&](size_t b, size_t e) {
        while (b < e && is_blank(text[b])) ++b;
        while (e > b && is_blank(text[e - 1])) --e;
        out.push_back({b, e});
    };
    for (size_t p = open + 1; p < n; ++p) {
        const char c = text[p];
        if (c == '\'') {
            const size_t close = text.find('\'', p + 1);
            if (close == std::string::npos || close >= n) break;
            p = close;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth-- == 0) {
                push(start, p);
                return out;
            }
        } else if (c == ',' && depth == 0) {
            push(start, p);
            start = p + 1;
        } else if (c == ';' || c == '=') {
            break;
        }
    }
    out.clear();
    return out;
}

// Which parameters of a simple instance must hold a length of the schema's
// own kind: for each, its index and whether 0 is allowed (a cone's radius
// at its apex and a vector's magnitude may be 0; every other radius is a
// positive length and below the confusion distance is no length at all).
// A torus's major radius is not judged: makers' exports write a negative
// one for a torus whose tube crosses its axis (a fillet swept round a
// small radius), and the kernel reads it as meant.
struct LengthParam {
    int index;
    bool positive;  // 0 refused and small values judged against the unit
    const char* what;
};
struct ValueRule {
    const char* type;
    LengthParam params[2];
    int count;
};
const ValueRule kValueRules[] = {
    {"CIRCLE", {{2, true, "radius"}, {-1, false, ""}}, 1},
    {"ELLIPSE", {{2, true, "first semi-axis"}, {3, true, "second semi-axis"}}, 2},
    {"CYLINDRICAL_SURFACE", {{2, true, "radius"}, {-1, false, ""}}, 1},
    {"CONICAL_SURFACE", {{2, false, "radius"}, {-1, false, ""}}, 1},
    {"SPHERICAL_SURFACE", {{2, true, "radius"}, {-1, false, ""}}, 1},
    {"TOROIDAL_SURFACE", {{3, true, "minor radius"}, {-1, false, ""}}, 1},
    {"DEGENERATE_TOROIDAL_SURFACE", {{3, true, "minor radius"}, {-1, false, ""}}, 1},
    {"VECTOR", {{2, false, "magnitude"}, {-1, false, ""}}, 1},
};
constexpr int kDirectionRule = -2;  // the rule index of DIRECTION
constexpr int kNoRule = -1;

// The rule of the type [begin, end), or kNoRule.
int value_rule(const std::string& text, size_t begin, size_t end) {
    const size_t len = end - begin;
    const char c = text[begin];
    if (len < 6 || !(c == 'C' || c == 'D' || c == 'E' || c == 'S' || c == 'T' || c == 'V'))
        return kNoRule;
    if (len == 9 && text.compare(begin, 9, "DIRECTION") == 0) return kDirectionRule;
    for (int i = 0; i < int(sizeof kValueRules / sizeof kValueRules[0]); ++i)
        if (std::strlen(kValueRules[i].type) == len &&
            text.compare(begin, len, kValueRules[i].type) == 0)
            return i;
    return kNoRule;
}

// Where the value check stands in the parameters of the current simple
// instance whose type has a rule.
struct ValueCheck {
    int rule = kNoRule;
    int64_t entity = -1;
    std::string type;
    int depth = 0;         // parentheses open in the instance
    int param = 0;         // index of the top-level parameter
    bool started = false;  // the parameter already holds a token
    // DIRECTION: its ratio list (the second parameter).
    size_t ratiosBegin = 0;
    int ratios = 0;
    bool ratiosNonZero = false, ratiosOther = false;
};

// The parameter that holds the value of a measure record of this type: the
// first of MEASURE_WITH_UNIT and of its subtypes (LENGTH_MEASURE_WITH_UNIT,
// PLANE_ANGLE_MEASURE_WITH_UNIT, UNCERTAINTY_MEASURE_WITH_UNIT, ...), the
// second of MEASURE_REPRESENTATION_ITEM; -1 for every other type.
int measure_value_param(const std::string& text, size_t begin, size_t end) {
    static const char kWithUnit[] = "MEASURE_WITH_UNIT";
    static const char kItem[] = "MEASURE_REPRESENTATION_ITEM";
    const size_t len = end - begin;
    const size_t withUnit = sizeof kWithUnit - 1;
    if (len >= withUnit && text.compare(end - withUnit, withUnit, kWithUnit) == 0 &&
        (len == withUnit || text[end - withUnit - 1] == '_'))
        return 0;
    if (len == sizeof kItem - 1 && text.compare(begin, len, kItem) == 0) return 1;
    return -1;
}

// The kernel's reader takes a measure value (a unit's conversion factor, an
// uncertainty, a measured property) written "*", bare or typed
// (LENGTH_MEASURE(*)), as no value, without a fail: the value then reads as
// 0. Where such a value stands in the current instance, simple or a member
// of a complex instance.
struct MeasureCheck {
    bool active = false;   // the instance may hold a measure value
    bool complex = false;  // members' parameters lie one level deeper
    int valueParam = -1;   // the value's parameter in the current member; -1 none
    int depth = 0;         // parentheses open in the instance
    int param = 0;         // top-level parameter of the current member
    int64_t entity = -1;
    std::string member;    // the type that holds the value
    int params() const { return complex ? 2 : 1; }  // depth of the member's parameters
};
// A file keeps at most this many measure values written "*" for the
// reader's judgement (a sound file has none).
constexpr size_t kMaxStarredMeasures = size_t(1) << 12;

// Length units in millimetres, by the name a conversion-based unit gives.
double conversion_unit_mm(std::string name) {
    for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    static const std::pair<const char*, double> kUnits[] = {
        {"MILLIMETRE", 1.0}, {"MILLIMETER", 1.0}, {"MM", 1.0},       {"CENTIMETRE", 10.0},
        {"CENTIMETER", 10.0}, {"CM", 10.0},       {"METRE", 1000.0}, {"METER", 1000.0},
        {"M", 1000.0},        {"INCH", 25.4},     {"IN", 25.4},      {"FOOT", 304.8},
        {"FT", 304.8},        {"YARD", 914.4},    {"MILE", 1609344.0}, {"MIL", 0.0254},
        {"THOU", 0.0254},     {"MICRON", 0.001},  {"MICROMETRE", 0.001}, {"KILOMETRE", 1e6},
    };
    for (const auto& u : kUnits)
        if (name == u.first) return u.second;
    return 0.0;
}

// A unit seen at `word` (the text after the keyword SI_UNIT or
// CONVERSION_BASED_UNIT at [pos, p)): a length unit updates the largest
// length unit of the file.
void note_unit(const std::string& text, size_t pos, size_t p, TextScan& out) {
    // A real file names a few units per representation context; beyond this
    // many, the length unit counts as unknown.
    if (++out.unitsSeen > 4096) {
        out.unknownLengthUnit = true;
        return;
    }
    size_t q = p;
    while (q < text.size() && is_blank(text[q])) ++q;
    if (q >= text.size() || text[q] != '(') return;
    const auto ps = top_params(text, q);
    if (ps.empty()) return;
    if (p - pos == 7) {  // SI_UNIT([dimensions,] prefix, name)
        const auto& name = ps.back();
        if (name.second - name.first != 7 || text.compare(name.first, 7, ".METRE.") != 0) return;
        double metres = 1.0;
        if (ps.size() >= 2) {
            const auto& pre = ps[ps.size() - 2];
            static const std::pair<const char*, double> kPrefixes[] = {
                {".EXA.", 1e18},  {".PETA.", 1e15}, {".TERA.", 1e12},  {".GIGA.", 1e9},
                {".MEGA.", 1e6},  {".KILO.", 1e3},  {".HECTO.", 1e2},  {".DECA.", 1e1},
                {".DECI.", 1e-1}, {".CENTI.", 1e-2}, {".MILLI.", 1e-3}, {".MICRO.", 1e-6},
                {".NANO.", 1e-9}, {".PICO.", 1e-12}, {".FEMTO.", 1e-15}, {".ATTO.", 1e-18},
            };
            for (const auto& x : kPrefixes)
                if (text.compare(pre.first, pre.second - pre.first, x.first) == 0) metres = x.second;
        }
        out.largestLengthUnitMm = std::max(out.largestLengthUnitMm, metres * 1000.0);
        return;
    }
    // CONVERSION_BASED_UNIT(name, conversion factor): a length unit when
    // its instance (within 256 bytes either side) names LENGTH_UNIT too.
    size_t from = pos > 256 ? pos - 256 : 0;
    for (size_t b = pos; b > from; --b)
        if (text[b - 1] == ';') {
            from = b;
            break;
        }
    size_t to = p;
    while (to < text.size() && to < p + 256 && text[to] != ';') ++to;
    static const std::string kLength = "LENGTH_UNIT";
    if (std::search(text.begin() + from, text.begin() + to, kLength.begin(), kLength.end()) ==
        text.begin() + to)
        return;
    const auto& name = ps.front();
    double mm = 0.0;
    if (name.second - name.first >= 2 && text[name.first] == '\'')
        mm = conversion_unit_mm(text.substr(name.first + 1, name.second - name.first - 2));
    if (mm > 0.0)
        out.largestLengthUnitMm = std::max(out.largestLengthUnitMm, mm);
    else
        out.unknownLengthUnit = true;
}

TextScan scan_text(const std::string& text) {
    TextScan out;
    std::vector<int64_t>& names = out.names;
    bool increasing = true;
    int64_t entity = -1;  // the instance whose parameters are being read
    auto bad_number = [&](size_t begin, size_t end) {
        if (out.badNumbers++ == 0) {
            out.firstBadNumber = shown(text, begin, end);
            out.firstBadEntity = entity;
        }
    };
    ValueCheck vc;
    MeasureCheck mc;
    // A token other than a plain number in the current instance's parameters.
    auto other_token = [&] {
        if (vc.rule == kNoRule) return;
        if (vc.rule == kDirectionRule && vc.depth == 2 && vc.param == 1) vc.ratiosOther = true;
        vc.started = true;
    };
    auto bad_value = [&](const std::string& what, size_t at) {
        if (out.badValues++ == 0) {
            out.firstBadValue = what;
            out.firstBadValueAt = at;
        }
    };
    // A plain number at [begin, end) in the current instance's parameters.
    auto number_token = [&](size_t begin, size_t end) {
        if (vc.rule == kNoRule) return;
        const bool first = !vc.started;
        vc.started = true;
        if (vc.rule == kDirectionRule) {
            if (vc.depth != 2 || vc.param != 1) return;
            ++vc.ratios;
            // A plain number (number_ok passed it): sign, digits, point,
            // exponent; it is zero when no digit before the exponent is
            // anything but 0.
            for (size_t q = begin; q < end && text[q] != 'E' && text[q] != 'e'; ++q)
                if (text[q] >= '1' && text[q] <= '9') vc.ratiosNonZero = true;
            return;
        }
        if (vc.depth != 1 || !first) return;
        const ValueRule& rule = kValueRules[vc.rule];
        for (int k = 0; k < rule.count; ++k) {
            const LengthParam& lp = rule.params[k];
            if (lp.index != vc.param) continue;
            double v = 0.0;
            if (text[begin] == '-') {
                v = -1.0;  // any negative number (number_ok passed it)
            } else {
                // Within 1e9 (number_ok passed it); a number too small for a
                // double is read as 0, as the kernel reads it.
                const char* first = text.data() + begin + (text[begin] == '+' ? 1 : 0);
                if (std::from_chars(first, text.data() + end, v).ec != std::errc()) v = 0.0;
            }
            auto what = [&] {
                return std::string("the ") + lp.what + " " + shown(text, begin, end) + " of " +
                       vc.type + " #" + std::to_string(vc.entity);
            };
            if (v < 0.0 && text[begin] == '-') {
                // "-0." is zero: judged as zero below.
                bool nonZero = false;
                for (size_t q = begin; q < end && text[q] != 'E' && text[q] != 'e'; ++q)
                    if (text[q] >= '1' && text[q] <= '9') nonZero = true;
                if (!nonZero) v = 0.0;
            }
            if (v < 0.0 || (v == 0.0 && lp.positive)) {
                bad_value(what(), begin);
            } else if (lp.positive && v < 1e-3 && out.smalls.size() < kMaxSmallLengths) {
                out.smalls.push_back({v, begin, what()});
            }
        }
    };
    const size_t n = text.size();
    size_t pos = 0;
    while (pos < n) {
        const char c = text[pos];
        if (vc.rule != kNoRule) {
            // The structure of the current instance's parameters.
            if (c == '(') {
                if (++vc.depth == 2 && vc.param == 1 && vc.rule == kDirectionRule) {
                    if (vc.started) vc.ratiosOther = true;
                    vc.ratiosBegin = pos;
                }
                vc.started = true;
                ++pos;
                continue;
            }
            if (c == ',') {
                if (vc.depth == 1) {
                    ++vc.param;
                    vc.started = false;
                }
                ++pos;
                continue;
            }
            if (c == ')') {
                if (vc.rule == kDirectionRule && vc.depth == 2 && vc.param == 1 &&
                    vc.ratios >= 1 && !vc.ratiosNonZero && !vc.ratiosOther)
                    bad_value("the direction ratios " + shown(text, vc.ratiosBegin, pos + 1) +
                              " of DIRECTION #" + std::to_string(vc.entity),
                              vc.ratiosBegin);
                if (--vc.depth <= 0) vc.rule = kNoRule;
                ++pos;
                continue;
            }
            if (c == ';') {
                vc.rule = kNoRule;
                ++pos;
                continue;
            }
            if (c == '$' || c == '*') other_token();
        } else if (mc.active) {
            // The structure of a measure record's parameters.
            if (c == '(' || c == ',' || c == ')' || c == ';' || c == '*') {
                if (c == '(') {
                    ++mc.depth;
                } else if (c == ',') {
                    if (mc.depth == mc.params()) ++mc.param;
                } else if (c == ')') {
                    if (--mc.depth <= 0) mc.active = false;
                    if (mc.complex && mc.depth == 1) mc.valueParam = -1;  // the member ends
                } else if (c == ';') {
                    mc.active = false;
                } else if (mc.valueParam >= 0 && mc.param == mc.valueParam &&
                           (mc.depth == mc.params() || mc.depth == mc.params() + 1) &&
                           out.starredMeasures.size() < kMaxStarredMeasures &&
                           mc.entity >= 0 && mc.entity <= kMaxInstanceName &&
                           (out.starredMeasures.empty() ||
                            out.starredMeasures.back().first != mc.entity)) {
                    out.starredMeasures.push_back({static_cast<int32_t>(mc.entity), mc.member});
                }
                ++pos;
                continue;
            }
        }
        if (c == '\'') {
            other_token();
            const size_t end = string_end(text, pos);
            each_non_utf8(text, pos + 1, string_body_end(text, pos, end),
                          [&](size_t) { ++out.nonUtf8Bytes; });
            pos = end;
            continue;
        }
        if (c == '"') {
            other_token();
            pos = binary_end(text, pos);
            continue;
        }
        if (c == '/') {
            if (pos + 1 < n && text[pos + 1] == '*') {
                const size_t end = text.find("*/", pos + 2);
                pos = end == std::string::npos ? n : end + 2;
            } else {
                ++pos;
            }
            continue;
        }
        if (c == '-' && at_end_of_data(text, pos)) break;
        if (is_letter(c)) {
            // A keyword, or a word where a number belongs ("nan", "inf").
            other_token();
            size_t p = pos + 1;
            while (p < n && is_word_char(text[p])) ++p;
            const size_t len = p - pos;
            if (mc.active && mc.complex && mc.depth == 1) {
                // A member of a complex instance: its parameters follow.
                mc.valueParam = measure_value_param(text, pos, p);
                mc.param = 0;
                if (mc.valueParam >= 0) mc.member.assign(text, pos, len);
            }
            if ((len == 7 && text.compare(pos, 7, "SI_UNIT") == 0) ||
                (len == 21 && text.compare(pos, 21, "CONVERSION_BASED_UNIT") == 0))
                note_unit(text, pos, p, out);
            if ((len == 3 && (equals_nocase(text, pos, "NAN") || equals_nocase(text, pos, "INF"))) ||
                (len == 8 && equals_nocase(text, pos, "INFINITY"))) {
                size_t q = p;
                while (q < n && is_blank(text[q])) ++q;
                if (q == n || text[q] != '(') bad_number(pos, p);
            }
            pos = p;
            continue;
        }
        if (c == '.' && pos + 1 < n && is_letter(text[pos + 1])) {
            // An enumeration value: .T., .UNSPECIFIED.
            other_token();
            size_t p = pos + 1;
            while (p < n && is_word_char(text[p])) ++p;
            pos = p < n && text[p] == '.' ? p + 1 : p;
            continue;
        }
        if ((is_digit(c) || c == '.' || c == '+' || c == '-') && starts_number(text, pos)) {
            size_t end = number_end(text, pos);
            if (end < n && text[end] == '#') {
                // 1.#INF, -1.#IND, 1.#QNAN: what a Windows C library prints
                // for a number that is not finite.
                size_t p = end + 1;
                while (p < n && is_word_char(text[p])) ++p;
                bad_number(pos, p);
                other_token();
                pos = p;
                continue;
            }
            if (!number_ok(text, pos, end)) {
                bad_number(pos, end);
                other_token();
            } else {
                number_token(pos, end);
            }
            pos = end;
            continue;
        }
        if (c != '#') {
            ++pos;
            continue;
        }
        const size_t digits = pos + 1;
        size_t p = digits;
        while (p < n && is_digit(text[p])) ++p;
        if (p == digits) {
            ++pos;
            continue;
        }
        other_token();
        int64_t id = 0;
        const re2::StringPiece idText(text.data() + digits, p - digits);
        size_t q = p;
        while (q < n && (text[q] == ' ' || text[q] == '\t')) ++q;
        const bool definition = q < n && text[q] == '=';
        if (!parse_id(idText, id) || id > kMaxInstanceName) {
            if (!definition) {
                out.farReferences.push_back({pos, p});
            } else if (out.outOfRange.empty()) {
                out.outOfRange = "#" + std::string(idText.data(), std::min<size_t>(idText.size(), 24));
                if (idText.size() > 24) out.outOfRange += "...";
            }
        } else {
            if (definition) {
                if (!names.empty() && id <= names.back()) increasing = false;
                names.push_back(id);
                entity = id;
                // A simple instance of a type whose values have bounds: its
                // parameters are followed from its '(' on.
                vc.rule = kNoRule;
                size_t t = q + 1;
                while (t < n && is_blank(text[t])) ++t;
                size_t te = t;
                while (te < n && is_type_char(text[te])) ++te;
                // A measure record, or a complex instance that may hold one.
                mc = MeasureCheck{};
                mc.entity = id;
                if (t < n && text[t] == '(') {
                    mc.active = mc.complex = true;
                } else if (te > t) {
                    mc.valueParam = measure_value_param(text, t, te);
                    mc.active = mc.valueParam >= 0;
                    if (mc.active) mc.member.assign(text, t, te - t);
                }
                const int rule = te > t ? value_rule(text, t, te) : kNoRule;
                if (rule != kNoRule) {
                    vc = ValueCheck{};
                    vc.rule = rule;
                    vc.entity = id;
                    vc.type.assign(text, t, te - t);
                    pos = te;  // the type word is no parameter
                    continue;
                }
            }
        }
        pos = p;
    }
    if (increasing) return out;
    std::sort(names.begin(), names.end());
    for (size_t i = 1; i < names.size(); ++i) {
        if (names[i] != names[i - 1]) continue;
        if (out.duplicates == 0) out.firstDuplicate = names[i];
        ++out.duplicates;
        while (i + 1 < names.size() && names[i + 1] == names[i]) ++i;
    }
    return out;
}


// The text with every string byte that is not UTF-8 written as the
// standard's \X\hh escape (an ISO 8859-1 character), which the kernel
// decodes soundly. Strings are found as scan_text finds them.
std::string escape_non_utf8(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    const size_t n = text.size();
    size_t pos = 0, copied = 0;
    while (pos < n) {
        const char c = text[pos];
        if (c == '\'') {
            const size_t end = string_end(text, pos);
            each_non_utf8(text, pos + 1, string_body_end(text, pos, end), [&](size_t at) {
                out.append(text, copied, at - copied);
                const unsigned char b = static_cast<unsigned char>(text[at]);
                out += "\\X\\";
                out += kHex[b >> 4];
                out += kHex[b & 15];
                copied = at + 1;
            });
            pos = end;
        } else if (c == '"') {
            pos = binary_end(text, pos);
        } else if (c == '/' && pos + 1 < n && text[pos + 1] == '*') {
            const size_t end = text.find("*/", pos + 2);
            pos = end == std::string::npos ? n : end + 2;
        } else if (c == '-' && at_end_of_data(text, pos)) {
            break;
        } else {
            ++pos;
        }
    }
    out.append(text, copied, std::string::npos);
    return out;
}

struct Counters {
    int planes = 0, cylinders = 0, bsplines = 0, edgeLoops = 0, polyLoops = 0;
    int rewrites = 0, drops = 0, unresolved = 0;
};

struct Replacement {
    size_t begin = 0;
    size_t end = 0;
    std::string text;
};

// Writes the whole text to a file descriptor, retrying short writes.
bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Names within the kernel's range that no instance of the file has, one for
// each distinct reference beyond the range, and the replacements that write
// them in place of those references. False when there are not enough free
// names (a file with two billion instances).
bool rename_far_references(const std::string& text, const TextScan& scan,
                           std::vector<Replacement>& replacements,
                           std::vector<std::pair<int32_t, std::string>>& renamed) {
    const std::vector<int64_t>& used = scan.names;
    // Free names from the largest name on, then from 1 up through the gaps.
    int64_t next = used.empty() ? 1 : std::max<int64_t>(used.back() + 1, 1);
    bool wrapped = false;
    size_t gap = 0;  // index into `used` while walking the gaps
    auto free_name = [&]() -> int64_t {
        if (!wrapped && next <= kMaxInstanceName) return next++;
        if (!wrapped) {
            wrapped = true;
            next = 1;
        }
        while (next <= kMaxInstanceName) {
            while (gap < used.size() && used[gap] < next) ++gap;
            if (gap < used.size() && used[gap] == next) {
                ++next;
                continue;
            }
            return next++;
        }
        return -1;
    };
    std::unordered_map<std::string, int32_t> byText;
    for (const auto& ref : scan.farReferences) {
        std::string written(text, ref.first, ref.second - ref.first);
        auto it = byText.find(written);
        if (it == byText.end()) {
            const int64_t name = free_name();
            if (name < 0) return false;
            it = byText.emplace(written, static_cast<int32_t>(name)).first;
            renamed.push_back({static_cast<int32_t>(name), "#" + shown(text, ref.first + 1, ref.second)});
        }
        replacements.push_back({ref.first, ref.second, "#" + std::to_string(it->second)});
    }
    return true;
}

}  // namespace

MvStepHeal::MvStepHeal(MvStepHeal&& other) noexcept
    : path(std::move(other.path)),
      ownsTemp(other.ownsTemp),
      status(std::move(other.status)),
      representation(std::move(other.representation)),
      notes(std::move(other.notes)),
      renamedReferences(std::move(other.renamedReferences)),
      starredMeasures(std::move(other.starredMeasures)) {
    other.ownsTemp = false;
    other.path.clear();
}

MvStepHeal& MvStepHeal::operator=(MvStepHeal&& other) noexcept {
    if (this != &other) {
        release();
        path = std::move(other.path);
        ownsTemp = other.ownsTemp;
        status = std::move(other.status);
        representation = std::move(other.representation);
        notes = std::move(other.notes);
        renamedReferences = std::move(other.renamedReferences);
        starredMeasures = std::move(other.starredMeasures);
        other.ownsTemp = false;
        other.path.clear();
    }
    return *this;
}

MvStepHeal::~MvStepHeal() { release(); }

void MvStepHeal::release() noexcept {
    if (ownsTemp && !path.empty()) std::remove(path.c_str());
    ownsTemp = false;
}

MvStepHeal mv_prepare_step(const char* pathArg) {
    MvStepHeal heal;
    heal.path = pathArg ? pathArg : "";
    if (heal.path.empty()) {
        heal.notes.push_back("empty path");
        return heal;
    }
    std::string text;
    if (!mv_read_text_file(heal.path, text)) {
        heal.notes.push_back("STEP file could not be opened");
        return heal;
    }

    static const RE2 kVertex(
        R"(#(\d+)[\t\n\v\f\r ]*=[\t\n\v\f\r ]*VERTEX_POINT[\t\n\v\f\r ]*\([^,]*,[\t\n\v\f\r ]*#(\d+)[\t\n\v\f\r ]*\))",
        mv_latin1());
    static const RE2 kPoint(
        R"(#(\d+)[\t\n\v\f\r ]*=[\t\n\v\f\r ]*CARTESIAN_POINT[\t\n\v\f\r ]*\([^,]*,[\t\n\v\f\r ]*\([\t\n\v\f\r ]*([-+0-9.Ee]+)[\t\n\v\f\r ]*,[\t\n\v\f\r ]*([-+0-9.Ee]+)[\t\n\v\f\r ]*,[\t\n\v\f\r ]*([-+0-9.Ee]+)[\t\n\v\f\r ]*\))",
        mv_latin1());
    static const RE2 kLoop(
        R"(#(\d+)[\t\n\v\f\r ]*=[\t\n\v\f\r ]*POLY_LOOP[\t\n\v\f\r ]*\([^,]*,[\t\n\v\f\r ]*\(([^)]*)\)[\t\n\v\f\r ]*\))",
        mv_latin1());
    static const RE2 kMember(R"(#(\d+))", mv_latin1());

    EntityIndex index;
    Counters c;
    std::vector<size_t> polyLoopStarts;  // where each POLY_LOOP instance begins

    // Only polygon loops are rewritten: without one in the text, the index
    // and the passes that serve the loops are left out (the outcome is the
    // same, and a large model is prepared in a fraction of the time).
    const bool anyPolyLoop = text.find("POLY_LOOP") != std::string::npos;

    // Entity pass.
    {
        size_t pos = 0;
        re2::StringPiece idText, type;
        Entity unindexed;
        while (next_entity(text, pos, idText, type)) {
            int64_t id = 0;
            if (!parse_id(idText, id)) continue;
            Entity& e = anyPolyLoop ? index[id] : unindexed;
            e = Entity{};
            if (type == "PLANE") {
                ++c.planes;
            } else if (type == "CYLINDRICAL_SURFACE") {
                ++c.cylinders;
            } else if (type == "B_SPLINE_SURFACE" || type == "B_SPLINE_SURFACE_WITH_KNOTS" ||
                       type == "RATIONAL_B_SPLINE_SURFACE") {
                ++c.bsplines;
            } else if (type == "EDGE_LOOP") {
                ++c.edgeLoops;
            } else if (type == "POLY_LOOP") {
                ++c.polyLoops;
                polyLoopStarts.push_back(static_cast<size_t>(idText.data() - 1 - text.data()));
            } else if (type == "VERTEX_POINT") {
                e.type = EntityType::VertexPoint;
            } else if (type == "CARTESIAN_POINT") {
                e.type = EntityType::CartesianPoint;
            }
            // The entity pass records the type name only; a VERTEX_POINT or
            // CARTESIAN_POINT of an unexpected form keeps its type here but no
            // reference or coordinates.
        }
    }
    // Loop passes: vertices, points, the loops themselves.
    std::vector<Replacement> replacements;
    if (anyPolyLoop) {
        // Vertex pass.
        {
            re2::StringPiece input(text);
            re2::StringPiece idText, pointText;
            while (RE2::FindAndConsume(&input, kVertex, &idText, &pointText)) {
                int64_t id = 0, pid = 0;
                if (!parse_id(idText, id)) continue;
                Entity& e = index[id];
                e.type = EntityType::VertexPoint;
                e.pointId = parse_id(pointText, pid) ? pid : -1;
            }
        }
        // Point pass.
        {
            re2::StringPiece input(text);
            re2::StringPiece idText, xs, ys, zs;
            while (RE2::FindAndConsume(&input, kPoint, &idText, &xs, &ys, &zs)) {
                int64_t id = 0;
                if (!parse_id(idText, id)) continue;
                Entity& e = index[id];
                e.type = EntityType::CartesianPoint;
                e.hasPoint = true;
                e.x = parse_double(xs);
                e.y = parse_double(ys);
                e.z = parse_double(zs);
            }
        }
        // Loop pass: collect the rewritten loops; the output text is assembled
        // only when something is healed.
        std::vector<size_t> matchedLoopStarts;
        {
            re2::StringPiece all(text);
            size_t pos = 0;
            re2::StringPiece groups[3];
            while (pos <= text.size() &&
                   kLoop.Match(all, pos, text.size(), RE2::UNANCHORED, groups, 3)) {
                size_t mBegin = static_cast<size_t>(groups[0].data() - text.data());
                size_t mEnd = mBegin + groups[0].size();
                pos = mEnd;
                matchedLoopStarts.push_back(mBegin);

                std::vector<int64_t> kept;
                bool stopped = false;
                re2::StringPiece members = groups[2];
                re2::StringPiece memberId;
                while (RE2::FindAndConsume(&members, kMember, &memberId)) {
                    int64_t id = 0;
                    auto it = parse_id(memberId, id) ? index.find(id) : index.end();
                    if (it == index.end()) {
                        stopped = true;
                        break;
                    }
                    int64_t memberPoint = -1;
                    if (it->second.type == EntityType::VertexPoint) {
                        auto pit = index.find(it->second.pointId);
                        if (it->second.pointId < 0 || pit == index.end() ||
                            pit->second.type != EntityType::CartesianPoint) {
                            stopped = true;
                            break;
                        }
                        memberPoint = it->second.pointId;
                        ++c.rewrites;
                    } else if (it->second.type == EntityType::CartesianPoint) {
                        memberPoint = id;
                    } else {
                        stopped = true;
                        break;
                    }
                    if (!kept.empty()) {
                        const int64_t last = kept.back();
                        bool same = last == memberPoint;
                        if (!same) {
                            const Entity& a = index[last];
                            const Entity& b = index[memberPoint];
                            if (a.hasPoint && b.hasPoint) {
                                double d = std::hypot(a.x - b.x, std::hypot(a.y - b.y, a.z - b.z));
                                same = d < 1e-6;
                            }
                        }
                        if (same) {
                            ++c.drops;
                            continue;
                        }
                    }
                    kept.push_back(memberPoint);
                }
                if (kept.size() > 1 && kept.back() == kept.front()) kept.pop_back();
                if (stopped || kept.size() < 3) {
                    ++c.unresolved;
                    continue;
                }
                Replacement r;
                r.begin = mBegin;
                r.end = mEnd;
                r.text = "#" + std::string(groups[1].data(), groups[1].size()) + "=POLY_LOOP('',(";
                for (size_t i = 0; i < kept.size(); ++i) {
                    if (i) r.text += ",";
                    r.text += "#" + std::to_string(kept[i]);
                }
                r.text += "))";
                replacements.push_back(std::move(r));
            }
        }

        // A POLY_LOOP instance the loop pattern could not read (a name with a
        // comma, nested parentheses) is passed on unchanged; when it names a
        // vertex the kernel would crash on it, so it counts as unresolved.
        //
        // Such instances may share one unterminated stretch of text, so the
        // references to vertices are found once for the whole text (a reference
        // always starts at a '#', so a scan from any instance start meets the
        // same references) and each instance looks up the first one after its
        // own id; the next ';' is found once per stretch.
        {
            std::sort(matchedLoopStarts.begin(), matchedLoopStarts.end());
            std::vector<size_t> vertexRefs;  // text positions of references to vertices
            bool vertexRefsFound = false;
            size_t stop = 0;                 // the ';' (or the end) after the current start
            bool stopFound = false;
            for (size_t start : polyLoopStarts) {
                if (std::binary_search(matchedLoopStarts.begin(), matchedLoopStarts.end(), start))
                    continue;
                if (!vertexRefsFound) {
                    vertexRefsFound = true;
                    re2::StringPiece rest(text);
                    re2::StringPiece ref;
                    while (RE2::FindAndConsume(&rest, kMember, &ref)) {
                        int64_t id = 0;
                        auto it = parse_id(ref, id) ? index.find(id) : index.end();
                        if (it != index.end() && it->second.type == EntityType::VertexPoint)
                            vertexRefs.push_back(static_cast<size_t>(ref.data() - 1 - text.data()));
                    }
                }
                if (!stopFound || stop < start) {
                    stopFound = true;
                    stop = text.find(';', start);
                    if (stop == std::string::npos) stop = text.size();
                }
                // The first reference of the body is the instance's own id at `start`.
                auto after = std::upper_bound(vertexRefs.begin(), vertexRefs.end(), start);
                if (after != vertexRefs.end() && *after < stop) ++c.unresolved;
            }
        }
    }

    const bool healing = c.rewrites >= 1 || c.drops >= 1;
    const int analytic = c.planes + c.cylinders;
    if (healing && analytic >= 1) {
        heal.representation = "HEALED_ANALYTIC";
    } else if (c.bsplines >= 1 && c.bsplines > analytic) {
        heal.representation = "APPROXIMATED";
    } else if ((c.edgeLoops == 0 && c.polyLoops >= 1) || (analytic + c.edgeLoops < 1)) {
        heal.representation = "FACETED";
    } else {
        heal.representation = "EXACT_ANALYTIC";
    }

    if (c.unresolved >= 1) {
        heal.status = "IMPORT_FAILED";
        heal.representation = "FACETED";
        heal.notes.push_back(std::to_string(c.unresolved) +
                             " POLY_LOOP entities do not resolve to cartesian points; transfer "
                             "was not started");
        return heal;
    }
    // The kernel's reader stores instance names in an int, and a name beyond
    // its range becomes a negative number that the reader uses as an array
    // index. A name defined twice makes it look every such reference (and
    // every unresolved one) up by scanning the whole file: minutes on a large
    // damaged file. A number that is not finite or beyond any part sends the
    // kernel's healing into loops without end. Such a file is refused before
    // the kernel reads it.
    const TextScan scan = scan_text(text);
    if (!scan.outOfRange.empty()) {
        heal.status = "IMPORT_FAILED";
        heal.notes.push_back("entity instance name " + scan.outOfRange +
                             " is beyond 2147483647; transfer was not started");
        return heal;
    }
    if (scan.duplicates >= 1) {
        heal.status = "IMPORT_FAILED";
        heal.notes.push_back(std::to_string(scan.duplicates) +
                             " entity instance names are defined more than once (the first is #" +
                             std::to_string(scan.firstDuplicate) + "); transfer was not started");
        return heal;
    }
    if (scan.badNumbers >= 1) {
        heal.status = "IMPORT_FAILED";
        std::string where = scan.firstBadEntity >= 0
                                ? " in #" + std::to_string(scan.firstBadEntity)
                                : std::string(" before the first entity");
        heal.notes.push_back(std::to_string(scan.badNumbers) +
                             " numbers are not finite or beyond 1e9 in magnitude (the first is " +
                             scan.firstBadNumber + where + "); transfer was not started");
        return heal;
    }
    // A value its type does not allow: the kernel builds the curve or
    // surface around it anyway, and the part comes out millimetres off.
    // A small positive length is refused only when it is below the
    // confusion distance in the largest length unit the file names (its
    // numbers are in that unit or a smaller one): a radius of 1e-9 in a
    // file in metres is 1e-6 mm and is read. A file with a length unit of
    // unknown size is judged as if that unit were 10 km.
    {
        double unitMm = scan.largestLengthUnitMm > 0.0 ? scan.largestLengthUnitMm : 1.0;
        if (scan.unknownLengthUnit) unitMm = std::max(unitMm, 1e7);
        const double below = kConfusionMm / unitMm;
        size_t count = scan.badValues;
        std::string first = scan.firstBadValue;
        size_t firstAt = scan.badValues >= 1 ? scan.firstBadValueAt : std::string::npos;
        for (const TextScan::Small& sm : scan.smalls) {
            if (!(sm.value <= below)) continue;
            ++count;
            if (sm.at < firstAt) {
                firstAt = sm.at;
                first = sm.what;
            }
        }
        if (count >= 1) {
            heal.status = "IMPORT_FAILED";
            heal.notes.push_back(std::to_string(count) +
                                 " values are outside their type: zero directions, radii not "
                                 "above the kernel's confusion distance of 1e-7 mm, negative "
                                 "magnitudes (the first is " +
                                 first + "); transfer was not started");
            return heal;
        }
    }
    heal.starredMeasures = scan.starredMeasures;
    // Each string byte that is not UTF-8 grows by four bytes in its escape.
    if (scan.nonUtf8Bytes > (kMvMaxInputBytes - std::min(text.size(), kMvMaxInputBytes)) / 4) {
        heal.status = "IMPORT_FAILED";
        heal.notes.push_back(std::to_string(scan.nonUtf8Bytes) +
                             " bytes of text strings are not UTF-8, and their escapes would make "
                             "the file larger than 1 GiB; transfer was not started");
        return heal;
    }
    const bool escaping = scan.nonUtf8Bytes >= 1;
    // Loops are rewritten only when one had to be: a file whose loops list
    // points already is read unchanged.
    if (!healing) replacements.clear();
    // References beyond the kernel's range resolve nowhere: the copy names
    // each by a free name, and the kernel's reader judges them as it judges
    // every reference to an instance the file does not have.
    if (!scan.farReferences.empty()) {
        std::vector<Replacement> renames;
        if (!rename_far_references(text, scan, renames, heal.renamedReferences)) {
            heal.status = "IMPORT_FAILED";
            heal.notes.push_back("entity instance name #" +
                                 shown(text, scan.farReferences.front().first + 1,
                                       scan.farReferences.front().second) +
                                 " is beyond 2147483647; transfer was not started");
            return heal;
        }
        // A loop that was rewritten named only instances the file defines.
        std::vector<Replacement> merged;
        merged.reserve(replacements.size() + renames.size());
        std::merge(std::make_move_iterator(replacements.begin()),
                   std::make_move_iterator(replacements.end()),
                   std::make_move_iterator(renames.begin()), std::make_move_iterator(renames.end()),
                   std::back_inserter(merged),
                   [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
        replacements.swap(merged);
    }
    // A byte-order mark (a Windows editor writes one) is no part of the
    // exchange structure, and the kernel's reader refuses a file that starts
    // with one: the copy leaves it out.
    const size_t bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // The file, or a copy of it that only escapes text, drops the mark or
    // renames references that resolve nowhere, is read as it is.
    auto read_as_is = [&heal] {
        heal.status = "IMPORT_OK";
        if (heal.representation == "FACETED")
            heal.notes.push_back("face boundaries are polygonal loops on the imported surfaces");
    };
    if (replacements.empty() && !escaping && bom == 0) {
        read_as_is();
        return heal;
    }

    std::string out;
    if (!replacements.empty() || bom > 0) {
        out.reserve(text.size());
        size_t cursor = bom;
        for (const Replacement& r : replacements) {
            if (r.begin < cursor) continue;  // inside one already written
            out.append(text, cursor, r.begin - cursor);
            out += r.text;
            cursor = r.end;
        }
        out.append(text, cursor, std::string::npos);
    } else {
        out.swap(text);
    }
    text.clear();
    text.shrink_to_fit();
    // Text strings are rewritten, the geometry is not: a copy that only
    // escapes them is read as the file itself ("IMPORT_OK").
    if (escaping) out = escape_non_utf8(out);

    char tmpl[] = "/tmp/morvane-step-XXXXXX.stp";
    int fd = ::mkstemps(tmpl, 4);
    if (fd < 0) {
        heal.status = "IMPORT_FAILED";
        heal.notes.push_back("a healed STEP copy could not be written");
        return heal;
    }
    bool written = write_all(fd, out);
    bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        std::remove(tmpl);
        heal.status = "IMPORT_FAILED";
        heal.notes.push_back("the healed STEP copy was truncated");
        return heal;
    }
    heal.path = tmpl;
    heal.ownsTemp = true;
    if (!healing) {
        read_as_is();
        return heal;
    }
    heal.status = "IMPORT_HEALED";
    std::string note =
        "POLY_LOOP members that were VERTEX_POINT were rewritten to the CARTESIAN_POINT of that "
        "vertex (" +
        std::to_string(c.rewrites) + " references";
    if (c.drops >= 1) note += ", " + std::to_string(c.drops) + " coincident points dropped";
    note +=
        "). The coordinates were not moved. OCCT TranslatePolyLoop requires a cartesian point and "
        "dereferences a null handle when the loop lists a vertex.";
    heal.notes.push_back(note);
    return heal;
}
