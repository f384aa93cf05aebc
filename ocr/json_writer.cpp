/*
 * Builds compact JSON in one growing string and uses it to turn OCR lines and labels into an
 * object with "text" and "labels". No nesting stack is kept: commas are decided from the last
 * character written, so callers must pair begin and end calls and write a key before its value.
 * Bad input does not stop the writing; the first error stays in the writer, and
 * serialize_ocr_output checks it once at the end.
 */
#include "ocr/json_writer.h"
#include "ocr/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace morvane {

namespace {

// A comma is needed before a value or key unless it follows an opening
// bracket or a key's colon.
void separate(MvJsonWriter& w) {
    if (w.out.empty()) return;
    // A string ends in its closing quote, so a brace or colon inside text is never taken for
    // structure here.
    char last = w.out.back();
    if (last != '{' && last != '[' && last != ':') w.out += ',';
}

void append_u_escape(std::string& out, unsigned unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFFu);
    out += buf;
}

}  // namespace

void json_begin_object(MvJsonWriter& w) {
    separate(w);
    w.out += '{';
}

void json_end_object(MvJsonWriter& w) { w.out += '}'; }

void json_begin_array(MvJsonWriter& w) {
    separate(w);
    w.out += '[';
}

void json_end_array(MvJsonWriter& w) { w.out += ']'; }

void json_key(MvJsonWriter& w, const std::string& key) {
    json_string(w, key);
    w.out += ':';
}

void json_string(MvJsonWriter& w, const std::string& utf8) {
    separate(w);
    std::string& out = w.out;
    out += '"';
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::uint32_t cp = 0;
        if (!next_utf8_code_point(utf8, i, cp)) {
            // Leaves the loop but still adds the closing quote, so later calls place their commas
            // correctly.
            if (w.error.empty()) w.error = "string is not valid UTF-8";
            break;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (cp < 0x20) {
                    append_u_escape(out, cp);
                } else if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x10000) {
                    append_u_escape(out, cp);
                } else {
                    std::uint32_t v = cp - 0x10000;
                    append_u_escape(out, 0xD800 + (v >> 10));
                    append_u_escape(out, 0xDC00 + (v & 0x3FF));
                }
        }
    }
    out += '"';
}

void json_number(MvJsonWriter& w, double value) {
    separate(w);
    if (!std::isfinite(value)) {
        if (w.error.empty()) w.error = "number is not finite";
        w.out += '0';
        return;
    }
    if (value == 0.0) value = 0.0;  // no "-0"
    char buf[32];
    // Shortest text that reads back as the same double, at most 24 characters; to_chars adds no
    // NUL, hence the append up to res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    w.out.append(buf, res.ptr);
}

// On failure json is emptied and error set; on success error is left untouched.
bool serialize_ocr_output(const MvOcrOutput& output, std::string& json, std::string& error) {
    std::string text;
    for (std::size_t i = 0; i < output.lines.size(); ++i) {
        if (i) text += '\n';
        text += output.lines[i];
    }
    MvJsonWriter w;
    json_begin_object(w);
    json_key(w, "text");
    json_string(w, text);
    json_key(w, "labels");
    json_begin_array(w);
    for (const MvOcrLabel& label : output.labels) {
        json_begin_object(w);
        json_key(w, "x");
        json_number(w, label.x);
        json_key(w, "y");
        json_number(w, label.y);
        json_key(w, "text");
        json_string(w, label.text);
        json_end_object(w);
    }
    json_end_array(w);
    json_end_object(w);
    if (!w.error.empty()) {
        error = w.error;
        json.clear();
        return false;
    }
    json = std::move(w.out);
    return true;
}

}  // namespace morvane
