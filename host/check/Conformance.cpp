#include "host/check/Conformance.h"

#include <GL/glew.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <typeinfo>
#include <utility>

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>
#endif

#include "host/check/ChildProcess.h"
#include "host/driver/FFGLHost.h"
#include "host/driver/HostTargets.h"
#include "host/gl/GLContext.h"
#include "host/gl/GLState.h"
#include "host/media/Image.h"
#include "host/media/SyntheticPerformer.h"

namespace zelhost {
namespace {

constexpr const char* kLoad = "load";
constexpr const char* kParameterAnswers = "parameter-answers";
constexpr const char* kGLState = "gl-state";
constexpr const char* kGLLeaks = "gl-leaks";
constexpr const char* kValidOutput = "valid-output";
constexpr const char* kNoInput = "no-input";
constexpr const char* kOddRecords = "odd-records";
constexpr const char* kDeterminism = "determinism";
constexpr const char* kOutOfRange = "out-of-range";

using Status = CheckResult::Status;

// What one check found; the report keeps the first few and counts the rest.
class Findings {
public:
    // Findings with the same key (by default the text) are counted, not repeated.
    void Add(const std::string& text, const std::string& key = "", int count = 1) {
        const std::string k = key.empty() ? text : key;
        for (auto& item : items_) {
            if (item.key == k) {
                item.count += count;
                return;
            }
        }
        items_.push_back({k, text, count});
    }
    bool Empty() const { return items_.empty(); }
    std::string Summary(std::size_t keep = 4) const {
        std::string out;
        for (std::size_t i = 0; i < items_.size() && i < keep; ++i) {
            out += (i ? "; " : "") + items_[i].text;
            if (items_[i].count > 1) out += " (" + std::to_string(items_[i].count) + " times)";
        }
        if (items_.size() > keep) out += "; (+" + std::to_string(items_.size() - keep) + " more)";
        return out;
    }

private:
    struct Item {
        std::string key, text;
        int count;
    };
    std::vector<Item> items_;
};

CheckResult Result(const char* name, const Findings& f, const std::string& passDetail,
                   Status whenFound = Status::Fail) {
    return {name, f.Empty() ? Status::Pass : whenFound, f.Empty() ? passDetail : f.Summary()};
}

std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

bool IsKnownType(FFUInt32 type) {
    switch (type) {
        case FF_TYPE_BOOLEAN:
        case FF_TYPE_EVENT:
        case FF_TYPE_RED:
        case FF_TYPE_GREEN:
        case FF_TYPE_BLUE:
        case FF_TYPE_XPOS:
        case FF_TYPE_YPOS:
        case FF_TYPE_STANDARD:
        case FF_TYPE_OPTION:
        case FF_TYPE_BUFFER:
        case FF_TYPE_INTEGER:
        case FF_TYPE_FILE:
        case FF_TYPE_TEXT:
        case FF_TYPE_HUE:
        case FF_TYPE_SATURATION:
        case FF_TYPE_BRIGHTNESS:
        case FF_TYPE_ALPHA:
            return true;
        default:
            return false;
    }
}

bool IsTextKind(FFUInt32 type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
// Kinds a host sets with a number through set parameter (8). A buffer's default is a number too,
// but its contents arrive as a block, not as one value: it is not set here.
bool IsSettable(const ParamInfo& p) {
    return !IsTextKind(p.type) && p.type != FF_TYPE_BUFFER && p.type != FF_TYPE_EVENT;
}

const char* CallName(FFUInt32 code) {
    switch (code) {
        case FF_SET_PARAMETER:
            return "set parameter (8)";
        case FF_PROCESS_OPENGL:
            return "process (17)";
        case FF_INSTANTIATE_GL:
            return "instantiate (18)";
        case FF_DEINSTANTIATE_GL:
            return "deinstantiate (19)";
        case FF_SET_TIME:
            return "set time (20)";
        case FF_CONNECT:
            return "connect (21)";
        case FF_DISCONNECT:
            return "disconnect (22)";
        case FF_RESIZE:
            return "resize (23)";
        case FF_GET_PARAMETER_EVENTS:
            return "parameter events (46)";
        case FF_SET_BEATINFO:
            return "set beat (38)";
        case FF_SET_HOSTINFO:
            return "set host info (39)";
        default:
            return "a call";
    }
}

std::string ExceptionText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        std::string type = typeid(ex).name();
#if defined(__GNUC__) || defined(__clang__)
        int status = 0;
        if (char* readable = abi::__cxa_demangle(type.c_str(), nullptr, nullptr, &status)) {
            type = readable;
            std::free(readable);
        }
#endif
        return "uncaught exception " + type + ": " + ex.what();
    } catch (...) {
        return "uncaught exception of a type that is not std::exception";
    }
}

// What a check says as it goes, one line each: "call …" before every host call, "state …" for
// a GL-state finding, "info …" for what the load learnt, "result STATUS detail" at the end. In a
// child each line is written to the result file and flushed at once, so a line survives the
// process dying on the next call.
class Journal {
public:
    explicit Journal(const std::string& path = "") {
        if (!path.empty()) file_ = std::fopen(path.c_str(), "w");
    }
    ~Journal() {
        if (file_) std::fclose(file_);
    }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    bool Writable(const std::string& path) const { return path.empty() || file_ != nullptr; }

