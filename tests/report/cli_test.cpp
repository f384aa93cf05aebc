// The plankor command line and the C interface, end to end.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <BRepPrimAPI_MakeBox.hxx>

#include "fixtures/fixtures.h"
#include "plankor.h"
#include "support/test_data.h"

namespace {

// The status stays -1 unless the process exits by itself, so a crash by signal never equals an
// expected exit code.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};


// Wraps an argument in single quotes, inside which the shell expands nothing. A single quote has
// to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the binary through the shell with both output streams sent to files. Standard input is
// /dev/null, so the program cannot wait for a terminal. The files are read before returning, while
// their temporary directory still exists.
RunResult run_plankor(const std::vector<std::string>& args) {
    fixtures::TempDir dir;
    std::string cmd = quote(PLANKOR_BINARY);
    for (const std::string& a : args) cmd += " " + quote(a);
    cmd += " >" + dir.file("out") + " 2>" + dir.file("err") + " </dev/null";
    RunResult r;
    const int rc = std::system(cmd.c_str());
    // system() returns a wait status, not the exit code, so it has to be decoded first.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = fixtures::read_text(dir.file("out"));
    r.err = fixtures::read_text(dir.file("err"));
    return r;
}

// Top-level keys of a compact JSON object, in order.
std::vector<std::string> top_level_keys(const std::string& json) {
    // One pass with a depth counter: depth 1 is inside the outer object. In {"a":{"b":1},"c":2}
    // the key b is met at depth 2 and dropped, which leaves a and c.
    std::vector<std::string> keys;
    int depth = 0;
    bool inString = false;
    std::string current;
    bool expectKey = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                // The escaped character is taken as it stands, so \" does not end the string.
                current += json[++i];
                continue;
            }
            if (c == '"') {
                inString = false;
                // The colon tells a key from a string value, since expectKey stays true after a
                // key until the next comma or bracket. It must follow the quote directly, hence
                // compact JSON.
                if (expectKey && depth == 1 && i + 1 < json.size() && json[i + 1] == ':')
                    keys.push_back(current);
                continue;
            }
            current += c;
            continue;
        }
        if (c == '"') {
            inString = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = (c == '{');
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',') {
            // A comma announces another key in the outer object alone; commas deeper down separate
            // items that are not wanted.
            expectKey = (depth == 1);
        }
    }
    return keys;
}

// Compared as a whole vector, so a key added, dropped or moved in the report fails the tests until
// this list follows. The checks that look for crossFormat before the closing brace rely on its
// being last.
const std::vector<std::string> kKeys = {
    "ok",           "coreFixes",     "error",          "importStatus",  "representation",
    "importNotes",  "thickness",     "thicknessConfidence", "thicknessKnown", "materials",
    "topology",     "logicalFlanges", "logicalBends",  "rawFlanges",    "rawBends",
    "components",   "graphNote",     "bodyExtent",     "rejectedBends", "rejectedMerges",
    "bends",        "flat",          "previewMesh",    "modelFeatures", "analysisHoles",
    "analysisSlots", "analysisSteppedHoles", "crossFormat"};


