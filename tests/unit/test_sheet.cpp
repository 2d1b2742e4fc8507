// Sheets: pictures land in their cells, each caption is drawn in the strip under its own picture,
// centred, and never over a picture; text is clipped at the edges; a contact sheet takes evenly
// spaced frames in a grid that fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/media/Sheet.h"

using zelhost::ContactSheetPlan;
using zelhost::Image;
using zelhost::PlanContactSheet;
using zelhost::SheetCell;
using zelhost::SheetLayout;

namespace {

Image Solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Image im(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = im.At(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
    return im;
}

bool IsInk(const std::uint8_t* p) { return p[0] == 225 && p[1] == 225 && p[2] == 225; }

}  // namespace

TEST(LabelledSheet, PicturesInTheirCellsCaptionsCentredUnderneath) {
    // Captions of different lengths, one a single character, one with spaces and punctuation.
    const char* names[] = {"first", "2", "third cell", "a longer one", "five", "six: 6", "seventh"};
    std::vector<SheetCell> cells;
    for (int k = 0; k < 7; ++k)
        cells.push_back(
            {names[k], Solid(240, 135, std::uint8_t(20 + 30 * k), 60, std::uint8_t(200 - 20 * k))});
    const auto L = zelhost::PlanSheet(cells, 4);
    ASSERT_EQ(L.columns, 4);
    ASSERT_EQ(L.rows, 2);
    EXPECT_EQ(L.width, 4 * 240 + 5 * L.gap);
    EXPECT_EQ(L.height, 2 * (135 + L.captionHeight) + 3 * L.gap);
    EXPECT_GE(L.captionHeight, zelhost::TextHeight(L.textScale));

    const Image sheet = zelhost::ComposeSheet(L, cells);
    ASSERT_EQ(sheet.width, L.width);
    ASSERT_EQ(sheet.height, L.height);
    std::vector<std::vector<std::uint8_t>> captions;
    for (int k = 0; k < 7; ++k) {
        const int ox = L.CellX(k), oy = L.CellY(k);
        // Every picture pixel is where it belongs, uncovered.
        for (int y = 0; y < 135; y += 7)
            for (int x = 0; x < 240; x += 7)
                ASSERT_TRUE(std::equal(cells[k].picture.At(x, y), cells[k].picture.At(x, y) + 4,
                                       sheet.At(ox + x, oy + y)))
                    << names[k] << " at " << x << "," << y;
        // The caption: ink inside the strip, horizontally centred on the cell.
        int x0 = sheet.width, x1 = -1;
        std::vector<std::uint8_t> mask;
        for (int y = oy + 135; y < oy + 135 + L.captionHeight; ++y)
            for (int x = ox; x < ox + 240; ++x) {
                const bool ink = IsInk(sheet.At(x, y));
                mask.push_back(ink);
                if (ink) x0 = std::min(x0, x), x1 = std::max(x1, x);
            }
        ASSERT_GE(x1, x0) << names[k] << " has no caption";
        EXPECT_NEAR((x0 + x1 + 1) / 2.0, ox + 120, 2.0 * L.textScale + 1)
            << names[k] << " caption off centre";
        EXPECT_NEAR(x1 + 1 - x0, zelhost::TextWidth(names[k], L.textScale), 2.0 * L.textScale) << names[k];
        captions.push_back(mask);
    }
    // Different names, different captions.
    for (int a = 0; a < 7; ++a)
        for (int b = a + 1; b < 7; ++b) EXPECT_NE(captions[a], captions[b]) << names[a] << " / " << names[b];
    // A translucent picture lies over the cell backdrop: clear shows the backdrop, half covered
    // is the premultiplied colour plus half the backdrop.
    Image glass = Solid(240, 135, 0, 0, 0);
    for (int y = 0; y < 135; ++y)
        for (int x = 0; x < 240; ++x) {
            std::uint8_t* p = glass.At(x, y);
            p[0] = x < 120 ? 0 : 100, p[1] = 0, p[2] = 0, p[3] = x < 120 ? 0 : 128;
        }
    const Image one = zelhost::ComposeSheet(L, {{"Glass", glass}});
    const std::uint8_t* clear = one.At(L.CellX(0) + 10, L.CellY(0) + 10);
    const std::uint8_t* half = one.At(L.CellX(0) + 200, L.CellY(0) + 10);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(clear[ch], L.backdrop[ch]);
        EXPECT_NEAR(half[ch], (ch == 0 ? 100 : 0) + L.backdrop[ch] * 127 / 255.0, 1.0);
    }
    // The empty eighth cell stays backdrop.
    EXPECT_EQ(sheet.At(L.CellX(7) + 100, L.CellY(7) + 60)[0], 24);
}

