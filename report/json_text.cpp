/*
 * Produces JSON text for reports and cleans up finished reports. String output runs from
 * emit_string_array through emit_string to json_escape, which yields pure ASCII. Numbers come from
 * a stream prepared by json_stream_setup or from append_fixed3, and both can yield words such as
 * "nan" that JSON does not allow. json_null_nonfinite therefore has to run over the whole report
 * afterwards, as mv_plankor_json does.
 */
#include "report/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>

namespace {

const char kHex[] = "0123456789abcdef";

void put_u4(std::string& out, unsigned v) {
    out += "\\u";
    out += kHex[(v >> 12) & 0xF];
    out += kHex[(v >> 8) & 0xF];
    out += kHex[(v >> 4) & 0xF];
    out += kHex[v & 0xF];
}

// Length of a valid UTF-8 sequence at i and its code point; 0 when invalid.
size_t utf8_sequence(const std::string& s, size_t i, unsigned& cp) {
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    size_t len;
    unsigned minimum;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        // The smallest code point that needs this length; a lower result is an overlong form, as
        // C0 80 is for 0.
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Only the input is folded to lower case, so word must be given in lower case. What follows the
// match is not looked at.
bool word_at(const std::string& s, size_t p, const char* word) {
    const size_t n = std::strlen(word);
    if (p + n > s.size()) return false;
    for (size_t k = 0; k < n; ++k) {
        char c = s[p + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[k]) return false;
    }
    return true;
}

}  // namespace

std::string json_escape(const std::string& in) {
    std::string out;
    out.reserve(in.size() + 8);
    size_t i = 0;
    while (i < in.size()) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        switch (b) {
            case 0x08: out += "\\b"; ++i; continue;
            case 0x09: out += "\\t"; ++i; continue;
            case 0x0A: out += "\\n"; ++i; continue;
            case 0x0C: out += "\\f"; ++i; continue;
            case 0x0D: out += "\\r"; ++i; continue;
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            default: break;
        }
        // DEL is escaped too, although JSON would accept it raw.
        if (b < 0x20 || b == 0x7F) {
            put_u4(out, b);
            ++i;
            continue;
        }
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        unsigned cp = 0;
        const size_t len = utf8_sequence(in, i, cp);
        if (len == 0) {
            put_u4(out, b);
            ++i;
            continue;
        }
        if (cp < 0x10000) {
            put_u4(out, cp);
        } else {
            // U+1F600 less 0x10000 is 0xF600; its top bits give D83D and its low ten bits DE00.
            // The low half can use cp directly because subtracting 0x10000 leaves those ten bits
            // unchanged.
            put_u4(out, 0xD800 + ((cp - 0x10000) >> 10));
            put_u4(out, 0xDC00 + (cp & 0x3FF));
        }
        i += len;
    }
    return out;
}

// Walks the text once, tracking whether it is inside a string, and swaps non-finite words for null
// only outside. For example {"a":-nan(ind),"b":"nan"} becomes {"a":null,"b":"nan"}. The input is
// expected to be JSON apart from such words.
std::string json_null_nonfinite(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    bool inString = false;
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        // Runs of bytes that need no decision are copied whole.
        size_t j = i;
        if (inString) {
            while (j < n && in[j] != '"' && in[j] != '\\') ++j;
        } else {
            while (j < n && in[j] != '"' && in[j] != '-' && in[j] != 'I' && in[j] != 'N' &&
                   in[j] != 'i' && in[j] != 'n')
                ++j;
        }
        out.append(in, i, j - i);
        i = j;
        if (i == n) break;
        const char c = in[i];
        if (inString) {
            out += c;
            if (c == '"') {
                inString = false;
            } else if (i + 1 < n) {  // a backslash and the byte it escapes
                // The escaped byte is copied along with its backslash, so an escaped quote does
                // not end the string.
                out += in[i + 1];
                ++i;
            }
            ++i;
            continue;
        }
        if (c == '"') {
            out += c;
            inString = true;
            ++i;
            continue;
        }
        // A leading minus belongs to the word and disappears with it; before an ordinary number no
        // word matches and the minus is copied below.
        const size_t p = (c == '-') ? i + 1 : i;
        size_t end = 0;
        // "infinity" has to be tried before "inf", or "inity" would be left behind after the null.
        // A genuine null also stops the scan at its "n", matches nothing and is copied unchanged.
        if (word_at(in, p, "nan"))
            end = p + 3;
        else if (word_at(in, p, "infinity"))
            end = p + 8;
        else if (word_at(in, p, "inf"))
            end = p + 3;
        if (end != 0) {
            // Some libraries print a NaN with a payload in parentheses, which must go too.
            if (end < n && in[end] == '(') {
                const size_t close = in.find(')', end);
                end = (close == std::string::npos) ? n : close + 1;
            }
            out += "null";
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

void emit_string(std::ostream& os, const std::string& s) { os << '"' << json_escape(s) << '"'; }

void emit_string_array(std::ostream& os, const std::vector<std::string>& items) {
    os << '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) os << ',';
        emit_string(os, items[i]);
    }
    os << ']';
}

bool ends_with(const std::string& text, const std::string& suffix) {
    // The size test comes first so that the subtraction cannot wrap; an empty suffix matches any
    // text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void json_stream_setup(std::ostream& os) {
    // The classic locale keeps the decimal point a "." and adds no digit grouping, whatever the
    // global locale is.
    os.imbue(std::locale::classic());
    os.precision(6);
}

// Appends v with exactly three decimals, using integer digits where rounding is certain and
// to_chars otherwise. So 2.0006 gives 2000.6, rounds to 2001 and prints 2.001, while 0.0625 gives
// exactly 62.5 and is left to to_chars, which prints 0.062.
void append_fixed3(std::string& out, double v) {
    // Most numbers are rounded here: below 1e9 the product with 1000 is off
    // by less than 2e-4, so a product farther than 1e-3 from a half rounds
    // as the exact decimal value does. Halves and the rest go to to_chars,
    // which rounds as the stream does (half to even on the exact value).
    const double a = std::fabs(v);
    // NaN fails this comparison and infinity is too large, so both reach to_chars and come out as
    // words that json_null_nonfinite recognises.
    if (a < 1e9) {
        const double x = a * 1000.0;
        const double below = std::floor(x);
        if (std::fabs(x - below - 0.5) > 1e-3) {
            const uint64_t n = static_cast<uint64_t>(x - below > 0.5 ? below + 1.0 : below);
            char buf[24];
            // Digits are written backwards from the end of the buffer; at most ten whole digits,
            // the point, three decimals and a sign are needed.
            char* p = buf + sizeof buf;
            const uint64_t whole = n / 1000;
            const unsigned frac = static_cast<unsigned>(n % 1000);
            *--p = static_cast<char>('0' + frac % 10);
            *--p = static_cast<char>('0' + frac / 10 % 10);
            *--p = static_cast<char>('0' + frac / 100);
            *--p = '.';
            uint64_t w = whole;
            // The body runs at least once, so values below 1 keep their leading zero: 0.25 gives
            // 0.250.
            do {
                *--p = static_cast<char>('0' + w % 10);
                w /= 10;
            } while (w != 0);
            // The sign bit is tested rather than v < 0, so negative zero keeps its minus as it
            // does with to_chars.
            if (std::signbit(v)) *--p = '-';
            out.append(p, buf + sizeof buf);
            return;
        }
    }
    // Fixed notation of the largest double has 309 digits before the point.
    char buf[320];
    // A sign, 309 digits, the point and three decimals make 313 or 314 characters, so the buffer
    // cannot run out and r.ec needs no check.
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    out.append(buf, r.ptr);
}