// No argument at all is a usage error with status 2, unlike an empty path, which still gets a
// report and status 0.
TEST(CommandLine, NoArgumentsPrintsUsage) {
    RunResult r = run_plankor({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage: plankor <file.stp> [file.dxf|file.pdf]\n");
}

// Quoting turns the empty string into '', so the program does receive one argument.
TEST(CommandLine, EmptyPathGivesFixedReport) {
    RunResult r = run_plankor({""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"ok\":false,\"error\":\"missing STEP path\"}\n");
}

// One complete report on one line of standard output, exit 0, with the
// given error and import status.
void expect_one_report(const std::string& path, const std::string& error,
                       const std::string& importStatus) {
    // The ASSERT below returns from this helper only, so a loop over several inputs goes on to the
    // next one. It also guards back(), which needs a string that is not empty.
    RunResult r = run_plankor({path});
    EXPECT_EQ(r.status, 0) << path;
    ASSERT_FALSE(r.out.empty()) << path;
    EXPECT_EQ(r.out.back(), '\n');
    // The first newline must be the last character, which rules out a second line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line only: " << path;
    EXPECT_EQ(top_level_keys(r.out), kKeys) << path << "\n" << r.out.substr(0, 400);
    // The error is searched for as raw JSON text, so expected messages must hold no double quote
    // or backslash, which the report would have to escape.
    EXPECT_NE(r.out.find("\"error\":\"" + error + "\""), std::string::npos) << r.out.substr(0, 400);
    EXPECT_NE(r.out.find("\"importStatus\":\"" + importStatus + "\""), std::string::npos);
    EXPECT_NE(r.out.find("\"crossFormat\":null}"), std::string::npos);
}

// Every bad input gets one complete report on standard output, exit 0, and
// leaves no healed copy behind.
TEST(CommandLine, BadInputsGiveOneCompleteReport) {
    fixtures::TempDir dir;
    const std::string empty = dir.file("empty.stp");
    ASSERT_TRUE(fixtures::write_text(empty, ""));
    const std::string truncated = dir.file("truncated.stp");
    ASSERT_TRUE(fixtures::write_text(
        truncated, "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nENDSEC;\nDATA;\n#1=CARTE"));
    const std::string random = dir.file("random.stp");
    std::string bytes;
    // A fixed seed gives the same bytes on each run, so the expected error stays the same.
    // Unsigned arithmetic wraps by definition, and the top byte of each step is kept: the first is
    // 0xD3.
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        bytes += static_cast<char>(x >> 24);
    }
    ASSERT_TRUE(fixtures::write_text(random, bytes));
    const std::string pipe = dir.file("pipe.stp");
    // Nothing opens the pipe for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string vertexLoops = fixtures::write_faceted_l_bracket(dir);

    struct Case {
        std::string path;
        std::string error;
        std::string importStatus;
    };
    const std::vector<Case> cases = {
        {dir.file("missing.stp"), "STEP file could not be opened", "IMPORT_FAILED"},
        {dir.path, "STEP file could not be opened", "IMPORT_FAILED"},
        {pipe, "STEP file could not be opened", "IMPORT_FAILED"},
        {"/dev/zero", "STEP file could not be opened", "IMPORT_FAILED"},
        {empty,
         "STEP read failed: the file ends at line 1 before its text is complete (the parser "
         "expected ISO-10303-21; there); it may have been cut off",
         "IMPORT_FAILED"},
        {truncated,
         "STEP read failed: the file ends at line 6 before its text is complete (the parser "
         "expected '(' there); it may have been cut off",
         "IMPORT_FAILED"},
        {random,
         "STEP read failed: the file cannot be parsed at line 1: the parser met a value or a "
         "stray character where it expected ISO-10303-21;",
         "IMPORT_FAILED"},
        {vertexLoops, "", "IMPORT_HEALED"},
    };
    // Counted after the inputs are written and compared as a difference, so copies already in the
    // directory do not matter.
    const int before = fixtures::healed_copies_in_tmp();
    for (const Case& c : cases) expect_one_report(c.path, c.error, c.importStatus);
    EXPECT_EQ(fixtures::healed_copies_in_tmp(), before);
}

// The faceted model with vertex loops among the outside test data: healed,
// reported, and its healed copy gone afterwards.
TEST(CommandLine, SharedVertexLoopModelIsHealed) {
    TEST_DATA_FILE(path, fixtures::kVertexLoopDataFile);
    const int before = fixtures::healed_copies_in_tmp();
    // An empty error with IMPORT_HEALED means the repair counts as a success, not as a failed
    // import.
    expect_one_report(path, "", "IMPORT_HEALED");
    EXPECT_EQ(fixtures::healed_copies_in_tmp(), before);
}

// The second argument decides the cross-format block: empty gives null, while a name of any other
// kind tried here gives an object, even when it cannot be read. The plate itself must still report
// ok in each case.
TEST(CommandLine, CompanionKindsAndExtraArguments) {
    fixtures::TempDir dir;
    const std::string plate = dir.file("plate.step");
    ASSERT_TRUE(fixtures::write_step(BRepPrimAPI_MakeBox(100.0, 50.0, 2.0).Shape(), plate));
    const std::string txt = dir.file("part.txt");
    ASSERT_TRUE(fixtures::write_text(txt, "hello"));

    RunResult none = run_plankor({plate, ""});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("\"crossFormat\":null}"), std::string::npos);
    EXPECT_NE(none.out.find("\"ok\":true"), std::string::npos) << none.out.substr(0, 300);

    // Companions that are no regular files are read as unreadable drawings,
    // without waiting on them.
    const std::string pipe = dir.file("pipe.dxf");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string device = dir.file("zero.pdf");
    // The link gives an endless device a .pdf name, so the name alone passes for a drawing.
    // Reading it to its end would never finish.
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    for (const std::string& companion : {pipe, device}) {
        RunResult r = run_plankor({plate, companion});
        EXPECT_EQ(r.status, 0) << companion;
        EXPECT_NE(r.out.find("\"ok\":true"), std::string::npos) << companion;
        EXPECT_NE(r.out.find("\"crossFormat\":{"), std::string::npos) << companion;
    }
    // The device is no regular file: the PDF could not be opened, and the
    // report says so instead of how a PDF's vectors are read.
    RunResult zero = run_plankor({plate, device});
    EXPECT_NE(zero.out.find("\"companion PDF not read: PDF could not be opened ("), std::string::npos)
        << zero.out.substr(zero.out.find("\"crossFormat\""));
    EXPECT_EQ(zero.out.find("PDF vectors stay in page space"), std::string::npos);

    RunResult other = run_plankor({plate, txt, "ignored.pdf"});
    EXPECT_EQ(other.status, 0);
    // The later searches start here, so a match in an earlier part of the report cannot satisfy
    // them.
    const size_t cf = other.out.find("\"crossFormat\":{");
    ASSERT_NE(cf, std::string::npos);
    // The two braces close the block and the report. The null shows that the third argument was
    // not taken as the PDF, though its name ends in .pdf.
    EXPECT_NE(other.out.find("\"pdfCheck\":null}}", cf), std::string::npos);
    // A companion of no kind that is read is not ignored without a word.
    EXPECT_NE(other.out.find("\"warnings\":[\"companion not read: only a name ending in .dxf or "
                             ".pdf (in any letter case) is read as a drawing",
                             cf),
              std::string::npos)
        << other.out.substr(cf);
}

// A file the kernel's parser gives up on: its reason, the line and what it
// expected, in plain words, is the report's error and its last import note,
// from the command line and the C interface alike, and nothing reaches
// standard error (the kernel printed "**** ERR StepFile : Undefined Parsing:
// Line 2: Incorrect syntax: unexpected TYPE, expecting STEP ****" there, and
// the report said only "STEP read failed").
TEST(CommandLine, UnparsableFileGivesTheParsersReason) {
    fixtures::TempDir dir;
    const std::string bracket = dir.file("bracket.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket_with_holes(), bracket));
    const std::string text = fixtures::read_text(bracket);
    // Cut after the first coordinate of a point some lines into the data.
    const size_t point = text.find("CARTESIAN_POINT('',(", text.find("DATA;") + 200);
    ASSERT_NE(point, std::string::npos);
    // Starting 16 characters on skips the bracket right after CARTESIAN_POINT, so the next one
    // found opens the coordinates. The cut falls just before the first comma among them, where the
    // parser can accept only a comma or a closing bracket.
    const size_t cut = text.find(',', text.find('(', point + 16));
    const std::string lineOfCut =
        std::to_string(std::count(text.begin(), text.begin() + long(cut), '\n') + 1);
    struct Case {
        std::string what;
        std::string bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a stray letter before ISO-10303-21;", "x" + text,
         "the file cannot be parsed at line 1: the parser met a word where it expected "
         "ISO-10303-21;"},
        {"a stray byte on a line of its own", "\x01\n" + text,
         "the file cannot be parsed at line 1: the parser met a value or a stray character where "
         "it expected ISO-10303-21;"},
        {"cut in the middle of a record", text.substr(0, cut),
         "the file ends at line " + lineOfCut +
             " before its text is complete (the parser expected ')' or ',' there); it may have "
             "been cut off"},
    };
    const std::string path = dir.file("damaged.step");
    for (const Case& c : cases) {
        ASSERT_TRUE(fixtures::write_text(path, c.bytes));
        const std::string error = "STEP read failed: " + c.error;
        const RunResult r = run_plankor({path});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        // The pattern runs on into the next key, so extra text after the message would break the
        // match.
        EXPECT_NE(r.out.find("\"error\":\"" + error + "\",\"importStatus\":\"IMPORT_FAILED\""),
                  std::string::npos)
            << c.what << ": " << r.out.substr(0, 400);
        // The bracket right after the message makes it the last import note, because thickness is
        // the key that follows importNotes.
        EXPECT_NE(r.out.find("\"" + error + "\"],\"thickness\""), std::string::npos)
            << c.what << ": " << r.out.substr(0, 400);

        // The C interface gives the same report, and writes nothing either.
        fflush(stderr);
        const std::string errFile = dir.file("stderr");
        // Standard error is swapped at descriptor level, which catches output from C stdio and C++
        // streams alike. The copy in saved is what restores it. The file is checked before the
        // swap, so a failed open leaves descriptor 2 as it was.
        const int saved = ::dup(2);
        const int to = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(to, 0);
        ::dup2(to, 2);
        ::close(to);
        char* report = mv_plankor_json(path.c_str(), nullptr);
        // Flushed before the descriptor is restored; otherwise buffered text would go to the real
        // standard error and the file would look empty.
        fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        // Checked only after the restore, since a failing ASSERT leaves the test at once and would
        // keep standard error redirected.
        ASSERT_NE(report, nullptr);
        // The command line adds one newline to the same text. The comparison must come before the
        // report is freed.
        EXPECT_EQ(std::string(report) + "\n", r.out) << c.what;
        mv_plankor_free(report);
        EXPECT_EQ(fixtures::read_text(errFile), "") << c.what;
    }
}

// A null and an empty path give the same fixed report, with or without a companion. Even this
// error text is released through mv_plankor_free, which also accepts null.
TEST(CInterface, AllocatesAndFrees) {
    char* r = mv_plankor_json(nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, "{\"ok\":false,\"error\":\"missing STEP path\"}");
    mv_plankor_free(r);
    mv_plankor_free(nullptr);

    char* e = mv_plankor_json("", "part.dxf");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "{\"ok\":false,\"error\":\"missing STEP path\"}");
    mv_plankor_free(e);
}

