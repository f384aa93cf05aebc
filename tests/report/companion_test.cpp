// The report with a companion drawing: which kind is read, the k-factor
// calibration against a DXF blank and the guarded PDF region.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <sstream>

#include "fixtures/fixtures.h"
#include "plankor.h"
#include "support/test_data.h"

namespace {

std::string report(const std::string& step, const std::string& companion) {
    char* r = mv_plankor_json(step.c_str(), companion.c_str());
    std::string s = r ? r : "";
    mv_plankor_free(r);
    return s;
}

// The value text of the first member `key` after `from` (up to , or }).
std::string member(const std::string& json, const std::string& key, size_t from = 0) {
    const std::string k = "\"" + key + "\":";
    size_t p = json.find(k, from);
    if (p == std::string::npos) return "<missing>";
    p += k.size();
    size_t e = p;
    if (json[p] == '"') {
        e = json.find('"', p + 1) + 1;
    } else {
        while (e < json.size() && json[e] != ',' && json[e] != '}') ++e;
    }
    return json.substr(p, e - p);
}

std::string dxf_rectangle(double w, double h) {
    std::ostringstream os;
    os << "0\nSECTION\n2\nENTITIES\n";
    const double pts[5][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        os << "0\nLINE\n8\n0\n10\n" << pts[i][0] << "\n20\n" << pts[i][1] << "\n11\n"
           << pts[i + 1][0] << "\n21\n" << pts[i + 1][1] << "\n";
    os << "0\nENDSEC\n0\nEOF\n";
    return os.str();
}

class Companion : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        dir_ = new fixtures::TempDir;
        bracket_ = dir_->file("l_bracket.step");
        ASSERT_TRUE(fixtures::write_step(fixtures::l_bracket(), bracket_));
    }
    static void TearDownTestSuite() { delete dir_; }
    static fixtures::TempDir* dir_;
    static std::string bracket_;
};
fixtures::TempDir* Companion::dir_ = nullptr;
std::string Companion::bracket_;

// The bracket (t 2, inner r 2, legs 50 and 30, width 40) unfolds to
// 46 + 26 + pi/2 (2 + 2k) by 40; a blank drawn for k 0.33 calibrates to 0.33.
TEST_F(Companion, UpperCaseDxfBlankCalibratesTheKFactor) {
    const double k = 0.33;
    const double len = 72.0 + M_PI / 2.0 * (2.0 + 2.0 * k);
    const std::string dxf = dir_->file("PART.DXF");
    ASSERT_TRUE(fixtures::write_text(dxf, dxf_rectangle(len, 40.0)));
    const std::string r = report(bracket_, dxf);
    EXPECT_EQ(member(r, "ok"), "true");
    const size_t flat = r.find("\"flat\":{");
    ASSERT_NE(flat, std::string::npos);
    EXPECT_EQ(member(r, "kCalibratedFromDxf", flat), "true") << r.substr(flat, 600);
    EXPECT_EQ(member(r, "kSource", flat), "\"GEOMETRY\"");
    EXPECT_NEAR(std::stod(member(r, "kFactor", flat)), k, 1e-4);
    EXPECT_NEAR(std::stod(member(r, "longExtent", flat)), len, 1e-3);
    EXPECT_NEAR(std::stod(member(r, "measuredLongExtent", flat)), len, 1e-3);
    EXPECT_EQ(member(r, "measuredSource", flat), "\"" + dxf + "\"");
    const size_t cross = r.find("\"crossFormat\":{");
    ASSERT_NE(cross, std::string::npos);
    EXPECT_EQ(member(r, "pdfCheck", cross), "null");
}

TEST_F(Companion, KindsByExtension) {
    // A name ending in .pdf is a PDF whatever stands before; a PDF that
    // cannot be opened gives no check, and the warning says it was not read.
    const std::string r = report(bracket_, dir_->file("part.dxf.pdf"));
    const size_t cross = r.find("\"crossFormat\":{");
    ASSERT_NE(cross, std::string::npos);
    EXPECT_EQ(member(r, "pdfCheck", cross), "null");
    EXPECT_NE(r.find("\"companion PDF not read: PDF could not be opened (", cross),
              std::string::npos)
        << r.substr(cross);
    EXPECT_EQ(r.find("PDF vectors stay in page space", cross), std::string::npos);
    EXPECT_EQ(member(r, "kCalibrationNote"), "\"\"");

}

