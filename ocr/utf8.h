// UTF-8 helpers shared by quenlo's recogniser layer and its JSON writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane {

// Decodes the well-formed UTF-8 sequence that starts at s[i] into `cp` and
// moves i past it. False (i unchanged) for a malformed sequence: a stray
// continuation byte, a truncated sequence, an overlong form, a surrogate or a
// code point beyond U+10FFFF.
bool next_utf8_code_point(const std::string& s, std::size_t& i, std::uint32_t& cp);

// Makes `text` valid UTF-8: each byte that does not start a well-formed
// sequence becomes U+FFFD.
std::string sanitize_utf8(const std::string& text);

}  // namespace morvane
