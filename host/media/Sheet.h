// Sheets of pictures in a grid. A labelled sheet has a caption under each picture: the demo's
// materials sheet (one frame per debris material at the same moment, named) and the gallery's
// sheet per parameter. A contact sheet is evenly spaced frames of a render, downscaled. Captions
// use stb's easy font, a built-in segment font, so no font file is needed.
#pragma once

#include <string>
#include <vector>

#include "host/media/Image.h"

namespace zelhost {

struct SheetCell {
    std::string label;
    Image picture;  // premultiplied; where it is not opaque the cell's backdrop shows
};

struct SheetLayout {
    int columns = 0, rows = 0;
    int cellWidth = 0, cellHeight = 0;  // the picture part of a cell (the largest picture)
    int captionHeight = 0;              // strip under each picture
    int gap = 0;
    int textScale = 1;  // pixels per font unit
    // Behind the pictures: a mid grey, so that dark pieces show as well as bright ones.
    unsigned char backdrop[3] = {62, 64, 70};
    int width = 0, height = 0;
    int CellX(int k) const { return gap + (k % columns) * (cellWidth + gap); }
    int CellY(int k) const { return gap + (k / columns) * (cellHeight + captionHeight + gap); }
};

SheetLayout PlanSheet(const std::vector<SheetCell>& cells, int columns, int gap = 6);

// Pictures at the top-left of their cells, over the cell backdrop, on a dark sheet; captions centred
// in light grey (an empty label draws none).
Image ComposeSheet(const SheetLayout& layout, const std::vector<SheetCell>& cells);

// Draws text with its top-left corner at (x, y), `scale` pixels per font unit, clipped to the
// image. Returns the text's width in pixels.
int DrawText(Image& image, int x, int y, const std::string& text, int scale, const unsigned char rgb[3]);
int TextWidth(const std::string& text, int scale);
int TextHeight(int scale);

// A render's contact sheet: evenly spaced frames (first and last included), downscaled to fit
// maxWidth, four to a row, composed by ComposeSheet without captions (every label empty).
struct ContactSheetPlan {
    std::vector<int> frames;  // which frames, ascending
    SheetLayout layout;       // a cell of the downscaled frame size per frame, no caption strip
};
ContactSheetPlan PlanContactSheet(int frameCount, int frameWidth, int frameHeight, int maxCells = 12,
                                  int maxWidth = 1600, int gap = 4);

}  // namespace zelhost
