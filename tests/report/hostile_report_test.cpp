// Hostile companions and damaged STEP files through the whole plankor program,
// run with its address space limited to 4 GiB and its time to 60 seconds:
// every run prints one complete report and exits 0, and a reader's limit shows
// up in the report as a warning instead of a silent cut.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstring>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "drawings/dxf_reader.h"
#include "drawings/pdf_reader.h"
#include "fixtures/fixtures.h"
#include "support/test_data.h"

namespace {

// AddressSanitizer reserves terabytes of shadow memory, so no address-space
// limit can be set; the sanitized build runs the generated part only.
using fixtures::kSanitized;

// The real support with its blank and drawing, when the outside test data
// is there.
const std::string kReal = test_data::path("real/MMP.05.00.00.001_Support");

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct RunResult {
    int status = -1;
    std::string out;
    double seconds = 0.0;
};

RunResult run_limited(const std::string& step, const std::string& companion) {
    fixtures::TempDir dir;
    std::string cmd;
    if (!kSanitized) cmd += "ulimit -v 4194304 && ";
    cmd += "exec timeout -s KILL " + std::string(kSanitized ? "900 " : "60 ") +
           quote(PLANKOR_BINARY) + " " + quote(step) + " " + quote(companion) + " >" +
           dir.file("out") + " 2>/dev/null </dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(("/bin/sh -c " + quote(cmd)).c_str());
    RunResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = fixtures::read_text(dir.file("out"));
    return r;
}

bool ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Every `step`-th byte flipped.
std::string flipped(std::string bytes, size_t step) {
    for (size_t i = step / 2; i < bytes.size(); i += step) bytes[i] = char(bytes[i] ^ 0xA5);
    return bytes;
}

std::string prefix(const std::string& bytes, double fraction) {
    return bytes.substr(0, size_t(double(bytes.size()) * fraction));
}

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return out;
}

// DXF group-code pairs.
std::string dxf(const std::string& blocks, const std::string& entities) {
    return "0\nSECTION\n2\nBLOCKS\n" + blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities +
           "0\nENDSEC\n0\nEOF\n";
}

std::string insert(const std::string& block, int x) {
    return "0\nINSERT\n2\n" + block + "\n10\n" + std::to_string(x) + "\n20\n0\n";
}

std::string self_inserting_blocks() {
    return dxf("0\nBLOCK\n2\nB\n0\nCIRCLE\n10\n0\n20\n0\n40\n3\n" + insert("B", 5) +
                   insert("B", 9) + "0\nENDBLK\n",
               insert("B", 0));
}

// Seven levels of blocks, each placing the one below ten times.
std::string block_fan_out() {
    std::string defs = "0\nBLOCK\n2\nL0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDBLK\n";
    for (int k = 1; k <= 7; ++k) {
        defs += "0\nBLOCK\n2\nL" + std::to_string(k) + "\n";
        for (int i = 0; i < 10; ++i) defs += insert("L" + std::to_string(k - 1), i);
        defs += "0\nENDBLK\n";
    }
    return dxf(defs, insert("L7", 0));
}

// One value line of 48 MiB.
std::string dxf_enormous_line() {
    return "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n" + std::string(size_t(48) << 20, '7') +
           "\n20\n0\n11\n5\n21\n5\n0\nENDSEC\n0\nEOF\n";
}

// One content line of 48 MiB of path and text operators, deflated.
std::string pdf_enormous_line() {
    std::string line;
    line.reserve(size_t(49) << 20);
    while (line.size() < (size_t(48) << 20)) line += "0 0 m 1 1 l (x) Tj ";
    return fixtures::pdf_of({fixtures::deflated(line, 1)});
}

std::string pdf_stream_bomb() {
    return fixtures::pdf_of({fixtures::deflated(std::string(size_t(70) << 20, '\0'))});
}

// Five streams of 60 MiB each: every stream is under its own cap, together
// they pass the total.
std::string pdf_total_bomb() {
    const std::string body = fixtures::deflated(std::string(size_t(60) << 20, ' '));
    return fixtures::pdf_of({body, body, body, body, body});
}

// Character maps of codes wider than 32 bits: ranges of 256 such codes, more
// entries in all than the reader takes.
std::string pdf_wide_code_maps() {
    std::string cmap = "begincmap\n<0102030405060708> <0041>\nendbfchar\nbeginbfrange\n";
    for (int i = 0; i < 16400; ++i) cmap += "<0102030405060700> <01020304050607FF> <0041>\n";
    cmap += "endbfrange\nendcmap\n";
    return fixtures::pdf_of({fixtures::deflated(cmap),
                             "BT /F1 10 Tf 1 0 0 1 10 20 Tm <0102030405060708> Tj ET"});
}

struct Hostile {
    std::string name;       // also the file name, with its extension
    std::string bytes;
    std::string expected;   // text the report must hold; empty for none
};

std::vector<Hostile> hostile_companions() {
    std::vector<Hostile> cases = {
        {"self_inserting.dxf", self_inserting_blocks(),
         "left out 2 block insertions that place a block inside itself"},
        {"fan_out.dxf", block_fan_out(),
         "DXF reading stopped at " + std::to_string(morvane::kDxfMaxItems) + " edges and texts"},
        {"enormous_line.dxf", dxf_enormous_line(), ""},
        {"random.dxf", random_bytes(size_t(1) << 20), ""},
        {"empty.dxf", "", ""},
        {"stream_bomb.pdf", pdf_stream_bomb(),
         "companion PDF not read: a PDF stream inflates beyond 64 MiB"},
        {"total_bomb.pdf", pdf_total_bomb(),
         "companion PDF not read: the PDF streams inflate beyond 256 MiB in total"},
        {"wide_codes.pdf", pdf_wide_code_maps(),
         "companion PDF not read: the PDF's character maps hold more than 4194304 entries"},
        {"enormous_line.pdf", pdf_enormous_line(), ""},
        {"random.pdf", random_bytes(size_t(1) << 20), ""},
    };
    const std::string realDxf = fixtures::read_text(kReal + ".DXF");
    const std::string realPdf = fixtures::read_text(kReal + ".PDF");
    if (!realDxf.empty()) {
        cases.push_back({"truncated.dxf", prefix(realDxf, 0.45), ""});
        cases.push_back({"flipped.dxf", flipped(realDxf, 61), ""});
    }
    if (!realPdf.empty()) {
        cases.push_back({"truncated.pdf", prefix(realPdf, 0.5), ""});
        cases.push_back({"flipped.pdf", flipped(realPdf, 61), ""});
    }
    return cases;
}

