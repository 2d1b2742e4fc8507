// The plug-in a live window shows: one RenderSession in the window's GL context, reloaded when
// its file changes, and unloaded (not crashed on) when it fails.
//
// Each load runs from a private copy of the file under a fresh name: the dynamic loader hands
// back an already-open library for a path (or inode) it knows, which would bring back the old
// build. A new build is loaded and instantiated beside the running one; only when that worked is
// the old one closed, so a build that fails leaves the last good one drawing, with the reason in
// Status(). Values move to the new build by parameter name (options by label).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/driver/RenderSession.h"
#include "host/preview/FileWatch.h"

namespace zelhost {

class LivePlugin {
public:
    LivePlugin() = default;
    ~LivePlugin();  // Close()
    LivePlugin(const LivePlugin&) = delete;
    LivePlugin& operator=(const LivePlugin&) = delete;

    // The window's GL context must be current for every call from Load() on.
    bool Load(const std::string& path, const SessionOptions& options);
    // Loads the file again now; false (and Status()) when the new build failed, the old one then
    // still runs.
    bool Reload();
    // Checks the file; when it has changed and settled, reloads. True when a reload was tried.
    bool PollFile(double now);
    void Close();

    bool Active() const { return session_ != nullptr; }
    RenderSession* Session() { return session_.get(); }
    const std::string& Path() const { return path_; }
    // The last error worth showing (empty when all is well) and how many builds loaded so far.
    const std::string& Status() const { return status_; }
    // After a failed load: the file is no plug-in (missing, not a library, no plugMain), as
    // opposed to a plug-in whose calls failed.
    bool Refused() const { return refused_; }
    int Loads() const { return loads_; }
    int ReloadAttempts() const { return attempts_; }

    // Draws frame `frame`; a plug-in that fails is reported in Status() and unloaded (its values
    // are kept for the next build). Events pressed since the last frame are released after it.
    bool Draw(int frame, const std::vector<const Image*>& inputs);

    // Values: by the text --set takes, to the default, or pulsed (events).
    bool Set(const std::string& name, const std::string& text, std::string& error);
    bool SetResolved(FFUInt32 index, const ResolvedValue& value, std::string& error);
    void Reset(FFUInt32 index);
    void ResetAll();
    void PressEvent(FFUInt32 index);

    const std::vector<ParamInfo>& Parameters() const;
    const std::vector<ResolvedValue>& Values() const;

private:
    struct Kept {
        ParamInfo param;
        ResolvedValue value;
    };
    std::unique_ptr<RenderSession> OpenCopy(std::string& copyPath, std::string& error);
    void Remember();  // the running values, by name
    void Restore(RenderSession& session, std::vector<std::string>& dropped) const;

    std::string path_;
    SessionOptions options_;
    std::unique_ptr<RenderSession> session_;
    std::string copyPath_;
    std::string tempDir_;
    FileWatch watch_;
    std::map<std::string, Kept> kept_;
    std::vector<FFUInt32> pressed_;
    std::string status_;
    int loads_ = 0;
    int attempts_ = 0;
    int copies_ = 0;
    bool refused_ = false;
};

// The value in terms of `to`'s kind, or false when it has no meaning there (a label the new build
// lacks, a number out of its range, text for a number).
bool CarryValue(const ParamInfo& from, const ResolvedValue& value, const ParamInfo& to, ResolvedValue& out);

}  // namespace zelhost
