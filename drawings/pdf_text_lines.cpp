// Text stage of the PDF reader: runs become lines as a reader of the drawing
// sees them, lines of mostly control bytes are dropped, and each kept line is
// sorted into the drawing's vocabulary (German drawings: "Gewicht",
// "Material", "NACH OBEN", "NACH UNTEN", "stab").
#include "drawings/pdf_text_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <re2/re2.h>

#include "analysis/input_text.h"
#include "drawings/pdf_reader.h"

namespace morvane {

// Wraps std::from_chars, which, unlike strtod, skips no leading white space and takes no leading
// plus sign, so both are handled here first. `out` is written only on success; a caller's default
// survives a false return.
bool pdf_parse_double(const char* begin, const char* end, double& out) {
    const char* p = begin;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' ||
                       *p == '\r'))
        ++p;
    if (p < end && *p == '+') {
        ++p;
        // from_chars accepts a minus by itself, so without this test "+-5" would parse as -5.
        if (p < end && (*p == '+' || *p == '-')) return false;
    }
    double v = 0.0;
    // The fixed format reads no exponent: "1e5" stops at the "e" and gives 1.
    const auto res = std::from_chars(p, end, v, std::chars_format::fixed);
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range for from_chars; the C library still gives the
        // underflowed value (0 or subnormal) and flags an overflow as infinite.
        const std::string text(p, res.ptr);
        v = std::strtod(text.c_str(), nullptr);
    } else if (res.ec != std::errc()) {
        return false;
    }
    // Also turns away "inf" and "nan", which from_chars accepts as numbers.
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

namespace {

using re2::StringPiece;

// Spelled out because RE2's \s leaves out the vertical tab. As a string literal it joins the
// pattern pieces around it.
#define MV_WS "[\\t\\n\\v\\f\\r ]"

struct TextPatterns {
    // Takes either one digit, a point and three or four digits, or a word of three or more
    // characters starting with two capitals or a capital and a digit. In "Material: 1.4301" the
    // word "Material" cannot match because of its lower-case letters, so the capture is "1.4301".
    RE2 material{"([0-9]\\.[0-9]{3,4}|[A-Z][A-Z0-9]{2,}(?:-[A-Za-z0-9]+)?)", mv_latin1()};
    RE2 weight{"([0-9]+(?:[.,][0-9]+)?)" MV_WS "*kg", mv_latin1()};
    RE2 bend{"NACH" MV_WS "*(OBEN|UNTEN)" MV_WS "*([0-9]{1,3})", mv_latin1()};
};

#undef MV_WS

const TextPatterns& text_patterns() {
    // Compiled once on first use and never destroyed, so the patterns stay valid even during
    // program exit.
    static const TextPatterns* p = new TextPatterns();
    return *p;
}

struct Line {
    // Line coordinate of the first run put in the line; later runs do not move it.
    double key = 0.0;
    bool rotated = false;
    std::vector<MvPdfRun> runs;
};

// Rotated text advances along y, so its runs share an x; upright text is the other way round.
// Grouping and ordering go through these two helpers and need no separate case for rotation.
double line_coord(const MvPdfRun& r) { return r.rotated ? r.x : r.y; }
double along_coord(const MvPdfRun& r) { return r.rotated ? r.y : r.x; }

bool contains(const std::string& hay, const char* needle) {
    return hay.find(needle) != std::string::npos;
}

// Accepts digits, points, commas and spaces, so one line may hold several numbers. A sign or a
// letter disqualifies the whole line.
bool is_plain_number(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || c == ' ')) return false;
    return true;
}

// A run of four or more digits counting up or down by one (1234, 9876): a
// drawing number or part of one, not a dimension.
bool is_digit_sequence(const std::string& t) {
    if (t.size() < 4) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    // Both directions start as possible and each step rules out those it breaks: 1235 fails both
    // at its last digit, and 1111 fails both at once.
    bool up = true, down = true;
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i] != t[i - 1] + 1) up = false;
        if (t[i] != t[i - 1] - 1) down = false;
    }
    return up || down;
}

