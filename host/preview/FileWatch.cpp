#include "host/preview/FileWatch.h"

#include <sys/stat.h>

namespace zelhost {

FileStamp StampOf(const std::string& path) {
    FileStamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

void FileWatch::Watch(const std::string& path) {
    path_ = path;
    seen_ = StampOf(path);
    pending_ = false;
}

bool FileWatch::Poll(double now) {
    const FileStamp s = StampOf(path_);
    if (s == seen_) {
        pending_ = false;  // changed and changed back: nothing to do
        return false;
    }
    if (!pending_ || s != candidate_) {
        candidate_ = s;
        candidateSince_ = now;
        pending_ = true;
        return false;
    }
    if (now - candidateSince_ < settle_ || !s.exists) return false;
    seen_ = s;
    pending_ = false;
    return true;
}

}  // namespace zelhost
