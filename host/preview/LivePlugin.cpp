#include "host/preview/LivePlugin.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace zelhost {

namespace {

bool CopyFile(const std::string& from, const std::string& to, std::string& error, bool& unreadable) {
    unreadable = false;
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        error = "plug-in file '" + from + "' cannot be read: " + std::strerror(errno);
        unreadable = true;
        return false;
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!out.flush()) {
        error = "cannot copy the plug-in to '" + to + "'";
        return false;
    }
    return true;
}

const std::vector<ParamInfo> kNoParams;
const std::vector<ResolvedValue> kNoValues;

}  // namespace

bool CarryValue(const ParamInfo& from, const ResolvedValue& value, const ParamInfo& to, ResolvedValue& out) {
    out = ResolvedValue{};
    if (to.type == FF_TYPE_EVENT || to.type == FF_TYPE_BUFFER) return false;
    if (to.IsText()) {
        if (!value.isText) return false;
        out.isText = true;
        out.text = value.text;
        return true;
    }
    if (value.isText) return false;
    if (to.IsOption()) {
        // By label: the same label may carry another value in the new build.
        const int e = from.IsOption() ? from.ElementIndexOf(value.value) : -1;
        if (e < 0) return false;
        const std::string& label = from.elements[static_cast<std::size_t>(e)].name;
        for (const auto& el : to.elements) {
            if (el.name == label) {
                out.value = el.value;
                return true;
            }
        }
        return false;
    }
    if (from.IsOption()) return false;
    const float lo = std::min(to.min, to.max), hi = std::max(to.min, to.max);
    if (value.value < lo || value.value > hi) return false;
    out.value = value.value;
    return true;
}

LivePlugin::~LivePlugin() {
    Close();
    if (!tempDir_.empty()) ::rmdir(tempDir_.c_str());
}

std::unique_ptr<RenderSession> LivePlugin::OpenCopy(std::string& copyPath, std::string& error) {
    if (tempDir_.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zel-preview-XXXXXX";
        if (!::mkdtemp(&pattern[0])) {
            error = "cannot create a private folder for plug-in copies under " + pattern;
            return nullptr;
        }
        tempDir_ = pattern;
    }
    // Take the stamp before copying: a write that lands during the copy is seen as a new change.
    watch_.Watch(path_);
    const std::string name = path_.substr(path_.find_last_of('/') + 1);
    copyPath = tempDir_ + "/" + std::to_string(++copies_) + "-" + name;
    refused_ = false;
    if (!CopyFile(path_, copyPath, error, refused_)) {
        ::unlink(copyPath.c_str());
        return nullptr;
    }
    auto session = std::make_unique<RenderSession>();
    if (!session->Open(copyPath, path_)) {  // messages name the user's file, not the copy
        error = session->Error();
        refused_ = session->FileRefused();
        session.reset();
        ::unlink(copyPath.c_str());
        return nullptr;
    }
    refused_ = false;
    return session;
}

void LivePlugin::Remember() {
    if (!session_) return;
    const auto& params = session_->Parameters();
    const auto& values = session_->Values();
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i)
        kept_[params[i].name] = Kept{params[i], values[i]};
}

void LivePlugin::Restore(RenderSession& session, std::vector<std::string>& dropped) const {
    const auto params = session.Parameters();  // a copy: SetValue must not see it move
    for (const ParamInfo& p : params) {
        const auto it = kept_.find(p.name);
        if (it == kept_.end()) continue;
        ResolvedValue v;
        if (CarryValue(it->second.param, it->second.value, p, v))
            session.SetValue(p.index, v);
        else if (p.type != FF_TYPE_EVENT)
            dropped.push_back(p.name);
    }
}

bool LivePlugin::Load(const std::string& path, const SessionOptions& options) {
    Close();
    path_ = path;
    options_ = options;
    options_.useCurrentContext = true;
    kept_.clear();
    return Reload();
}

bool LivePlugin::Reload() {
    ++attempts_;
    Remember();
    std::string copy, error;
    auto next = OpenCopy(copy, error);
    std::vector<std::string> dropped;
    if (next) {
        Restore(*next, dropped);
        if (!next->Start(options_)) {
            error = next->Error();
            next->Close();
            next.reset();
            ::unlink(copy.c_str());
        }
    }
    if (!next) {
        status_ = (session_ ? "reload failed, still running the previous build: "
                            : "no plug-in running: ") +
                  error;
        std::fprintf(stderr, "zel-preview: error: %s\n", status_.c_str());
        return false;
    }
    if (session_) session_->Close();
    if (!copyPath_.empty()) ::unlink(copyPath_.c_str());
    session_ = std::move(next);
    copyPath_ = copy;
    pressed_.clear();
    ++loads_;
    status_.clear();
    if (!dropped.empty()) {
        std::string names;
        for (const auto& n : dropped) names += (names.empty() ? "" : ", ") + n;
        status_ = "reloaded; values that do not fit the new build were reset: " + names;
    }
    return true;
}

bool LivePlugin::PollFile(double now) {
    if (path_.empty() || !watch_.Poll(now)) return false;
    Reload();
    return true;
}

void LivePlugin::Close() {
    if (session_) session_->Close();
    session_.reset();
    if (!copyPath_.empty()) ::unlink(copyPath_.c_str());
    copyPath_.clear();
    pressed_.clear();
}

bool LivePlugin::Draw(int frame, const std::vector<const Image*>& inputs) {
    if (!session_) return false;
    const bool ok = session_->DrawFrame(frame, inputs);
    for (FFUInt32 i : pressed_) {
        ResolvedValue off;
        session_->SetValue(i, off);
    }
    pressed_.clear();
    if (ok) return true;
    status_ = session_->Error() + "; the plug-in was unloaded (it is loaded again when its file changes)";
    std::fprintf(stderr, "zel-preview: error: %s\n", status_.c_str());
    Remember();
    Close();
    return false;
}

bool LivePlugin::Set(const std::string& name, const std::string& text, std::string& error) {
    if (!session_) {
        error = "no plug-in is running";
        return false;
    }
    ResolvedValue v;
    const ParamInfo* p = ResolveNamedValue(session_->Parameters(), name, text, v, error);
    return p && SetResolved(p->index, v, error);
}

bool LivePlugin::SetResolved(FFUInt32 index, const ResolvedValue& value, std::string& error) {
    if (!session_) {
        error = "no plug-in is running";
        return false;
    }
    if (!session_->SetValue(index, value)) {
        error = session_->Error();
        return false;
    }
    return true;
}

void LivePlugin::Reset(FFUInt32 index) {
    if (!session_ || index >= session_->Parameters().size()) return;
    const ParamInfo& p = session_->Parameters()[index];
    ResolvedValue v;
    v.isText = p.IsText();
    v.value = p.defaultValue;
    v.text = p.defaultText;
    session_->SetValue(index, v);
}

void LivePlugin::ResetAll() {
    if (!session_) return;
    for (FFUInt32 i = 0; i < session_->Parameters().size(); ++i)
        if (session_->Parameters()[i].type != FF_TYPE_EVENT) Reset(i);
}

void LivePlugin::PressEvent(FFUInt32 index) {
    if (!session_) return;
    ResolvedValue on;
    on.value = 1.0f;
    session_->SetValue(index, on);
    pressed_.push_back(index);
}

const std::vector<ParamInfo>& LivePlugin::Parameters() const {
    return session_ ? session_->Parameters() : kNoParams;
}
const std::vector<ResolvedValue>& LivePlugin::Values() const {
    return session_ ? session_->Values() : kNoValues;
}

}  // namespace zelhost