// Needs at least one run and reorders the line's runs in place. Sorting again is necessary because
// the caller orders by line coordinate first, so runs whose heights differ slightly may arrive out
// of reading order.
std::string line_text(Line& line) {
    std::stable_sort(line.runs.begin(), line.runs.end(),
                     [](const MvPdfRun& a, const MvPdfRun& b) {
                         return along_coord(a) < along_coord(b);
                     });
    std::string text = line.runs.front().text;
    for (size_t i = 1; i < line.runs.size(); ++i) {
        const MvPdfRun& prev = line.runs[i - 1];
        const MvPdfRun& cur = line.runs[i];
        const double gap = along_coord(cur) - along_coord(prev);
        // Runs carry no width, so the distance between their starts is compared with an estimate
        // of 0.75 font sizes per byte plus half the next font size. With size 10 and a previous
        // text "12" the limit is 20: a start 21 units further on gets a space, one 20 units on is
        // joined directly.
        if (gap > 0.75 * prev.fontSize * static_cast<double>(prev.text.size()) +
                      0.5 * cur.fontSize)
            text += ' ';
        text += cur.text;
    }
    return text;
}

// Drops texts under two bytes and those with more than a third control bytes: 3 in 9 is kept, 3 in
// 8 is not.
bool keep_line(const std::string& text) {
    if (text.size() < 2) return false;
    size_t control = 0;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32) ++control;
    return 3 * control <= text.size();
}

std::string str(StringPiece s) { return std::string(s.data(), s.size()); }

// Bytes the appended items hold. Every item repeats its line's text in its
// provenance, so a long line of many numbers would otherwise grow with the
// square of its length.
struct TextBudget {
    // Running total over all lines of one pdf_text_lines call. Items are charged before they are
    // appended, so a throw leaves the earlier ones in the model.
    size_t used = 0;
    void charge(const std::string& a, const MvProvenance& p, const std::string& b = {}) {
        used += a.size() + b.size() + p.locator.size() + p.detail.size() + p.file.size();
        if (used > kMvPdfMaxTextStageBytes)
            throw std::runtime_error("the PDF's text lines grow beyond " +
                                     std::to_string(kMvPdfMaxTextStageBytes >> 20) + " MiB");
    }
};

}  // namespace