    void Line(const std::string& kind, const std::string& text) {
        const std::string line = kind + " " + OneLine(text);
        lines_.push_back(line);
        if (file_) {
            std::fputs((line + "\n").c_str(), file_);
            std::fflush(file_);
        }
    }
    void Call(const std::string& text) {
        last_ = text;
        Line("call", text);
    }
    void Finish(const CheckResult& r) { Line("result", std::string(StatusName(r.status)) + " " + r.detail); }
    const std::string& LastCall() const { return last_; }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::FILE* file_ = nullptr;
    std::string last_;
    std::vector<std::string> lines_;
};

// Invalid premultiplied pixels of a float frame, by kind.
struct Invalid {
    std::size_t nonFinite = 0, negative = 0, alphaAboveOne = 0;
    bool Any() const { return nonFinite + negative + alphaAboveOne > 0; }
    // The kinds that are more frequent here than in the baseline, as text ("" when none).
    std::string Beyond(const Invalid& baseline) const {
        std::string what;
        auto part = [&](std::size_t n, std::size_t base, const char* text) {
            if (n > base) what += (what.empty() ? "" : ", ") + std::to_string(n) + " " + text;
        };
        part(nonFinite, baseline.nonFinite, "not finite");
        part(negative, baseline.negative, "negative");
        part(alphaAboveOne, baseline.alphaAboveOne, "with alpha above 1");
        return what;
    }
};

Invalid CountInvalid(const std::vector<float>& px) {
    // Invalid whatever the host's colour handling: not a number or infinite, a negative channel,
    // coverage above 1. (Colour above 1 or above alpha can be wanted light in a float target.)
    constexpr float kSlack = 1.0f / 512.0f;
    Invalid n;
    for (std::size_t b = 0; b + 3 < px.size(); b += 4) {
        bool finite = true, belowZero = false;
        for (int c = 0; c < 4; ++c) {
            finite = finite && std::isfinite(px[b + c]);
            belowZero = belowZero || px[b + c] < -kSlack;
        }
        n.nonFinite += !finite;
        n.negative += finite && belowZero;
        n.alphaAboveOne += finite && px[b + 3] > 1.0f + kSlack;
    }
    return n;
}

// One check on one freshly loaded plug-in. Every plug-in call that may touch GL goes through
// Guarded, which also records it in the journal first.
class Runner {
public:
    Runner(const std::string& path, const ConformanceOptions& o, Journal& j) : path_(path), o_(o), j_(j) {}
    ~Runner() {
        if (std::uncaught_exceptions() == 0) {
            Close();
        } else {
            // Unwinding from the plug-in: no more calls into it, and no unloading. Kept reachable
            // for the rest of the process (a leak checker sees it held, not lost).
            static auto* kept = new std::vector<FFGLPlugin*>;
            static auto* keptInstances = new std::vector<FFInstanceID>;
            kept->push_back(plugin_.release());
            keptInstances->insert(keptInstances->end(), live_.begin(), live_.end());
        }
    }

    // The load check; false when the rest cannot run. `uncheckable` is set when the file is no
    // plug-in at all (as opposed to a plug-in that fails its first calls).
    CheckResult Open(bool& loaded, bool& uncheckable);
    CheckResult Run(const std::string& check);
    void Close();

private:
    template <typename F>
    auto Guarded(FFUInt32 code, const std::string& what, F&& call) -> decltype(call()) {
        j_.Call(std::string(CallName(code)) + (what.empty() ? "" : " " + what));
        while (glGetError() != GL_NO_ERROR) {
        }
        const GLStateSnapshot before = GLStateSnapshot::Capture();
        auto result = call();
        const std::string diff = GLStateSnapshot::Capture().DiffFrom(before);
        if (!diff.empty()) {
            // Keyed by call and state entry, so a fault repeated every frame reads as one finding.
            const std::string firstLine = diff.substr(0, diff.find('\n'));
            const std::string where = std::string("after ") + CallName(code) + ": ";
            j_.Line("state", where + firstLine.substr(0, firstLine.find(':')) + "\t" + where + firstLine);
        }
        const GLenum err = glGetError();
        if (err != GL_NO_ERROR) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "GL error 0x%04X left pending after %s", err, CallName(code));
            j_.Line("state", std::string(buf) + "\t" + buf);
        }
        return result;
    }
    std::string ParamText(const ParamInfo& p, float v) const {
        return "parameter " + std::to_string(p.index) + " '" + p.name + "' = " + Num(v);
    }

    std::unique_ptr<FFGLInstance> NewInstance(Findings& f);
    void DropInstance(std::unique_ptr<FFGLInstance>& inst);
    bool Set(FFGLInstance& inst, const ParamInfo& p, float v);
    // Sets the time and beat, uploads the inputs (with inputs), binds `target`, processes.
    bool Draw(FFGLInstance& inst, int frame, bool withInputs, HostFramebuffer& target);
    bool Frame(FFGLInstance& inst, int frame, Image& out);
    int InputCount() const { return info_.type == FF_MIXER ? 2 : info_.type == FF_EFFECT ? 1 : 0; }

    CheckResult CheckParameters();
    CheckResult CheckGLState();
    CheckResult CheckLeaks();
    CheckResult CheckValidOutput();
    CheckResult CheckNoInput();
    CheckResult CheckOddRecords();
    CheckResult CheckDeterminism();
    CheckResult CheckOutOfRange();

    std::string path_;
    ConformanceOptions o_;
    Journal& j_;
    // Held by pointer so that an exception in flight can leave the library loaded: its type
    // information and message may live in the plug-in's own code.
    std::unique_ptr<FFGLPlugin> plugin_ = std::make_unique<FFGLPlugin>();
    PluginInfoRecord info_;
    std::vector<ParamInfo> params_;
    HostFramebuffer fb_;
    std::vector<InputTexture> inputs_;
    std::vector<FFInstanceID> live_;  // instantiated and not yet deinstantiated
    bool glObjects_ = false;
};

