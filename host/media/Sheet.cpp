#include "host/media/Sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_easy_font.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace zelhost {

namespace {

// The font's functions take a mutable char*; they never write to it.
std::vector<char> Mutable(const std::string& text) {
    std::vector<char> s(text.begin(), text.end());
    s.push_back('\0');
    return s;
}

}  // namespace

int TextWidth(const std::string& text, int scale) {
    std::vector<char> s = Mutable(text);
    return stb_easy_font_width(s.data()) * scale;
}

int TextHeight(int scale) {
    char probe[] = "Ag";
    return stb_easy_font_height(probe) * scale;
}

int DrawText(Image& image, int x, int y, const std::string& text, int scale, const unsigned char rgb[3]) {
    struct Vertex {
        float x, y, z;
        unsigned char c[4];
    };
    // About 270 bytes per character, as the font's notes say; generous.
    std::vector<Vertex> quads(text.size() * 64 + 64);
    std::vector<char> s = Mutable(text);
    const int n = stb_easy_font_print(0.0f, 0.0f, s.data(), nullptr, quads.data(),
                                      static_cast<int>(quads.size() * sizeof(Vertex)));
    for (int q = 0; q < n; ++q) {
        // Every quad is an axis-aligned rectangle in font units.
        const Vertex* v = &quads[static_cast<std::size_t>(q) * 4];
        float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
        for (int k = 1; k < 4; ++k) {
            x0 = std::min(x0, v[k].x), x1 = std::max(x1, v[k].x);
            y0 = std::min(y0, v[k].y), y1 = std::max(y1, v[k].y);
        }
        const int px0 = std::max(0, x + static_cast<int>(std::lround(x0 * scale)));
        const int px1 = std::min(image.width, x + static_cast<int>(std::lround(x1 * scale)));
        const int py0 = std::max(0, y + static_cast<int>(std::lround(y0 * scale)));
        const int py1 = std::min(image.height, y + static_cast<int>(std::lround(y1 * scale)));
        for (int py = py0; py < py1; ++py)
            for (int px = px0; px < px1; ++px) {
                std::uint8_t* p = image.At(px, py);
                p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
            }
    }
    return TextWidth(text, scale);
}

SheetLayout PlanSheet(const std::vector<SheetCell>& cells, int columns, int gap) {
    SheetLayout L;
    if (cells.empty() || columns <= 0) return L;
    L.columns = std::min<int>(columns, static_cast<int>(cells.size()));
    L.rows = (static_cast<int>(cells.size()) + L.columns - 1) / L.columns;
    for (const SheetCell& c : cells) {
        L.cellWidth = std::max(L.cellWidth, c.picture.width);
        L.cellHeight = std::max(L.cellHeight, c.picture.height);
    }
    // Captions readable next to the picture: the font is about 7 units high, so twice its size
    // at least, more for big pictures.
    L.textScale = std::max(2, L.cellHeight / 100);
    L.captionHeight = TextHeight(L.textScale) + 4 * L.textScale + 4;
    L.gap = gap;
    L.width = L.columns * L.cellWidth + (L.columns + 1) * gap;
    L.height = L.rows * (L.cellHeight + L.captionHeight) + (L.rows + 1) * gap;
    return L;
}

Image ComposeSheet(const SheetLayout& layout, const std::vector<SheetCell>& cells) {
    Image sheet(layout.width, layout.height);
    for (std::size_t i = 0; i < sheet.rgba.size(); i += 4) {
        sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = 24;
        sheet.rgba[i + 3] = 255;
    }
    const unsigned char ink[3] = {225, 225, 225};
    for (std::size_t k = 0; k < cells.size() && static_cast<int>(k) < layout.columns * layout.rows; ++k) {
        const Image& c = cells[k].picture;
        const int ox = layout.CellX(static_cast<int>(k)), oy = layout.CellY(static_cast<int>(k));
        for (int y = 0; y < std::min(c.height, layout.cellHeight); ++y)
            for (int x = 0; x < std::min(c.width, layout.cellWidth); ++x) {
                // Premultiplied "over" the opaque backdrop.
                const std::uint8_t* p = c.At(x, y);
                std::uint8_t* q = sheet.At(ox + x, oy + y);
                const unsigned inv = 255u - p[3];
                for (int ch = 0; ch < 3; ++ch)
                    q[ch] = static_cast<std::uint8_t>(
                        std::min(255u, p[ch] + (layout.backdrop[ch] * inv + 127) / 255));
                q[3] = 255;
            }
        if (cells[k].label.empty()) continue;
        const int tw = TextWidth(cells[k].label, layout.textScale);
        const int tx = ox + std::max(0, (layout.cellWidth - tw) / 2);
        const int ty = oy + layout.cellHeight + (layout.captionHeight - TextHeight(layout.textScale)) / 2 +
                       layout.textScale;
        DrawText(sheet, tx, ty, cells[k].label, layout.textScale, ink);
    }
    return sheet;
}

ContactSheetPlan PlanContactSheet(int frameCount, int frameWidth, int frameHeight, int maxCells, int maxWidth,
                                  int gap) {
    ContactSheetPlan plan;
    if (frameCount <= 0 || frameWidth <= 0 || frameHeight <= 0 || maxCells <= 0) return plan;
    const int n = std::min(frameCount, maxCells);
    for (int k = 0; k < n; ++k) {
        // Evenly spaced over the whole render, first and last frame included.
        plan.frames.push_back(
            n == 1 ? 0 : static_cast<int>(std::lround(static_cast<double>(k) * (frameCount - 1) / (n - 1))));
    }
    SheetLayout& L = plan.layout;
    L.columns = std::min(n, 4);
    L.rows = (n + L.columns - 1) / L.columns;
    L.gap = gap;
    const int fit = (maxWidth - gap * (L.columns + 1)) / L.columns;
    L.cellWidth = std::max(1, std::min(frameWidth, fit));
    L.cellHeight = std::max(
        1, static_cast<int>(std::lround(static_cast<double>(L.cellWidth) * frameHeight / frameWidth)));
    L.captionHeight = 0;
    L.width = L.columns * L.cellWidth + (L.columns + 1) * gap;
    L.height = L.rows * L.cellHeight + (L.rows + 1) * gap;
    return plan;
}

}  // namespace zelhost