void pdf_text_lines(const std::vector<MvPdfRun>& input, const std::string& path,
                    MvGeometryModel& model) {
    // Works on a copy, because the runs are sorted and their texts then moved into the lines.
    std::vector<MvPdfRun> runs = input;
    std::sort(runs.begin(), runs.end(), [](const MvPdfRun& a, const MvPdfRun& b) {
        // Upright runs come before rotated ones, then higher line coordinates first, which for
        // upright text is top to bottom since PDF y grows upwards. The grouping below relies on
        // this order: it compares each run with the last line only.
        if (a.rotated != b.rotated) return !a.rotated;
        const double la = line_coord(a), lb = line_coord(b);
        if (la != lb) return la > lb;
        return along_coord(a) < along_coord(b);
    });

    std::vector<Line> lines;
    for (MvPdfRun& r : runs) {
        const double c = line_coord(r);
        // The distance is measured from the line's first run, so small steps cannot chain: runs at
        // 100, 99 and 98 give one line with the first two and a new line for 98.
        if (!lines.empty() && lines.back().rotated == r.rotated &&
            std::fabs(lines.back().key - c) <= 1.5) {
            lines.back().runs.push_back(std::move(r));
            continue;
        }
        Line l;
        l.key = c;
        l.rotated = r.rotated;
        l.runs.push_back(std::move(r));
        lines.push_back(std::move(l));
    }

    const TextPatterns& p = text_patterns();
    // Weights and notes share this counter, as bends and plain dimensions share the next, so
    // numbers run on across the two prefixes: "pdf-weight-1" may be followed by "pdf-note-2".
    int noteCounter = 0;
    int dimCounter = 0;
    TextBudget budget;
    for (Line& line : lines) {
        const std::string text = line_text(line);
        if (!keep_line(text)) continue;

        MvProvenance prov;
        prov.format = MV_SOURCE_PDF;
        prov.file = path;
        prov.reader = "PDF_TEXT";
        // Default locator, the line's position on the page. Notes keep it; materials, bends and
        // dimensions replace it with text, and weights do so when a number is found.
        prov.locator = std::string(line.rotated ? "x=" : "y=") + std::to_string(line.key);
        prov.confidence = 0.9;
        prov.detail = text;

        // The flags may overlap, and one line can yield several items. Only plainNumber excludes
        // the others, since their keywords hold characters it rejects.
        const bool weight = contains(text, "kg") || contains(text, "Gewicht");
        const bool material = contains(text, "Material");
        const bool bend = contains(text, "NACH OBEN") || contains(text, "NACH UNTEN");
        const bool scale = contains(text, "1 :") || contains(text, "1:") || contains(text, "stab");
        const bool plainNumber = is_plain_number(text);
        const StringPiece tp(text.data(), text.size());

        if (material) {
            StringPiece m;
            if (RE2::PartialMatch(tp, p.material, &m)) {
                MvMaterialNote note;
                note.value = str(m);
                note.provenance = prov;
                note.provenance.locator = text;
                budget.charge(note.value, note.provenance);
                model.materialNotes.push_back(std::move(note));
            }
        }
        if (weight) {
            MvAnnotation a;
            a.id = "pdf-weight-" + std::to_string(++noteCounter);
            a.text = text;
            a.provenance = prov;
            a.provenance.detail = "weight is not thickness";
            StringPiece w;
            // "Gewicht 12,5 kg" gets the locator "12,5 kg", with the comma kept as drawn.
            if (RE2::PartialMatch(tp, p.weight, &w)) a.provenance.locator = str(w) + " kg";
            budget.charge(a.text, a.provenance, a.id);
            model.annotations.push_back(std::move(a));
        }
        // Catches every line no other class claims. Scale and bend lines are also kept as notes,
        // even when they produced a weight or material.
        if (scale || bend || !(weight || material || plainNumber)) {
            MvAnnotation a;
            a.id = "pdf-note-" + std::to_string(++noteCounter);
            a.text = text;
            a.provenance = prov;
            budget.charge(a.text, a.provenance, a.id);
            model.annotations.push_back(std::move(a));
        }
        if (bend) {
            StringPiece groups[3];
            // Group 0 is the whole match, 1 the direction and 2 the angle. The direction survives
            // only in the label: "NACH UNTEN 90" gives the value 90, not -90.
            if (p.bend.Match(tp, 0, tp.size(), RE2::UNANCHORED, groups, 3)) {
                MvDimension d;
                d.id = "pdf-bend-" + std::to_string(++dimCounter);
                d.label = str(groups[0]);
                d.hasValue = true;
                double v = 0.0;
                // The result needs no check, as the pattern guarantees one to three digits here.
                pdf_parse_double(groups[2].data(), groups[2].data() + groups[2].size(), v);
                d.value = v;
                d.unit = "deg";
                d.provenance = prov;
                d.provenance.locator = d.label;
                budget.charge(d.label, d.provenance, d.id);
                model.dimensions.push_back(std::move(d));
            }
        }
        if (plainNumber) {
            size_t pos = 0;
            // Splits at spaces, one dimension per token: "120 45,5 1234" gives 120 and 45.5, while
            // 1234 is passed over as a digit sequence without using up an id.
            while (pos < text.size()) {
                while (pos < text.size() && text[pos] == ' ') ++pos;
                if (pos >= text.size()) break;
                size_t end = text.find(' ', pos);
                if (end == std::string::npos) end = text.size();
                const std::string token = text.substr(pos, end - pos);
                pos = end;
                if (is_digit_sequence(token)) continue;
                std::string dotted = token;
                // The parser knows only the point as decimal separator; the label keeps the token
                // as drawn.
                std::replace(dotted.begin(), dotted.end(), ',', '.');
                double v = 0.0;
                if (!pdf_parse_double(dotted.data(), dotted.data() + dotted.size(), v)) v = 0.0;
                MvDimension d;
                d.id = "pdf-dim-" + std::to_string(++dimCounter);
                d.label = token;
                d.hasValue = true;
                d.value = v;
                d.unit = "mm";
                d.provenance = prov;
                d.provenance.locator = token + (line.rotated ? " (rotated text)" : "");
                budget.charge(d.label, d.provenance, d.id);
                model.dimensions.push_back(std::move(d));
            }
        }
    }
}

}  // namespace morvane