CheckResult Runner::Open(bool& loaded, bool& uncheckable) {
    loaded = false;
    uncheckable = false;
    CheckResult load{kLoad, Status::Fail, ""};
    j_.Call("load the file");
    if (!plugin_->LoadWithoutInitialising(path_)) {
        uncheckable = true;
        load.detail = plugin_->Error();
        return load;
    }
    j_.Call("information record (0)");
    const auto info = plugin_->Info();
    if (!info) {
        load.detail = "the information record (0) answered FF_FAIL";
        return load;
    }
    info_ = *info;
    const char* kind = info_.type == FF_EFFECT   ? "effect"
                       : info_.type == FF_SOURCE ? "source"
                       : info_.type == FF_MIXER  ? "mixer"
                                                 : nullptr;
    j_.Line("info", "name " + info_.name);
    if (kind) j_.Line("info", std::string("kind ") + kind);
    if (!kind) {
        load.detail =
            "plug-in type " + std::to_string(info_.type) + " is none of effect (0), source (1), mixer (2)";
        return load;
    }
    if (info_.apiMajor < 2) {
        load.detail = "speaks FFGL " + std::to_string(info_.apiMajor) + "." + std::to_string(info_.apiMinor) +
                      "; these checks are for 2.x";
        return load;
    }
    j_.Call("initialise (34)");
    if (!plugin_->Initialise()) {
        load.detail = "initialise (34) did not answer FF_SUCCESS";
        return load;
    }
    j_.Call("parameter queries (4, 5, 6, 15, 41, …)");
    plugin_->DescribeParameters(params_);
    std::string err;
    if (!fb_.Create(o_.width, o_.height, &err)) {
        load.detail = "the host cannot make its framebuffer: " + err;
        return load;
    }
    glObjects_ = true;
    // The input textures exist from the start, so that the leak count's baseline includes them.
    inputs_.resize(static_cast<std::size_t>(InputCount()));
    Image picture(o_.width, o_.height);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (i == 0)
            RenderSyntheticPerformer(0.0, picture);
        else
            RenderSyntheticBackdrop(0.0, picture);
        inputs_[i].Upload(picture);
    }
    loaded = true;
    load.status = Status::Pass;
    load.detail = "'" + info_.name + "' (" + info_.id + "), FFGL " + std::to_string(info_.apiMajor) + "." +
                  std::to_string(info_.apiMinor) + ", " + kind + "; checked at " + std::to_string(o_.width) +
                  "x" + std::to_string(o_.height);
    return load;
}

void Runner::Close() {
    if (glObjects_) {
        fb_.Release();
        for (auto& t : inputs_) t.Release();
        glObjects_ = false;
    }
    if (plugin_->IsLoaded()) {
        j_.Call("deinitialise (2) and unload");
        // Unload() makes the deinitialise call only after a successful Load(); make it here.
        plugin_->Deinitialise();
        plugin_->Unload();
    }
}

std::unique_ptr<FFGLInstance> Runner::NewInstance(Findings& f) {
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(o_.width), static_cast<FFUInt32>(o_.height)};
    auto inst = Guarded(FF_INSTANTIATE_GL, "", [&] { return plugin_->Instantiate(vp); });
    if (!inst) {
        f.Add("instantiate (18) failed at " + std::to_string(o_.width) + "x" + std::to_string(o_.height));
        return nullptr;
    }
    live_.push_back(inst->Id());
    Guarded(FF_SET_HOSTINFO, "", [&] { return inst->SetHostInfo("zel-render --check", "1.0"); });
    Guarded(FF_CONNECT, "", [&] { return inst->Connect(); });
    return inst;
}

void Runner::DropInstance(std::unique_ptr<FFGLInstance>& inst) {
    if (!inst) return;
    live_.erase(std::remove(live_.begin(), live_.end(), inst->Id()), live_.end());
    Guarded(FF_DISCONNECT, "", [&] { return inst->Disconnect(); });
    Guarded(FF_DEINSTANTIATE_GL, "", [&] { return inst->Deinstantiate(); });
    inst.reset();
}

bool Runner::Set(FFGLInstance& inst, const ParamInfo& p, float v) {
    return Guarded(FF_SET_PARAMETER, ParamText(p, v), [&] { return inst.SetParameter(p.index, v); });
}

bool Runner::Draw(FFGLInstance& inst, int frame, bool withInputs, HostFramebuffer& target) {
    const double t = frame / o_.fps;
    Guarded(FF_SET_TIME, Num(t) + " s", [&] { return inst.SetTime(t); });
    Guarded(FF_SET_BEATINFO, "", [&] {
        const double bars = t * 120.0 / 60.0 / 4.0;
        return inst.SetBeatInfo(120.0f, static_cast<float>(bars - std::floor(bars)));
    });
    std::vector<const FFGLTexture*> inputs;
    if (withInputs) {
        Image picture(o_.width, o_.height);
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            if (i == 0)
                RenderSyntheticPerformer(t, picture);
            else
                RenderSyntheticBackdrop(t, picture);
            if (!inputs_[i].Upload(picture)) return false;
            inputs.push_back(&inputs_[i].Record());
        }
    }
    target.BindAndClear();
    const std::string what = "frame " + std::to_string(frame) + " at " + Num(t) + " s, " +
                             std::to_string(inputs.size()) + " input" + (inputs.size() == 1 ? "" : "s");
    const bool ok =
        Guarded(FF_PROCESS_OPENGL, what, [&] { return inst.ProcessOpenGL(inputs, target.Fbo()); });
    target.Unbind();
    j_.Call(CallName(FF_GET_PARAMETER_EVENTS));
    inst.TakeParameterEvents();
    return ok;
}

bool Runner::Frame(FFGLInstance& inst, int frame, Image& out) {
    const bool ok = Draw(inst, frame, true, fb_);
    out = fb_.Read();
    return ok;
}

