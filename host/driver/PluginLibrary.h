// A plug-in file opened with dlopen, and its two entry points.
//
// Only the C entry points are used: a host never sees the plug-in's C++ classes, so the library is
// opened RTLD_LOCAL and nothing but `plugMain` and `SetLogCallback` is looked up. Every failure
// leaves the object unloaded with Error() naming the file and the loader's own reason. A host that
// loads a private copy of the user's file (the preview, for hot reload) names the user's file
// instead: `shownAs` stands for the path in every message, the loader's own text included.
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

    // Opens the file and resolves plugMain (required) and SetLogCallback (optional). Messages
    // name `shownAs` where it is given, the path otherwise.
    bool Load(const std::string& path, const std::string& shownAs = {});
    void Unload();  // safe to call twice

    bool IsLoaded() const { return handle_ != nullptr; }
    FFPlugMainFn PlugMain() const { return plugMain_; }
    FFSetLogCallbackFn SetLogCallback() const { return setLogCallback_; }  // may be null
    const std::string& Path() const { return path_; }
    // What messages call the file: shownAs, or the path.
    const std::string& Name() const { return name_; }
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    FFPlugMainFn plugMain_ = nullptr;
    FFSetLogCallbackFn setLogCallback_ = nullptr;
    std::string path_;
    std::string name_;
    std::string error_;
};

}  // namespace zelhost
