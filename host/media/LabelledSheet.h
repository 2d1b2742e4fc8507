// A sheet of pictures side by side, each with a caption underneath: the demo's materials sheet
// (one frame per debris material at the same moment, named). Captions use stb's easy font, a
// built-in segment font, so no font file is needed.
#pragma once

#include <string>
#include <vector>

#include "host/media/Image.h"

namespace zelhost {

struct LabelledCell {
    std::string label;
    Image picture;  // premultiplied; where it is not opaque the cell's backdrop shows
};

struct LabelledSheetLayout {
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

LabelledSheetLayout PlanLabelledSheet(const std::vector<LabelledCell>& cells, int columns, int gap = 6);

// Pictures at the top-left of their cells, over the cell backdrop, on a dark sheet; captions centred
// in light grey.
Image ComposeLabelledSheet(const LabelledSheetLayout& layout, const std::vector<LabelledCell>& cells);

// Draws text with its top-left corner at (x, y), `scale` pixels per font unit, clipped to the
// image. Returns the text's width in pixels.
int DrawText(Image& image, int x, int y, const std::string& text, int scale, const unsigned char rgb[3]);
int TextWidth(const std::string& text, int scale);
int TextHeight(int scale);

}  // namespace zelhost