void expect_one_report(const RunResult& r, const std::string& what) {
    EXPECT_EQ(r.status, 0) << what << " (a status of 137 is the time or memory limit)";
    EXPECT_LT(r.seconds, 60.0) << what;
    ASSERT_GT(r.out.size(), 2u) << what;
    EXPECT_EQ(r.out.rfind("{\"ok\":", 0), 0u) << what << ": " << r.out.substr(0, 200);
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << what;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << what;
    EXPECT_TRUE(ascii(r.out)) << what;
}

class HostileCompanions : public ::testing::TestWithParam<const char*> {};

std::string part_name(const ::testing::TestParamInfo<const char*>& info) {
    std::string name;
    bool upper = true;
    for (const char* c = info.param; *c; ++c) {
        if (*c == ' ') {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name;
}

TEST_P(HostileCompanions, EveryRunPrintsOneBoundedReport) {
    fixtures::TempDir dir;
    std::string step;
    if (std::string(GetParam()) == "generated bracket") {
        step = dir.file("bracket.step");
        ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), step));
    } else {
        TEST_DATA_FILE(real, std::string(GetParam()) == "real support"
                                 ? "real/MMP.05.00.00.001_Support.STEP"
                                 : "real/MMP.03.00.00.003_Motor_bracket.STEP");
        step = real;
    }
    for (const Hostile& h : hostile_companions()) {
        const std::string path = dir.file(h.name);
        ASSERT_TRUE(fixtures::write_text(path, h.bytes));
        const RunResult r = run_limited(step, path);
        expect_one_report(r, h.name);
        if (!h.expected.empty())
            EXPECT_NE(r.out.find(h.expected), std::string::npos)
                << h.name << ": " << r.out.substr(r.out.find("\"crossFormat\""), 800);
        std::remove(path.c_str());
    }
}

std::vector<const char*> hostile_parts() {
    if (kSanitized) return {"generated bracket"};
    return {"generated bracket", "real support", "real motor bracket"};
}

INSTANTIATE_TEST_SUITE_P(Parts, HostileCompanions, ::testing::ValuesIn(hostile_parts()), part_name);

