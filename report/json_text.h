// Text rules every report obeys: string escaping, number forms and the
// post-pass that turns non-finite numbers into null.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Escaped body of one JSON string value (without the quotes); the result is
// 7-bit ASCII.
std::string json_escape(const std::string& in);

// Replaces every nan / inf / infinity token outside string values by null.
std::string json_null_nonfinite(const std::string& in);

// Writes a quoted, escaped string value.
void emit_string(std::ostream& os, const std::string& s);

// Writes a list of texts as a JSON array of strings.
void emit_string_array(std::ostream& os, const std::vector<std::string>& items);

// True when text ends with suffix, byte for byte.
bool ends_with(const std::string& text, const std::string& suffix);

// Appends a number in the preview mesh's form: fixed notation with three
// decimals, exactly as a classic-locale stream in fixed form with precision
// 3 writes it (-0.000 and the non-finite words included).
void append_fixed3(std::string& out, double v);

// A report stream: classic locale, default float form with six significant
// digits.
void json_stream_setup(std::ostream& os);
