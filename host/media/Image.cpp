// The only translation unit that compiles stb's image code, with static linkage so that no
// other library in the process (a plug-in, a test helper) can clash with its symbols.
#include "host/media/Image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
// A second wall behind DecodeImage's own limit: the decoder itself refuses a header wider or
// taller than this. Set well above that limit, so that the header is read and the refusal
// names the claimed size (past this the decoder only says "unknown image type").
#define STBI_MAX_DIMENSIONS (1 << 20)
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

namespace zelhost {

void Premultiply(Image& image) {
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const unsigned a = image.rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            image.rgba[i + c] = static_cast<std::uint8_t>((image.rgba[i + c] * a + 127) / 255);
    }
}

void Unpremultiply(Image& image) {
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const unsigned a = image.rgba[i + 3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = a == 0 ? 0u : std::min(255u, (image.rgba[i + c] * 255u + a / 2) / a);
            image.rgba[i + c] = static_cast<std::uint8_t>(v);
        }
    }
}

namespace {

// The size a PNG's header claims, read from the fixed place of its first chunk: stb_image refuses
// a header past about a gigabyte of pixels before it reports the size, and the message should
// still say what the file claimed.
bool ClaimedPngSize(const std::uint8_t* data, std::size_t size, long long& w, long long& h) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    auto be32 = [&](std::size_t at) {
        return (static_cast<long long>(data[at]) << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) |
               data[at + 3];
    };
    w = be32(16);
    h = be32(20);
    return true;
}

// A PNG's chunks must each fit in the bytes that follow their header. stb_image grows its buffer
// for the compressed data to the length a data chunk claims before it reads the chunk, so a
// file of a hundred bytes could otherwise make it allocate gigabytes before failing.
bool PngChunksFit(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return true;  // not a PNG: not ours to judge
    std::size_t at = 8;
    while (size - at >= 12) {
        const std::size_t length = (static_cast<std::size_t>(data[at]) << 24) | (data[at + 1] << 16) |
                                   (data[at + 2] << 8) | data[at + 3];
        if (length > size - at - 12) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        at += 12 + length;
    }
    return false;  // ends without IEND, inside a chunk header
}

// Every Huffman table of a JPEG must list at most 256 codes. The stb_image we build against writes
// a table's code lengths and values into arrays of 257 and 256 entries without checking the sum
// of the sixteen counts, so a table that claims more writes past them (found by the image fuzzer
// under UBSan). The walk follows the decoder: markers are found by scanning for 0xFF (entropy-coded
// data holds none but stuffed 0xFF 0x00 and restart markers), segments are skipped by their length,
// and a table segment is read table by table as the decoder reads it.
bool JpegHuffmanTablesFit(const std::uint8_t* data, std::size_t size) {
    // Start of image, after any 0xFF fill bytes (the decoder skips them too).
    std::size_t i = 0;
    while (i < size && data[i] == 0xFF) ++i;
    if (i == 0 || i >= size || data[i] != 0xD8) return true;  // not a JPEG: not ours to judge
    ++i;
    const auto at = [&](std::size_t k) -> unsigned { return k < size ? data[k] : 0u; };  // 0 past the end
    while (i < size) {
        if (data[i] != 0xFF) {
            ++i;
            continue;
        }
        while (i < size && data[i] == 0xFF) ++i;  // fill bytes
        if (i >= size) break;
        const unsigned marker = data[i++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9) break;                                                                 // end of image
        const long length = static_cast<long>((at(i) << 8) | at(i + 1));
        if (marker != 0xC4) {
            i += static_cast<std::size_t>(std::max(length, 2L));
            continue;
        }
        std::size_t p = i + 2;
        for (long left = length - 2; left > 0;) {
            p += 1;  // table class and id
            unsigned codes = 0;
            for (int k = 0; k < 16; ++k) codes += at(p++);
            if (codes > 256) return false;
            p += codes;
            left -= 17 + static_cast<long>(codes);
        }
        i = p;
    }
    return true;
}

bool WithinLimits(long long w, long long h) {
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

std::string TooLarge(const std::string& name, long long w, long long h) {
    return name + " claims " + std::to_string(w) + "x" + std::to_string(h) +
           " pixels; this host reads images up to " + std::to_string(kMaxImageSide) + " pixels a side and " +
           std::to_string(kMaxImagePixels / (1 << 20)) + " megapixels";
}

}  // namespace