TEST(CInterface, ReportKeysInOrderForAPlate) {
    fixtures::TempDir dir;
    const std::string plate = dir.file("plate.step");
    ASSERT_TRUE(fixtures::write_step(BRepPrimAPI_MakeBox(100.0, 50.0, 2.0).Shape(), plate));
    char* r = mv_plankor_json(plate.c_str(), nullptr);
    ASSERT_NE(r, nullptr);
    // Copied so that the C string can be freed before any check below can leave the test.
    const std::string s = r;
    mv_plankor_free(r);
    EXPECT_EQ(top_level_keys(s), kKeys);
    // rfind with position 0 tries the start of the string only, so this is a prefix test.
    EXPECT_EQ(s.rfind("{\"ok\":true,\"coreFixes\":[\"FLAT_BLANK_EDGE_ORIENTATION\","
                      "\"FLAT_BLANK_THROUGH_FEATURES\",\"SHEET_FACE_EDGE_ORIENTATION\","
                      "\"PDF_COMPANION_ISOLATED\"],\"error\":\"\",\"importStatus\":\"IMPORT_OK\","
                      "\"representation\":\"EXACT_ANALYTIC\",\"importNotes\":[]",
                      0),
              0u)
        << s.substr(0, 400);
    // The preview mesh is written in fixed notation with three decimals.
    const size_t mesh = s.find("\"previewMesh\":[[");
    ASSERT_NE(mesh, std::string::npos);
    // The search text is 16 characters long, so the copy starts at the first number and stops
    // before the bracket that closes the first inner list.
    const std::string first = s.substr(mesh + 16, s.find(']', mesh + 16) - mesh - 16);
    std::stringstream ss(first);
    std::string num;
    int count = 0;
    while (std::getline(ss, num, ',')) {
        ++count;
        const size_t dot = num.find('.');
        ASSERT_NE(dot, std::string::npos) << num;
        // For 50.000 the size is 6 and the dot is at 2, which leaves 6 - 2 - 1 = 3 decimals.
        EXPECT_EQ(num.size() - dot - 1, 3u) << num;
    }
    EXPECT_EQ(count, 9);
    // The loop variable is unsigned because bytes from 0x80 up would be negative in a signed char
    // and pass the comparison.
    for (unsigned char c : s) EXPECT_LT(c, 0x80);
}

