// quenlo as a program: its output on real and drawn images, its failures and
// its behaviour on broken, hostile and huge input.

#include <gtest/gtest.h>

#include <leptonica/allheaders.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ocr_test_support.h"
#include "support/test_data.h"

using ocrtest::Json;
using ocrtest::RunResult;
using ocrtest::ScratchDir;

namespace {

struct Label {
    double x = 0, y = 0;
    std::string text;
};

// Checks the shape of a successful run and returns its labels.
::testing::AssertionResult parse_output(const RunResult& r, std::string& text, std::vector<Label>& labels) {
    if (r.status != 0) return ::testing::AssertionFailure() << "exit " << r.status << ", stderr: " << r.err;
    if (!r.err.empty()) return ::testing::AssertionFailure() << "stderr not empty: " << r.err;
    if (!r.out.empty() && r.out.back() == '\n') return ::testing::AssertionFailure() << "trailing newline";
    Json j;
    std::string error;
    if (!ocrtest::parse_json(r.out, j, error)) return ::testing::AssertionFailure() << error << ": " << r.out;
    const Json* t = j.get("text");
    const Json* ls = j.get("labels");
    if (j.kind != Json::Object || j.object.size() != 2 || !t || t->kind != Json::String || !ls ||
        ls->kind != Json::Array) {
        return ::testing::AssertionFailure() << "unexpected object: " << r.out;
    }
    text = t->string;
    labels.clear();
    for (const Json& l : ls->array) {
        const Json *x = l.get("x"), *y = l.get("y"), *lt = l.get("text");
        if (l.kind != Json::Object || l.object.size() != 3 || !x || x->kind != Json::Number || !y ||
            y->kind != Json::Number || !lt || lt->kind != Json::String) {
            return ::testing::AssertionFailure() << "unexpected label in " << r.out;
        }
        labels.push_back({x->number, y->number, lt->string});
    }
    return ::testing::AssertionSuccess();
}

std::string joined(const std::vector<Label>& labels) {
    std::string s;
    for (std::size_t i = 0; i < labels.size(); ++i) s += (i ? "\n" : "") + labels[i].text;
    return s;
}

void expect_failure(const RunResult& r, const std::string& message, const std::string& what) {
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.err, message + "\n") << what;
    EXPECT_EQ(r.out, "") << what;
}

const std::vector<ocrtest::TextLine> kTwoLines = {
    {"HELLO WORLD 42", 40, 110},
    {"Sheet metal part", 160, 280},
};

}  // namespace

TEST(Quenlo, BlankImageGivesEmptyResult) {
    ScratchDir dir;
    Pix* blank = pixCreate(400, 300, 8);
    pixSetAll(blank);
    ASSERT_EQ(pixWrite(dir.file("blank.png").c_str(), blank, IFF_PNG), 0);
    pixDestroy(&blank);
    RunResult r = ocrtest::run_quenlo({dir.file("blank.png")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"text\":\"\",\"labels\":[]}");
    EXPECT_EQ(r.err, "");
}

// quenlo's lines of a page against the page's true lines: as many lines, each
// at most 3 edits off and 6 in all, inside the page and from top to bottom.
void expect_lines_of_page(const std::string& page, const std::vector<std::string>& truth,
                          std::vector<Label>& labels) {
    Pix* pix = pixRead(page.c_str());
    ASSERT_NE(pix, nullptr);
    const double W = pixGetWidth(pix), H = pixGetHeight(pix);
    pixDestroy(&pix);

    RunResult r = ocrtest::run_quenlo({page});
    std::string text;
    ASSERT_TRUE(parse_output(r, text, labels));
    ASSERT_EQ(labels.size(), truth.size()) << text;
    EXPECT_EQ(text, joined(labels));
    std::size_t total = 0;
    double previous_y = -1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::size_t d = ocrtest::edit_distance(labels[i].text, truth[i]);
        EXPECT_LE(d, 3u) << "line " << i << ": " << labels[i].text;
        total += d;
        EXPECT_GT(labels[i].x, 0);
        EXPECT_LT(labels[i].x, W);
        EXPECT_GT(labels[i].y, previous_y) << "lines come top to bottom";
        EXPECT_LT(labels[i].y, H);
        previous_y = labels[i].y;
    }
    EXPECT_LE(total, 6u);
}

