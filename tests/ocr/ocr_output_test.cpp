// The pure parts of quenlo: JSON writing, the position formula, the assembly
// of lines and labels, UTF-8 clean-up and the header-based input limits.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ocr/json_writer.h"
#include "ocr/platform.h"
#include "ocr/run.h"
#include "ocr/utf8.h"
#include "ocr_test_support.h"

using namespace morvane;

namespace {

// Each call uses a fresh writer, so no error carries over from one string to the next. The text is
// returned even when the writer reports an error, so a caller that expects one has to pass
// `error`.
std::string json_of_string(const std::string& s, std::string* error = nullptr) {
    MvJsonWriter w;
    json_string(w, s);
    if (error) *error = w.error;
    return w.out;
}

std::string json_of_number(double v, std::string* error = nullptr) {
    MvJsonWriter w;
    json_number(w, v);
    if (error) *error = w.error;
    return w.out;
}

}  // namespace

TEST(OcrJson, StringEscapes) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"a/b", "\"a/b\""},
        {"l1\nl2\r\t", "\"l1\\nl2\\r\\t\""},
        {std::string("\b\f\x01\x1f", 4), "\"\\b\\f\\u0001\\u001f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x7f", "\"\x7f\""},
        {"Ma\xC3\x9F" "e \xE2\x82\xAC", "\"Ma\\u00dfe \\u20ac\""},
        {"\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(json_of_string(c.in, &error), c.out) << c.in;
        EXPECT_TRUE(error.empty()) << c.in;
    }
}

