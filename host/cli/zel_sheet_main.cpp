// zel-sheet: puts pictures side by side with a caption under each, into one PNG.
//   zel-sheet OUT.png COLUMNS LABEL IMAGE [LABEL IMAGE ...]
// The demo uses it for the materials sheet: one frame per debris material, named.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/media/Sheet.h"

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 3) % 2 != 0) {
        std::fprintf(stderr, "usage: zel-sheet OUT.png COLUMNS LABEL IMAGE [LABEL IMAGE ...]\n");
        return 2;
    }
    const std::string out = argv[1];
    char* end = nullptr;
    const long columns = std::strtol(argv[2], &end, 10);
    if (!end || *end != '\0' || columns <= 0 || columns > 64) {
        std::fprintf(stderr, "zel-sheet: columns must be a number 1..64, not \"%s\"\n", argv[2]);
        return 2;
    }
    std::vector<zelhost::SheetCell> cells;
    for (int k = 3; k + 1 < argc; k += 2) {
        zelhost::SheetCell cell;
        cell.label = argv[k];
        std::string error;
        if (!zelhost::LoadImageFile(argv[k + 1], cell.picture, error)) {
            std::fprintf(stderr, "zel-sheet: %s\n", error.c_str());
            return 1;
        }
        cells.push_back(std::move(cell));
    }
    const zelhost::SheetLayout layout = zelhost::PlanSheet(cells, static_cast<int>(columns));
    std::string error;
    if (!zelhost::WritePngAtomic(out, zelhost::ComposeSheet(layout, cells), error)) {
        std::fprintf(stderr, "zel-sheet: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