// A page of two paragraphs as a scanner gives it: 1-bit, slightly skewed,
// with specks, stored as a fax-compressed TIFF. Each line is found at its ink.
TEST(Quenlo, ScannedPageGivesItsLines) {
    const std::vector<std::string> truth = {
        "Cut the blank from 2 mm steel sheet and",
        "deburr every edge before it is bent.",
        "Check the flat length against the drawing.",
        "Bend both flanges up by 90 degrees along",
        "the marked lines with an inner radius of",
        "2.4 mm. The holes of 6.5 mm take the M6",
        "screws that hold the motor on its bracket.",
    };
    std::vector<ocrtest::TextLine> lines;
    int baseline = 90;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        lines.push_back({truth[i], 40, baseline});
        baseline += i == 2 ? 96 : 48;  // an empty line between the paragraphs
    }
    std::vector<std::pair<double, double>> centres;
    Pix* page = ocrtest::render_scanned_page(960, baseline + 40, lines, 10, 0.5, 400, &centres);
    ASSERT_NE(page, nullptr);
    ScratchDir dir;
    const std::string path = dir.file("page.tif");
    ASSERT_EQ(pixWrite(path.c_str(), page, IFF_TIFF_G4), 0);
    pixDestroy(&page);

    std::vector<Label> labels;
    expect_lines_of_page(path, truth, labels);
    // The skew tilts each line's box by a few pixels; lines are 48 apart.
    ASSERT_EQ(labels.size(), centres.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_NEAR(labels[i].x, centres[i].first, 6.0) << i;
        EXPECT_NEAR(labels[i].y, centres[i].second, 6.0) << i;
    }
}

// The scanned page among the outside test data, with its true text.
TEST(Quenlo, SharedScannedPageGivesItsLines) {
    TEST_DATA_FILE(page, "ocr/phototest.tif");
    TEST_DATA_FILE(gold, "ocr/phototest.gold.txt");
    std::vector<std::string> truth;
    std::istringstream in(ocrtest::read_bytes(gold));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) truth.push_back(line);
    }
    ASSERT_EQ(truth.size(), 8u);
    std::vector<Label> labels;
    expect_lines_of_page(page, truth, labels);
}

// The sample image of the README shows its whole text, as make_sample_image
// draws it, and quenlo reads it exactly.
TEST(Quenlo, SampleImageShowsItsWholeText) {
    Pix* sample = pixRead(QUENLO_SAMPLE_IMAGE);
    ASSERT_NE(sample, nullptr) << QUENLO_SAMPLE_IMAGE;
    Pix* drawn = ocrtest::sample_image();
    l_int32 same = 0;
    ASSERT_EQ(pixEqual(sample, drawn, &same), 0);
    EXPECT_TRUE(same) << QUENLO_SAMPLE_IMAGE << " is not what make_sample_image writes";
    pixDestroy(&drawn);
    // The ink keeps clear of every edge.
    Pix* ink = pixConvertTo1(sample, 128);
    BOX* box = nullptr;
    ASSERT_EQ(pixClipToForeground(ink, nullptr, &box), 0);
    l_int32 bx, by, bw, bh;
    boxGetGeometry(box, &bx, &by, &bw, &bh);
    EXPECT_GE(bx, 20);
    EXPECT_GE(by, 20);
    EXPECT_LE(bx + bw, pixGetWidth(sample) - 20);
    EXPECT_LE(by + bh, pixGetHeight(sample) - 20);
    boxDestroy(&box);
    pixDestroy(&ink);
    pixDestroy(&sample);

    RunResult r = ocrtest::run_quenlo({QUENLO_SAMPLE_IMAGE});
    std::string text;
    std::vector<Label> labels;
    ASSERT_TRUE(parse_output(r, text, labels));
    EXPECT_EQ(text, ocrtest::kSampleLines[0] + "\n" + ocrtest::kSampleLines[1]);
}