CheckResult Runner::Run(const std::string& check) {
    if (check == kParameterAnswers) return CheckParameters();
    if (check == kGLState) return CheckGLState();
    if (check == kGLLeaks) return CheckLeaks();
    if (check == kValidOutput) return CheckValidOutput();
    if (check == kNoInput) return CheckNoInput();
    if (check == kOddRecords) return CheckOddRecords();
    if (check == kDeterminism) return CheckDeterminism();
    if (check == kOutOfRange) return CheckOutOfRange();
    return {check, Status::Skip, "no check of that name"};
}

CheckResult Runner::CheckParameters() {
    Findings f;
    j_.Call("number of parameters (4)");
    const FFUInt32 n = plugin_->Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    const FFUInt32 again = plugin_->Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    if (n == FF_FAIL) {
        f.Add("number of parameters (4) answered FF_FAIL");
        return Result(kParameterAnswers, f, "");
    }
    if (n != again)
        f.Add("number of parameters (4) answered " + std::to_string(n) + ", then " + std::to_string(again));
    auto inst = NewInstance(f);
    std::set<std::string> names;
    for (FFUInt32 i = 0; i < n; ++i) {
        const std::string at = "parameter " + std::to_string(i);
        j_.Call("name (5) and type (15) of " + at);
        const auto name = plugin_->ParameterName(i);
        const auto type = plugin_->ParameterType(i);
        if (!name || name->empty()) {
            f.Add(at + ": no name (5)");
            continue;
        }
        const std::string who = at + " '" + *name + "'";
        if (plugin_->ParameterName(i) != name) f.Add(who + ": name (5) differs when asked again");
        if (!names.insert(*name).second) f.Add(who + ": name used by another parameter");
        if (!type) {
            f.Add(who + ": no type (15)");
            continue;
        }
        if (!IsKnownType(*type)) f.Add(who + ": unknown type " + std::to_string(*type));
        const auto typeAgain = plugin_->ParameterType(i);
        if (typeAgain != type)
            f.Add(who + ": type (15) answered " + std::to_string(*type) + ", then " +
                  (typeAgain ? std::to_string(*typeAgain) : std::string("FF_FAIL")));
        if (inst) {
            j_.Call("type (15) of " + at + " asked of an instance");
            const FFUInt32 instType = inst->Call(FF_GET_PARAMETER_TYPE, FFMixedFromUInt(i)).UIntValue;
            if (instType != FF_FAIL && instType != *type)
                f.Add(who + ": type (15) is " + std::to_string(*type) + " globally but " +
                      std::to_string(instType) + " for an instance");
        }
        j_.Call("default (6), range (41) and elements (31, 35, 36) of " + who);
        if (IsTextKind(*type)) {
            // Text and file parameters answer their default as a string.
            if (!plugin_->ParameterDefaultText(i)) f.Add(who + ": no default text (6)");
        } else if (*type == FF_TYPE_BUFFER) {
            // A buffer's default is a number (its fill value), read from the low 32 bits only.
            const auto def = plugin_->ParameterDefault(i);
            if (!def)
                f.Add(who + ": no default (6)");
            else if (!std::isfinite(*def))
                f.Add(who + ": default (6) is not a number");
        } else {
            const auto range = plugin_->ParameterRange(i);
            float lo = 0.0f, hi = 1.0f;
            if (range) {
                lo = range->first;
                hi = range->second;
                if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi)
                    f.Add(who + ": range (41) " + Num(lo) + " .. " + Num(hi) + " is not an interval");
                if (plugin_->ParameterRange(i) != range) f.Add(who + ": range (41) differs when asked again");
            }
            const auto def = plugin_->ParameterDefault(i);
            if (!def) {
                f.Add(who + ": no default (6)");
            } else if (!std::isfinite(*def)) {
                f.Add(who + ": default (6) is not a number");
            } else {
                if (plugin_->ParameterDefault(i) != def)
                    f.Add(who + ": default (6) differs when asked again");
                const float slack = 1e-5f * std::max(1.0f, std::fabs(hi - lo));
                if (*type != FF_TYPE_OPTION && (*def < lo - slack || *def > hi + slack))
                    f.Add(who + ": default " + Num(*def) + " outside its range " + Num(lo) + " .. " +
                          Num(hi));
                if ((*type == FF_TYPE_BOOLEAN || *type == FF_TYPE_EVENT) && *def != 0.0f && *def != 1.0f)
                    f.Add(who + ": boolean default " + Num(*def) + " is neither 0 nor 1");
                if (*type == FF_TYPE_INTEGER && std::floor(*def) != *def)
                    f.Add(who + ": integer default " + Num(*def) + " is not whole");
            }
            if (*type == FF_TYPE_OPTION) {
                const FFUInt32 count =
                    plugin_->Call(FF_GET_NUM_PARAMETER_ELEMENTS, FFMixedFromUInt(i)).UIntValue;
                if (count == FF_FAIL || count == 0) {
                    f.Add(who + ": an option without elements (31)");
                } else {
                    std::set<std::string> labels;
                    std::set<float> values;
                    bool defaultIsElement = false;
                    for (FFUInt32 e = 0; e < count && e < 4096; ++e) {
                        const auto label = plugin_->ElementName(i, e);
                        const auto value = plugin_->ElementValue(i, e);
                        const std::string el = who + " element " + std::to_string(e);
                        if (!label || label->empty())
                            f.Add(el + ": no label (35)");
                        else if (!labels.insert(*label).second)
                            f.Add(el + ": label '" + *label + "' repeated");
                        if (!value || !std::isfinite(*value))
                            f.Add(el + ": no value (36)");
                        else if (!values.insert(*value).second)
                            f.Add(el + ": value " + Num(*value) + " repeated");
                        if (value && def && *value == *def) defaultIsElement = true;
                    }
                    if (def && !defaultIsElement)
                        f.Add(who + ": default " + Num(*def) + " is none of its elements");
                    if (plugin_->ElementName(i, count))
                        f.Add(who + ": element " + std::to_string(count) + " past the last has a label");
                }
            }
        }
        // An empty display name (51) means "show the name": hosts fall back to it, so only the
        // asking is exercised here.
        j_.Call("display name (51) of " + who);
        plugin_->ParameterDisplayName(i);
        if (inst) inst->ParameterDisplayName(i);
    }
    j_.Call("name (5) and type (15) of parameter " + std::to_string(n) + ", past the last");
    if (plugin_->ParameterName(n)) f.Add("parameter " + std::to_string(n) + " past the last has a name (5)");
    if (plugin_->ParameterType(n)) f.Add("parameter " + std::to_string(n) + " past the last has a type (15)");
    DropInstance(inst);
    return Result(kParameterAnswers, f, std::to_string(n) + " parameters answer consistently");
}

