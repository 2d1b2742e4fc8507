// libFuzzer target over the host's image decoding (zel-render --input): any bytes, as a file
// claiming to be a PNG or JPEG would hold them, must end in a decoded picture or an error
// message, never a crash, a sanitizer report or an allocation past the host's pixel limit.
// libFuzzer's -rss_limit_mb and -malloc_limit_mb (scripts/fuzz sets them) turn an oversized
// allocation into a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/media/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zelhost::Image image;
    std::string error;
    const bool ok = zelhost::DecodeImage(data, size, "fuzz input", image, error);
    if (ok) {
        const bool sane = image.width > 0 && image.height > 0 && image.width <= zelhost::kMaxImageSide &&
                          image.height <= zelhost::kMaxImageSide &&
                          image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
        if (!sane) {
            std::fprintf(stderr, "decoded %dx%d with %zu bytes\n", image.width, image.height,
                         image.rgba.size());
            std::abort();
        }
    } else if (error.empty()) {
        std::fprintf(stderr, "refused without a message\n");
        std::abort();
    }
    return 0;
}