// Damaged STEP files with the real part's own blank beside them.
TEST(HostileStep, DamagedModelsGiveOneReport) {
    fixtures::TempDir dir;
    const std::string bracket = dir.file("bracket.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), bracket));
    std::string model = fixtures::read_text(bracket);
    const std::string realModel = kSanitized ? std::string() : fixtures::read_text(kReal + ".STEP");
    if (!realModel.empty()) model = realModel;
    const std::string blank = dir.file("blank.dxf");
    std::string blankText = fixtures::read_text(kReal + ".DXF");
    if (blankText.empty()) blankText = self_inserting_blocks();
    ASSERT_TRUE(fixtures::write_text(blank, blankText));

    // A 48 MiB line: a comment, then an entity with a string that long.
    std::string longLine = model;
    const size_t data = longLine.find("DATA;");
    ASSERT_NE(data, std::string::npos);
    longLine.insert(data + 5, "\n/* " + std::string(size_t(24) << 20, 'c') +
                                  " */\n#999999=DESCRIPTIVE_REPRESENTATION_ITEM('n','" +
                                  std::string(size_t(24) << 20, 'n') + "');");

    const std::vector<Hostile> cases = {
        {"truncated.step", prefix(model, 0.6), ""},
        {"flipped.step", flipped(model, 97), ""},
        {"long_name.step", longLine, ""},
        {"random.step", random_bytes(size_t(1) << 20), "\"importStatus\":\"IMPORT_FAILED\""},
    };
    for (const Hostile& h : cases) {
        const std::string path = dir.file(h.name);
        ASSERT_TRUE(fixtures::write_text(path, h.bytes));
        const RunResult r = run_limited(path, blank);
        expect_one_report(r, h.name);
        if (!h.expected.empty()) EXPECT_NE(r.out.find(h.expected), std::string::npos) << h.name;
        std::remove(path.c_str());
    }
}

// Seeded damage, as a mail gateway or a broken transfer leaves a file: some
// bytes replaced at random places, or the file cut off at a random length.
struct Damage {
    uint32_t state;
    explicit Damage(uint32_t seed) : state(seed ? seed : 1u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::string replaced(std::string bytes, int count) {
        for (int i = 0; i < count && !bytes.empty(); ++i)
            bytes[next() % bytes.size()] = char(next() & 0xFF);
        return bytes;
    }
    std::string truncated(const std::string& bytes) {
        const double fraction = 0.05 + 0.9 * double(next() % 1000) / 1000.0;
        return bytes.substr(0, size_t(double(bytes.size()) * fraction));
    }
};

// Every report of a damaged model is one complete report: either the kernel
// still read a shape and the report is ok, or it is not ok and names its
// error; never a signal, never the C interface's catch-all.
void expect_damaged_model_report(const RunResult& r, const std::string& what) {
    expect_one_report(r, what);
    const bool ok = r.out.rfind("{\"ok\":true,", 0) == 0;
    if (!ok) {
        EXPECT_EQ(r.out.find("\"error\":\"\""), std::string::npos) << what << ": no error text";
        EXPECT_EQ(r.out.find("native exception"), std::string::npos) << what;
    }
}

// Writes `bytes` to `path` and runs the program on it: one report, whatever
// the damage.
RunResult run_damaged(const std::string& path, const std::string& bytes, const std::string& what) {
    EXPECT_FALSE(bytes.empty()) << what;
    EXPECT_TRUE(fixtures::write_text(path, bytes)) << what;
    const RunResult r = run_limited(path, "");
    expect_damaged_model_report(r, what);
    return r;
}

// Byte-flipped and truncated copies of every generated part and, in the
// unsanitized build, of the shared real parts.
TEST(HostileStep, SeededDamageOfEveryPartGivesOneReport) {
    fixtures::TempDir dir;
    std::vector<std::string> models = fixtures::write_all(dir.path);
    if (!kSanitized) {
        for (const char* part : {"MMP.03.00.00.003_Motor_bracket", "MMP.05.00.00.001_Support",
                                 "MMP.03.00.00.001_Wheel_bracket_outer", "MMP.02.00.00.001_Base",
                                 "MMP.01.00.00.001_Cover", "MMP.00.00.00.003_Side_panel"}) {
            const std::string path = test_data::path(std::string("real/") + part + ".STEP");
            if (const std::string why = test_data::missing(path); !why.empty()) {
                std::cout << "[   INFO   ] " << why << "; generated parts only\n";
                continue;
            }
            models.push_back(path);
        }
    }
    const std::string damaged = dir.file("damaged.step");
    for (size_t m = 0; m < models.size(); ++m) {
        const std::string text = fixtures::read_text(models[m]);
        ASSERT_FALSE(text.empty()) << models[m];
        Damage damage(0x9E3779B9u * uint32_t(m + 1));
        const std::vector<std::pair<std::string, std::string>> copies = {
            {"20 bytes replaced", damage.replaced(text, 20)},
            {"3 bytes replaced", damage.replaced(text, 3)},
            {"truncated", damage.truncated(text)},
        };
        for (size_t k = 0; k < copies.size(); ++k) {
            // The sanitized build, some ten times slower, takes one kind per part.
            if (kSanitized && k != m % copies.size()) continue;
            const auto& c = copies[k];
            ASSERT_TRUE(fixtures::write_text(damaged, c.second));
            expect_damaged_model_report(run_limited(damaged, ""), models[m] + ", " + c.first);
        }
    }
}

// The start of the `k`-th instance of `type` ("#12 = CARTESIAN_POINT" or
// "#12=CARTESIAN_POINT"), at its '#'; npos when there are fewer.
size_t nth_instance(const std::string& text, const std::string& type, size_t k) {
    size_t at = 0;
    for (size_t found = 0;; ++at) {
        at = text.find(type, at);
        if (at == std::string::npos) return at;
        size_t eq = at;
        while (eq > 0 && text[eq - 1] == ' ') --eq;
        if (eq == 0 || text[eq - 1] != '=') continue;
        const size_t line = text.rfind('\n', at);
        const size_t hash = line == std::string::npos ? 0 : line + 1;
        if (text[hash] != '#') continue;
        if (found++ == k) return hash;
    }
}

// Damage as a broken export or transfer leaves it in one entity: a point's
// first coordinate replaced by `number`; the name of a LINE broken ("#5D=");
// a referenced point deleted. Empty when the model has no such instance.
std::string bad_number(const std::string& text, size_t k, const std::string& number) {
    const size_t at = nth_instance(text, "CARTESIAN_POINT", k);
    if (at == std::string::npos) return "";
    const size_t params = text.find('(', at);
    const size_t coords = text.find('(', params + 1);
    const size_t comma = text.find(',', coords);
    return text.substr(0, coords + 1) + number + text.substr(comma);
}
std::string broken_entity(const std::string& text, size_t k) {
    const size_t at = nth_instance(text, "LINE", k);
    if (at == std::string::npos) return "";
    size_t digits = at + 1;
    while (std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    return text.substr(0, digits) + "D" + text.substr(digits);
}
std::string deleted_instance(const std::string& text, const std::string& type, size_t k) {
    const size_t at = nth_instance(text, type, k);
    if (at == std::string::npos) return "";
    const size_t end = text.find(";\n", at);
    return text.substr(0, at) + text.substr(end + 2);
}
std::string deleted_point(const std::string& text, size_t k) {
    return deleted_instance(text, "CARTESIAN_POINT", k);
}

// The report's body extent, or an empty vector.
std::vector<double> body_extent(const std::string& report) {
    const std::string key = "\"bodyExtent\":{\"x\":";
    const size_t at = report.find(key);
    if (at == std::string::npos) return {};
    std::vector<double> out;
    const char* p = report.c_str() + at + key.size();
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        out.push_back(std::strtod(p, &end));
        if (i < 2) p = std::strchr(end, ':') + 1;
    }
    return out;
}

// One entity damaged in generated and real parts: a number that is not
// finite or beyond any part (the kernel's healing looped on it without end),
// a broken entity and a deleted point that others still name (the kernel
// made a part three times its size, or with a box of 1e100, of what it could
// read). Every run ends with one report, and none passes for sound: no
// report is ok with IMPORT_OK and no note while its body extent is off by
// more than 1 mm.
TEST(HostileStep, DamagedEntityNeverPassesForSound) {
    fixtures::TempDir dir;
    std::vector<std::string> models;
    const std::vector<std::pair<std::string, TopoDS_Shape>> generated = fixtures::named_parts();
    for (const auto& [name, shape] : generated) {
        if (name != "l_bracket_holes" && (kSanitized || name != "u_channel")) continue;
        models.push_back(dir.file(name + ".step"));
        ASSERT_TRUE(fixtures::write_step(shape, models.back()));
    }
    ASSERT_FALSE(models.empty());
    if (!kSanitized) {
        for (const char* part : {"MMP.03.00.00.003_Motor_bracket", "MMP.05.00.00.001_Support"}) {
            const std::string path = test_data::path(std::string("real/") + part + ".STEP");
            if (test_data::missing(path).empty()) models.push_back(path);
        }
    }
    const char* const numbers[] = {"nan", "1E99999", "-1.E99999", "1e308", "NaN", "1.E12"};
    const std::string damaged = dir.file("damaged.step");
    for (size_t m = 0; m < models.size(); ++m) {
        const std::string text = fixtures::read_text(models[m]);
        const RunResult sound = run_limited(models[m], "");
        expect_one_report(sound, models[m]);
        const std::vector<double> truth = body_extent(sound.out);
        ASSERT_EQ(truth.size(), 3u) << models[m];
        const size_t k = 7 + 13 * m;
        const std::vector<std::pair<std::string, std::string>> copies = {
            {std::string("number ") + numbers[m % 6], bad_number(text, k, numbers[m % 6])},
            {"broken LINE", broken_entity(text, k / 3)},
            {"deleted point", deleted_point(text, k + 5)},
        };
        for (const auto& [what, bytes] : copies) {
            const std::string label = models[m] + ", " + what;
            ASSERT_FALSE(bytes.empty()) << label;
            ASSERT_TRUE(fixtures::write_text(damaged, bytes));
            const RunResult r = run_limited(damaged, "");
            expect_damaged_model_report(r, label);
            const bool passesForSound = r.out.rfind("{\"ok\":true,", 0) == 0 &&
                                        r.out.find("\"importStatus\":\"IMPORT_OK\"") != std::string::npos &&
                                        r.out.find("\"importNotes\":[]") != std::string::npos;
            const std::vector<double> extent = body_extent(r.out);
            bool extentRight = extent.size() == 3;
            for (size_t i = 0; extentRight && i < 3; ++i)
                extentRight = std::abs(extent[i] - truth[i]) <= 1.0;
            EXPECT_FALSE(passesForSound && !extentRight) << label << ": " << r.out.substr(0, 300);
            // A damaged number never reaches the kernel.
            if (what.rfind("number", 0) == 0)
                EXPECT_NE(r.out.find("numbers are not finite or beyond 1e9 in magnitude"),
                          std::string::npos)
                    << label << ": " << r.out.substr(0, 300);
        }
    }
}

// Where `marker` is in the text, written as it is or with blanks around its
// parentheses, commas and partial types ("SI_UNIT ( $, .RADIAN. )"), as
// exporters space them; npos when it is not.
size_t find_spaced(const std::string& text, const std::string& marker) {
    size_t at = text.find(marker);
    if (at != std::string::npos) return at;
    std::string spaced;
    for (char c : marker) {
        if (c == '(') spaced += " ( ";
        else if (c == ')') spaced += " )";
        else if (c == ',') spaced += ", ";
        else spaced += c;
    }
    return text.find(spaced);
}

// The id of the instance whose text holds `marker` ("#15" for "#15 = ..."),
// or empty.
std::string instance_id(const std::string& text, const std::string& marker) {
    const size_t at = find_spaced(text, marker);
    if (at == std::string::npos) return "";
    const size_t hash = text.rfind('#', text.rfind('=', at));
    size_t end = hash + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(hash, end - hash);
}

// The text with the body of the instance holding `marker` (from after its
// '=' to its ';') replaced.
std::string with_body(const std::string& text, const std::string& marker, const std::string& body) {
    const size_t at = find_spaced(text, marker);
    if (at == std::string::npos) return "";
    const size_t eq = text.rfind('=', at);
    const size_t semi = text.find(';', at);
    return text.substr(0, eq + 1) + body + text.substr(semi);
}

// The text with instances added before the end of its data section.
std::string with_instances(std::string text, const std::string& instances) {
    if (text.empty()) return text;
    text.insert(text.rfind("ENDSEC;"), instances);
    return text;
}

// A colour on the part's solid, as CAD systems export it, whose rendering
// method is left unset ("$" where an enumeration belongs): the reader cannot
// read that entity.
std::string with_unset_rendering(const std::string& text) {
    const std::string solid = instance_id(text, "MANIFOLD_SOLID_BREP");
    const std::string context = instance_id(text, "GEOMETRIC_REPRESENTATION_CONTEXT(3)");
    if (solid.empty() || context.empty()) return "";
    return with_instances(
        text,
        "#900001=COLOUR_RGB('',0.8,0.8,0.8);\n#900002=SURFACE_STYLE_TRANSPARENT(0.);\n"
        "#900003=SURFACE_STYLE_RENDERING_WITH_PROPERTIES($,#900001,(#900002));\n"
        "#900004=SURFACE_SIDE_STYLE('',(#900003));\n#900005=SURFACE_STYLE_USAGE(.BOTH.,#900004);\n"
        "#900006=PRESENTATION_STYLE_ASSIGNMENT((#900005));\n"
        "#900007=STYLED_ITEM('color',(#900006)," + solid + ");\n"
        "#900008=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(#900007)," +
            context + ");\n");
}

// The context's unit `marker` written as `body`, its partial types out of
// alphabetical order as some translation libraries write them (the reader
// then cannot read that unit), with the dimensional exponents it names.
std::string with_unit_written(const std::string& text, const std::string& marker,
                              const std::string& body) {
    return with_instances(with_body(text, marker, body),
                          "#900010=DIMENSIONAL_EXPONENTS(0.,0.,0.,0.,0.,0.,0.);\n");
}

// The report without its import texts and preview mesh: what it measured.
std::string measured(const std::string& report) {
    const size_t a = report.find(",\"thickness\":");
    const size_t m = report.find(",\"previewMesh\":");
    const size_t f = report.find(",\"modelFeatures\":");
    if (a == std::string::npos || m == std::string::npos || f == std::string::npos) return "";
    return report.substr(a, m - a) + report.substr(f);
}

// Entities the reader cannot read fail the file only where the part's shape
// needs them. A colour whose rendering method is unset and a solid-angle
// unit whose partial types are out of order (two real exports of two CAD
// systems were refused for them) are left out with a note naming them, and
// the part measures exactly as without them; the same damage in the length
// or plane-angle unit the shape is written in is refused.
TEST(HostileStep, EntitiesTheShapeDoesNotUseAreLeftOut) {
    fixtures::TempDir dir;
    std::vector<std::string> models = {dir.file("bracket.step")};
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), models[0]));
    if (!kSanitized) {
        const std::string path = test_data::path("real/MMP.05.00.00.001_Support.STEP");
        if (test_data::missing(path).empty()) models.push_back(path);
    }
    const std::string damaged = dir.file("damaged.step");
    for (const std::string& model : models) {
        const std::string text = fixtures::read_text(model);
        const RunResult sound = run_limited(model, "");
        expect_one_report(sound, model);
        ASSERT_FALSE(measured(sound.out).empty()) << model;
        const std::string style = with_unset_rendering(text);
        const std::string steradian = with_unit_written(
            text, "SI_UNIT($,.STERADIAN.)", "(NAMED_UNIT(#900010)SOLID_ANGLE_UNIT()SI_UNIT($,.STERADIAN.))");
        struct Case {
            std::string what;
            std::string bytes;
            std::string note;  // what the note names; empty when refused
        };
        const std::vector<Case> cases = {
            {"unset rendering method", style,
             "(#900003: Parameter #1 (surface_style_rendering.rendering_method) is not "
             "enumeration) that the part's shape does not use, and left it out"},
            {"solid-angle unit out of order", steradian,
             ": Count of Parameters is not 2 for si_unit) that the part's shape does not use, and "
             "left it out"},
            {"both", with_unit_written(style, "SI_UNIT($,.STERADIAN.)",
                                       "(NAMED_UNIT(#900010)SOLID_ANGLE_UNIT()SI_UNIT($,.STERADIAN.))"),
             "the STEP reader could not read 2 entities (the first: #"},
            {"styled item naming nothing",
             with_body(style, "STYLED_ITEM('color'", "STYLED_ITEM('color',(#900006),#990000)"),
             "2 entities (the first: Unresolved Reference, Ent.Id.#900007 Param.n0 3 (Id.#990000)) "
             "that the part's shape does not use, and left them out"},
            {"plane-angle unit out of order",
             with_unit_written(text, "SI_UNIT($,.RADIAN.)",
                               "(NAMED_UNIT(*)SI_UNIT($,.RADIAN.)PLANE_ANGLE_UNIT())"),
             ""},
            {"length unit without its prefix",
             with_unit_written(text, "SI_UNIT(.MILLI.,.METRE.)",
                               "(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.METRE.))"),
             ""},
        };
        for (const Case& c : cases) {
            const std::string label = model + ", " + c.what;
            const RunResult r = run_damaged(damaged, c.bytes, label);
            if (c.note.empty()) {
                EXPECT_EQ(r.out.rfind("{\"ok\":false,", 0), 0u) << label << ": " << r.out.substr(0, 300);
                EXPECT_NE(r.out.find("\"error\":\"the STEP reader could not read the file whole: 1 "
                                     "entity whose parameters it could not read (#"),
                          std::string::npos)
                    << label << ": " << r.out.substr(0, 300);
                continue;
            }
            EXPECT_EQ(r.out.rfind("{\"ok\":true,", 0), 0u) << label << ": " << r.out.substr(0, 300);
            EXPECT_NE(r.out.find("\"importStatus\":\"IMPORT_OK\""), std::string::npos) << label;
            const size_t notes = r.out.find("\"importNotes\":[\"the STEP reader could not read ");
            ASSERT_NE(notes, std::string::npos) << label << ": " << r.out.substr(0, 400);
            EXPECT_NE(r.out.find(c.note, notes), std::string::npos)
                << label << ": " << r.out.substr(0, 500);
            EXPECT_EQ(measured(r.out), measured(sound.out)) << label;
        }
    }
}