// A DXF that was not read (binary, missing, a folder) gives no blank span and
// no drawing features: the calibration note and the comparison's warnings
// say why, not that the drawing holds too few entities.
TEST_F(Companion, UnreadDxfSaysWhy) {
    const std::string binary = dir_->file("binary.dxf");
    const char bytes[] = "AutoCAD Binary DXF\r\n\x1a\0\0\0SECTION\0\x02\0ENTITIES\0";
    ASSERT_TRUE(fixtures::write_text(binary, std::string(bytes, sizeof bytes - 1)));
    const std::string folder = dir_->file("folder.dxf");
    ASSERT_TRUE(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
    const std::string kNotOpened =
        "companion DXF not read: DXF could not be opened (a missing or unreadable file, not a "
        "regular file, or one over 64 MiB)";
    struct Case {
        const char* name;
        std::string path;
        std::string why;
    } cases[] = {
        {"binary", binary, "companion DXF not read: it is binary DXF, which is not read"},
        {"missing", dir_->file("missing.dxf"), kNotOpened},
        {"a folder", folder, kNotOpened},
    };
    for (const Case& c : cases) {
        const std::string r = report(bracket_, c.path);
        EXPECT_EQ(member(r, "ok"), "true") << c.name;
        const size_t flat = r.find("\"flat\":{");
        ASSERT_NE(flat, std::string::npos) << c.name;
        EXPECT_EQ(member(r, "kCalibratedFromDxf", flat), "false") << c.name;
        EXPECT_EQ(member(r, "kCalibrationNote", flat),
                  "\"" + c.why + "; no blank span to calibrate against\"")
            << c.name;
        EXPECT_EQ(member(r, "measuredSource", flat), "\"\"") << c.name;
        const size_t cross = r.find("\"crossFormat\":{");
        ASSERT_NE(cross, std::string::npos) << c.name;
        const std::string warnings = r.substr(cross, r.find("\"conflicts\"", cross) - cross);
        EXPECT_NE(warnings.find("\"" + c.why + "\""), std::string::npos) << c.name << ": " << warnings;
    }

    // A DXF that was read but draws too little keeps its own note and no
    // such warning.
    const std::string lone = dir_->file("lone.dxf");
    ASSERT_TRUE(fixtures::write_text(lone, "0\nSECTION\n2\nENTITIES\n0\nLINE\n11\n5\n0\nENDSEC\n0\nEOF\n"));
    const std::string r = report(bracket_, lone);
    EXPECT_EQ(member(r, "kCalibrationNote"), "\"companion DXF has too few entities for a blank span\"");
    EXPECT_EQ(r.find("companion DXF not read"), std::string::npos);
}

TEST_F(Companion, FailedFirstBuildRunsNoCalibration) {
    const std::string dxf = dir_->file("blank.dxf");
    ASSERT_TRUE(fixtures::write_text(dxf, dxf_rectangle(76.0, 40.0)));
    const std::string r = report(dir_->file("missing.step"), dxf);
    EXPECT_EQ(member(r, "ok"), "false");
    EXPECT_EQ(member(r, "kCalibrationNote"), "\"\"");
    EXPECT_NE(r.find("\"crossFormat\":{"), std::string::npos);
}

// A stream that inflates past the reader's limit throws inside the guarded
// region: the report goes on without the PDF and says why.
TEST_F(Companion, PdfThatThrowsBecomesAWarning) {
    const std::string packed = fixtures::deflated(std::string(70u << 20, '\0'));
    std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(packed.size()) +
                      " /Filter /FlateDecode >>\nstream\n" + packed +
                      "\nendstream\nendobj\ntrailer\n<< >>\n%%EOF\n";
    const std::string path = dir_->file("bomb.pdf");
    ASSERT_TRUE(fixtures::write_text(path, pdf));
    const std::string r = report(bracket_, path);
    EXPECT_EQ(member(r, "ok"), "true");
    const size_t cross = r.find("\"crossFormat\":{");
    ASSERT_NE(cross, std::string::npos);
    EXPECT_NE(r.find("\"companion PDF not read: ", cross), std::string::npos) << r.substr(cross);
    EXPECT_EQ(member(r, "pdfCheck", cross), "null");
    EXPECT_EQ(r.substr(r.size() - 17), "\"pdfCheck\":null}}");
}

// A blank drawn in inches, 76.2 x 38.1 mm as 3 x 1.5: its numbers are read
// as millimetres whatever the header says; where the header declares inches
// the calibration note and the comparison's warnings name the unit and the
// span it gives, and with a header in millimetres they stay as they were.
TEST_F(Companion, DeclaredUnitIsNamedWhenTheBlankDoesNotMatch) {
    const std::string rect = dxf_rectangle(3.0, 1.5);
    const std::string outside =
        "back-calculated k-factor outside 0.05\\u2026" "0.95; DXF span does not match this solid";
    const std::string unit =
        "the DXF header declares its unit as inches ($INSUNITS 1) while its coordinates were read "
        "as millimetres; if the header is right, the blank spans 76.2 x 38.1 mm";
    struct Case {
        const char* name;
        const char* units;
        bool named;
    } cases[] = {{"inches", "1", true}, {"millimetres", "4", false}, {"unitless", "0", false}};
    for (const Case& c : cases) {
        const std::string dxf = dir_->file(std::string(c.name) + ".dxf");
        ASSERT_TRUE(fixtures::write_text(
            dxf, "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n" + std::string(c.units) + "\n0\nENDSEC\n" + rect));
        const std::string r = report(bracket_, dxf);
        const size_t flat = r.find("\"flat\":{");
        ASSERT_NE(flat, std::string::npos);
        EXPECT_NEAR(std::stod(member(r, "measuredLongExtent", flat)), 3.0, 1e-9) << c.name;
        EXPECT_EQ(member(r, "kCalibrationNote", flat),
                  "\"" + outside + (c.named ? "; " + unit : "") + "\"")
            << c.name;
        const size_t cross = r.find("\"crossFormat\":{");
        ASSERT_NE(cross, std::string::npos);
        EXPECT_EQ(member(r, "alignment", cross), "\"ALIGNMENT_UNCERTAIN\"") << c.name;
        EXPECT_EQ(r.find("\"" + unit + "\"", cross) != std::string::npos, c.named) << c.name;
    }
}

// A drawing that was opened but gave no text, or text without a dimension
// value, was not checked: the comparison's warnings say which.
TEST_F(Companion, PdfThatGivesNoTextOrNoDimensionSaysSo) {
    const std::string noText =
        "companion PDF: no text could be read from it (its text may be drawn as outlines, or "
        "shown in a form the reader does not read); the flat extents were not checked against "
        "the drawing";
    const std::string noDimension =
        "companion PDF: its text holds no dimension value in millimetres; the flat extents were "
        "not checked against the drawing";
    struct Case {
        const char* name;
        std::string content;
        const std::string* warning;
        bool checked;
    } cases[] = {
        // "100" drawn as outlines: a stroke and two boxes.
        {"text drawn as paths",
         "0.5 w\n100 700 m 100 712 l S\n104 700 m 110 700 l 110 712 l 104 712 l 104 700 l S\n"
         "114 700 m 120 700 l 120 712 l 114 712 l 114 700 l S\n",
         &noText, false},
        {"text without a dimension", "BT /F1 12 Tf 1 0 0 1 100 700 Tm (Blech DC01) Tj ET\n",
         &noDimension, false},
        {"a dimension", "BT /F1 12 Tf 1 0 0 1 100 700 Tm (100) Tj ET\n", nullptr, true},
    };
    for (const Case& c : cases) {
        const std::string pdf = dir_->file("drawing.pdf");
        ASSERT_TRUE(fixtures::write_text(pdf, fixtures::pdf_of({c.content})));
        const std::string r = report(bracket_, pdf);
        const size_t cross = r.find("\"crossFormat\":{");
        ASSERT_NE(cross, std::string::npos);
        const std::string warnings = r.substr(cross, r.find("\"conflicts\"", cross) - cross);
        for (const std::string* w : {&noText, &noDimension})
            EXPECT_EQ(warnings.find("\"" + *w + "\"") != std::string::npos, w == c.warning)
                << c.name << ": " << warnings;
        EXPECT_EQ(member(r, "pdfCheck", cross) != "null", c.checked) << c.name;
    }
}

}  // namespace

