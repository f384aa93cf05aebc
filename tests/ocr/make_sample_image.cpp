// Writes the sample image of quenlo (samples/two_lines.png) as PNG:
//     make_sample_image <file.png>
#include <leptonica/allheaders.h>

#include <exception>
#include <iostream>

#include "ocr_test_support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sample_image <file.png>\n";
        return 2;
    }
    try {
        // The caller owns the image, and drawing it can throw, for example when no font is
        // available.
        Pix* image = ocrtest::sample_image();
        // pixWrite returns 0 on success; keeping the result lets the image be destroyed before
        // success and failure part ways.
        const bool written = pixWrite(argv[1], image, IFF_PNG) == 0;
        pixDestroy(&image);
        if (!written) {
            std::cerr << "make_sample_image: cannot write " << argv[1] << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "make_sample_image: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
