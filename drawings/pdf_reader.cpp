// PDF reader: works on the raw bytes of the file without parsing its object
// structure. Every stream body is taken (inflated when it is a zlib stream),
// the character-code maps of the file are collected, and each content body is
// read line by line for the text operators Tf, Tm, Td, Tj and the path
// operators m and l.
#include "drawings/pdf_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <re2/re2.h>

#include "analysis/input_text.h"
#include "analysis/step_read.h"
#include "drawings/pdf_text_lines.h"

namespace morvane {
namespace {

using re2::StringPiece;

// White space as the C library's isspace sees it.
#define MV_WS "[\\t\\n\\v\\f\\r ]"
// A loose match that also accepts text such as "1-2" or "..". The captured text counts as a number
// only once to_double has converted it, and callers skip an operator whose numbers do not convert.
#define MV_NUM "([-+0-9.]+)"

// The operator and code-map patterns, compiled once per process.
struct PdfPatterns {
    RE2 tf{"/[A-Za-z0-9]+" MV_WS "+([0-9.]+)" MV_WS "+Tf", mv_latin1()};
    // Captures all six matrix numbers, though text_ops converts just the second, fifth and sixth.
    RE2 tm{MV_NUM MV_WS "+" MV_NUM MV_WS "+" MV_NUM MV_WS "+" MV_NUM MV_WS "+" MV_NUM MV_WS
           "+" MV_NUM MV_WS "+Tm",
           mv_latin1()};
    RE2 td{MV_NUM MV_WS "+" MV_NUM MV_WS "+Td", mv_latin1()};
    // The string body is a run of escaped pairs or characters other than a backslash and a closing
    // parenthesis, so an escaped parenthesis does not end it: (a\)b) Tj captures a\)b, which
    // unescape_literal then turns into a)b.
    RE2 tjLiteral{"\\(((?:\\\\[^\\n\\r]|[^\\\\)])*)\\)" MV_WS "*Tj", mv_latin1()};
    RE2 tjHex{"<([0-9A-Fa-f]+)>" MV_WS "*Tj", mv_latin1()};
    RE2 path{MV_NUM MV_WS "+" MV_NUM MV_WS "+([ml])", mv_latin1()};
    RE2 bfrange{"<([0-9A-Fa-f]+)>" MV_WS "*<([0-9A-Fa-f]+)>" MV_WS "*<([0-9A-Fa-f]+)>",
                mv_latin1()};
    RE2 bfchar{"<([0-9A-Fa-f]+)>" MV_WS "*<([0-9A-Fa-f]+)>", mv_latin1()};
};

#undef MV_NUM
#undef MV_WS

// The patterns are allocated once on first use, which C++ makes thread-safe for a local static,
// and are never freed, so they stay usable while other statics are destroyed at exit.
const PdfPatterns& patterns() {
    static const PdfPatterns* p = new PdfPatterns();
    return *p;
}

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

StringPiece piece(std::string_view s) { return StringPiece(s.data(), s.size()); }

// One stream body: the inflated bytes, or a view of the raw bytes in the file.
struct Body {
    // Points into the file's bytes, so the string given to stream_bodies must outlive the body and
    // stay unchanged.
    std::string_view raw;
    std::string inflated;
    bool isInflated = false;
    // The view is built on each call instead of being stored, because moving a Body can move the
    // bytes of a short inflated string and would leave a stored view dangling.
    std::string_view view() const { return isInflated ? std::string_view(inflated) : raw; }
};

// Releases zlib's state on every way out of inflate_body, including the throws at the size caps.
// It is created only after inflateInit has succeeded.
struct InflateGuard {
    z_stream* zs;
    ~InflateGuard() { inflateEnd(zs); }
};

// Inflates `in` as a zlib stream into `out`. False when the stream does not
// inflate to its end. Every produced byte counts against the per-stream and
// total caps; past a cap this throws.
bool inflate_body(std::string_view in, std::string& out, size_t& totalInflated) {
    out.clear();
    z_stream zs;
    // Null zalloc, zfree and opaque fields select zlib's default allocator, and a zero avail_in
    // makes the first pass of the loop feed input.
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return false;
    InflateGuard guard{&zs};
    size_t fed = 0;
    unsigned char buf[16384];
    for (;;) {
        if (zs.avail_in == 0 && fed < in.size()) {
            // avail_in is a uInt, narrower than size_t on 64-bit platforms, so the input is handed
            // over in pieces of at most 1 GiB.
            const size_t chunk = std::min<size_t>(in.size() - fed, size_t(1) << 30);
            // zlib declares next_in without const by default but does not write to the input, so
            // the cast leaves the file's bytes unchanged.
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            zs.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = sizeof buf - zs.avail_out;
        if (produced > 0) {
            // Both caps are tested before the append, so neither the output nor the running total
            // ever passes its limit. At most one 16 KiB buffer is produced beyond what has been
            // counted.
            if (out.size() + produced > kMvPdfMaxStreamInflate)
                throw std::runtime_error("a PDF stream inflates beyond " +
                                         std::to_string(kMvPdfMaxStreamInflate >> 20) + " MiB");
            if (totalInflated + produced > kMvPdfMaxTotalInflate)
                throw std::runtime_error("the PDF streams inflate beyond " +
                                         std::to_string(kMvPdfMaxTotalInflate >> 20) +
                                         " MiB in total");
            totalInflated += produced;
            out.append(reinterpret_cast<const char*>(buf), produced);
        }
        // Bytes after the end of the zlib stream, such as the line end before "endstream", are
        // ignored and do not make the body fail.
        if (rc == Z_STREAM_END) return true;
        // With all input fed and no progress possible, inflate returns Z_BUF_ERROR, so a truncated
        // stream ends here instead of looping. The bytes it produced remain in totalInflated, and
        // out keeps the partial data for the caller to discard.
        if (rc != Z_OK) return false;  // data error, or input exhausted
    }
}

// Finds bodies by searching for the keywords, without using a length entry. Each body runs from
// the line end after "stream" to the next "endstream", and the search ends at the first body that
// has no end keyword.
std::vector<Body> stream_bodies(const std::string& file, size_t& totalInflated) {
    std::vector<Body> bodies;
    const std::string_view data(file);
    size_t pos = 0;
    for (;;) {
        const size_t kw = data.find("stream", pos);
        if (kw == std::string_view::npos) break;
        size_t begin = kw + 6;
        // CR LF is tested before a single line end, otherwise the LF would remain as the first
        // byte of the body and a zlib stream would not be recognised.
        if (begin + 1 < data.size() && data[begin] == '\r' && data[begin + 1] == '\n')
            begin += 2;
        else if (begin < data.size() && (data[begin] == '\r' || data[begin] == '\n'))
            begin += 1;
        const size_t end = data.find("endstream", begin);
        if (end == std::string_view::npos) break;
        Body body;
        // The whole body goes to the inflater: zlib stops at the end of its
        // stream, and a compressed stream may well end in a CR or LF byte.
        const std::string_view whole = data.substr(begin, end - begin);
        if (inflate_body(whole, body.inflated, totalInflated)) {
            body.isInflated = true;
        } else {
            // A failed attempt may have left partial output. Its memory is released here, since
            // the body lives on in the vector with its raw view.
            body.inflated.clear();
            body.inflated.shrink_to_fit();
            std::string_view raw = whole;
            // LF goes first, then CR, so exactly one line end (LF, CR or CR LF) is removed and
            // earlier blank lines stay part of the body.
            if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
            if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
            body.raw = raw;
        }
        bodies.push_back(std::move(body));
        // Steps over the 9 characters of "endstream". Resuming at its start would find the
        // "stream" inside it and take that for a new body.
        pos = end + 9;
    }
    return bodies;
}

// The texts between each begin marker and the next end marker after it.
std::vector<std::string_view> marker_sections(std::string_view body, std::string_view beginMarker,
                                              std::string_view endMarker) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    for (;;) {
        const size_t b = body.find(beginMarker, pos);
        if (b == std::string_view::npos) break;
        const size_t start = b + beginMarker.size();
        const size_t e = body.find(endMarker, start);
        // A section without its end marker is dropped, and the sections found before it are kept.
        if (e == std::string_view::npos) break;
        out.push_back(body.substr(start, e - start));
        pos = e + endMarker.size();
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits as one 64-bit number; false for more than 16 digits.
bool hex_u64(StringPiece s, uint64_t& out) {
    // Sixteen digits fill 64 bits exactly; one more would shift the leading digit out of the value
    // unnoticed.
    if (s.empty() || s.size() > 16) return false;
    uint64_t v = 0;
    for (char c : s) {
        const int d = hex_digit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

// Longest destination of a code-map entry, in hexadecimal digits (sixteen
// UTF-16 units: ligatures and surrogate pairs fit easily).
constexpr size_t kMaxDestinationDigits = 64;

// A code-map destination as UTF-16 units: groups of four digits when the
// digit count is a multiple of four, otherwise one number of up to eight
// digits. False for a destination this reader does not take.
bool destination_units(StringPiece s, std::vector<uint32_t>& units) {
    // Cleared first so that read_code_maps can reuse one vector for all entries. On success it
    // holds at least one unit, which makes units.back() valid there.
    units.clear();
    if (s.empty() || s.size() > kMaxDestinationDigits) return false;
    // For example, "00660069" gives the two units 0x66 and 0x69, written as "fi", while "41" is
    // not a multiple of four digits and falls through to become the single unit 0x41.
    if (s.size() % 4 == 0) {
        for (size_t i = 0; i < s.size(); i += 4) {
            uint64_t v = 0;
            if (!hex_u64(StringPiece(s.data() + i, 4), v)) return false;
            units.push_back(static_cast<uint32_t>(v));
        }
        return true;
    }
    if (s.size() > 8) return false;
    uint64_t v = 0;
    if (!hex_u64(s, v)) return false;
    units.push_back(static_cast<uint32_t>(v));
    return true;
}

// Splits the value into groups of six bits from the top. For U+00E9, which is 233, 233 / 64 = 3
// gives 0xC3 and 233 % 64 = 41 gives 0xA9.
void append_utf8(std::string& out, uint32_t u) {
    if (u < 32) return;
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 + u / 64);
        out += static_cast<char>(0x80 + u % 64);
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 + u / 4096);
        out += static_cast<char>(0x80 + (u / 64) % 64);
        out += static_cast<char>(0x80 + u % 64);
    } else if (u <= 0x10FFFF) {
        out += static_cast<char>(0xF0 + u / 262144);
        out += static_cast<char>(0x80 + (u / 4096) % 64);
        out += static_cast<char>(0x80 + (u / 64) % 64);
        out += static_cast<char>(0x80 + u % 64);
    } else {
        // The replacement character takes the three-byte branch, so this recursion is one level
        // deep. Values this large can come from the single-number form of destination_units.
        append_utf8(out, 0xFFFD);
    }
}

// UTF-16 units (surrogate pairs joined) as UTF-8; values below 32 write
// nothing, a lone surrogate writes U+FFFD.
std::string units_utf8(const std::vector<uint32_t>& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // The high unit supplies the upper ten bits and the low unit the lower ten: D83D DE00
            // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i then skips the low
            // unit.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        append_utf8(out, u);
    }
    return out;
}

// Character code -> the UTF-8 text it stands for. Codes that do not fit 32
// bits cannot be shown by a hexadecimal string and are not kept.
struct CodeMap {
    std::unordered_map<uint32_t, std::string> entries;
    // Counts entries as they are read, repeats included, while entries.size() counts distinct
    // codes. The first bounds the work done, the second the size of the table.
    size_t entriesRead = 0;