CheckResult Runner::CheckGLState() {
    // A host's ordinary session: every value sent once, frames, teardown. The findings are what
    // Guarded records; the report adds those of every other check.
    Findings f;
    auto inst = NewInstance(f);
    if (!inst) return Result(kGLState, f, "");
    for (const ParamInfo& p : params_)
        if (IsSettable(p)) Set(*inst, p, p.defaultValue);
    Image out;
    for (int k = 0; k < 3; ++k) Frame(*inst, k, out);
    DropInstance(inst);
    return Result(kGLState, f, "host state unchanged around every GL call");
}

CheckResult Runner::CheckLeaks() {
    Findings f;
    const GLNameCounts baseline = CountLiveGLNames();
    std::vector<int> totals;
    for (int c = 0; c < o_.cycles; ++c) {
        auto inst = NewInstance(f);
        if (!inst) break;
        Image out;
        for (int k = 0; k < 2; ++k) Frame(*inst, k, out);
        DropInstance(inst);
        totals.push_back(CountLiveGLNames().Total());
    }
    const GLNameCounts after = CountLiveGLNames();
    if (after != baseline) {
        const int grown = after.Total() - baseline.Total();
        std::string kinds;
        auto kind = [&](const char* what, int a, int b) {
            if (a != b)
                kinds += std::string(kinds.empty() ? "" : ", ") + what + " " + (a > b ? "+" : "") +
                         std::to_string(a - b);
        };
        kind("textures", after.textures, baseline.textures);
        kind("framebuffers", after.framebuffers, baseline.framebuffers);
        kind("renderbuffers", after.renderbuffers, baseline.renderbuffers);
        kind("buffers", after.buffers, baseline.buffers);
        kind("vertex arrays", after.vertexArrays, baseline.vertexArrays);
        kind("programs", after.programs, baseline.programs);
        kind("shaders", after.shaders, baseline.shaders);
        kind("queries", after.queries, baseline.queries);
        kind("samplers", after.samplers, baseline.samplers);
        std::string perCycle;
        for (int t : totals)
            perCycle += (perCycle.empty() ? "" : ", ") + std::to_string(t - baseline.Total());
        f.Add(std::to_string(grown) + " GL objects alive after " + std::to_string(totals.size()) +
              " instance cycles (" + kinds + "; extra after each cycle: " + perCycle + ")");
    }
    return Result(kGLLeaks, f, std::to_string(o_.cycles) + " instance cycles, no GL object left");
}

CheckResult Runner::CheckValidOutput() {
    Findings f;
    // A float target keeps what an 8-bit one would clamp away.
    HostFramebuffer floatTarget;
    std::string err;
    if (!floatTarget.Create(o_.width, o_.height, &err, GL_RGBA32F)) {
        f.Add(err);
        return Result(kValidOutput, f, "");
    }
    auto inst = NewInstance(f);
    if (!inst) {
        floatTarget.Release();
        return Result(kValidOutput, f, "");
    }
    Draw(*inst, 1, true, floatTarget);
    const Invalid atDefaults = CountInvalid(floatTarget.ReadFloat());
    if (atDefaults.Any()) f.Add("at the defaults: pixels " + atDefaults.Beyond(Invalid{}));
    // Every value a host may send: both ends of each range, every option element.
    int tried = 1;
    for (const ParamInfo& p : params_) {
        if (!IsSettable(p)) continue;
        std::vector<float> values = {p.min, p.max};
        if (p.IsOption()) {
            values.clear();
            for (const auto& e : p.elements) values.push_back(e.value);
        }
        for (float v : values) {
            Set(*inst, p, v);
            Draw(*inst, 1, true, floatTarget);
            ++tried;
            const std::string worse = CountInvalid(floatTarget.ReadFloat()).Beyond(atDefaults);
            if (!worse.empty()) f.Add("'" + p.name + "' = " + Num(v) + ": pixels " + worse);
        }
        Set(*inst, p, p.defaultValue);
    }
    DropInstance(inst);
    floatTarget.Release();
    return Result(kValidOutput, f,
                  std::to_string(tried) + " frames at the defaults and in-range values, every pixel valid");
}

CheckResult Runner::CheckNoInput() {
    if (InputCount() == 0) return {kNoInput, Status::Skip, "a source takes no input"};
    Findings f;
    auto inst = NewInstance(f);
    if (!inst) return Result(kNoInput, f, "");
    Image warm;
    Frame(*inst, 0, warm);  // a normal frame first, so the frame without input meets a running instance
    fb_.BindAndClear();
    fb_.Unbind();
    // What a host sends for a layer whose input is gone: no textures at all. FF_FAIL and drawing
    // (transparent, or a picture of its own) are both answers a host can use.
    const bool ok = Draw(*inst, 1, false, fb_);
    const Image drawn = fb_.Read();
    bool touched = false;
    for (std::uint8_t b : drawn.rgba) touched = touched || b != 0;
    DropInstance(inst);
    return Result(kNoInput, f,
                  std::string(ok ? "a frame without input answers FF_SUCCESS"
                                 : "a frame without input answers FF_FAIL") +
                      // After FF_FAIL the host ignores the target, so what it holds is not described.
                      (!ok       ? ""
                       : touched ? " and draws a picture"
                                 : " (transparent)"));
}

