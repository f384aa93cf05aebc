// Image loading for quenlo on Leptonica, with the input limits applied from
// the file header before any pixel is decoded.

#include "ocr/platform.h"
#include "ocr/quiet_output.h"

#include <leptonica/allheaders.h>

#include <cstdio>
#include <new>
#include <sys/stat.h>

namespace morvane {

void MvPixFree::operator()(Pix* pix) const {
    if (pix) pixDestroy(&pix);
}

namespace {

using PixPtr = std::unique_ptr<Pix, MvPixFree>;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::int64_t le16(const unsigned char* p) { return std::int64_t(p[0]) | (std::int64_t(p[1]) << 8); }

std::int64_t le32s(const unsigned char* p) {
    std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                      (std::uint32_t(p[3]) << 24);
    return std::int64_t(std::int32_t(v));
}

bool read_exact(std::FILE* f, unsigned char* buf, std::size_t n) { return std::fread(buf, 1, n, f) == n; }

bool skip_bytes(std::FILE* f, long n) { return n == 0 || std::fseek(f, n, SEEK_CUR) == 0; }

// BMP: the decoder reads the whole file to learn its size, so the header is
// read here instead (BITMAPCOREHEADER with 16-bit sizes, later headers 32-bit).
bool bmp_header(std::FILE* f, MvImageHeader& header) {
    unsigned char b[26];
    if (!read_exact(f, b, sizeof b)) return false;
    if (b[0] != 'B' || b[1] != 'M') return false;
    std::int64_t dib_size = le32s(b + 14);
    std::int64_t w, h;
    if (dib_size == 12) {
        w = le16(b + 18);
        h = le16(b + 20);
    } else {
        w = le32s(b + 18);
        h = le32s(b + 22);
    }
    if (w < 0) w = -w;
    if (h < 0) h = -h;  // negative height: rows stored top-down
    header.width = w;
    header.height = h;
    header.pixels = w * h;
    return true;
}

// Skips a chain of GIF data sub-blocks up to and including the terminator.
bool gif_skip_sub_blocks(std::FILE* f) {
    for (;;) {
        int size = std::fgetc(f);
        if (size == EOF) return false;
        if (size == 0) return true;
        if (!skip_bytes(f, size)) return false;
    }
}

// GIF: every frame is decoded into its own raster, so the area that counts is
// the sum over all frames (and at least the logical screen). Each step of the
// walk consumes at least one byte, so it ends with the file.
bool gif_header(std::FILE* f, MvImageHeader& header) {
    unsigned char b[13];
    if (!read_exact(f, b, sizeof b)) return false;
    if (b[0] != 'G' || b[1] != 'I' || b[2] != 'F') return false;
    header.width = le16(b + 6);
    header.height = le16(b + 8);
    std::int64_t screen = header.width * header.height;
    if (b[10] & 0x80) {
        if (!skip_bytes(f, 3L * (2L << (b[10] & 7)))) return false;
    }
    std::int64_t frames_area = 0;
    for (;;) {
        int tag = std::fgetc(f);
        if (tag == EOF || tag == 0x3B) break;
        if (tag == 0x21) {
            if (std::fgetc(f) == EOF || !gif_skip_sub_blocks(f)) break;
        } else if (tag == 0x2C) {
            unsigned char d[9];
            if (!read_exact(f, d, sizeof d)) break;
            std::int64_t w = le16(d + 4), h = le16(d + 6);
            if (w > header.width) header.width = w;
            if (h > header.height) header.height = h;
            frames_area += w * h;
            if (frames_area > kMvMaxImagePixels) break;  // already too large
            if (d[8] & 0x80) {
                if (!skip_bytes(f, 3L * (2L << (d[8] & 7)))) break;
            }
            if (std::fgetc(f) == EOF || !gif_skip_sub_blocks(f)) break;
        } else {
            break;  // not a block the decoder would accept either
        }
    }
    header.pixels = screen > frames_area ? screen : frames_area;
    return true;
}

}  // namespace

bool read_image_header(const std::string& path, MvImageHeader& header) {
    header = MvImageHeader();
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    unsigned char sig[6] = {};
    if (!read_exact(f.get(), sig, sizeof sig)) return false;
    std::rewind(f.get());
    if (sig[0] == 'B' && sig[1] == 'M') return bmp_header(f.get(), header);
    if (sig[0] == 'G' && sig[1] == 'I' && sig[2] == 'F' && sig[3] == '8') return gif_header(f.get(), header);
    f.reset();

    // The other formats have their size in a header that the decoder reads
    // without touching the pixel data.
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeader(path.c_str(), &format, &w, &h, &bps, &spp, &cmap) != 0) return false;
    if (format == IFF_BMP || format == IFF_GIF || format == IFF_UNKNOWN || format == IFF_PS ||
        format == IFF_LPDF) {
        return false;
    }
    header.width = w;
    header.height = h;
    header.pixels = std::int64_t(w) * std::int64_t(h);
    return true;
}

bool image_header_within_limits(const MvImageHeader& header) {
    return header.width > 0 && header.height > 0 && header.width <= kMvMaxImageSide &&
           header.height <= kMvMaxImageSide && header.pixels <= kMvMaxImagePixels;
}

bool load_image(const std::string& path, MvImage& image) {
    image.pix.reset();
    if (path.empty()) return false;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size < 12 || std::int64_t(st.st_size) > kMvMaxImageFileBytes) return false;

    MvQuietOutput quiet;
    setMsgSeverity(L_SEVERITY_NONE);
    try {
        MvImageHeader header;
        if (!read_image_header(path, header) || !image_header_within_limits(header)) return false;
        PixPtr pix(pixRead(path.c_str()));
        if (!pix) return false;
        std::int64_t w = pixGetWidth(pix.get()), h = pixGetHeight(pix.get());
        if (!image_header_within_limits(MvImageHeader{w, h, w * h})) return false;
        image.pix = std::move(pix);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::int64_t image_width(const MvImage& image) { return image.pix ? pixGetWidth(image.pix.get()) : 0; }

std::int64_t image_height(const MvImage& image) { return image.pix ? pixGetHeight(image.pix.get()) : 0; }

}  // namespace morvane
