// Small compact JSON writer for quenlo's output.
//
// Strings are written as 7-bit ASCII: quote and backslash are escaped, control
// characters become \b \f \n \r \t or \u00XX, and every character beyond ASCII
// becomes a \uXXXX escape (a surrogate pair above U+FFFF). "/" is written as
// it is. Numbers are written in their shortest form that reads back to the same
// double. A non-finite number or a string that is not valid UTF-8 cannot be
// serialised: the writer reports an error instead of writing something wrong.
#pragma once

#include <string>

#include "ocr/ocr_records.h"

namespace morvane {

struct MvJsonWriter {
    std::string out;
    std::string error;  // empty while everything could be written
};

void json_begin_object(MvJsonWriter& w);
void json_end_object(MvJsonWriter& w);
void json_begin_array(MvJsonWriter& w);
void json_end_array(MvJsonWriter& w);
// Writes the key and its colon; a comma first when the object already has a member.
void json_key(MvJsonWriter& w, const std::string& key);
void json_string(MvJsonWriter& w, const std::string& utf8);
void json_number(MvJsonWriter& w, double value);

// quenlo's output object: {"text":...,"labels":[{"x":...,"y":...,"text":...},...]}.
// False with an error text when it cannot be serialised.
bool serialize_ocr_output(const MvOcrOutput& output, std::string& json, std::string& error);

}  // namespace morvane