CheckResult Runner::CheckOddRecords() {
    if (InputCount() == 0) return {kOddRecords, Status::Skip, "a source takes no input"};
    Findings f;
    auto inst = NewInstance(f);
    if (!inst) return Result(kOddRecords, f, "");
    FFGLTexture* nullList[2] = {nullptr, nullptr};
    struct Case {
        const char* what;
        FFUInt32 count;
        FFGLTexture** list;
    };
    const Case cases[] = {{"an input count of 1 with no list", 1, nullptr},
                          {"a null input record", static_cast<FFUInt32>(InputCount()), nullList}};
    std::string answers;
    for (const Case& c : cases) {
        fb_.BindAndClear();
        FFGLProcessGL pgl{};
        pgl.numInputTextures = c.count;
        pgl.inputTextures = c.list;
        pgl.HostFBO = fb_.Fbo();
        const FFMixed r = Guarded(FF_PROCESS_OPENGL, std::string("with ") + c.what,
                                  [&] { return inst->Call(FF_PROCESS_OPENGL, FFMixedFromPointer(&pgl)); });
        fb_.Unbind();
        answers += std::string(answers.empty() ? "" : "; ") + c.what + ": " +
                   (r.UIntValue == FF_FAIL      ? "FF_FAIL"
                    : r.UIntValue == FF_SUCCESS ? "FF_SUCCESS"
                                                : "another answer");
    }
    DropInstance(inst);
    return Result(kOddRecords, f, answers);
}

CheckResult Runner::CheckDeterminism() {
    Findings f;
    std::vector<Image> first;
    for (int run = 0; run < 2; ++run) {
        auto inst = NewInstance(f);
        if (!inst) return Result(kDeterminism, f, "");
        for (int k = 0; k < o_.frames; ++k) {
            Image out;
            if (!Frame(*inst, k, out)) f.Add("process (17) failed on frame " + std::to_string(k));
            if (run == 0) {
                first.push_back(out);
                continue;
            }
            const Image& a = first[static_cast<std::size_t>(k)];
            if (a.rgba != out.rgba) {
                int maxDiff = 0;
                std::size_t differing = 0;
                for (std::size_t b = 0; b < a.rgba.size() && b < out.rgba.size(); ++b) {
                    const int d = std::abs(int(a.rgba[b]) - int(out.rgba[b]));
                    if (d) ++differing;
                    maxDiff = std::max(maxDiff, d);
                }
                f.Add("frame " + std::to_string(k) + " differs in a fresh instance (" +
                      std::to_string(differing) + " bytes, up to " + std::to_string(maxDiff) + "/255)");
            }
        }
        DropInstance(inst);
    }
    CheckResult r = Result(kDeterminism, f, std::to_string(o_.frames) + " frames identical in two instances",
                           Status::Warn);
    // The reason and the remedy first, so the frame list cannot crowd them out.
    if (!f.Empty())
        r.detail =
            "the picture follows something besides host time (a wall clock, a random seed): allowed, but "
            "frames are not reproducible (Zel Ryndel plug-ins follow host time with FX_DEMO_CLOCK=1 in their "
            "environment); " +
            f.Summary(3);
    return r;
}

CheckResult Runner::CheckOutOfRange() {
    Findings f;
    HostFramebuffer floatTarget;
    std::string err;
    if (!floatTarget.Create(o_.width, o_.height, &err, GL_RGBA32F)) {
        f.Add(err);
        return Result(kOutOfRange, f, "");
    }
    auto inst = NewInstance(f);
    if (!inst) {
        floatTarget.Release();
        return Result(kOutOfRange, f, "");
    }
    // The baseline: what the defaults give (a fault there is valid-output's, not this check's).
    Draw(*inst, 1, true, floatTarget);
    const Invalid baseline = CountInvalid(floatTarget.ReadFloat());
    int tried = 0;
    for (const ParamInfo& p : params_) {
        if (!IsSettable(p)) continue;
        const float span = std::fabs(p.max - p.min);
        std::vector<float> values = {p.min - 4.0f * span - 1.0f, p.max + 4.0f * span + 1.0f};
        if (p.IsOption()) values = {-1.0f, static_cast<float>(p.elements.size()) + 3.0f};
        for (float v : values) {
            Set(*inst, p, v);
            Draw(*inst, 1 + tried % 7, true, floatTarget);
            ++tried;
            const std::string worse = CountInvalid(floatTarget.ReadFloat()).Beyond(baseline);
            if (!worse.empty()) f.Add("'" + p.name + "' = " + Num(v) + ": pixels " + worse);
        }
        Set(*inst, p, p.defaultValue);
    }
    DropInstance(inst);
    floatTarget.Release();
    return Result(kOutOfRange, f,
                  std::to_string(tried) + " out-of-range values, no pixel worse than at the defaults",
                  Status::Warn);
}

// Runs one check on a fresh load of the plug-in, with the caller's GL context current, and
// tells the journal everything. Exceptions out of the plug-in end the check as a crash.
Journal* g_terminateJournal = nullptr;