    // Counts one entry read; throws past the cap.
    void count_entry() {
        if (++entriesRead > kMvPdfMaxCodeMapEntries)
            throw std::runtime_error("the PDF's character maps hold more than " +
                                     std::to_string(kMvPdfMaxCodeMapEntries) + " entries");
    }
    void set(uint64_t code, std::string text) {
        if (code > 0xFFFFFFFFull) return;
        const uint32_t key = static_cast<uint32_t>(code);
        auto it = entries.find(key);
        // A code already present is replaced before the size cap is tested, so the last definition
        // wins and redefining a code in a full map does not throw.
        if (it != entries.end()) {
            it->second = std::move(text);
            return;
        }
        if (entries.size() >= kMvPdfMaxCodeMapCodes)
            throw std::runtime_error("the PDF's character maps name more than " +
                                     std::to_string(kMvPdfMaxCodeMapCodes) + " codes");
        entries.emplace(key, std::move(text));
    }
    const std::string* find(uint32_t code) const {
        auto it = entries.find(code);
        return it == entries.end() ? nullptr : &it->second;
    }
};

// Adds the entries of one body to the shared map. Ranges are read before single entries, so within
// a body a bfchar entry overrides a bfrange entry for the same code.
void read_code_maps(std::string_view body, CodeMap& map) {
    const PdfPatterns& p = patterns();
    std::vector<uint32_t> units;
    for (std::string_view section : marker_sections(body, "beginbfrange", "endbfrange")) {
        StringPiece input = piece(section);
        StringPiece lo, hi, dst;
        while (RE2::FindAndConsume(&input, p.bfrange, &lo, &hi, &dst)) {
            uint64_t first = 0, last = 0;
            if (!hex_u64(lo, first) || !hex_u64(hi, last) || !destination_units(dst, units))
                continue;  // an entry this reader cannot hold; the others still count
            // A reversed range must be dropped before the subtraction below, which is unsigned and
            // would wrap to a huge length.
            if (last < first) continue;
            // A range yields at most 256 codes: 0000 to FFFF is read as 0000 to 00FF.
            if (last - first > 255) last = first + 255;
            // The loop leaves by the equality test at its end, because with last at the largest
            // 64-bit value a condition c <= last would never become false.
            for (uint64_t c = first;; ++c) {
                map.count_entry();
                std::vector<uint32_t> shifted = units;
                // Only the last unit advances with the code. A range 01 to 03 with destination
                // 0041 maps to A, B and C.
                shifted.back() += static_cast<uint32_t>(c - first);
                map.set(c, units_utf8(shifted));
                if (c == last) break;
            }
        }
    }
    for (std::string_view section : marker_sections(body, "beginbfchar", "endbfchar")) {
        StringPiece input = piece(section);
        StringPiece src, dst;
        while (RE2::FindAndConsume(&input, p.bfchar, &src, &dst)) {
            // Counted before the entry is checked, so entries that are then skipped also use up
            // the cap.
            map.count_entry();
            uint64_t code = 0;
            if (!hex_u64(src, code) || !destination_units(dst, units)) continue;
            map.set(code, units_utf8(units));
        }
    }
}

// A literal string's escapes resolved.
std::string unescape_literal(StringPiece s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape and is dropped.
        if (i + 1 >= s.size()) break;
        const char n = s[i + 1];
        if (n == 't') {
            out += '\t';
            ++i;
        } else if (n == 'r') {
            out += '\r';
            ++i;
        } else if (n == 'n') {
            out += '\n';
            ++i;
        } else if (n >= '0' && n <= '7') {
            // Takes one to three octal digits: \101 gives 65, the letter A. Three digits can reach
            // 511, so the value is reduced modulo 256. Setting i to k - 1 lets the loop's own
            // increment land on the first character after the digits.
            unsigned v = 0;
            size_t k = i + 1;
            for (int d = 0; d < 3 && k < s.size() && s[k] >= '0' && s[k] <= '7'; ++d, ++k)
                v = v * 8 + static_cast<unsigned>(s[k] - '0');
            out += static_cast<char>(v % 256);
            i = k - 1;
        } else {
            // Any other escaped character stands for itself without the backslash, which covers
            // escaped parentheses and the backslash itself.
            out += n;
            ++i;
        }
    }
    return out;
}

// The caller must pass hexadecimal digits only, at most eight. There is no check here for the -1
// of hex_digit; decode_hex relies on the tjHex pattern having admitted nothing else.
uint32_t hex_code(const char* p, size_t digits) {
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) v = (v << 4) | static_cast<uint32_t>(hex_digit(p[i]));
    return v;
}