// Every occurrence of `from` in the text replaced by `to`; empty when there
// is none.
std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    size_t count = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        ++count;
    }
    return count == 0 ? std::string() : text;
}

// The instance that starts at `at` with its parameter `index` (from 0)
// written as `value`; empty when it has no such parameter.
std::string with_param_at(const std::string& text, size_t at, int index, const std::string& value) {
    size_t p = text.find('(', at);
    if (p == std::string::npos) return std::string();
    int depth = 0, param = 0;
    size_t begin = p + 1;
    for (++p; p < text.size(); ++p) {
        const char c = text[p];
        if (c == '\'') p = text.find('\'', p + 1);
        if (c == '(') ++depth;
        if ((c == ',' && depth == 0) || (c == ')' && depth-- == 0)) {
            if (param++ == index) return text.substr(0, begin) + value + text.substr(p);
            begin = p + 1;
            if (c == ')') break;
        }
    }
    return std::string();
}

// The first instance of `type` with its parameter `index` (from 0) written
// as `value`; empty when there is none.
std::string with_param(const std::string& text, const std::string& type, size_t k, int index,
                       const std::string& value) {
    const size_t at = nth_instance(text, type, k);
    if (at == std::string::npos) return std::string();
    return with_param_at(text, at, index, value);
}

// The parameter `index` (from 0) of the `k`-th instance of `type`, as written.
std::string param_of(const std::string& text, const std::string& type, size_t k, int index) {
    const std::string marked = with_param(text, type, k, index, "\x01");
    if (marked.empty()) return std::string();
    const size_t at = marked.find('\x01');
    const size_t tail = marked.size() - at - 1;
    return text.substr(at, text.size() - tail - at);
}

