// Host image handling without GL: premultiplied loading, file composition, atomic writes,
// sequence ordering and the synthetic performer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/media/Image.h"
#include "host/media/InputSource.h"
#include "host/media/SyntheticPerformer.h"

using namespace zelhost;

namespace {

// A fresh folder per test under the temp dir, removed with its files afterwards.
class TempDir {
public:
    TempDir() {
        char templ[] = "/tmp/zel-host-test-XXXXXX";
        path_ = ::mkdtemp(templ);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

struct Centroid {
    double x = 0, y = 0, mass = 0;
};
Centroid AlphaCentroid(const Image& im) {
    Centroid c;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const double a = im.At(x, y)[3];
            c.x += a * x;
            c.y += a * y;
            c.mass += a;
        }
    if (c.mass > 0) {
        c.x /= c.mass;
        c.y /= c.mass;
    }
    return c;
}

}  // namespace

TEST(ImageFiles, LoadingPremultipliesStraightPngPixels) {
    TempDir dir;
    // WritePngAtomic stores bytes as given: these are straight (unassociated) PNG pixels.
    Image straight(3, 1);
    const std::uint8_t px[12] = {200, 100, 50, 128, 255, 255, 255, 0, 10, 20, 30, 255};
    std::copy(px, px + 12, straight.rgba.begin());
    std::string err;
    ASSERT_TRUE(WritePngAtomic(dir.File("s.png"), straight, err)) << err;
    Image loaded;
    ASSERT_TRUE(LoadImageFile(dir.File("s.png"), loaded, err)) << err;
    ASSERT_EQ(loaded.width, 3);
    ASSERT_EQ(loaded.height, 1);
    const std::uint8_t expect[12] = {100, 50, 25, 128, 0, 0, 0, 0, 10, 20, 30, 255};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(loaded.rgba[i], expect[i]) << "byte " << i;
}

TEST(ImageFiles, LoadingNamesTheFileOnFailure) {
    TempDir dir;
    Image im;
    std::string err;
    EXPECT_FALSE(LoadImageFile(dir.File("missing.png"), im, err));
    EXPECT_NE(err.find("missing.png"), std::string::npos) << err;
    std::ofstream(dir.File("junk.png")) << "not a picture";
    EXPECT_FALSE(LoadImageFile(dir.File("junk.png"), im, err));
    EXPECT_NE(err.find("junk.png"), std::string::npos) << err;
}

// A PNG whose header says w x h, with a few bytes of pixel data (truncated for a large claim).
static std::string PngClaiming(unsigned w, unsigned h) {
    auto be32 = [](std::string& s, unsigned v) {
        for (int k = 3; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xff);
    };
    auto crc = [](const std::string& data) {
        unsigned c = 0xffffffffu;
        for (unsigned char b : data) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    auto chunk = [&](std::string& out, const std::string& type, const std::string& body) {
        be32(out, static_cast<unsigned>(body.size()));
        out += type + body;
        be32(out, crc(type + body));
    };
    std::string ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    chunk(png, "IEND", "");
    return png;
}

TEST(ImageFiles, OversizedTruncatedAndMalformedImagesEndInOneLineErrors) {
    TempDir dir;
    Image good(3, 2);
    std::string err;
    ASSERT_TRUE(WritePngAtomic(dir.File("good.png"), good, err)) << err;
    std::ifstream in(dir.File("good.png"), std::ios::binary);
    const std::string goodBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        std::string bytes;
        const char* mention;
    };
    const Case cases[] = {
        {"a header claiming 100000x100000", PngClaiming(100000, 100000), "claims 100000x100000 pixels"},
        {"a side above the limit", PngClaiming(20000, 4), "claims 20000x4 pixels"},
        {"more pixels than the limit", PngClaiming(16384, 16384), "claims 16384x16384 pixels"},
        {"a truncated file", goodBytes.substr(0, goodBytes.size() / 2), "truncated or malformed PNG"},
        {"the signature alone", goodBytes.substr(0, 8), "not a readable PNG or JPEG"},
        // Found by fuzzing: a 4x3 picture whose data chunk claims 1.5 GB; the decoder used to grow
        // its buffer to that before finding the file too short.
        {"a data chunk claiming more than the file",
         std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04"
                     "\x00\x00\x00\x03\x08\x06\x00\x00\x00\xb4\x3b\xf4\xc6\x5d\xae\x08\x00\x49\x44\x41"
                     "\x54\x78\x9c\x63\x45\x4e\x44\xae\x0e\x8a\x82",
                     51),
         "claims more bytes than the file holds"},
        // Found by fuzzing under UBSan: a JPEG whose Huffman table counts more than 256 codes made
        // the decoder write past its tables.
        {"a Huffman table of more than 256 codes",
         std::string("\xff\xff\xd8\xff\xff\xff\xc4\xc4\x00\x00\x00\x0c\xc4\xc4\xc4\xc4\xc4\xc4\xbd\xc4"
                     "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
                     "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xff",
                     57),
         "Huffman table lists more than 256 codes"},
        {"an empty file", "", "not a readable PNG or JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("bad.png");
        std::ofstream(path, std::ios::binary) << c.bytes;
        Image im;
        std::string e;
        EXPECT_FALSE(LoadImageFile(path, im, e));
        EXPECT_NE(e.find(c.mention), std::string::npos) << e;
        EXPECT_NE(e.find(path), std::string::npos) << e;
        EXPECT_EQ(e.find('\n'), std::string::npos) << "one line: " << e;
        EXPECT_TRUE(im.rgba.empty()) << "nothing decoded";
    }
    // The limits refuse only what is larger: a small picture still loads through the same path.
    Image back;
    EXPECT_TRUE(DecodeImage(reinterpret_cast<const std::uint8_t*>(goodBytes.data()), goodBytes.size(), "good",
                            back, err))
        << err;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    // A real JPEG, whose Huffman tables the walk reads, still loads.
    Image pattern(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* px = pattern.At(x, y);
            px[0] = static_cast<std::uint8_t>(x * 16);
            px[1] = static_cast<std::uint8_t>(y * 32);
            px[2] = 128;
            px[3] = 255;
        }
    ASSERT_TRUE(WriteJpegAtomic(dir.File("good.jpg"), pattern, 90, err)) << err;
    Image jpeg;
    ASSERT_TRUE(LoadImageFile(dir.File("good.jpg"), jpeg, err)) << err;
    EXPECT_EQ(jpeg.width, 16);
    EXPECT_EQ(jpeg.height, 8);
    EXPECT_NEAR(jpeg.At(15, 0)[0], 240, 24);
}

TEST(ImageFiles, AtomicWriteLeavesOnlyTheFinalName) {
    TempDir dir;
    Image im(4, 2);
    std::string err;
    ASSERT_TRUE(WritePngAtomic(dir.File("f.png"), im, err)) << err;
    EXPECT_TRUE(Exists(dir.File("f.png")));
    EXPECT_FALSE(Exists(dir.File("f.png.part")));
    EXPECT_FALSE(WritePngAtomic(dir.File("no/such/folder/f.png"), im, err));
    EXPECT_NE(err.find("no/such/folder"), std::string::npos) << err;
}

TEST(ImageFiles, PremultiplyRoundTripsOpaqueAndClearsTransparent) {
    Image im(2, 1);
    const std::uint8_t px[8] = {9, 99, 199, 255, 40, 80, 120, 0};
    std::copy(px, px + 8, im.rgba.begin());
    Premultiply(im);
    EXPECT_EQ(im.rgba[0], 9);
    EXPECT_EQ(im.rgba[2], 199);
    EXPECT_EQ(im.rgba[4], 0);
    Unpremultiply(im);
    EXPECT_EQ(im.rgba[1], 99);
    EXPECT_EQ(im.rgba[6], 0);
}

TEST(ComposeForFile, BlackAndCheckerAreOpaqueOverAndNoneIsStraight) {
    Image pm(1, 1);
    const std::uint8_t px[4] = {100, 50, 0, 128};  // premultiplied half-transparent orange
    std::copy(px, px + 4, pm.rgba.begin());
    const Image black = ComposeForFile(pm, Background::Black);
    EXPECT_EQ(black.rgba[0], 100);
    EXPECT_EQ(black.rgba[1], 50);
    EXPECT_EQ(black.rgba[3], 255);
    const Image checker = ComposeForFile(pm, Background::Checker);
    // 100 + 153 * 127/255 = 176
    EXPECT_EQ(checker.rgba[0], 176);
    EXPECT_EQ(checker.rgba[3], 255);
    const Image none = ComposeForFile(pm, Background::None);
    EXPECT_EQ(none.rgba[0], 199);  // 100 * 255 / 128, rounded
    EXPECT_EQ(none.rgba[3], 128);
    Background b;
    EXPECT_TRUE(ParseBackground("checker", b));
    EXPECT_FALSE(ParseBackground("white", b));
}

TEST(Sequences, NaturalOrderAndOnlyImages) {
    EXPECT_TRUE(NaturalLess("f2.png", "f10.png"));
    EXPECT_FALSE(NaturalLess("f10.png", "f2.png"));
    EXPECT_TRUE(NaturalLess("a.png", "b.png"));
    EXPECT_TRUE(NaturalLess("f9", "f009x"));
    EXPECT_FALSE(NaturalLess("same", "same"));
    TempDir dir;
    for (const char* n : {"f10.png", "f2.JPG", "f1.png", "notes.txt", ".hidden.png"})
        std::ofstream(dir.File(n)) << "x";
    std::vector<std::string> files;
    std::string err;
    ASSERT_TRUE(ListImageFiles(dir.Path(), files, err)) << err;
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], dir.File("f1.png"));
    EXPECT_EQ(files[1], dir.File("f2.JPG"));
    EXPECT_EQ(files[2], dir.File("f10.png"));
    TempDir empty;
    EXPECT_FALSE(ListImageFiles(empty.Path(), files, err));
    EXPECT_NE(err.find(empty.Path()), std::string::npos) << err;
}