// A hexadecimal string read as four-digit codes when one of them is in the
// code map, otherwise as two-digit codes.
std::string decode_hex(StringPiece s, const CodeMap& map) {
    std::string out;
    const size_t n = s.size();
    // An odd digit count gives an empty text, for which text_ops adds no run.
    if (n % 2 != 0) return out;
    size_t width = 2;
    // The width is chosen once for the whole string. With 0041 in the map, <00410042> is read as
    // the codes 0041 and 0042; with neither in the map it is read as 00, 41, 00, 42.
    if (n % 4 == 0) {
        for (size_t i = 0; i < n; i += 4)
            if (map.find(hex_code(s.data() + i, 4))) {
                width = 4;
                break;
            }
    }
    for (size_t i = 0; i < n; i += width) {
        const uint32_t code = hex_code(s.data() + i, width);
        const std::string* text = map.entries.empty() ? nullptr : map.find(code);
        if (text)
            out += *text;
        else if (code >= 32 && code <= 126)
            out += static_cast<char>(code);
    }
    return out;
}

bool to_double(StringPiece s, double& out) {
    return pdf_parse_double(s.data(), s.data() + s.size(), out);
}

// State of the content pass over one body.
struct ContentState {
    // The text position and font size are independent of px and py, the path's current point,
    // which means something only once hasPoint is set.
    double x = 0.0, y = 0.0, fontSize = 0.0;
    bool rotated = false;
    double px = 0.0, py = 0.0;
    bool hasPoint = false;
};

