// String escaping and the non-finite post-pass.
//
// The raw input is escaped (the result must be a valid 7-bit ASCII string
// body) and run through the post-pass (no crash; a quoted escaped string must
// come through unchanged). The input also drives a report-shaped text of
// punctuation, escaped strings, words and numbers printed in the report's
// stream form: the post-pass must turn exactly the non-finite numbers into
// null, and running it again must change nothing.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz/fuzz_input.h"
#include "report/json_text.h"

namespace {

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A string body as the report writes it: printable ASCII, with quotes,
// backslashes and control bytes only in escaped form.
bool valid_string_body(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c >= 0x7F || c == '"') return false;
        if (c != '\\') continue;
        if (i + 1 >= s.size()) return false;
        const char e = s[++i];
        if (std::strchr("btnfr\"\\", e) != nullptr) continue;
        if (e != 'u' || i + 4 >= s.size()) return false;
        for (int k = 1; k <= 4; ++k)
            if (!is_hex_lower(s[i + k])) return false;
        i += 4;
    }
    return true;
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool done() const { return pos >= size; }
    uint8_t byte() { return done() ? 0 : data[pos++]; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);

    const std::string escaped = json_escape(raw);
    if (!fuzzing::is_ascii(escaped)) fuzzing::fail("escaped text is not 7-bit ASCII");
    if (!valid_string_body(escaped)) fuzzing::fail("escaped text is no valid string body");
    const std::string quoted = "\"" + escaped + "\"";
    if (json_null_nonfinite(quoted) != quoted) fuzzing::fail("post-pass changed a string value");
    (void)json_null_nonfinite(raw);

    // Report-shaped text and the text the post-pass should make of it.
    std::string text, expected;
    Reader in{data, size};
    while (!in.done()) {
        const uint8_t op = in.byte();
        std::string piece, wanted;
        switch (op % 8) {
            case 0: piece = "{"; break;
            case 1: piece = "}"; break;
            case 2: piece = (op & 8) ? "[" : "]"; break;
            case 3: piece = (op & 8) ? ":" : ","; break;
            case 4: {
                const size_t n = in.byte() % 24;
                std::string s;
                for (size_t k = 0; k < n && !in.done(); ++k) s += static_cast<char>(in.byte());
                piece = "\"" + json_escape(s) + "\"";
                break;
            }
            case 5: {
                uint64_t bits = 0;
                for (int k = 0; k < 8; ++k) bits = (bits << 8) | in.byte();
                double v;
                std::memcpy(&v, &bits, sizeof v);
                std::ostringstream os;
                json_stream_setup(os);
                if (op & 8) os << std::fixed;
                os << v;
                piece = os.str();
                if (v != v || v - v != 0.0) wanted = "null";
                break;
            }
            case 6: piece = (op & 8) ? "true" : ((op & 16) ? "false" : "null"); break;
            default: piece = " "; break;
        }
        text += piece;
        expected += wanted.empty() ? piece : wanted;
    }
    const std::string once = json_null_nonfinite(text);
    if (once != expected) fuzzing::fail("post-pass result differs from the expected text");
    if (!fuzzing::is_ascii(once)) fuzzing::fail("post-pass output is not 7-bit ASCII");
    if (json_null_nonfinite(once) != once) fuzzing::fail("post-pass is not idempotent");
    return 0;
}