void RunOneCheck(const std::string& path, const std::string& check, const ConformanceOptions& o, Journal& j) {
    try {
        Runner runner(path, o, j);
        bool loaded = false, uncheckable = false;
        CheckResult load = runner.Open(loaded, uncheckable);
        if (uncheckable) j.Line("uncheckable", load.detail);
        if (check == kLoad) {
            j.Finish(load);
            return;
        }
        if (!loaded) {
            j.Finish({check, Status::Skip, "not run: " + load.detail});
            return;
        }
        CheckResult r = runner.Run(check);
        runner.Close();
        j.Finish(r);
    } catch (...) {
        const std::string last = j.LastCall();
        j.Finish(
            {check, Status::Crash,
             ExceptionText(std::current_exception()) + (last.empty() ? "" : "; last host call: " + last)});
    }
}

// The parent's reading of a journal: the result, or what became of the process, with its last call.
struct Answer {
    CheckResult result;
    std::vector<std::pair<std::string, std::string>> state;  // key, text
    std::string name, kind, renderer, uncheckable;
};

Answer ReadJournal(const std::string& check, const std::vector<std::string>& lines) {
    Answer a;
    a.result = {check, Status::Crash, ""};
    bool haveResult = false;
    std::string last;
    for (const std::string& line : lines) {
        const auto space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "call") {
            last = rest;
        } else if (kind == "state") {
            const auto tab = rest.find('\t');
            a.state.emplace_back(rest.substr(0, tab), tab == std::string::npos ? rest : rest.substr(tab + 1));
        } else if (kind == "info") {
            if (rest.rfind("name ", 0) == 0) a.name = rest.substr(5);
            if (rest.rfind("kind ", 0) == 0) a.kind = rest.substr(5);
            if (rest.rfind("renderer ", 0) == 0) a.renderer = rest.substr(9);
        } else if (kind == "uncheckable") {
            a.uncheckable = rest.empty() ? "nothing could be checked" : rest;
        } else if (kind == "result") {
            const auto sp = rest.find(' ');
            const std::string word = rest.substr(0, sp);
            a.result.detail = sp == std::string::npos ? "" : rest.substr(sp + 1);
            for (Status s : {Status::Pass, Status::Warn, Status::Fail, Status::Skip, Status::Crash})
                if (word == StatusName(s)) a.result.status = s;
            haveResult = true;
        }
    }
    if (!haveResult) a.result.detail = last.empty() ? "" : "last host call: " + last;
    return a;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string SizeText(const ConformanceOptions& o) {
    return std::to_string(o.width) + "x" + std::to_string(o.height);
}

Answer RunIsolated(const std::string& path, const std::string& check, const ConformanceOptions& o) {
    const std::string resultPath = TemporaryFilePath("zel-check");
    const std::vector<std::string> argv = {
        o.childExecutable, path,     "--check-child", check,      "--check-result",
        resultPath,        "--size", SizeText(o),     "--frames", std::to_string(o.frames)};
    const ChildOutcome outcome = RunChildProcess(argv, o.timeoutSeconds);
    Answer a = ReadJournal(check, ReadLines(resultPath));
    std::remove(resultPath.c_str());
    const bool clean = outcome.started && outcome.exited && outcome.exitCode == 0;
    if (!outcome.started) {
        a.result = {check, Status::Skip, "the check process " + outcome.Describe(o.timeoutSeconds)};
        a.uncheckable = a.result.detail;
    } else if (!clean && a.result.status == Status::Crash &&
               a.result.detail.find("uncaught exception") != 0) {
        // No result written: the process died (or hung) inside the last call it recorded.
        a.result.detail =
            outcome.Describe(o.timeoutSeconds) + (a.result.detail.empty() ? "" : "; " + a.result.detail);
    }
    return a;
}

Answer RunInProcess(const std::string& path, const std::string& check, const ConformanceOptions& o) {
    Journal j;
    RunOneCheck(path, check, o, j);
    Answer a = ReadJournal(check, j.Lines());
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    a.renderer = std::string(r ? r : "?") + " / " + (v ? v : "?");
    return a;
}

}  // namespace

const char* StatusName(CheckResult::Status s) {
    switch (s) {
        case Status::Pass:
            return "pass";
        case Status::Warn:
            return "warn";
        case Status::Fail:
            return "fail";
        case Status::Skip:
            return "skip";
        case Status::Crash:
            return "crash";
    }
    return "?";
}

const std::vector<std::string>& ConformanceCheckNames() {
    static const std::vector<std::string> names = {kLoad,       kParameterAnswers, kGLState,
                                                   kGLLeaks,    kValidOutput,      kNoInput,
                                                   kOddRecords, kDeterminism,      kOutOfRange};
    return names;
}

ConformanceReport RunConformance(const std::string& pluginPath, const ConformanceOptions& options) {
    ConformanceReport report;
    report.plugin = pluginPath;
    Findings state;
    std::size_t stateAt = 0;
    bool stateCrashed = false;
    const auto& names = ConformanceCheckNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& check = names[i];
        const auto started = std::chrono::steady_clock::now();
        if (!report.checks.empty() && report.checks.front().status != Status::Pass) {
            report.checks.push_back({check, Status::Skip, "not run: the plug-in did not load"});
            continue;
        }
        Answer a = options.childExecutable.empty() ? RunInProcess(pluginPath, check, options)
                                                   : RunIsolated(pluginPath, check, options);
        if (!a.name.empty()) report.pluginName = a.name;
        if (!a.kind.empty()) report.pluginKind = a.kind;
        if (!a.renderer.empty()) report.renderer = a.renderer;
        if (!a.uncheckable.empty() && report.checkable) {
            report.checkable = false;
            report.uncheckable = a.uncheckable;
        }
        for (const auto& s : a.state) state.Add(s.second, s.first);
        CheckResult r = a.result;
        if (check == kOddRecords && r.status == Status::Crash) {
            // No host sends these records: a plug-in that trusts the count is not breaking the
            // contract, but a host with a bug of its own would take it down.
            r.status = Status::Warn;
            r.detail = "crashes on a record no host sends: " + r.detail;
        }
        if (check == kGLState) {
            stateAt = report.checks.size();
            stateCrashed = r.status == Status::Crash;
        }
        report.checks.push_back(r);
        if (!options.progressName.empty()) {
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::fprintf(stderr, "%s: check %zu/%zu %-17s %-5s (%.1f s)\n", options.progressName.c_str(),
                         i + 1, names.size(), check.c_str(), StatusName(r.status), s);
            std::fflush(stderr);
        }
    }
    // gl-state holds what every check's calls left changed, its own sequence included.
    if (stateAt > 0 && !stateCrashed && report.checks[stateAt].status != Status::Skip && !state.Empty()) {
        CheckResult& r = report.checks[stateAt];
        r.detail = (r.status == Status::Fail ? r.detail + "; " : std::string()) + state.Summary();
        r.status = Status::Fail;
    }
    if (report.renderer.empty()) report.renderer = "?";
    return report;
}

