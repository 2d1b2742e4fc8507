// CPU images of the headless host: 8-bit RGBA, rows top-down (the order of image files), colour
// premultiplied by alpha (what an FFGL plug-in takes in and gives back). GL upload and read-back
// flip rows, because GL textures are bottom-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelhost {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, row 0 at the top

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
    bool Empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* At(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* At(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

// Straight to premultiplied and back, rounding to nearest. Unpremultiply leaves alpha-0 pixels black.
void Premultiply(Image& image);
void Unpremultiply(Image& image);

// The largest picture the host decodes: the header is read first and anything larger is refused
// before a byte of pixels is allocated (a header may claim 100000x100000).
constexpr int kMaxImageSide = 16384;
constexpr long long kMaxImagePixels = 64LL << 20;

// PNG or JPEG (anything stb_image reads) to a premultiplied RGBA image. False with a message
// naming the file when it is missing, cannot be decoded, or is larger than the limits above.
bool LoadImageFile(const std::string& path, Image& out, std::string& error);
// The same, but the four channels exactly as the file stores them (no premultiplication): for
// files that already hold premultiplied pictures, such as stored reference frames.
bool LoadImageFileAsStored(const std::string& path, Image& out, std::string& error);
// The same from bytes in memory; `name` starts the error message ("input file 'x.png'").
bool DecodeImage(const std::uint8_t* data, std::size_t size, const std::string& name, Image& out,
                 std::string& error);
// The same, the channels exactly as stored.
bool DecodeImageAsStored(const std::uint8_t* data, std::size_t size, const std::string& name, Image& out,
                         std::string& error);

// Writes a PNG under a temporary name in the same folder and renames it over path, so a reader
// never sees a partial file under the final name.
bool WritePngAtomic(const std::string& path, const Image& image, std::string& error);

// The same for a JPEG at quality 1..100 (alpha is dropped: meant for opaque pictures).
bool WriteJpegAtomic(const std::string& path, const Image& image, int quality, std::string& error);

// Box/bicubic resample (stb_image_resize), colour treated as premultiplied.
Image Resize(const Image& in, int width, int height);

// What the written frames look like. The output is premultiplied; a PNG is straight alpha.
enum class Background { Black, Checker, None };
bool ParseBackground(const std::string& text, Background& out);
// Black and Checker composite the premultiplied picture over an opaque backdrop (what a host's
// output shows); None un-premultiplies it into a straight-alpha PNG.
Image ComposeForFile(const Image& premultiplied, Background background);

// Flips rows in place (GL bottom-up <-> file top-down).
void FlipRows(Image& image);

}  // namespace zelhost