// The body's box is measured once the shape is read, whatever the thickness:
// the bracket written in decimetres (every length a hundred times the
// millimetre bracket's, its 200 mm sheet beyond any thickness the analysis
// pairs) has no thickness and no flat, and its box is the millimetre box
// scaled by 100.
TEST(CInterface, BodyExtentDoesNotWaitForTheThickness) {
    fixtures::TempDir dir;
    const std::string mm = dir.file("bracket.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket(), mm));
    std::string text = fixtures::read_text(mm);
    const std::string unit = "SI_UNIT(.MILLI.,.METRE.)";
    const size_t at = text.find(unit);
    ASSERT_NE(at, std::string::npos);
    // Only the unit's name changes; the numbers in the file stay. A decimetre is 100 millimetres,
    // so each length is read 100 times larger.
    text.replace(at, unit.size(), "SI_UNIT(.DECI.,.METRE.)");
    const std::string dm = dir.file("bracket_dm.step");
    ASSERT_TRUE(fixtures::write_text(dm, text));

    // Takes the text between the braces, splits it at commas and parses what follows each colon. A
    // report without the key gives an empty vector, which the size checks catch before any
    // indexing.
    auto extent = [](const std::string& report) {
        const size_t at = report.find("\"bodyExtent\":{\"x\":");
        std::vector<double> v;
        if (at == std::string::npos) return v;
        const size_t open = report.find('{', at) + 1;
        std::stringstream ss(report.substr(open, report.find('}', open) - open));
        for (std::string item; std::getline(ss, item, ',');)  // "x":50
            v.push_back(std::stod(item.substr(item.find(':') + 1)));
        return v;
    };
    char* a = mv_plankor_json(mm.c_str(), nullptr);
    char* b = mv_plankor_json(dm.c_str(), nullptr);
    // Both are checked before the copies, because building a std::string from null is undefined.
    ASSERT_TRUE(a && b);
    const std::string ra = a, rb = b;
    mv_plankor_free(a);
    mv_plankor_free(b);
    EXPECT_NE(rb.find("\"ok\":true"), std::string::npos) << rb.substr(0, 300);
    EXPECT_NE(rb.find("\"thicknessKnown\":false"), std::string::npos);
    EXPECT_NE(rb.find("\"note\":\"flat pattern withheld because "), std::string::npos);
    const std::vector<double> ea = extent(ra), eb = extent(rb);
    ASSERT_EQ(ea.size(), 3u) << ra.substr(0, 600);
    ASSERT_EQ(eb.size(), 3u) << rb.substr(0, 600);
    for (int i = 0; i < 3; ++i) {
        // Rules out zero extents, which would pass the scaling check below without proving
        // anything.
        EXPECT_GT(ea[i], 1.0);
        // The tolerance is relative, a thousandth of the large box: 5 for an extent of 5000.
        EXPECT_NEAR(eb[i], 100.0 * ea[i], 1e-3 * eb[i]) << i;
    }
}

// The README's section on reading the report names every key a report prints
// at its top level, in its flat object and in its cross-format block.
TEST(CInterface, ReadmeNamesEveryKeyOfTheReport) {
    const std::string readme = fixtures::read_text(std::string(PLANKOR_SOURCE_DIR) + "/README.md");
    const size_t from = readme.find("## How to read the report");
    ASSERT_NE(from, std::string::npos);
    // The search for the next heading starts one character on. Subheadings with three signs do not
    // end the section, and if it is the last one, substr stops at the end of the file.
    const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);

    fixtures::TempDir dir;
    const std::string bracket = dir.file("bracket.step");
    ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket(), bracket));
    const std::string txt = dir.file("part.txt");
    ASSERT_TRUE(fixtures::write_text(txt, "no drawing"));
    // The text file is there to make crossFormat an object; without a companion it is null and has
    // no keys to check.
    char* r = mv_plankor_json(bracket.c_str(), txt.c_str());
    ASSERT_NE(r, nullptr);
    const std::string report = r;
    mv_plankor_free(r);
    // The object that follows `key` in the report, braces matched.
    auto object = [&](const std::string& key) {
        // The brace is part of the pattern, so a key whose value is null is treated as absent and
        // gives an empty string.
        const size_t at = report.find("\"" + key + "\":{");
        if (at == std::string::npos) return std::string();
        const size_t open = report.find('{', at);
        int depth = 0;
        for (size_t i = open; i < report.size(); ++i) {
            if (report[i] == '{') ++depth;
            // The depth drops only at a closing brace, so it reaches 0 at the one that matches the
            // first: in {"a":{}} it goes 1, 2, 1, 0.
            if (report[i] == '}' && --depth == 0) return report.substr(open, i - open + 1);
        }
        return std::string();
    };
    std::vector<std::string> keys = top_level_keys(report);
    EXPECT_EQ(keys, kKeys);
    for (const char* inner : {"flat", "crossFormat"}) {
        const std::vector<std::string> more = top_level_keys(object(inner));
        // Without this, a missing object would add no keys and its part of the check would pass
        // unnoticed.
        EXPECT_FALSE(more.empty()) << inner;
        keys.insert(keys.end(), more.begin(), more.end());
    }
    // The backquotes are part of the search, so a key that merely occurs as a word in the prose,
    // such as error, does not count as named.
    for (const std::string& key : keys)
        EXPECT_NE(section.find("`" + key + "`"), std::string::npos) << key;
}

}  // namespace
