// zel-sheet: puts pictures side by side with a caption under each, into one PNG.
//   zel-sheet OUT.png COLUMNS LABEL IMAGE [LABEL IMAGE ...]
// The demo uses it for the materials sheet: one frame per debris material, named.
//   zel-sheet --compare STORED_GALLERY FRESH_GALLERY
// compares a stored parameter gallery with a fresh render of it (scripts/gallery --check): a line
// per sheet, exit 0 when every sheet and the index match, 1 when something differs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/driver/Gallery.h"
#include "host/media/Sheet.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--compare") {
        if (argc != 4) {
            std::fprintf(stderr, "usage: zel-sheet --compare STORED_GALLERY FRESH_GALLERY\n");
            return 2;
        }
        std::vector<std::string> report;
        bool matches = false;
        std::string error;
        if (!zelhost::CompareGalleries(argv[2], argv[3], report, matches, error)) {
            std::fprintf(stderr, "zel-sheet: error: %s\n", error.c_str());
            return 2;
        }
        for (const std::string& line : report) std::printf("%s\n", line.c_str());
        if (!matches)
            std::fprintf(stderr, "zel-sheet: the gallery in '%s' differs from a fresh render ('%s')\n", argv[2],
                         argv[3]);
        return matches ? 0 : 1;
    }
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
