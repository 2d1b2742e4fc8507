#include "host/media/InputSource.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/media/SyntheticPerformer.h"
#include "host/media/VideoProbe.h"

namespace zelhost {

namespace {

class SyntheticSource : public InputSource {
public:
    SyntheticSource(int w, int h) : w_(w), h_(h) {}
    bool Frame(int, double seconds, Image& out, std::string&) override {
        out.width = w_;
        out.height = h_;
        RenderSyntheticPerformer(seconds, out);
        return true;
    }
    std::string Describe() const override { return "synthetic performer"; }

private:
    int w_, h_;
};

class BackdropSource : public InputSource {
public:
    BackdropSource(int w, int h) : w_(w), h_(h) {}
    bool Frame(int, double seconds, Image& out, std::string&) override {
        out.width = w_;
        out.height = h_;
        RenderSyntheticBackdrop(seconds, out);
        return true;
    }
    std::string Describe() const override { return "synthetic backdrop"; }

private:
    int w_, h_;
};

// A still image is loaded once and handed out for every frame.
class StillSource : public InputSource {
public:
    explicit StillSource(std::string path, Image image) : path_(std::move(path)), image_(std::move(image)) {}
    bool Frame(int, double, Image& out, std::string&) override {
        out = image_;
        return true;
    }
    std::string Describe() const override { return "image " + path_; }

private:
    std::string path_;
    Image image_;
};

// Frames load lazily, one at a time; the sequence loops when the render is longer.
class SequenceSource : public InputSource {
public:
    // description: what Describe says; by default the label and the number of files.
    SequenceSource(std::string label, std::vector<std::string> files, std::string tempDir = {},
                   std::string description = {})
        : label_(std::move(label)),
          files_(std::move(files)),
          tempDir_(std::move(tempDir)),
          description_(std::move(description)) {}
    ~SequenceSource() override {
        if (tempDir_.empty()) return;
        for (const auto& f : files_) ::unlink(f.c_str());
        ::rmdir(tempDir_.c_str());
    }
    bool Frame(int index, double, Image& out, std::string& error) override {
        const std::string& file = files_[static_cast<std::size_t>(index) % files_.size()];
        return LoadImageFile(file, out, error);
    }
    std::string Describe() const override {
        if (!description_.empty()) return description_;
        return label_ + " (" + std::to_string(files_.size()) + " frames)";
    }

private:
    std::string label_;
    std::vector<std::string> files_;
    std::string tempDir_;  // decoded video frames, removed with the source
    std::string description_;
};

bool IsImageName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "png" || ext == "jpg" || ext == "jpeg";
}

// The video decoded ahead into PNG files, one per host frame at hostFps for as many host frames
// as the render has (fewer when the clip ends first: the sequence then loops at the clip's own
// length), so host frame f shows the clip at host time f / hostFps whatever the clip's own rate.
std::unique_ptr<InputSource> OpenVideo(const std::string& path, int maxFrames, double hostFps, std::string& error) {
    if (!ProgramOnPath("ffmpeg")) {
        error = "input file '" + path +
                "' is not an image, and reading video needs ffmpeg, which is not installed";
        return nullptr;
    }
    VideoInfo info;
    if (!ProbeVideo(path, info, error)) return nullptr;
    const char* tmpRoot = std::getenv("TMPDIR");
    std::string templ = std::string(tmpRoot && *tmpRoot ? tmpRoot : "/tmp") + "/zel-render-input-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        error = "cannot create a temporary folder for the frames of '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    const std::string dir(buf.data());
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
    const std::vector<std::string> decoder = VideoDecoderArguments(info);
    argv.insert(argv.end(), decoder.begin(), decoder.end());
    argv.insert(argv.end(), {"-i", path, "-an", "-vf", HostRateFilter(hostFps), "-frames:v",
                             std::to_string(std::max(1, maxFrames)), "-pix_fmt", "rgba", dir + "/f%06d.png"});
    const bool ok = RunProgram(argv);
    std::vector<std::string> files;
    std::string listError;
    ListImageFiles(dir, files, listError);
    if (!ok || files.empty()) {
        for (const auto& f : files) ::unlink(f.c_str());
        ::rmdir(dir.c_str());
        error = "input file '" + path + "' is neither a readable image nor a video ffmpeg can decode";
        return nullptr;
    }
    return std::make_unique<SequenceSource>("video " + path, std::move(files), dir, DescribeVideo(path, info));
}

}  // namespace

std::unique_ptr<InputSource> MakeSyntheticBackdropSource(int width, int height) {
    return std::make_unique<BackdropSource>(width, height);
}

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])),
                   db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            std::size_t i2 = i, j2 = j;
            while (i2 < a.size() && a[i2] == '0') ++i2;
            while (j2 < b.size() && b[j2] == '0') ++j2;
            std::size_t ie = i2, je = j2;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            // Compare the numbers by length of their significant digits, then digit by digit.
            if (ie - i2 != je - j2) return ie - i2 < je - j2;
            const int c = a.compare(i2, ie - i2, b, j2, je - j2);
            if (c != 0) return c < 0;
            if (ie - i != je - j) return ie - i < je - j;  // "01" before "001": fewer zeros first
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

bool ListImageFiles(const std::string& folder, std::vector<std::string>& files, std::string& error) {
    files.clear();
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        error = "input folder '" + folder + "' cannot be read: " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.' || !IsImageName(name)) continue;
        names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), NaturalLess);
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const auto& n : names) files.push_back(prefix + n);
    if (files.empty()) {
        error = "input folder '" + folder + "' holds no .png or .jpg images";
        return false;
    }
    return true;
}

// No shell: odd file names need no quoting.
bool RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p(path);
    std::size_t start = 0;
    while (start <= p.size()) {
        const std::size_t end = p.find(':', start);
        std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty()) dir = ".";
        const std::string full = dir + "/" + name;
        struct stat st {};
        if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

std::unique_ptr<InputSource> MakeSyntheticSource(int width, int height) {
    return std::make_unique<SyntheticSource>(width, height);
}

std::unique_ptr<InputSource> OpenInputSource(const std::string& path, int maxFrames, double hostFps,
                                             std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "input '" + path + "' cannot be read: " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> files;
        if (!ListImageFiles(path, files, error)) return nullptr;
        // Decode the first frame now so a broken sequence fails before any output is written.
        Image probe;
        if (!LoadImageFile(files.front(), probe, error)) return nullptr;
        return std::make_unique<SequenceSource>("sequence " + path, std::move(files));
    }
    if (IsImageName(path)) {
        Image image;
        if (!LoadImageFile(path, image, error)) return nullptr;
        return std::make_unique<StillSource>(path, std::move(image));
    }
    // Not named like an image: try it as an image anyway (stb sniffs content), then as video.
    Image image;
    std::string imageError;
    if (LoadImageFile(path, image, imageError)) return std::make_unique<StillSource>(path, std::move(image));
    return OpenVideo(path, maxFrames, hostFps, error);
}

}  // namespace zelhost
