#include "host/media/Folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zelhost {

bool MakeDirs(const std::string& path, std::string& error) {
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create output folder '" + partial + "': " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "output path '" + path + "' is not a folder";
        return false;
    }
    return true;
}

}  // namespace zelhost