// What exporters of several CAD systems write that changes nothing the
// kernel builds, each refused until now: a reference the exporter lost,
// written as #18446744073709551615, or one beyond 32 bits in a record the
// shape does not use; a degree unit whose dimensions are derived ("*"); names
// left unset ("$") on the solid and on the records that place an assembly's
// components; the application context the product records name, deleted
// (it carries no geometry, placement or unit); a byte-order mark before the
// file. Each is read, and the part
// measures exactly as without it. The same habits where the shape needs what
// they name are refused, naming the entity: a lost or wrapped reference in an
// edge (a 32-bit reader takes 2^32 + n for #n, and would build the edge on
// another curve), a face whose surface is unset, a degree unit whose
// conversion factor refers nowhere.
TEST(HostileStep, ExportHabitsThatDoNotChangeTheShapeAreRead) {
    fixtures::TempDir dir;
    const std::string bracket = dir.file("bracket.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), bracket));
    const std::string assembly = dir.file("assembly.step");
    ASSERT_TRUE(fixtures::write_step_assembly(
        {fixtures::l_bracket_with_holes(),
         fixtures::moved(fixtures::plate_with_features(), fixtures::quarter_turn_x())},
        assembly));
    const std::string text = fixtures::read_text(bracket);
    const std::string parts = fixtures::read_text(assembly);
    const RunResult soundBracket = run_limited(bracket, "");
    const RunResult soundAssembly = run_limited(assembly, "");
    ASSERT_EQ(soundBracket.out.rfind("{\"ok\":true,", 0), 0u) << soundBracket.out.substr(0, 300);
    ASSERT_EQ(soundAssembly.out.rfind("{\"ok\":true,", 0), 0u);
    ASSERT_FALSE(measured(soundBracket.out).empty());

    const std::string lost = "#18446744073709551615";
    const std::string edge = instance_id(text, "EDGE_CURVE");
    const std::string curve = param_of(text, "EDGE_CURVE", 0, 3);
    ASSERT_EQ(curve.rfind('#', 0), 0u) << curve;
    // 2^32 + the curve's name: what a 32-bit reader takes for the curve.
    const std::string wrapped = "#" + std::to_string(4294967296LL + std::stoll(curve.substr(1)));
    const std::string angleUnit = instance_id(text, "PLANE_ANGLE_UNIT()");
    ASSERT_FALSE(angleUnit.empty());
    auto degree_unit = [&](const std::string& factor) {
        return with_instances(
            with_body(text, "PLANE_ANGLE_UNIT()",
                      "(CONVERSION_BASED_UNIT('DEGREE'," + factor +
                          ")NAMED_UNIT(*)PLANE_ANGLE_UNIT())"),
            "#900030=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
            "#900031=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),"
            "#900030);\n");
    };
    struct Case {
        std::string what;
        std::string bytes;
        const RunResult* sound;
        std::string said;  // in the notes when read, in the error when refused
        bool read;
        // Read with nothing to say, and the report is the sound file's byte
        // for byte. (A file in degrees gives the curves' parameters in other
        // roundings, and the preview mesh moves by a rounding.)
        bool sameBytes = false;
    };
    const std::vector<Case> cases = {
        {"lost references in a metadata record",
         with_instances(text, "#900020=PERSON_AND_ORGANIZATION(" + lost + "," + lost + ");\n"),
         &soundBracket,
         "the STEP reader could not read 1 entity (Unresolved Reference, Ent.Id.#900020 Param.n0 "
         "2 (Id." + lost + ")) that the part's shape does not use, and left it out",
         true},
        {"wrapped reference in a metadata record",
         with_instances(text, "#900020=PERSON_AND_ORGANIZATION(" + wrapped + "," + wrapped + ");\n"),
         &soundBracket, "(Id." + wrapped + ")) that the part's shape does not use", true},
        {"degree unit with derived dimensions", degree_unit("#900031"), &soundBracket, "", true},
        {"unset name on the solid", with_param(text, "MANIFOLD_SOLID_BREP", 0, 0, "$"),
         &soundBracket,
         "the STEP reader read 1 entity (" + instance_id(text, "MANIFOLD_SOLID_BREP") +
             ": Parameter n0.1 (name) not a quoted String) without the name",
         true},
        {"unset names on the component placements",
         replaced_all(replaced_all(replaced_all(parts, "ITEM_DEFINED_TRANSFORMATION('','',",
                                                "ITEM_DEFINED_TRANSFORMATION($,$,"),
                                   "REPRESENTATION_RELATIONSHIP('','',",
                                   "REPRESENTATION_RELATIONSHIP($,$,"),
                      "PRODUCT_DEFINITION_SHAPE('','',", "PRODUCT_DEFINITION_SHAPE($,$,"),
         &soundAssembly, "without the name or description the file leaves unset", true},
        {"application context deleted", deleted_instance(text, "APPLICATION_CONTEXT", 0),
         &soundBracket, "that the part's shape does not use, and left them out", true},
        {"byte-order mark", "\xEF\xBB\xBF" + text, &soundBracket, "", true, true},
        {"byte-order mark and a lost reference",
         "\xEF\xBB\xBF" + with_instances(text, "#900020=PERSON_AND_ORGANIZATION(" + lost + ",#1);\n"),
         &soundBracket, "(Id." + lost + ")) that the part's shape does not use", true},
        {"lost reference in an edge", with_param(text, "EDGE_CURVE", 0, 3, lost), nullptr,
         "the STEP reader could not read the file whole: 1 reference that resolves nowhere "
         "(Unresolved Reference, Ent.Id." + edge + " Param.n0 4 (Id." + lost + "))",
         false},
        {"wrapped reference in an edge", with_param(text, "EDGE_CURVE", 0, 3, wrapped), nullptr,
         "1 reference that resolves nowhere (Unresolved Reference, Ent.Id." + edge +
             " Param.n0 4 (Id." + wrapped + "))",
         false},
        {"face with an unset surface", with_param(text, "ADVANCED_FACE", 0, 2, "$"), nullptr,
         "1 entity whose parameters it could not read (" + instance_id(text, "ADVANCED_FACE") +
             ": Parameter n0.3 (face_geometry) not an Entity)",
         false},
        {"degree unit whose conversion factor refers nowhere", degree_unit("#990001"), nullptr,
         "1 reference that resolves nowhere (Unresolved Reference, Ent.Id." + angleUnit +
             " Param.n0 2 (Id.#990001))",
         false},
    };
    const std::string damaged = dir.file("damaged.step");
    for (const Case& c : cases) {
        const RunResult r = run_damaged(damaged, c.bytes, c.what);
        const std::string head = r.out.substr(0, 600);
        if (!c.read) {
            EXPECT_EQ(r.out.rfind("{\"ok\":false,", 0), 0u) << c.what << ": " << head;
            EXPECT_NE(r.out.find("\"importStatus\":\"IMPORT_FAILED\""), std::string::npos) << c.what;
            const size_t error = r.out.find("\"error\":\"the STEP reader could not read the file whole: ");
            ASSERT_NE(error, std::string::npos) << c.what << ": " << head;
            EXPECT_NE(r.out.find(c.said, error), std::string::npos) << c.what << ": " << head;
            continue;
        }
        EXPECT_EQ(r.out.rfind("{\"ok\":true,", 0), 0u) << c.what << ": " << head;
        EXPECT_NE(r.out.find("\"importStatus\":\"IMPORT_OK\""), std::string::npos) << c.what;
        if (c.sameBytes) {
            EXPECT_EQ(r.out, c.sound->out) << c.what << ": " << head;
        } else if (c.said.empty()) {
            EXPECT_NE(r.out.find("\"importNotes\":[],"), std::string::npos) << c.what << ": " << head;
        } else {
            const size_t notes = r.out.find("\"importNotes\":[\"");
            ASSERT_NE(notes, std::string::npos) << c.what << ": " << head;
            EXPECT_NE(r.out.find(c.said, notes), std::string::npos) << c.what << ": " << head;
        }
        EXPECT_EQ(measured(r.out), measured(c.sound->out)) << c.what;
    }
}

// The instance named `id` ("#23") with its parameter `index` (from 0)
// written as `value`; empty when there is none.
std::string with_param_of(const std::string& text, const std::string& id, int index,
                          const std::string& value) {
    for (const std::string& head : {"\n" + id + " =", "\n" + id + "="}) {
        const size_t at = text.find(head);
        if (at != std::string::npos) return with_param_at(text, at + 1, index, value);
    }
    return std::string();
}

// The id of the `k`-th instance of `type` ("#12").
std::string id_of(const std::string& text, const std::string& type, size_t k) {
    const size_t at = nth_instance(text, type, k);
    if (at == std::string::npos) return "";
    size_t end = at + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(at, end - at);
}

// "*" is the format's mark for an attribute a subtype derives, and holds no
// value. Written where the part's shape is built from a value (a hole's or a
// bend's radius, a vertex's point, a direction, an edge's curve, a sense, a
// face's bounds, a unit's conversion factor), the file is refused, naming
// the entity: before, most such copies read as sound (a 50 x 30 x 40 bracket
// measured 53 x 31 x 46, a bend's radius of 2 read as 0, a face's sense .F.
// as .T.). (The dimensions of a degree unit written "*", as a CAD system
// writes every degree unit, are read silently: ExportHabitsThatDoNotChange-
// TheShapeAreRead reads this very unit with its factor.) A "*" in what the
// shape does not use (the model's uncertainty, the protocol's year) is left
// out with the note, and the part measures as the sound file.
TEST(HostileStep, StarWhereTheShapeHasAValueIsRefused) {
    fixtures::TempDir dir;
    const std::string bracket = dir.file("bracket.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), bracket));
    const std::string text = fixtures::read_text(bracket);
    const RunResult sound = run_limited(bracket, "");
    ASSERT_EQ(sound.out.rfind("{\"ok\":true,", 0), 0u) << sound.out.substr(0, 300);

    const std::string vertexPoint = param_of(text, "VERTEX_POINT", 0, 1);
    ASSERT_EQ(vertexPoint.rfind('#', 0), 0u) << vertexPoint;
    // The plane-angle unit written as a degree unit, with derived dimensions,
    // whose conversion factor's value is written "*".
    const std::string starredDegree = with_instances(
        with_body(text, "PLANE_ANGLE_UNIT()",
                  "(CONVERSION_BASED_UNIT('DEGREE',#900031)NAMED_UNIT(*)PLANE_ANGLE_UNIT())"),
        "#900030=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
        "#900031=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(*),#900030);\n");
    const std::string uncertainty = instance_id(text, "UNCERTAINTY_MEASURE_WITH_UNIT");
    const std::string protocol = instance_id(text, "APPLICATION_PROTOCOL_DEFINITION");
    ASSERT_FALSE(uncertainty.empty());
    ASSERT_FALSE(protocol.empty());
    struct Case {
        std::string what;
        std::string bytes;
        std::string said;  // the refusal's first fault, or the note; empty: read silently
        bool read;
    };
    auto refused = [&](const std::string& what, const std::string& bytes, const std::string& id,
                       const std::string& fail) {
        return Case{what, bytes, "1 entity whose parameters it could not read (" + id + ": " + fail, false};
    };
    const std::vector<Case> cases = {
        refused("a hole circle's radius", with_param(text, "CIRCLE", 0, 2, "*"),
                id_of(text, "CIRCLE", 0), "Parameter n0.3 (radius) not a Real)"),
        refused("a cylinder's radius", with_param(text, "CYLINDRICAL_SURFACE", 0, 2, "*"),
                id_of(text, "CYLINDRICAL_SURFACE", 0), "Parameter n0.3 (radius) not a Real)"),
        refused("a vertex's point", with_param_of(text, vertexPoint, 1, "*"), vertexPoint,
                "Parameter n0.2 (coordinates) not a LIST)"),
        refused("a coordinate", with_param_of(text, vertexPoint, 1, "(0.,*,0.)"), vertexPoint,
                "Parameter n0.2 (coordinates) not a Real)"),
        refused("a direction", with_param(text, "DIRECTION", 2, 1, "*"), id_of(text, "DIRECTION", 2),
                "Parameter n0.2 (direction_ratios) not a LIST)"),
        refused("an edge's curve", with_param(text, "EDGE_CURVE", 0, 3, "*"),
                id_of(text, "EDGE_CURVE", 0), "Parameter n0.4 (edge_geometry) not an Entity)"),
        refused("an edge's sense", with_param(text, "EDGE_CURVE", 0, 4, "*"),
                id_of(text, "EDGE_CURVE", 0), "Parameter n0.5 (same_sense) not a Boolean"),
        refused("a face's sense", with_param(text, "ADVANCED_FACE", 0, 3, "*"),
                id_of(text, "ADVANCED_FACE", 0), "Parameter n0.4 (same_sense) not a Boolean"),
        refused("a face's bounds", with_param(text, "ADVANCED_FACE", 0, 1, "*"),
                id_of(text, "ADVANCED_FACE", 0), "Parameter n0.2 (bounds) not a LIST)"),
        refused("a degree's conversion factor", starredDegree, "#900031",
                "the value of PLANE_ANGLE_MEASURE_WITH_UNIT is written * where a number belongs)"),
        {"the uncertainty", with_param_of(text, uncertainty, 0, "LENGTH_MEASURE(*)"),
         "the STEP reader could not read 1 entity (" + uncertainty +
             ": the value of UNCERTAINTY_MEASURE_WITH_UNIT is written * where a number belongs) "
             "that the part's shape does not use, and left it out",
         true},
        {"the protocol's year", with_param_of(text, protocol, 2, "*"),
         "the STEP reader could not read 1 entity (" + protocol +
             ": Parameter n0.3 (application_protocol_year) not an Integer) that the part's shape "
             "does not use, and left it out",
         true},
    };
    const std::string damaged = dir.file("damaged.step");
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.what;
        const RunResult r = run_damaged(damaged, c.bytes, c.what);
        const std::string head = r.out.substr(0, 600);
        if (!c.read) {
            EXPECT_EQ(r.out.rfind("{\"ok\":false,", 0), 0u) << c.what << ": " << head;
            EXPECT_NE(r.out.find("\"error\":\"the STEP reader could not read the file whole: " +
                                 c.said),
                      std::string::npos)
                << c.what << ": " << head;
            continue;
        }
        EXPECT_EQ(r.out.rfind("{\"ok\":true,", 0), 0u) << c.what << ": " << head;
        EXPECT_NE(r.out.find("\"importNotes\":[" + (c.said.empty() ? "" : "\"" + c.said + "\"") + "]"),
                  std::string::npos)
            << c.what << ": " << head;
        EXPECT_EQ(measured(r.out), measured(sound.out)) << c.what;
    }
}

// Values outside their type in the entities of one solid of a generated
// assembly and of a part: a circle's radius of -5, 0 or 1e-300 (the kernel
// dropped the solid, or rebuilt the face around it and the box came out
// millimetres off), a zero direction, a negative vector magnitude. Each is
// refused before the transfer, naming the value; none passes for sound.
TEST(HostileStep, ValuesOutsideTheirTypeAreRefused) {
    fixtures::TempDir dir;
    const std::string assembly = dir.file("assembly.step");
    ASSERT_TRUE(fixtures::write_step_assembly(
        {fixtures::l_bracket_with_holes(),
         fixtures::moved(fixtures::plate_with_features(), fixtures::quarter_turn_x()),
         fixtures::u_channel()},
        assembly));
    const std::string text = fixtures::read_text(assembly);
    ASSERT_NE(nth_instance(text, "NEXT_ASSEMBLY_USAGE_OCCURRENCE", 2), std::string::npos);
    const RunResult sound = run_limited(assembly, "");
    expect_one_report(sound, "assembly");
    ASSERT_EQ(sound.out.rfind("{\"ok\":true,", 0), 0u) << sound.out.substr(0, 300);

    // The `k`-th instance of `type` with its parameter `index` replaced.
    auto with_param = [&](const std::string& type, size_t k, int index, const std::string& value) {
        return ::with_param(text, type, k, index, value);
    };
    struct Case {
        std::string what;
        std::string bytes;
        std::string first;
    };
    const std::vector<Case> cases = {
        {"circle radius -5", with_param("CIRCLE", 3, 2, "-5."), "the radius -5. of CIRCLE #"},
        {"circle radius 0", with_param("CIRCLE", 3, 2, "0."), "the radius 0. of CIRCLE #"},
        {"circle radius 1e-300", with_param("CIRCLE", 3, 2, "1.E-300"),
         "the radius 1.E-300 of CIRCLE #"},
        {"cylinder radius -5", with_param("CYLINDRICAL_SURFACE", 1, 2, "-5."),
         "the radius -5. of CYLINDRICAL_SURFACE #"},
        {"zero direction", with_param("DIRECTION", 40, 1, "(0.,0.,0.)"),
         "the direction ratios (0.,0.,0.) of DIRECTION #"},
        {"negative vector magnitude", with_param("VECTOR", 5, 2, "-5."),
         "the magnitude -5. of VECTOR #"},
    };
    const std::string damaged = dir.file("damaged.step");
    for (const Case& c : cases) {
        const RunResult r = run_damaged(damaged, c.bytes, c.what);
        EXPECT_EQ(r.out.rfind("{\"ok\":false,", 0), 0u) << c.what << ": " << r.out.substr(0, 300);
        EXPECT_NE(r.out.find("\"importStatus\":\"IMPORT_FAILED\""), std::string::npos) << c.what;
        EXPECT_NE(r.out.find("\"error\":\"1 values are outside their type: "), std::string::npos)
            << c.what << ": " << r.out.substr(0, 400);
        EXPECT_NE(r.out.find("(the first is " + c.first), std::string::npos)
            << c.what << ": " << r.out.substr(0, 400);
    }
}

}  // namespace
