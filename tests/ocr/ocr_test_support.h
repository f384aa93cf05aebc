// Helpers for quenlo's tests: a scratch directory, running the program, a
// small JSON reader for its output and test images drawn with text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Pix;

namespace ocrtest {

// A fresh directory under /tmp, removed with everything in it at the end.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs quenlo with the given arguments; standard output goes to `stdout_path`
// when given (e.g. /dev/full), otherwise it is captured. `extra_env` entries
// ("NAME=value") are added to (and override) the test's own environment.
RunResult run_quenlo(const std::vector<std::string>& args, const std::string& stdout_path = "",
                     const std::vector<std::string>& extra_env = {});

// Just enough JSON to check quenlo's output: parse() fails on anything that
// is not one complete JSON value.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Json> array;
    std::vector<std::pair<std::string, Json>> object;

    const Json* get(const std::string& key) const;
};
bool parse_json(const std::string& text, Json& value, std::string& error);

// A white 8-bit image of the given size with the text lines drawn in black
// with the decoder library's built-in bitmap font. Each line is given by its
// text and the left end of its baseline; `ink_centres` receives the centre of
// each line's ink, in pixels (origin top-left, pixel edges on integers).
struct TextLine {
    std::string text;
    int x = 0;
    int baseline = 0;
};
Pix* render_text_image(int width, int height, const std::vector<TextLine>& lines, int font_size,
                       std::vector<std::pair<double, double>>* ink_centres);

// A page of text lines as a scanner gives it: a 1-bit image of the lines
// drawn as by render_text_image, turned by `skew_degrees` (clockwise) about
// the page's centre and sprinkled with up to `specks` dark pixels away from
// the text. `ink_centres`
// receives the centre of each line's ink on the turned page.
Pix* render_scanned_page(int width, int height, const std::vector<TextLine>& lines, int font_size,
                         double skew_degrees, int specks,
                         std::vector<std::pair<double, double>>* ink_centres);

// The lines of samples/two_lines.png, and the image itself as
// make_sample_image writes it: the lines in the built-in font at size 20,
// with a margin of at least 40 pixels on every side.
extern const std::vector<std::string> kSampleLines;
Pix* sample_image();

// Levenshtein distance between two byte strings.
std::size_t edit_distance(const std::string& a, const std::string& b);

}  // namespace ocrtest