// One instance serves all bodies of a file, so the caps on runs, text bytes and segments apply to
// the whole file. It holds references, so the map, path, model and runs must outlive it.
struct ContentPass {
    const CodeMap& map;
    const std::string& path;
    MvGeometryModel& model;
    std::vector<MvPdfRun>& runs;
    size_t runTextBytes = 0;
    int lineEdges = 0;
    bool lineEdgesCut = false;  // a segment came after the cap

    void add_run(const ContentState& st, std::string text) {
        if (runs.size() >= kMvPdfMaxRuns)
            throw std::runtime_error("the PDF shows more than " + std::to_string(kMvPdfMaxRuns) +
                                     " text runs");
        runTextBytes += text.size();
        if (runTextBytes > kMvPdfMaxRunTextBytes)
            throw std::runtime_error("the PDF shows more than " +
                                     std::to_string(kMvPdfMaxRunTextBytes >> 20) + " MiB of text");
        MvPdfRun r;
        r.x = st.x;
        r.y = st.y;
        r.text = std::move(text);
        r.fontSize = st.fontSize;
        r.rotated = st.rotated;
        runs.push_back(std::move(r));
    }

    // The text operators of one line; each operator takes its first match,
    // and an operator whose numbers do not convert is skipped.
    void text_ops(StringPiece line, ContentState& st) {
        // The operators are applied in the fixed order Tf, Tm, Td, Tj whatever their order on the
        // line, so a run gets the font size and position set on its own line. The substring tests
        // spare most lines the costlier pattern match.
        const PdfPatterns& p = patterns();
        const std::string_view lv(line.data(), line.size());
        if (contains(lv, "Tf")) {
            StringPiece g;
            double v = 0.0;
            if (RE2::PartialMatch(line, p.tf, &g) && to_double(g, v)) st.fontSize = v;
        }
        if (contains(lv, "Tm")) {
            StringPiece g[6];
            double b = 0.0, e = 0.0, f = 0.0;
            if (RE2::PartialMatch(line, p.tm, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]) &&
                to_double(g[1], b) && to_double(g[4], e) && to_double(g[5], f)) {
                st.x = e;
                st.y = f;
                // The second matrix number is the sine part of the rotation. An upright 1 0 0 1 x
                // y gives 0, and a quarter turn 0 1 -1 0 x y gives 1 and marks the run as rotated.
                st.rotated = std::fabs(b) > 0.5;
            }
        }
        if (contains(lv, "Td")) {
            StringPiece g1, g2;
            double dx = 0.0, dy = 0.0;
            // Two finite numbers can add up to infinity, in which case the move is skipped and the
            // old position stays.
            if (RE2::PartialMatch(line, p.td, &g1, &g2) && to_double(g1, dx) &&
                to_double(g2, dy) && std::isfinite(st.x + dx) && std::isfinite(st.y + dy)) {
                st.x += dx;
                st.y += dy;
            }
        }
        if (contains(lv, "Tj")) {
            StringPiece g;
            if (RE2::PartialMatch(line, p.tjLiteral, &g)) add_run(st, unescape_literal(g));
            if (RE2::PartialMatch(line, p.tjHex, &g)) {
                std::string text = decode_hex(g, map);
                if (!text.empty()) add_run(st, std::move(text));
            }
        }
    }

    // Takes all matches on the line in order. "0 0 m 10 0 l 10 5 l" gives two edges, (0,0) to
    // (10,0) and (10,0) to (10,5). An l with no current point yet draws nothing and just sets the
    // point.
    void path_ops(StringPiece line, ContentState& st) {
        const PdfPatterns& p = patterns();
        StringPiece input = line;
        StringPiece gx, gy, op;
        while (RE2::FindAndConsume(&input, p.path, &gx, &gy, &op)) {
            double x = 0.0, y = 0.0;
            if (!to_double(gx, x) || !to_double(gy, y)) continue;
            // The flag is raised by the first segment beyond the cap, so a file with exactly the
            // maximum number of segments gets no note about cut lines.
            if (op == "l" && st.hasPoint && lineEdges >= kMvPdfMaxLineEdges) {
                lineEdgesCut = true;
                return;
            }
            if (op == "l" && st.hasPoint) {
                ++lineEdges;
                MvEdge e;
                e.kind = MV_EDGE_LINE;
                // Numbered from the edges already in the model, so ids continue across bodies and
                // stay unique as long as edges are only appended.
                e.id = "pdf-line-" + std::to_string(model.edges.size() + 1);
                e.start = {st.px, st.py, 0.0};
                e.end = {x, y, 0.0};
                e.provenance.format = MV_SOURCE_PDF;
                e.provenance.file = path;
                e.provenance.reader = "PDF_VECTOR";
                e.provenance.locator = "path operator l";
                e.provenance.confidence = 1.0;
                e.provenance.detail = "PDF user space, not millimetres";
                model.edges.push_back(std::move(e));
            }
            st.px = x;
            st.py = y;
            st.hasPoint = true;
        }
    }

    // Returns the time spent in the text-operator steps.
    double body(std::string_view b) {
        // Tested once for the whole body so that a body without text or path operators skips that
        // work on each of its lines.
        const bool hasText = contains(b, "Tj");
        const bool hasPath = contains(b, " l") || contains(b, " m");
        // Each body starts with a fresh state: position, font size and current point do not carry
        // over from the previous one.
        ContentState st;
        double regexMs = 0.0;
        size_t pos = 0;
        while (pos < b.size()) {
            size_t nl = b.find('\n', pos);
            // The last line may lack a newline; it then runs to the end of the body, and pos = nl
            // + 1 ends the loop.
            if (nl == std::string_view::npos) nl = b.size();
            const std::string_view lv = b.substr(pos, nl - pos);
            const StringPiece line = piece(lv);
            const double t0 = mv_now_ms();
            if (hasText) text_ops(line, st);
            regexMs += mv_now_ms() - t0;
            // Past the segment cap the path operators can add nothing (the
            // current point only serves the next segment), so a stream of
            // millions of them costs no more than its line splitting.
            if (hasPath && !lineEdgesCut && (contains(lv, " m") || contains(lv, " l")))
                path_ops(line, st);
            pos = nl + 1;
        }
        return regexMs;
    }
};

