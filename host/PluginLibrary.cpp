#include "host/PluginLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zelhost {

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string& path) {
    Unload();
    path_ = path;
    // dlopen's own message for a missing file is "cannot open shared object file", which reads
    // like a linker problem; check the file first so the common mistakes get a plain answer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error_ = "plug-in file '" + path + "' cannot be read: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error_ = "plug-in file '" + path + "' is not a regular file";
        return false;
    }
    // A path without a slash would make dlopen search the library path instead of opening the file.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void* h = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        error_ = "plug-in file '" + path + "' cannot be loaded: " + (why ? why : "unknown loader error");
        return false;
    }
    dlerror();
    void* entry = ::dlsym(h, "plugMain");
    if (!entry) {
        const char* why = dlerror();
        error_ = "'" + path + "' is not an FFGL plug-in: it exports no plugMain (" +
                 (why ? why : "symbol not found") + ")";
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

}  // namespace zelhost
