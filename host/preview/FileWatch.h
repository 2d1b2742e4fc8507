// Notices that a file was replaced or rewritten, the way a rebuild does it: a linker writes in
// place (same inode, new size and time) or writes elsewhere and renames over the path (a new
// inode). A change is reported once the file has looked the same for a settling interval, so a
// half-written file is not loaded.
#pragma once

#include <cstdint>
#include <string>

namespace zelhost {

struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               mtimeNs == o.mtimeNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

FileStamp StampOf(const std::string& path);

class FileWatch {
public:
    // settleSeconds: how long the new stamp must hold before the change is reported.
    explicit FileWatch(double settleSeconds = 0.3) : settle_(settleSeconds) {}
    void Watch(const std::string& path);  // takes the current stamp as seen
    // Call often with a monotonic clock in seconds. True once per settled change (not for a
    // file that disappeared: a rebuild that deletes first will write it again).
    bool Poll(double now);
    // The stamp last reported or taken by Watch().
    const FileStamp& Seen() const { return seen_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    double settle_;
    FileStamp seen_;
    FileStamp candidate_;
    double candidateSince_ = 0.0;
    bool pending_ = false;
};

}  // namespace zelhost
