// Image decoding and text recognition services used by quenlo.
//
// This layer gives the program exactly what it relies on from an image and
// text-recognition platform: an image that loads or not, a bitmap with its
// size in pixels, synchronous recognition with a recognition level and a
// language-correction switch, and observations in the recogniser's order,
// each with its best candidate and a box in normalised coordinates (0 to 1,
// origin at the bottom-left). Underneath it runs on Leptonica (decoding) and
// Tesseract (LSTM line recognition). Their own diagnostics never reach
// standard output or standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Pix;

namespace morvane {

// Input limits. Anything beyond them is refused while loading, before any
// pixel is decoded: the recogniser's coordinates are 16-bit, and the decoded
// bitmap plus the recogniser's working copies must stay within a sane amount
// of memory (64 megapixels: an A4 page scanned at 600 dpi fits).
constexpr std::int64_t kMvMaxImageSide = 32767;
constexpr std::int64_t kMvMaxImagePixels = std::int64_t(8192) * 8192;
constexpr std::int64_t kMvMaxImageFileBytes = std::int64_t(512) << 20;

struct MvPixFree {
    void operator()(Pix* pix) const;
};

// A decoded bitmap as the decoder gives it (any depth, colormap or alpha
// channel; the recogniser composes alpha onto white and reduces the colours).
struct MvImage {
    std::unique_ptr<Pix, MvPixFree> pix;
};

// Loads the image file at `path`. False when the path is not a readable
// regular file, is not an image in a supported format (PNG, JPEG, TIFF, BMP,
// GIF, WebP, PNM, JPEG 2000 as the decoder reads them), cannot be decoded, or
// exceeds the input limits above.
bool load_image(const std::string& path, MvImage& image);

// The bitmap's size in pixels (0 for an empty image).
std::int64_t image_width(const MvImage& image);
std::int64_t image_height(const MvImage& image);

// Width and height announced by an image file's header, read without decoding
// the pixels. For GIF, `pixels` is the larger of the screen area and the sum
// of all frame areas (every frame is decoded); otherwise width × height.
struct MvImageHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t pixels = 0;
};
bool read_image_header(const std::string& path, MvImageHeader& header);
bool image_header_within_limits(const MvImageHeader& header);

enum MvRecognitionLevel {
    MV_RECOGNITION_ACCURATE = 0,
    MV_RECOGNITION_FAST = 1,
};

// A box in normalised image coordinates: 0 to 1 on both axes, origin at the
// bottom-left corner of the image.
struct MvNormalizedRect {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

// One recognised text line. `candidates` holds the recogniser's readings,
// best first (this recogniser gives at most one).
struct MvTextObservation {
    std::vector<std::string> candidates;
    MvNormalizedRect box;
};

// A text-recognition request: its settings, and after a successful
// perform_text_request its results in the recogniser's order.
struct MvTextRequest {
    MvRecognitionLevel level = MV_RECOGNITION_ACCURATE;
    bool uses_language_correction = true;
    std::vector<MvTextObservation> results;
};

// Runs the request on the image synchronously. False with an error text when
// the recogniser cannot be started or fails on the image; an image without
// text succeeds with no results.
bool perform_text_request(const MvImage& image, MvTextRequest& request, std::string& error);

// The first `max_count` candidates of an observation, best first.
std::vector<std::string> top_candidates(const MvTextObservation& observation, std::size_t max_count);

// Converts a box in pixels (origin top-left, edges on the cracks between
// pixels) of an image of the given size to normalised coordinates with the
// origin at the bottom-left; the box is clipped to the image.
MvNormalizedRect normalized_rect_from_pixels(double left, double top, double right, double bottom,
                                             double width, double height);

}  // namespace morvane