int RunConformanceChild(const std::string& pluginPath, const std::string& check,
                        const ConformanceOptions& options, const std::string& resultPath) {
    Journal j(resultPath);
    if (!j.Writable(resultPath)) {
        std::fprintf(stderr, "cannot write the check result to '%s'\n", resultPath.c_str());
        return 3;
    }
    // An exception that escapes where nothing can catch it (through a noexcept frame, a thread of
    // the plug-in's) ends in std::terminate: say what it was before the process goes.
    g_terminateJournal = &j;
    std::set_terminate([] {
        if (g_terminateJournal) {
            const std::exception_ptr e = std::current_exception();
            const std::string last = g_terminateJournal->LastCall();
            g_terminateJournal->Line("result", std::string("crash ") +
                                                   (e ? ExceptionText(e) : "std::terminate called") +
                                                   (last.empty() ? "" : "; last host call: " + last));
        }
        std::abort();
    });
    HostGLContext context;
    if (!context.Create(4, 1)) {
        const std::string why = "cannot create an OpenGL 4.1 core context: " + context.Error();
        j.Line("uncheckable", why);
        j.Finish({check, Status::Skip, why});
        return 0;
    }
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    j.Line("info", std::string("renderer ") + (r ? r : "?") + " / " + (v ? v : "?"));
    RunOneCheck(pluginPath, check, options, j);
    context.Destroy();
    g_terminateJournal = nullptr;
    return 0;
}

bool ConformanceReport::Passed() const { return ExitCode() == 0; }

int ConformanceReport::ExitCode() const {
    if (!checkable || checks.empty()) return 2;
    for (const auto& c : checks)
        if (c.status == Status::Fail || c.status == Status::Crash) return 1;
    return 0;
}

const CheckResult* ConformanceReport::Find(const std::string& name) const {
    for (const auto& c : checks)
        if (c.name == name) return &c;
    return nullptr;
}

std::string ConformanceReport::Table() const {
    std::ostringstream s;
    s << "conformance of " << plugin;
    if (!pluginName.empty())
        s << " ('" << pluginName << "'" << (pluginKind.empty() ? "" : ", " + pluginKind) << ")";
    s << "\nGL: " << renderer << "\n";
    std::size_t width = 5;
    for (const auto& c : checks) width = std::max(width, c.name.size());
    int counts[5] = {0, 0, 0, 0, 0};
    for (const auto& c : checks) {
        std::string word = StatusName(c.status);
        // The words a reader must not miss are in capitals.
        if (c.status == Status::Fail || c.status == Status::Crash || c.status == Status::Warn)
            for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        s << "  " << c.name << std::string(width + 2 - c.name.size(), ' ') << word
          << std::string(7 - word.size(), ' ') << c.detail << "\n";
        ++counts[static_cast<int>(c.status)];
    }
    const int pass = counts[0], warn = counts[1], fail = counts[2], skip = counts[3], crash = counts[4];
    const std::string tally = std::to_string(pass) + " pass, " + std::to_string(warn) + " warn, " +
                              std::to_string(fail) + " fail, " + std::to_string(crash) + " crash, " +
                              std::to_string(skip) + " skipped";
    // Worded so that no test runner's summary line is imitated.
    switch (ExitCode()) {
        case 0:
            s << "conforming: " << checks.size() << " checks hold (" << tally << ")\n";
            break;
        case 1:
            s << "NOT CONFORMING: " << (fail + crash) << " of " << checks.size()
              << " checks failed or crashed (" << tally << ")\n";
            break;
        default:
            s << "NOT CHECKED: " << (uncheckable.empty() ? "nothing could be checked" : uncheckable) << "\n";
    }
    return s.str();
}

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (ch < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                    out += buf;
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    return out + "\"";
}

std::string ConformanceReport::Json() const {
    std::ostringstream s;
    const int exit = ExitCode();
    s << "{\"plugin\": " << JsonQuote(plugin) << ", \"name\": " << JsonQuote(pluginName)
      << ", \"kind\": " << JsonQuote(pluginKind) << ", \"renderer\": " << JsonQuote(renderer)
      << ", \"verdict\": \""
      << (exit == 0   ? "conforming"
          : exit == 1 ? "not conforming"
                      : "not checked")
      << "\", \"exit\": " << exit << ", \"passed\": " << (exit == 0 ? "true" : "false");
    if (!checkable) s << ", \"uncheckable\": " << JsonQuote(uncheckable);
    s << ", \"checks\": [";
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const auto& c = checks[i];
        s << (i ? ", " : "") << "{\"name\": " << JsonQuote(c.name) << ", \"status\": \""
          << StatusName(c.status) << "\", \"detail\": " << JsonQuote(c.detail) << "}";
    }
    s << "]}\n";
    return s.str();
}

}  // namespace zelhost