// The same two drawn lines in every format the decoder reads: two labels at
// the centres of the drawn ink, y growing downwards.
TEST(Quenlo, DrawnLinesAtTheirPositionsInEveryFormat) {
    std::vector<std::pair<double, double>> centres;
    Pix* grey = ocrtest::render_text_image(1000, 400, kTwoLines, 20, &centres);
    ASSERT_NE(grey, nullptr);
    ASSERT_EQ(centres.size(), 2u);

    struct Format {
        const char* name;
        int format;
        std::function<Pix*(Pix*)> convert;  // null: write the grey image as it is
    };
    const std::vector<Format> formats = {
        {"lines.png", IFF_PNG, nullptr},
        {"lines.pgm", IFF_PNM, nullptr},
        {"lines.tif", IFF_TIFF_G4, [](Pix* p) { return pixConvertTo1(p, 128); }},
        {"lines_zip.tif", IFF_TIFF_ZIP, nullptr},
        {"lines.bmp", IFF_BMP, [](Pix* p) { return pixConvertTo32(p); }},
        {"lines.gif", IFF_GIF, nullptr},
        {"lines.jpg", IFF_JFIF_JPEG, nullptr},
        {"lines.webp", IFF_WEBP, [](Pix* p) { return pixConvertTo32(p); }},
        {"lines16.pgm", IFF_PNM, [](Pix* p) { return pixConvert8To16(p, 8); }},  // 16-bit samples
        // Opaque black text on a transparent black background: only composing
        // the alpha channel onto white makes the text readable.
        {"alpha.png", IFF_PNG,
         [](Pix* p) {
             Pix* rgba = pixCreate(pixGetWidth(p), pixGetHeight(p), 32);
             Pix* alpha = pixInvert(nullptr, p);
             pixSetRGBComponent(rgba, alpha, L_ALPHA_CHANNEL);
             pixSetSpp(rgba, 4);
             pixDestroy(&alpha);
             return rgba;
         }},
    };
    ScratchDir dir;
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        Pix* out = f.convert ? f.convert(grey) : pixClone(grey);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(pixWrite(dir.file(f.name).c_str(), out, f.format), 0);
        pixDestroy(&out);

        RunResult r = ocrtest::run_quenlo({dir.file(f.name)});
        std::string text;
        std::vector<Label> labels;
        ASSERT_TRUE(parse_output(r, text, labels));
        ASSERT_EQ(labels.size(), 2u) << r.out;
        EXPECT_EQ(text, labels[0].text + "\n" + labels[1].text);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_LE(ocrtest::edit_distance(labels[i].text, kTwoLines[i].text), 2u) << labels[i].text;
            EXPECT_NEAR(labels[i].x, centres[i].first, 3.0) << i;
            EXPECT_NEAR(labels[i].y, centres[i].second, 3.0) << i;
        }
        EXPECT_LT(labels[0].y + 100, labels[1].y);
    }
    pixDestroy(&grey);
}