MvProvenance pdf_prov(const std::string& path, const char* reader, std::string locator,
                      double confidence, const char* detail) {
    MvProvenance p;
    p.format = MV_SOURCE_PDF;
    p.file = path;
    p.reader = reader;
    p.locator = std::move(locator);
    p.confidence = confidence;
    p.detail = detail;
    return p;
}

}  // namespace

// import_pdf adds this note and pdf_text_was_read searches for it by its full text, so both must
// keep using this one constant.
const char* const kMvPdfNoTextNote =
    "companion PDF: no text could be read from it (its text may be drawn as outlines, or shown "
    "in a form the reader does not read); the flat extents were not checked against the drawing";

bool pdf_text_was_read(const MvGeometryModel& pdf) {
    return std::find(pdf.notes.begin(), pdf.notes.end(), kMvPdfNoTextNote) == pdf.notes.end();
}

// Runs in a fixed sequence: read the file, cut it into bodies, collect the code maps, read the
// content, classify the page, then build text lines from the runs. A file that cannot be read is
// reported in model.error, while exceeding a cap in the helpers throws std::runtime_error.
MvGeometryModel import_pdf(const std::string& path, MvPdfPageKind& pageKind,
                           MvPdfTiming& timing) {
    // Both outputs are reset before anything can fail, so an early return or a throw leaves them
    // with defined values.
    pageKind = MV_PDF_PAGE_NONE;
    timing = MvPdfTiming();
    MvGeometryModel model;
    model.source.path = path;
    model.source.format = MV_SOURCE_PDF;

    const double start = mv_now_ms();
    std::string file;
    if (!mv_read_text_file(path, file, kMvPdfMaxFileBytes)) {
        model.error = "PDF could not be opened";
        return model;
    }
    const double readDone = mv_now_ms();
    MvPdfTiming t;
    t.readMs = readDone - start;

    size_t totalInflated = 0;
    // Raw bodies are views into file, which therefore must not be modified or released before the
    // content pass is done.
    const std::vector<Body> bodies = stream_bodies(file, totalInflated);
    const double streamsDone = mv_now_ms();
    t.streamsMs = streamsDone - readDone;

    int jpegs = 0, textBodies = 0;
    CodeMap map;
    // Code maps from all bodies are gathered before any content is read, because a map may stand
    // later in the file than the text that needs it.
    for (const Body& body : bodies) {
        const std::string_view b = body.view();
        // FF D8 is the marker that opens a JPEG image.
        if (b.size() > 2 && static_cast<unsigned char>(b[0]) == 0xFF &&
            static_cast<unsigned char>(b[1]) == 0xD8)
            ++jpegs;
        if (contains(b, "Tj")) ++textBodies;
        if (contains(b, "beginbfchar") || contains(b, "beginbfrange")) read_code_maps(b, map);
    }
    const double cmapDone = mv_now_ms();
    t.cmapMs = (cmapDone - readDone) - t.streamsMs;
    t.rasterMs = 0.0;

    std::vector<MvPdfRun> runs;
    ContentPass pass{map, path, model, runs};
    bool lineWork = false;
    for (const Body& body : bodies) {
        const std::string_view b = body.view();
        const bool hasText = contains(b, "Tj");
        const bool hasPath = contains(b, " l") || contains(b, " m");
        if (!hasText && !hasPath) continue;
        // A body starting with FF, as a JPEG does, may contain " l" or "Tj" by chance. It is
        // skipped before lineWork is set, so image bytes do not make the page count as vector.
        if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF) continue;
        if (hasPath) lineWork = true;
        t.contentRegexMs += pass.body(b);
    }
    if (pass.lineEdgesCut)
        model.notes.push_back("PDF path segments beyond the first " +
                              std::to_string(kMvPdfMaxLineEdges) + " were not read");
    const double contentDone = mv_now_ms();
    // The pass reports its text-operator time separately, so the remainder covers line splitting
    // and path operators.
    t.contentOtherMs = (contentDone - cmapDone) - t.contentRegexMs;

    if (lineWork && jpegs > 0) {
        pageKind = MV_PDF_PAGE_MIXED;
        model.source.representation = "mixed";
    } else if (lineWork) {
        pageKind = MV_PDF_PAGE_VECTOR;
        model.source.representation = "vector";
    } else if (jpegs > 0) {
        pageKind = MV_PDF_PAGE_RASTER;
        model.source.representation = "raster";
    } else {
        // With neither line work nor images the representation is still "raster", but pageKind
        // keeps MV_PDF_PAGE_NONE, which is how a caller can tell the two cases apart.
        model.source.representation = "raster";
    }
    model.source.provenance =
        pdf_prov(path, "PDF_VECTOR",
                 std::string("vectors=") + (lineWork ? "1" : "0") +
                     " jpegs=" + std::to_string(jpegs) + " textOps=" + std::to_string(textBodies),
                 1.0, "page was not rasterized");

    if (jpegs > 0) {
        MvAnnotation a;
        a.id = "pdf-raster";
        a.text = std::to_string(jpegs) + " embedded images";
        a.provenance = pdf_prov(path, "PDF_RASTER", "JPEG markers", 0.2,
                                "not decoded; vector text was read first");
        model.annotations.push_back(std::move(a));
    }

    if (runs.empty()) model.notes.push_back(kMvPdfNoTextNote);

    const double textStart = mv_now_ms();
    pdf_text_lines(runs, path, model);
    t.textMs = mv_now_ms() - textStart;

    // Filled in only on success; after a failed open or a throw the caller sees the reset timing.
    timing = t;
    return model;
}

}  // namespace morvane
