#include "host/driver/PluginLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>

namespace zelhost {

PluginLibrary::~PluginLibrary() { Unload(); }

#ifdef _WIN32

namespace {
// Paths arrive as UTF-8; Windows opens files by UTF-16 names.
std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &out[0],
                        n);
    return out;
}
}  // namespace

bool PluginLibrary::Load(const std::string& path, const std::string& shownAs) {
    Unload();
    path_ = path;
    name_ = shownAs.empty() ? path : shownAs;
    const std::string& name = name_;
    const std::wstring wide = Widen(path);
    if (wide.empty()) {
        error_ = "plug-in path '" + name + "' is not valid UTF-8";
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error_ = "plug-in file '" + name + "' cannot be read (Windows error " +
                 std::to_string(GetLastError()) + ")";
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        error_ = "plug-in file '" + name + "' is not a regular file";
        return false;
    }
    // The altered search order looks for the DLL's own dependencies beside it, as hosts do.
    HMODULE h = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) {
        error_ = "plug-in file '" + name + "' cannot be loaded as a library (Windows error " +
                 std::to_string(GetLastError()) + ")";
        return false;
    }
    FARPROC entry = GetProcAddress(h, "plugMain");
    if (!entry) {
        error_ = "'" + name + "' is not an FFGL plug-in: it exports no plugMain";
        FreeLibrary(h);
        return false;
    }
    handle_ = h;
    plugMain_ = reinterpret_cast<FFPlugMainFn>(reinterpret_cast<void*>(entry));
    setLogCallback_ =
        reinterpret_cast<FFSetLogCallbackFn>(reinterpret_cast<void*>(GetProcAddress(h, "SetLogCallback")));
    error_.clear();
    return true;
}

void PluginLibrary::Unload() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
    plugMain_ = nullptr;
    setLogCallback_ = nullptr;
}

#else

namespace {
// The loader's own text names the path it was given; a message names the file as the user knows it.
std::string Renamed(std::string text, const std::string& path, const std::string& name) {
    if (path.empty() || path == name) return text;
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + name.size()))
        text.replace(at, path.size(), name);
    return text;
}
}  // namespace

bool PluginLibrary::Load(const std::string& path, const std::string& shownAs) {
    Unload();
    path_ = path;
    name_ = shownAs.empty() ? path : shownAs;
    const std::string& name = name_;
    // dlopen's own message for a missing file is "cannot open shared object file", which reads
    // like a linker problem; check the file first so the common mistakes get a plain answer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error_ = "plug-in file '" + name + "' cannot be read: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = "plug-in file '" + name + "' is not a regular file";
        return false;
    }
    // A path without a slash would make dlopen search the library path instead of opening the file.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* h = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        error_ = "plug-in file '" + name + "' cannot be loaded as a library: " +
                 Renamed(why ? why : "unknown loader error", openPath, name);
        return false;
    }
    dlerror();
    void* entry = ::dlsym(h, "plugMain");
    if (!entry) {
        const char* why = dlerror();
        error_ = "'" + name + "' is not an FFGL plug-in: it exports no plugMain (" +
                 Renamed(why ? why : "symbol not found", openPath, name) + ")";
        ::dlclose(h);
        return false;
    }
    handle_ = h;
    plugMain_ = reinterpret_cast<FFPlugMainFn>(entry);
    setLogCallback_ = reinterpret_cast<FFSetLogCallbackFn>(::dlsym(h, "SetLogCallback"));
    error_.clear();
    return true;
}

void PluginLibrary::Unload() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
    plugMain_ = nullptr;
    setLogCallback_ = nullptr;
}

#endif  // _WIN32

}  // namespace zelhost