TEST(Quenlo, OnlyTheFirstArgumentCounts) {
    ScratchDir dir;
    Pix* grey = ocrtest::render_text_image(1000, 400, kTwoLines, 20, nullptr);
    ASSERT_EQ(pixWrite(dir.file("lines.png").c_str(), grey, IFF_PNG), 0);
    pixDestroy(&grey);
    RunResult one = ocrtest::run_quenlo({dir.file("lines.png")});
    RunResult more = ocrtest::run_quenlo({dir.file("lines.png"), "/nonexistent", "--help"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(more.status, 0);
    EXPECT_EQ(one.out, more.out);

    expect_failure(ocrtest::run_quenlo({"/nonexistent", dir.file("lines.png")}), "no image", "missing first");
}

// The recognition data is found where the library looks for it, and in the
// usual install locations when the library's own search points elsewhere.
TEST(Quenlo, RecognitionDataFoundDespiteWrongPrefix) {
    ScratchDir dir;
    Pix* grey = ocrtest::render_text_image(1000, 400, kTwoLines, 20, nullptr);
    ASSERT_EQ(pixWrite(dir.file("lines.png").c_str(), grey, IFF_PNG), 0);
    pixDestroy(&grey);
    RunResult normal = ocrtest::run_quenlo({dir.file("lines.png")});
    RunResult wrong = ocrtest::run_quenlo({dir.file("lines.png")}, "", {"TESSDATA_PREFIX=" + dir.file("nowhere")});
    EXPECT_EQ(normal.status, 0);
    EXPECT_EQ(wrong.status, 0) << wrong.err;
    EXPECT_EQ(wrong.err, "");
    EXPECT_EQ(wrong.out, normal.out);
}

TEST(Quenlo, NoImageCases) {
    ScratchDir dir;
    ocrtest::write_bytes(dir.file("notes.txt"), "This is a text file, not an image.\n");
    ocrtest::write_bytes(dir.file("empty.png"), "");
    ocrtest::write_bytes(dir.file("drawing.pdf"), "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n");
    ocrtest::write_bytes(dir.file("garbage.png"), std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x5a'));
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);  // nobody ever writes to it
    struct Case {
        std::vector<std::string> args;
        const char* what;
    } cases[] = {
        {{}, "no argument"},
        {{dir.file("missing.png")}, "missing file"},
        {{""}, "empty path"},
        {{dir.path}, "a directory"},
        {{dir.file("notes.txt")}, "a text file"},
        {{dir.file("empty.png")}, "an empty file"},
        {{dir.file("drawing.pdf")}, "a PDF"},
        {{dir.file("garbage.png")}, "PNG signature over garbage"},
        {{dir.file("pipe.png")}, "a named pipe"},
        {{"/dev/zero"}, "a device"},
    };
    for (const Case& c : cases) expect_failure(ocrtest::run_quenlo(c.args), "no image", c.what);
}

// A PNG chunk: length, type, data and the CRC over type and data.
std::string png_chunk(const std::string& type, const std::string& data) {
    auto be32 = [](uLong v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string body = type + data;
    return be32(data.size()) + body +
           be32(crc32(0L, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
}

// A PNG of a few dozen bytes whose header declares a grey image of width x
// height pixels; its data holds the rows of a tiny image, and only the first
// rows of a large one.
std::string png_declaring(uint32_t width, uint32_t height) {
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\0\0\0\0", 5);
    const std::string rows(std::min<uint64_t>(uint64_t(height) * (width + 1), 64), '\0');
    uLongf size = compressBound(uLong(rows.size()));
    std::string idat(size, '\0');
    compress(reinterpret_cast<Bytef*>(&idat[0]), &size, reinterpret_cast<const Bytef*>(rows.data()),
             uLong(rows.size()));
    idat.resize(size);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", idat) + png_chunk("IEND", "");
}

// Huge images are refused from their header, before any pixel is decoded.
TEST(Quenlo, HugeImagesAreRefused) {
    ScratchDir dir;
    Pix* big = pixCreate(9000, 9000, 1);  // 81 megapixels, a small file
    ASSERT_EQ(pixWrite(dir.file("big.png").c_str(), big, IFF_PNG), 0);
    pixDestroy(&big);
    Pix* wide = pixCreate(40000, 10, 1);  // beyond the recogniser's 16-bit coordinates
    ASSERT_EQ(pixWrite(dir.file("wide.png").c_str(), wide, IFF_PNG), 0);
    pixDestroy(&wide);

    std::string bmp = "BM" + std::string("\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 16);
    bmp += std::string("\xa0\x86\x01\0\xa0\x86\x01\0\x01\0\x18\0", 12) + std::string(24, '\0');  // 100000²
    ocrtest::write_bytes(dir.file("bomb.bmp"), bmp);
    std::string gif = std::string("GIF89a\xff\xff\xff\xff\0\0\0", 13);
    gif += std::string("\x2c\0\0\0\0\xff\xff\xff\xff\0\x02\x02\x4c\x01\0\x3b", 16);  // 65535² frame
    ocrtest::write_bytes(dir.file("bomb.gif"), gif);
    ocrtest::write_bytes(dir.file("bomb.png"), png_declaring(100000, 100000));
    // The same writer's small image decodes: the bomb is refused for its size.
    const std::string small = png_declaring(3, 2);
    Pix* decoded = pixReadMem(reinterpret_cast<const l_uint8*>(small.data()), small.size());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(pixGetWidth(decoded), 3);
    pixDestroy(&decoded);

    for (const char* name : {"big.png", "wide.png", "bomb.bmp", "bomb.gif", "bomb.png"}) {
        expect_failure(ocrtest::run_quenlo({dir.file(name)}), "no image", name);
    }
}

// Every prefix length of a real image file in each format: either a result
// or "no image", never a crash, a hang or stray messages.
TEST(Quenlo, TruncatedFilesNeverCrash) {
    Pix* grey = ocrtest::render_text_image(600, 200, {{"CUT 7", 40, 120}}, 14, nullptr);
    ScratchDir dir;
    struct Format {
        const char* name;
        int format;
    } formats[] = {{"t.png", IFF_PNG},       {"t.jpg", IFF_JFIF_JPEG}, {"t.tif", IFF_TIFF_ZIP},
                   {"t.gif", IFF_GIF},       {"t.bmp", IFF_BMP},       {"t.webp", IFF_WEBP},
                   {"t.pgm", IFF_PNM}};
    for (const Format& f : formats) {
        Pix* src = f.format == IFF_WEBP ? pixConvertTo32(grey) : pixClone(grey);
        ASSERT_EQ(pixWrite(dir.file(f.name).c_str(), src, f.format), 0) << f.name;
        pixDestroy(&src);
        const std::string whole = ocrtest::read_bytes(dir.file(f.name));
        for (double fraction : {0.02, 0.3, 0.7, 0.98}) {
            const std::string cut = dir.file(std::string("cut_") + f.name);
            ocrtest::write_bytes(cut, whole.substr(0, std::size_t(double(whole.size()) * fraction)));
            RunResult r = ocrtest::run_quenlo({cut});
            const std::string what = std::string(f.name) + " cut at " + std::to_string(fraction);
            if (r.status == 0) {
                std::string text;
                std::vector<Label> labels;
                EXPECT_TRUE(parse_output(r, text, labels)) << what;
            } else {
                expect_failure(r, "no image", what);
            }
        }
    }
    pixDestroy(&grey);
}

// Output that cannot be written is a failure, not a silent success.
TEST(Quenlo, UnwritableOutputFails) {
    ScratchDir dir;
    Pix* blank = pixCreate(100, 100, 8);
    pixSetAll(blank);
    ASSERT_EQ(pixWrite(dir.file("blank.png").c_str(), blank, IFF_PNG), 0);
    pixDestroy(&blank);
    RunResult r = ocrtest::run_quenlo({dir.file("blank.png")}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ocr failed\n");
}