TEST(Sequences, OpenInputNamesAMissingPath) {
    std::string err;
    EXPECT_EQ(OpenInputSource("/nonexistent/clip.png", 10, 30.0, err), nullptr);
    EXPECT_NE(err.find("/nonexistent/clip.png"), std::string::npos) << err;
}

class SyntheticPerformerTest : public ::testing::Test {
protected:
    static Image Frame(double t, int w = 320, int h = 180) {
        Image im;
        im.width = w;
        im.height = h;
        RenderSyntheticPerformer(t, im);
        return im;
    }
};

TEST_F(SyntheticPerformerTest, PremultipliedFigureOnATransparentBackground) {
    for (double t : {0.0, 1.3, 4.2}) {
        const Image im = Frame(t);
        ASSERT_EQ(im.rgba.size(), 320u * 180u * 4u);
        int opaque = 0, clear = 0;
        for (std::size_t i = 0; i < im.rgba.size(); i += 4) {
            const auto a = im.rgba[i + 3];
            for (int c = 0; c < 3; ++c) ASSERT_LE(im.rgba[i + c], a) << "rgb <= a at pixel " << i / 4;
            if (a == 255) ++opaque;
            if (a == 0) ++clear;
        }
        for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 179}, {319, 179}})
            EXPECT_EQ(im.At(x, y)[3], 0) << "corner";
        EXPECT_GT(opaque, 320 * 180 / 50) << "a solid figure, t=" << t;
        EXPECT_GT(clear, 320 * 180 / 2) << "mostly transparent, t=" << t;
    }
}