bool DecodeImageAsStored(const std::uint8_t* data, std::size_t size, const std::string& name, Image& out,
                         std::string& error) {
    if (size > static_cast<std::size_t>(0x7fffffff)) {
        error = name + " is too large to be an image this host reads (" + std::to_string(size) + " bytes)";
        return false;
    }
    const int bytes = static_cast<int>(size);
    // Tables the decoder would overflow on, even while it only reads the header.
    if (!JpegHuffmanTablesFit(data, size)) {
        error = name + " is a malformed JPEG (a Huffman table lists more than 256 codes)";
        return false;
    }
    // The header first: its claimed size decides the allocation, so it is refused before any.
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(data, bytes, &w, &h, &n)) {
        long long cw = 0, ch = 0;
        if (ClaimedPngSize(data, size, cw, ch) && !WithinLimits(cw, ch))
            error = TooLarge(name, cw, ch);
        else
            error = name + " is not a readable PNG or JPEG image (" + stbi_failure_reason() + ")";
        return false;
    }
    if (!WithinLimits(w, h)) {
        error = TooLarge(name, w, h);
        return false;
    }
    if (!PngChunksFit(data, size)) {
        error = name + " is a truncated or malformed PNG (a chunk claims more bytes than the file holds)";
        return false;
    }
    stbi_uc* pixels = stbi_load_from_memory(data, bytes, &w, &h, &n, 4);
    if (!pixels) {
        error = name + " is not a readable PNG or JPEG image (" + stbi_failure_reason() + ")";
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return true;
}

bool DecodeImage(const std::uint8_t* data, std::size_t size, const std::string& name, Image& out,
                 std::string& error) {
    if (!DecodeImageAsStored(data, size, name, out, error)) return false;
    Premultiply(out);
    return true;
}

namespace {

bool ReadImageBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "input file '" + path + "' cannot be read: " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // A compressed picture within the pixel limit is far smaller than this.
        if (bytes.size() + got > (static_cast<std::size_t>(1) << 30)) {
            std::fclose(f);
            error = "input file '" + path + "' is larger than 1 GiB: not an image this host reads";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        error = "input file '" + path + "' cannot be read: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool LoadImageFile(const std::string& path, Image& out, std::string& error) {
    std::vector<std::uint8_t> bytes;
    return ReadImageBytes(path, bytes, error) &&
           DecodeImage(bytes.data(), bytes.size(), "input file '" + path + "'", out, error);
}

bool LoadImageFileAsStored(const std::string& path, Image& out, std::string& error) {
    std::vector<std::uint8_t> bytes;
    return ReadImageBytes(path, bytes, error) &&
           DecodeImageAsStored(bytes.data(), bytes.size(), "input file '" + path + "'", out, error);
}

namespace {

template <typename Encode>
bool WriteAtomic(const std::string& path, const Image& image, std::string& error, Encode encode) {
    if (image.Empty()) {
        error = "refusing to write an empty image to '" + path + "'";
        return false;
    }
    const std::string temp = path + ".part";
    if (!encode(temp)) {
        error = "cannot write '" + temp + "'";
        ::unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename '" + temp + "' to '" + path + "': " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool WritePngAtomic(const std::string& path, const Image& image, std::string& error) {
    return WriteAtomic(path, image, error, [&](const std::string& temp) {
        return stbi_write_png(temp.c_str(), image.width, image.height, 4, image.rgba.data(),
                              image.width * 4) != 0;
    });
}

bool WriteJpegAtomic(const std::string& path, const Image& image, int quality, std::string& error) {
    return WriteAtomic(path, image, error, [&](const std::string& temp) {
        return stbi_write_jpg(temp.c_str(), image.width, image.height, 4, image.rgba.data(),
                              std::clamp(quality, 1, 100)) != 0;
    });
}

Image Resize(const Image& in, int width, int height) {
    Image out(width, height);
    if (in.Empty() || width <= 0 || height <= 0) return out;
    stbir_resize_uint8_generic(in.rgba.data(), in.width, in.height, in.width * 4, out.rgba.data(), width,
                               height, width * 4, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP,
                               STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

bool ParseBackground(const std::string& text, Background& out) {
    if (text == "black")
        out = Background::Black;
    else if (text == "checker")
        out = Background::Checker;
    else if (text == "none")
        out = Background::None;
    else
        return false;
    return true;
}

Image ComposeForFile(const Image& premultiplied, Background background) {
    Image out = premultiplied;
    if (background == Background::None) {
        Unpremultiply(out);
        return out;
    }
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            std::uint8_t* p = out.At(x, y);
            unsigned backdrop = 0;
            if (background == Background::Checker) backdrop = (((x / 16) + (y / 16)) & 1) ? 102 : 153;
            const unsigned inv = 255u - p[3];
            // Premultiplied "over": src + dst * (1 - src.a); the backdrop is opaque.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::min(255u, p[c] + (backdrop * inv + 127) / 255));
            p[3] = 255;
        }
    }
    return out;
}

void FlipRows(Image& image) {
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> tmp(row);
    for (int y = 0; y < image.height / 2; ++y) {
        std::uint8_t* a = &image.rgba[static_cast<std::size_t>(y) * row];
        std::uint8_t* b = &image.rgba[static_cast<std::size_t>(image.height - 1 - y) * row];
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

}  // namespace zelhost