TEST(OcrJson, InvalidUtf8IsAnError) {
    // In order: a lead byte with nothing after it, a stray continuation byte, an overlong form of
    // '/', an encoded surrogate, a code point above U+10FFFF and a byte that UTF-8 never uses.
    for (std::string bad : {std::string("\xC3"), std::string("a\x80z"), std::string("\xC0\xAF"),
                            std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"), std::string("\xFF")}) {
        std::string error;
        json_of_string(bad, &error);
        EXPECT_FALSE(error.empty()) << "bytes of length " << bad.size();
    }
}

TEST(OcrJson, NumbersAreShortestRoundTrip) {
    struct Case {
        double in;
        std::string out;
    } cases[] = {
        {765.0, "765"},   {0.5, "0.5"},        {-12.25, "-12.25"},
        {-0.0, "0"},      {1e21, "1e+21"},     {105.00000000000003, "105.00000000000003"},
        {0.1, "0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_of_number(c.in), c.out);
        // Reading the text back must give the very same double, which is why 105.00000000000003
        // keeps all 17 digits. Negative zero loses its sign in the text and is compared as plain
        // zero.
        EXPECT_EQ(std::strtod(json_of_number(c.in).c_str(), nullptr), c.in == 0.0 ? 0.0 : c.in);
    }
    // JSON has no notation for these values, so the writer has to report them.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        std::string error;
        json_of_number(bad, &error);
        EXPECT_FALSE(error.empty());
    }
}

TEST(OcrJson, OutputObjectShape) {
    std::string json, error;
    ASSERT_TRUE(serialize_ocr_output(MvOcrOutput{}, json, error));
    EXPECT_EQ(json, "{\"text\":\"\",\"labels\":[]}");

    MvOcrOutput two;
    // The text member joins the lines with a newline, which appears in the JSON as the escape \n,
    // while each label repeats its own line.
    two.lines = {"First \"line\"", "Zweite Zeile/2"};
    two.labels = {{1.5, 2.0, "First \"line\""}, {300.0, 40.25, "Zweite Zeile/2"}};
    ASSERT_TRUE(serialize_ocr_output(two, json, error));
    EXPECT_EQ(json,
              "{\"text\":\"First \\\"line\\\"\\nZweite Zeile/2\",\"labels\":["
              "{\"x\":1.5,\"y\":2,\"text\":\"First \\\"line\\\"\"},"
              "{\"x\":300,\"y\":40.25,\"text\":\"Zweite Zeile/2\"}]}");

    ocrtest::Json parsed;
    ASSERT_TRUE(ocrtest::parse_json(json, parsed, error)) << error;
    EXPECT_EQ(parsed.get("text")->string, "First \"line\"\nZweite Zeile/2");
}

TEST(OcrJson, SerialisationFailureGivesNoOutput) {
    MvOcrOutput bad_number;
    bad_number.lines = {"x"};
    bad_number.labels = {{std::nan(""), 1.0, "x"}};
    MvOcrOutput bad_text;
    bad_text.lines = {"\xFF"};
    bad_text.labels = {{1.0, 1.0, "\xFF"}};
    // The output string starts out filled, so the test also shows that a failure clears it. The
    // bad number sits in a label, behind a text member that is valid by itself.
    for (const MvOcrOutput& out : {bad_number, bad_text}) {
        std::string json = "stale", error;
        EXPECT_FALSE(serialize_ocr_output(out, json, error));
        EXPECT_TRUE(json.empty());
        EXPECT_FALSE(error.empty());
    }
}

TEST(OcrPosition, LabelFromNormalisedBox) {
    // Boxes have their origin at the bottom left and labels at the top left, so y is flipped: the
    // strip from 0 to 0.02 has its middle at 0.01, and (1 - 0.01) * 480 = 475.2. A box without
    // area gives its own point.
    const double W = 640, H = 480;
    struct Case {
        MvNormalizedRect box;
        double x, y;
    } cases[] = {
        {{0.0, 0.0, 1.0, 1.0}, 320.0, 240.0},     // whole image: the centre
        {{0.25, 0.0, 0.75, 0.02}, 320.0, 475.2},  // strip at the bottom edge: y near H
        {{0.0, 0.9, 0.1, 1.0}, 32.0, 24.0},       // top-left corner
        {{0.5, 0.5, 0.5, 0.5}, 320.0, 240.0},
    };
    for (const Case& c : cases) {
        MvOcrLabel l = label_from_box(c.box, W, H, "t");
        EXPECT_NEAR(l.x, c.x, 1e-9);
        EXPECT_NEAR(l.y, c.y, 1e-9);
        EXPECT_EQ(l.text, "t");
    }
}

TEST(OcrPosition, PixelBoxRoundTripsToItsCentre) {
    // A recogniser box in pixels, top-left origin, comes back as its own centre.
    MvNormalizedRect r = normalized_rect_from_pixels(10, 20, 30, 60, 100, 200);
    EXPECT_DOUBLE_EQ(r.min_x, 0.1);
    EXPECT_DOUBLE_EQ(r.max_x, 0.3);
    EXPECT_DOUBLE_EQ(r.min_y, 0.7);  // bottom edge at y=60 of 200, from the bottom
    EXPECT_DOUBLE_EQ(r.max_y, 0.9);
    MvOcrLabel l = label_from_box(r, 100, 200, "");
    // The middle of 0.7 and 0.9 is 0.8 from the bottom, and (1 - 0.8) * 200 = 40, halfway between
    // the pixel rows 20 and 60.
    EXPECT_NEAR(l.x, 20.0, 1e-9);
    EXPECT_NEAR(l.y, 40.0, 1e-9);

    // Boxes reaching outside the image are clipped to it.
    r = normalized_rect_from_pixels(-5, -5, 120, 250, 100, 200);
    // Clipping works on each side separately: the bottom at 250 of 200 would give 1 - 1.25 = -0.25
    // and becomes 0, the top at -5 would give 1.025 and becomes 1.
    EXPECT_DOUBLE_EQ(r.min_x, 0.0);
    EXPECT_DOUBLE_EQ(r.max_x, 1.0);
    EXPECT_DOUBLE_EQ(r.min_y, 0.0);
    EXPECT_DOUBLE_EQ(r.max_y, 1.0);
}

TEST(OcrAssemble, SkipsObservationsWithoutCandidateAndKeepsOrder) {
    std::vector<MvTextObservation> obs(3);
    obs[0].candidates = {"first", "alternative"};
    obs[0].box = {0.0, 0.5, 1.0, 1.0};
    obs[1].box = {0.0, 0.0, 1.0, 1.0};  // nothing recognised
    obs[2].candidates = {"second"};
    obs[2].box = {0.0, 0.0, 1.0, 0.5};
    MvOcrOutput out = assemble_output(obs, 200, 100);
    ASSERT_EQ(out.lines, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(out.labels.size(), 2u);
    EXPECT_EQ(out.labels[0].text, "first");
    // The first box spans 0.5 to 1 from the bottom, so its label lies at (1 - 0.75) * 100 = 25;
    // the second lies at 75. The skipped observation leaves no gap in either list.
    EXPECT_DOUBLE_EQ(out.labels[0].y, 25.0);
    EXPECT_DOUBLE_EQ(out.labels[1].y, 75.0);

    std::string json, error;
    ASSERT_TRUE(serialize_ocr_output(out, json, error));
    ocrtest::Json parsed;
    ASSERT_TRUE(ocrtest::parse_json(json, parsed, error)) << error;
    EXPECT_EQ(parsed.get("text")->string, "first\nsecond");  // one newline between, none after
}

TEST(OcrUtf8, SanitiseReplacesOnlyBrokenBytes) {
    // Each broken byte becomes one U+FFFD (EF BF BD), so a cut-off two-byte sequence gives two of
    // them. The literal "a\xFF" "b" is split because the hex escape would otherwise take in the b.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ok \xC3\xA4", "ok \xC3\xA4"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_utf8(c.in), c.out);
}

namespace {

// BMP and GIF store numbers with the low byte first: 640 is 0x0280 and becomes 80 02.
std::string le16(unsigned v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A BMP header announcing width × height at 24 bits, with no pixel data.
std::string bmp_header_only(std::int32_t width, std::int32_t height) {
    // The 54 bytes are a 14-byte file header and a 40-byte info header, and pixel data would start
    // right after them.
    std::string b = "BM" + le32(54) + le32(0) + le32(54);
    // A negative height marks rows stored top to bottom; the cast keeps its two's complement bits,
    // so -480 is written as 0xFFFFFE20. These fields fill 16 of the 40 bytes and the zeros below
    // the other 24.
    b += le32(40) + le32(std::uint32_t(width)) + le32(std::uint32_t(height)) + le16(1) + le16(24);
    b += std::string(24, '\0');
    return b;
}

// A GIF with the given screen and one empty frame per entry of `frames`.
std::string gif_with_frames(unsigned sw, unsigned sh, const std::vector<std::pair<unsigned, unsigned>>& frames) {
    std::string g = "GIF89a" + le16(sw) + le16(sh) + std::string("\0\0\0", 3);
    g += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);  // graphic control extension
    for (auto [w, h] : frames) {
        // The frame sits at the screen's origin, and its zero flag byte means that no local colour
        // table follows.
        g += "\x2C" + le16(0) + le16(0) + le16(w) + le16(h) + std::string("\0", 1);
        g += std::string("\x02\x02\x4C\x01\x00", 5);  // min code size, one sub-block, terminator
    }
    g += "\x3B";
    return g;
}

}  // namespace

TEST(OcrLimits, HeaderProbesOfBmpAndGif) {
    ocrtest::ScratchDir dir;
    struct Case {
        std::string name, bytes;
        // The expected pixels count the screen even when its only frame is 1 x 1, and add up the
        // frames when there are several: two of 64,000,000 exceed the limit of 8192 * 8192 =
        // 67,108,864, though one alone would pass.
        std::int64_t width, height, pixels;
        bool within;
    } cases[] = {
        {"small.bmp", bmp_header_only(640, -480), 640, 480, 640 * 480, true},
        {"huge.bmp", bmp_header_only(100000, 100000), 100000, 100000, std::int64_t(100000) * 100000, false},
        {"screen.gif", gif_with_frames(65535, 65535, {{1, 1}}), 65535, 65535, std::int64_t(65535) * 65535, false},
        // Each frame fits, all frames together do not: every frame is decoded.
        {"frames.gif", gif_with_frames(8000, 8000, {{8000, 8000}, {8000, 8000}}), 8000, 8000,
         std::int64_t(2) * 8000 * 8000, false},
        {"one.gif", gif_with_frames(300, 200, {{300, 200}}), 300, 200, 300 * 200, true},
    };
    for (const Case& c : cases) {
        ocrtest::write_bytes(dir.file(c.name), c.bytes);
        MvImageHeader h;
        ASSERT_TRUE(read_image_header(dir.file(c.name), h)) << c.name;
        EXPECT_EQ(h.width, c.width) << c.name;
        EXPECT_EQ(h.height, c.height) << c.name;
        EXPECT_EQ(h.pixels, c.pixels) << c.name;
        EXPECT_EQ(image_header_within_limits(h), c.within) << c.name;
    }
}

TEST(OcrLimits, Boundaries) {
    // The area limit is inclusive: 8192 * 8192 passes and one more row does not.
    const std::int64_t side = 8192;
    EXPECT_TRUE(image_header_within_limits({side, side, side * side}));
    EXPECT_FALSE(image_header_within_limits({side, side + 1, side * (side + 1)}));
    EXPECT_TRUE(image_header_within_limits({kMvMaxImageSide, 100, kMvMaxImageSide * 100}));
    // The side limit holds by itself, however small the area.
    EXPECT_FALSE(image_header_within_limits({kMvMaxImageSide + 1, 1, kMvMaxImageSide + 1}));
    EXPECT_FALSE(image_header_within_limits({0, 10, 0}));
}