TEST_F(SyntheticPerformerTest, EdgesAreSoft) {
    const Image im = Frame(0.5);
    // Partial coverage exists, and along every row the alpha never jumps from 0 to 255 between
    // neighbouring pixels.
    int partial = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 1; x < im.width; ++x) {
            const int a0 = im.At(x - 1, y)[3], a1 = im.At(x, y)[3];
            if (a1 > 0 && a1 < 255) ++partial;
            EXPECT_LT(std::abs(a1 - a0), 255) << "hard edge at " << x << "," << y;
        }
    EXPECT_GT(partial, 100);
}

TEST_F(SyntheticPerformerTest, LooksLitAndColouredNotFlat) {
    const Image im = Frame(0.0);
    int skin = 0, cloth = 0, minLum = 255, maxLum = 0;
    for (std::size_t i = 0; i < im.rgba.size(); i += 4) {
        if (im.rgba[i + 3] != 255) continue;
        const int r = im.rgba[i], g = im.rgba[i + 1], b = im.rgba[i + 2];
        const int lum = (r * 3 + g * 6 + b) / 10;
        minLum = std::min(minLum, lum);
        maxLum = std::max(maxLum, lum);
        if (r > g && g > b && r > 120) ++skin;  // warm, skin-like
        if (b > r) ++cloth;                     // the trousers
    }
    EXPECT_GT(skin, 50);
    EXPECT_GT(cloth, 50);
    EXPECT_GT(maxLum - minLum, 80) << "shading varies across the body";
}

TEST_F(SyntheticPerformerTest, MovesAndJumpsOverTimeAndIsRepeatable) {
    const Centroid a = AlphaCentroid(Frame(0.0)), b = AlphaCentroid(Frame(1.0));
    EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 5.0) << "moves in one second";
    // Sideways travel over the 6 s walk.
    double minX = 1e9, maxX = -1e9, minY = 1e9;
    for (double t = 0.0; t < 6.0; t += 0.25) {
        const Centroid c = AlphaCentroid(Frame(t));
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
    }
    EXPECT_GT(maxX - minX, 320 * 0.25) << "walks across a good part of the frame";
    const Image f1 = Frame(2.0), f2 = Frame(2.0);
    EXPECT_EQ(f1.rgba, f2.rgba) << "a pure function of time";
    // A jump: mid-flight (t = 1.45 in each 2.5 s cycle) the figure is higher than standing.
    EXPECT_LT(AlphaCentroid(Frame(1.45)).y, AlphaCentroid(Frame(0.6)).y - 5.0);
}

TEST_F(SyntheticPerformerTest, FitsAnyAspect) {
    for (auto [w, h] : {std::pair{64, 36}, {36, 64}, {1, 1}}) {
        const Image im = Frame(0.7, w, h);
        EXPECT_EQ(im.rgba.size(), static_cast<std::size_t>(w) * h * 4);
    }
}
