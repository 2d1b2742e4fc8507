// Output folders of the host tools (frames, gallery sheets).
#pragma once

#include <string>

namespace zelhost {

// Creates `path` and every missing parent (like mkdir -p). False with a message naming the folder
// that could not be made, or when `path` exists and is not a folder.
bool MakeDirs(const std::string& path, std::string& error);

}  // namespace zelhost
