/*
 * Gives the tests their surroundings: scratch files, runs of the program as a child process, a
 * strict reader for its JSON and images with known text. A run starts the binary with its streams
 * redirected to files and copies these into the result before the scratch directory goes. The
 * images are drawn line by line on separate 1-bit images, so that the ink of each line can be
 * measured before it is merged into the page. Returned images belong to the caller, and most
 * failures here are thrown as std::runtime_error, while the JSON reader reports its own through a
 * return value and a message.
 */
#include "ocr_test_support.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ocrtest {

ScratchDir::ScratchDir() {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char templ[] = "/tmp/quenlo-test-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    path = templ;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::filesystem::remove_all(path, ec);
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_bytes(const std::string& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

RunResult run_quenlo(const std::vector<std::string>& args, const std::string& stdout_path,
                     const std::vector<std::string>& extra_env) {
    // The directory lives until the function returns, so both outputs are read into the result
    // first.
    ScratchDir dir;
    const std::string out_path = stdout_path.empty() ? dir.file("out") : stdout_path;
    const std::string err_path = dir.file("err");

    std::vector<std::string> argv_store{QUENLO_BINARY};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only once argv_store is complete, since a growing vector moves its
    // strings. The closing null ends the argument list.
    for (std::string& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_store = extra_env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        // Comparing the name together with its "=" keeps an override of one variable from hiding
        // another whose name is merely a prefix of it. An inherited entry is dropped when it is
        // overridden, so the child sees the name once.
        for (const std::string& x : extra_env) overridden = overridden || x.compare(0, name.size() + 1, name + "=") == 0;
        if (!overridden) env_store.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child applies these in order before the program starts. Standard input comes from
    // /dev/null, so a read there ends at once instead of waiting for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start quenlo");

    int wstatus = 0;
    // A signal can interrupt the wait, which then has to be repeated.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    RunResult r;
    // WEXITSTATUS has a meaning only after a normal exit; a child killed by a signal gives -1,
    // which no exit status equals.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (stdout_path.empty()) r.out = read_bytes(out_path);
    r.err = read_bytes(err_path);
    return r;
}

const Json* Json::get(const std::string& key) const {
    // The first of several equal keys wins. A value that is not an object has no members and gives
    // null, so callers may look up keys before they check the kind.
    for (const auto& kv : object) {
        if (kv.first == key) return &kv.second;
    }
    return nullptr;
}

namespace {

// A recursive descent parser over `s`, which it only refers to, so the text must outlive it. `i`
// is the next unread byte, and methods move it forward as they accept input. White space between
// tokens is not skipped, so only compact JSON passes.
struct Parser {
    const std::string& s;
    std::size_t i = 0;
    std::string error;

    bool fail(const std::string& what) {
        // Only the first error is kept: an outer "bad member" does not replace the more exact
        // message from inside. The constant false lets callers fail and return in one statement.
        if (error.empty()) error = what + " at " + std::to_string(i);
        return false;
    }
    bool eat(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // The lead byte carries the top bits and each further byte six more: U+20AC gives E2
            // 82 AC.
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    bool hex4(unsigned& v) {
        // This check covers all four reads of the loop below.
        if (i + 4 > s.size()) return fail("short \\u escape");
        v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
            else return fail("bad hex digit");
        }
        return true;
    }
    bool string(std::string& out) {
        if (!eat('"')) return fail("expected string");
        while (i < s.size()) {
            char c = s[i++];
            if (c == '"') return true;
            // Where char is signed, bytes of UTF-8 sequences are negative and would count as
            // control characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20) return fail("raw control character");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the loop and ends as an unterminated string.
            if (i >= s.size()) break;
            char e = s[i++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned v;
                    if (!hex4(v)) return false;
                    if (v >= 0xD800 && v <= 0xDBFF) {
                        unsigned lo;
                        if (!eat('\\') || !eat('u') || !hex4(lo) || lo < 0xDC00 || lo > 0xDFFF)
                            return fail("lone high surrogate");
                        v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (v >= 0xDC00 && v <= 0xDFFF) {
                        return fail("lone low surrogate");
                    }
                    append_utf8(out, v);
                    break;
                }
                default: return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }
    // The first byte decides the kind, and objects and arrays call this method again for their
    // contents. Members and items are appended, so `v` has to be a fresh value.
    bool value(Json& v) {
        if (i >= s.size()) return fail("expected value");
        char c = s[i];
        if (c == '{') {
            ++i;
            v.kind = Json::Object;
            if (eat('}')) return true;
            // After a comma another member is required, so a trailing comma is an error; arrays
            // work the same way.
            do {
                std::string key;
                Json member;
                if (!string(key) || !eat(':') || !value(member)) return fail("bad member");
                v.object.emplace_back(std::move(key), std::move(member));
            } while (eat(','));
            return eat('}') || fail("expected }");
        }
        if (c == '[') {
            ++i;
            v.kind = Json::Array;
            if (eat(']')) return true;
            do {
                Json item;
                if (!value(item)) return false;
                v.array.push_back(std::move(item));
            } while (eat(','));
            return eat(']') || fail("expected ]");
        }
        if (c == '"') {
            v.kind = Json::String;
            return string(v.string);
        }
        // compare stops at the end of the text, so a cut-off word such as "tru" is simply unequal.
        if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
            v.kind = Json::Bool;
            v.boolean = s[i] == 't';
            i += v.boolean ? 4 : 5;
            return true;
        }
        if (s.compare(i, 4, "null") == 0) {
            i += 4;
            v.kind = Json::Null;
            return true;
        }
        std::size_t start = i;
        if (s[i] == '-') ++i;
        // This gathers every character a number may contain and leaves the order to strtod, which
        // must use all of them: for "1-2" it stops after the 1, and the value is refused.
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' ||
                                s[i] == 'E' || s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (i == start) return fail("unexpected character");
        v.kind = Json::Number;
        char* end = nullptr;
        std::string num = s.substr(start, i - start);
        v.number = std::strtod(num.c_str(), &end);
        if (end != num.c_str() + num.size()) return fail("bad number");
        return true;
    }
};

}  // namespace

bool parse_json(const std::string& text, Json& value, std::string& error) {
    Parser p{text};
    // Old content is dropped first, as the parser appends. After a failure the value may hold the
    // part read so far.
    value = Json();
    if (!p.value(value)) {
        error = p.error;
        return false;
    }
    if (p.i != text.size()) {
        error = "trailing bytes at " + std::to_string(p.i);
        return false;
    }
    return true;
}

namespace {

L_BMF* built_in_font(int font_size) {
    // Silences the library's messages for the whole process, not just for this call. The caller
    // has to free the font with bmfDestroy.
    setMsgSeverity(L_SEVERITY_NONE);
    L_BMF* font = bmfCreate(nullptr, font_size);
    if (!font) throw std::runtime_error("no built-in font");
    return font;
}

// A 1-bit image with one line drawn in black; the whole line must fit.
Pix* draw_line(int width, int height, L_BMF* font, const TextLine& line) {
    Pix* one = pixCreate(width, height, 1);
    l_int32 drawn_width = 0, overflow = 0;
    // In a 1-bit image the value 1 is black. Text that runs past the image is reported through
    // `overflow`, and a clipped line would no longer match its known text.
    pixSetTextline(one, font, line.text.c_str(), 1, line.x, line.baseline, &drawn_width, &overflow);
    if (overflow) throw std::runtime_error("line does not fit the image: " + line.text);
    return one;
}

std::pair<double, double> ink_centre(Pix* one) {
    BOX* box = nullptr;
    if (pixClipToForeground(one, nullptr, &box) != 0 || !box)
        throw std::runtime_error("no ink drawn");
    l_int32 bx, by, bw, bh;
    boxGetGeometry(box, &bx, &by, &bw, &bh);
    boxDestroy(&box);
    // Halving as a double keeps half pixels: a box starting at 10 and 5 wide has its centre at
    // 12.5.
    return {bx + bw / 2.0, by + bh / 2.0};
}

}  // namespace

Pix* render_text_image(int width, int height, const std::vector<TextLine>& lines, int font_size,
                       std::vector<std::pair<double, double>>* ink_centres) {
    L_BMF* font = built_in_font(font_size);
    Pix* ink = pixCreate(width, height, 1);
    for (const TextLine& line : lines) {
        // Each line gets an image of the full size, so its ink keeps its place on the page and can
        // be measured without the other lines.
        Pix* one = draw_line(width, height, font, line);
        if (ink_centres) ink_centres->push_back(ink_centre(one));
        pixOr(ink, ink, one);
        pixDestroy(&one);
    }
    bmfDestroy(&font);
    // Clear bits become 255 (white) and set bits 0 (black).
    Pix* grey = pixConvert1To8(nullptr, ink, 255, 0);
    pixDestroy(&ink);
    return grey;
}

Pix* render_scanned_page(int width, int height, const std::vector<TextLine>& lines, int font_size,
                         double skew_degrees, int specks,
                         std::vector<std::pair<double, double>>* ink_centres) {
    L_BMF* font = built_in_font(font_size);
    Pix* page = pixCreate(width, height, 1);
    const float radians = static_cast<float>(skew_degrees * 3.14159265358979323846 / 180.0);
    for (const TextLine& line : lines) {
        Pix* one = draw_line(width, height, font, line);
        // Every line is turned about the centre of an image of the page's size, so the merged
        // lines lie as if the page had been turned in one piece. The two zeros keep that size.
        Pix* turned = pixRotate(one, radians, L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0);
        pixDestroy(&one);
        if (!turned) throw std::runtime_error("rotation failed");
        if (ink_centres) ink_centres->push_back(ink_centre(turned));
        pixOr(page, page, turned);
        pixDestroy(&turned);
    }
    bmfDestroy(&font);
    // The fixed start value gives the same specks in every run. It must not be zero, because
    // shifts and exclusive ors would then yield nothing but zeros.
    uint32_t x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // Specks keep 40 pixels clear of the ink beside a line and 12 above and
    // below it, so that none reads as a character of a line.
    Pix* near_ink = pixDilateBrick(nullptr, page, 81, 25);
    for (int i = 0; i < specks; ++i) {
        const l_int32 px = l_int32(next() % uint32_t(width)),
                      py = l_int32(next() % uint32_t(height));
        l_uint32 taken = 0;
        pixGetPixel(near_ink, px, py, &taken);
        // A position near the ink is passed over without a second try, so fewer than `specks` may
        // appear.
        if (!taken) pixSetPixel(page, px, py, 1);
    }
    pixDestroy(&near_ink);
    return page;
}

const std::vector<std::string> kSampleLines = {"SHEET 2.0 STEEL", "BEND UP 90"};

Pix* sample_image() {
    const int margin = 40, font_size = 20;
    L_BMF* font = built_in_font(font_size);
    int width = 0;
    for (const std::string& line : kSampleLines) {
        l_int32 w = 0;
        bmfGetStringWidth(font, line.c_str(), &w);
        // The widest line sets the width, with a margin on both sides.
        width = std::max(width, w + 2 * margin);
    }
    bmfDestroy(&font);
    // Baselines 80 pixels apart; capitals rise 58 pixels above the baseline,
    // digits reach 3 below it.
    std::vector<TextLine> lines;
    // The first baseline is at 100, so capitals reach up to row 42, just inside the margin of 40.
    int baseline = margin + 60;
    for (const std::string& line : kSampleLines) {
        lines.push_back({line, margin, baseline});
        baseline += 80;
    }
    // The loop has moved the baseline one step too far, to 260. Going back to 180 and adding 10
    // and the margin gives a height of 230, which leaves 47 pixels below digits that reach 183.
    return render_text_image(width, baseline - 80 + 10 + margin, lines, font_size, nullptr);
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
    // Two rows of the distance table are enough: prev[j] is the distance between the bytes of `a`
    // handled so far and the first j bytes of `b`. It starts as j, the insertions needed from an
    // empty string.
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            // The cheapest of replacing or keeping a byte, deleting one from `a` and inserting one
            // from `b`; "BEND" and "BAND" differ by one replacement, so their distance is 1.
            cur[j] = std::min({sub, prev[j] + 1, cur[j - 1] + 1});
        }
        std::swap(prev, cur);
    }
    // The last swap has put the finished row into prev; with an empty `a` it still holds the
    // starting row and gives the length of `b`.
    return prev[b.size()];
}

}  // namespace ocrtest
