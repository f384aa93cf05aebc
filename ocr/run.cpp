/*
 * Takes one image path through loading, recognition, label building and serialisation, and writes
 * the JSON only once it is complete. A failure at any stage before that leaves standard output
 * empty and ends in fail(). The image size is read once after loading and scales the normalised
 * boxes back to pixels.
 */
#include "ocr/run.h"

#include "ocr/json_writer.h"

#include <cerrno>
#include <exception>
#include <string>
#include <unistd.h>

namespace morvane {

namespace {

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from the first unwritten
        // one.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

int fail(const char* message) {
    std::string line = std::string(message) + "\n";
    write_all(2, line);
    return 1;
}

}  // namespace

MvOcrLabel label_from_box(const MvNormalizedRect& box, double width, double height, const std::string& text) {
    MvOcrLabel label;
    label.x = (box.min_x + box.max_x) * 0.5 * width;
    // Normalised y grows upwards, so the centre is flipped before scaling: min_y 0.8 and max_y 0.9
    // in a height of 100 give (1 - 0.85) * 100 = 15 pixels from the top.
    label.y = (1.0 - (box.min_y + box.max_y) * 0.5) * height;
    label.text = text;
    return label;
}

MvOcrOutput assemble_output(const std::vector<MvTextObservation>& observations, double width, double height) {
    MvOcrOutput output;
    for (const MvTextObservation& obs : observations) {
        std::vector<std::string> best = top_candidates(obs, 1);
        // Skipping here, before either push, keeps lines and labels the same length and index for
        // index in step.
        if (best.empty()) continue;
        output.lines.push_back(best.front());
        output.labels.push_back(label_from_box(obs.box, width, height, best.front()));
    }
    return output;
}

int run(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr) return fail("no image");

    MvImage image;
    if (!load_image(argv[1], image)) return fail("no image");
    const double width = double(image_width(image));
    const double height = double(image_height(image));

    std::string json;
    try {
        MvTextRequest request;
        request.level = MV_RECOGNITION_ACCURATE;
        request.uses_language_correction = false;
        std::string error;
        if (!perform_text_request(image, request, error)) return fail("ocr failed");
        // The bitmap is no longer needed; width and height were copied above, since image_width
        // would now return 0.
        image.pix.reset();

        MvOcrOutput output = assemble_output(request.results, width, height);
        if (!serialize_ocr_output(output, json, error)) return fail("ocr failed");
    } catch (const std::exception&) {
        return fail("ocr failed");
    }
    // Output that did not reach standard output must not look like success.
    if (!write_all(1, json)) return fail("ocr failed");
    return 0;
}

}  // namespace morvane
