// A plug-in file opened with dlopen, and its two entry points.
//
// Only the C entry points are used: a host never sees the plug-in's C++ classes, so the library is
// opened RTLD_LOCAL and nothing but `plugMain` and `SetLogCallback` is looked up. Every failure
// leaves the object unloaded with Error() naming the file and the loader's own reason.
#pragma once

#include <string>

#include "ffgl/FFGL.h"

namespace zelhost {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();  // unloads; call after every instance is gone
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Opens the file and resolves plugMain (required) and SetLogCallback (optional).
    bool Load(const std::string& path);
    void Unload();  // safe to call twice

    bool IsLoaded() const { return handle_ != nullptr; }
    FFPlugMainFn PlugMain() const { return plugMain_; }
    FFSetLogCallbackFn SetLogCallback() const { return setLogCallback_; }  // may be null
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    FFPlugMainFn plugMain_ = nullptr;
    FFSetLogCallbackFn setLogCallback_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace zelhost