TEST(LabelledSheet, TextIsClippedAtTheImageEdges) {
    const unsigned char ink[3] = {225, 225, 225};
    for (const int x : {-40, -3, 0, 50, 95}) {
        for (const int y : {-12, 0, 20, 38}) {
            Image im = Solid(100, 40, 0, 0, 0);
            const int w = zelhost::DrawText(im, x, y, "Two words", 2, ink);
            EXPECT_EQ(w, zelhost::TextWidth("Two words", 2));
            EXPECT_EQ(im.rgba.size(), 100u * 40u * 4u);
        }
    }
    Image im = Solid(100, 40, 0, 0, 0);
    zelhost::DrawText(im, 2, 2, "Caption", 2, ink);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) inked += IsInk(im.At(x, y));
    EXPECT_GT(inked, 40);
}

TEST(ContactSheet, EvenlySpacedFramesInAGridThatFits) {
    struct Case {
        int frames, w, h;
        int cells, columns, rows;
    };
    const Case cases[] = {
        {120, 1280, 720, 12, 4, 3}, {12, 640, 360, 12, 4, 3}, {5, 64, 36, 5, 4, 2},
        {3, 64, 36, 3, 3, 1},       {1, 320, 180, 1, 1, 1},   {1000, 1920, 1080, 12, 4, 3},
    };
    for (const Case& c : cases) {
        const ContactSheetPlan plan = PlanContactSheet(c.frames, c.w, c.h);
        const SheetLayout& L = plan.layout;
        ASSERT_EQ(static_cast<int>(plan.frames.size()), c.cells) << c.frames;
        EXPECT_EQ(L.columns, c.columns);
        EXPECT_EQ(L.rows, c.rows);
        EXPECT_EQ(plan.frames.front(), 0);
        EXPECT_EQ(plan.frames.back(), c.frames - 1);
        for (std::size_t k = 1; k < plan.frames.size(); ++k) {
            EXPECT_GT(plan.frames[k], plan.frames[k - 1]) << "ascending, no repeats";
            const double ideal = static_cast<double>(c.frames - 1) / (c.cells - 1);
            EXPECT_LE(std::abs((plan.frames[k] - plan.frames[k - 1]) - ideal), 1.0) << "even spacing";
        }
        EXPECT_LE(L.width, 1600);
        EXPECT_LE(L.cellWidth, c.w) << "never upscaled";
        EXPECT_NEAR(static_cast<double>(L.cellHeight) / L.cellWidth, static_cast<double>(c.h) / c.w,
                    1.0 / L.cellWidth + 1e-9);
        // The last cell lies inside the sheet, with the gap around it and no caption strip.
        const int last = static_cast<int>(plan.frames.size()) - 1;
        EXPECT_LE(L.CellX(last) + L.cellWidth + L.gap, L.width);
        EXPECT_EQ(L.CellY(last) + L.cellHeight + L.gap, L.height);
    }
    EXPECT_TRUE(PlanContactSheet(0, 64, 36).frames.empty());
}

TEST(ContactSheet, ComposesEveryFrameExactlyAtItsPlace) {
    const ContactSheetPlan plan = PlanContactSheet(2, 8, 4);
    const SheetLayout& L = plan.layout;
    std::vector<SheetCell> cells(2, SheetCell{"", Image(L.cellWidth, L.cellHeight)});
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < L.cellHeight; ++y)
            for (int x = 0; x < L.cellWidth; ++x) {
                std::uint8_t* p = cells[k].picture.At(x, y);
                p[0] = std::uint8_t(k == 0 ? 255 : 10 * x);
                p[1] = std::uint8_t(k == 1 ? 255 : 20 * y);
                p[2] = 7, p[3] = 255;
            }
    const Image sheet = zelhost::ComposeSheet(L, cells);
    ASSERT_EQ(sheet.width, L.width);
    ASSERT_EQ(sheet.height, L.height);
    // The frames are opaque: every pixel is the frame's own, nothing of a backdrop or a caption.
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < L.cellHeight; ++y)
            for (int x = 0; x < L.cellWidth; ++x)
                ASSERT_TRUE(std::equal(cells[k].picture.At(x, y), cells[k].picture.At(x, y) + 4,
                                       sheet.At(L.CellX(k) + x, L.CellY(k) + y)))
                    << "frame " << k << " at " << x << "," << y;
    EXPECT_EQ(sheet.At(0, 0)[0], 24) << "gap shows the backdrop";
    EXPECT_EQ(sheet.At(0, 0)[3], 255);
}
