/*
 * Decodes UTF-8 strictly, one code point at a time, and builds the repair of malformed text on
 * that decoder. Both rely on a failed decode leaving the index where it was.
 */
#include "ocr/utf8.h"

namespace morvane {

bool next_utf8_code_point(const std::string& s, std::size_t& i, std::uint32_t& cp) {
    if (i >= s.size()) return false;
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t v;
    if (c < 0x80) {
        cp = c;
        ++i;
        return true;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        v = c & 0x07;
    } else {
        return false;
    }
    // Written as a subtraction because i is below s.size() here, so nothing can wrap.
    if (len > s.size() - i) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return false;
        v = (v << 6) | (b & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 9F BF decodes to 0x7FF, which fits in two
    // bytes, and ED A0 80 to the surrogate 0xD800.
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF)) {
        return false;
    }
    cp = v;
    i += len;
    return true;
}

std::string sanitize_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        std::uint32_t cp = 0;
        if (next_utf8_code_point(text, i, cp)) {
            out.append(text, start, i - start);
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is passed over, so a good character right after a broken sequence
            // survives: E2 82 41 becomes two U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace morvane