namespace {

// The real motor bracket with its own blank and drawing: the blank calibrates
// the k-factor to the maker's 0.47 and the flat then matches it; the drawing's
// 176 and 90 are checked against the flat.
TEST(RealCompanions, MotorBracketWithItsBlankAndDrawing) {
    TEST_DATA_FILE(step, "real/MMP.03.00.00.003_Motor_bracket.STEP");
    TEST_DATA_FILE(dxf, "real/MMP.03.00.00.003_Motor_bracket.DXF");
    TEST_DATA_FILE(pdf, "real/MMP.03.00.00.003_Motor_bracket.PDF");
    const std::string r = report(step, dxf);
    const size_t flat = r.find("\"flat\":{");
    ASSERT_NE(flat, std::string::npos);
    EXPECT_EQ(member(r, "kCalibratedFromDxf", flat), "true");
    EXPECT_NEAR(std::stod(member(r, "kFactor", flat)), 0.47, 0.01);
    EXPECT_NEAR(std::stod(member(r, "longExtent", flat)), 175.7858, 0.25);
    EXPECT_NEAR(std::stod(member(r, "shortExtent", flat)), 90.0, 0.25);
    EXPECT_LE(std::abs(std::stod(member(r, "measuredResidualMm", flat))), 0.25);

    const std::string p = report(step, pdf);
    const size_t check = p.find("\"pdfCheck\":{");
    ASSERT_NE(check, std::string::npos) << p.substr(p.find("\"crossFormat\""));
    EXPECT_EQ(member(p, "nearestToFlatLong", check), "176");
    EXPECT_EQ(member(p, "nearestToFlatShort", check), "90");
    EXPECT_EQ(member(p, "confirmsFlatShort", check), "true");
}

}  // namespace
