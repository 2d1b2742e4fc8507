#include "host/check/Conformance.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "host/driver/FFGLHost.h"
#include "host/gl/GLState.h"
#include "host/driver/HostTargets.h"
#include "host/media/Image.h"
#include "host/media/SyntheticPerformer.h"

namespace zelhost {
namespace {

constexpr const char* kLoad = "load";
constexpr const char* kParameterAnswers = "parameter-answers";
constexpr const char* kGLState = "gl-state";
constexpr const char* kGLLeaks = "gl-leaks";
constexpr const char* kNoInput = "no-input";
constexpr const char* kDeterminism = "determinism";
constexpr const char* kOutOfRange = "out-of-range";

// What one check found; the report keeps the first few and counts the rest.
class Findings {
public:
    // Findings with the same key (by default the text) are counted, not repeated.
    void Add(const std::string& text, const std::string& key = "") {
        const std::string k = key.empty() ? text : key;
        for (auto& item : items_) {
            if (item.key == k) {
                ++item.count;
                return;
            }
        }
        items_.push_back({k, text, 1});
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

CheckResult Result(const char* name, const Findings& f, const std::string& passDetail) {
    CheckResult r;
    r.name = name;
    r.status = f.Empty() ? CheckResult::Status::Pass : CheckResult::Status::Fail;
    r.detail = f.Empty() ? passDetail : f.Summary();
    return r;
}

CheckResult Skipped(const char* name, const std::string& why) {
    CheckResult r;
    r.name = name;
    r.status = CheckResult::Status::Skip;
    r.detail = why;
    return r;
}

std::string Num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

bool IsNumericKind(FFUInt32 type) {
    return type != FF_TYPE_TEXT && type != FF_TYPE_FILE && type != FF_TYPE_BUFFER;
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
        case FF_SET_BEATINFO:
            return "set beat (38)";
        case FF_SET_HOSTINFO:
            return "set host info (39)";
        default:
            return "a call";
    }
}

class Runner {
public:
    Runner(const std::string& path, const ConformanceOptions& o) : path_(path), o_(o) {}

    ConformanceReport Run();

private:
    // Every call that may touch GL goes through here: the host's state is recorded before and
    // compared after, and a GL error the plug-in leaves pending is noted.
    template <typename F>
    auto Guarded(FFUInt32 code, F&& call) -> decltype(call()) {
        while (glGetError() != GL_NO_ERROR) {
        }
        const GLStateSnapshot before = GLStateSnapshot::Capture();
        auto result = call();
        const std::string diff = GLStateSnapshot::Capture().DiffFrom(before);
        if (!diff.empty()) {
            // Keyed by call and state entry, so a fault repeated every frame reads as one finding.
            const std::string firstLine = diff.substr(0, diff.find('\n'));
            const std::string where = std::string("after ") + CallName(code) + ": ";
            state_.Add(where + firstLine, where + firstLine.substr(0, firstLine.find(':')));
        }
        const GLenum err = glGetError();
        if (err != GL_NO_ERROR) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "GL error 0x%04X left pending after %s", err, CallName(code));
            state_.Add(buf);
        }
        return result;
    }

    std::unique_ptr<FFGLInstance> NewInstance(Findings& f);
    void DropInstance(std::unique_ptr<FFGLInstance>& inst);
    // Sets the time and beat, binds the host framebuffer, processes, reads back.
    bool Frame(FFGLInstance& inst, int frame, bool withInput, Image& out);
    bool Draw(FFGLInstance& inst, int frame, bool withInput, HostFramebuffer& target);
    bool Effect() const { return info_.type == FF_EFFECT; }

    CheckResult CheckParameters();
    CheckResult CheckLeaks();
    CheckResult CheckNoInput();
    CheckResult CheckDeterminism();
    CheckResult CheckOutOfRange();

    std::string path_;
    ConformanceOptions o_;
    FFGLPlugin plugin_;
    PluginInfoRecord info_;
    std::vector<ParamInfo> params_;
    HostFramebuffer fb_;
    InputTexture input_;
    Findings state_;
};

std::unique_ptr<FFGLInstance> Runner::NewInstance(Findings& f) {
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(o_.width), static_cast<FFUInt32>(o_.height)};
    auto inst = Guarded(FF_INSTANTIATE_GL, [&] { return plugin_.Instantiate(vp); });
    if (!inst) {
        f.Add("instantiate (18) failed at " + std::to_string(o_.width) + "x" + std::to_string(o_.height));
        return nullptr;
    }
    Guarded(FF_SET_HOSTINFO, [&] { return inst->SetHostInfo("zel-render --check", "1.0"); });
    Guarded(FF_CONNECT, [&] { return inst->Connect(); });
    return inst;
}

void Runner::DropInstance(std::unique_ptr<FFGLInstance>& inst) {
    if (!inst) return;
    Guarded(FF_DISCONNECT, [&] { return inst->Disconnect(); });
    Guarded(FF_DEINSTANTIATE_GL, [&] { return inst->Deinstantiate(); });
    inst.reset();
}

bool Runner::Draw(FFGLInstance& inst, int frame, bool withInput, HostFramebuffer& target) {
    const double t = frame / o_.fps;
    Guarded(FF_SET_TIME, [&] { return inst.SetTime(t); });
    Guarded(FF_SET_BEATINFO, [&] {
        const double bars = t * 120.0 / 60.0 / 4.0;
        return inst.SetBeatInfo(120.0f, static_cast<float>(bars - std::floor(bars)));
    });
    std::vector<const FFGLTexture*> inputs;
    if (withInput) {
        Image picture(o_.width, o_.height);
        RenderSyntheticPerformer(t, picture);
        if (!input_.Upload(picture)) return false;
        inputs.push_back(&input_.Record());
    }
    target.BindAndClear();
    const bool ok = Guarded(FF_PROCESS_OPENGL, [&] { return inst.ProcessOpenGL(inputs, target.Fbo()); });
    target.Unbind();
    inst.TakeParameterEvents();
    return ok;
}

bool Runner::Frame(FFGLInstance& inst, int frame, bool withInput, Image& out) {
    const bool ok = Draw(inst, frame, withInput, fb_);
    out = fb_.Read();
    return ok;
}

CheckResult Runner::CheckParameters() {
    Findings f;
    const FFUInt32 n = plugin_.Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    const FFUInt32 again = plugin_.Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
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
        const auto name = plugin_.ParameterName(i);
        const auto type = plugin_.ParameterType(i);
        if (!name || name->empty()) {
            f.Add(at + ": no name (5)");
            continue;
        }
        const std::string who = at + " '" + *name + "'";
        if (plugin_.ParameterName(i) != name) f.Add(who + ": name (5) differs when asked again");
        if (!names.insert(*name).second) f.Add(who + ": name used by another parameter");
        if (!type) {
            f.Add(who + ": no type (15)");
            continue;
        }
        if (!IsKnownType(*type)) f.Add(who + ": unknown type " + std::to_string(*type));
        const auto typeAgain = plugin_.ParameterType(i);
        if (typeAgain != type)
            f.Add(who + ": type (15) answered " + std::to_string(*type) + ", then " +
                  (typeAgain ? std::to_string(*typeAgain) : std::string("FF_FAIL")));
        if (inst) {
            const FFUInt32 instType = inst->Call(FF_GET_PARAMETER_TYPE, FFMixedFromUInt(i)).UIntValue;
            if (instType != FF_FAIL && instType != *type)
                f.Add(who + ": type (15) is " + std::to_string(*type) + " globally but " +
                      std::to_string(instType) + " for an instance");
        }
        if (!IsNumericKind(*type)) {
            if (!plugin_.ParameterDefaultText(i)) f.Add(who + ": no default text (6)");
        } else {
            const auto range = plugin_.ParameterRange(i);
            float lo = 0.0f, hi = 1.0f;
            if (range) {
                lo = range->first;
                hi = range->second;
                if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi)
                    f.Add(who + ": range (41) " + Num(lo) + " .. " + Num(hi) + " is not an interval");
                if (plugin_.ParameterRange(i) != range) f.Add(who + ": range (41) differs when asked again");
            }
            const auto def = plugin_.ParameterDefault(i);
            if (!def) {
                f.Add(who + ": no default (6)");
            } else if (!std::isfinite(*def)) {
                f.Add(who + ": default (6) is not a number");
            } else {
                if (plugin_.ParameterDefault(i) != def) f.Add(who + ": default (6) differs when asked again");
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
                    plugin_.Call(FF_GET_NUM_PARAMETER_ELEMENTS, FFMixedFromUInt(i)).UIntValue;
                if (count == FF_FAIL || count == 0) {
                    f.Add(who + ": an option without elements (31)");
                } else {
                    std::set<std::string> labels;
                    std::set<float> values;
                    bool defaultIsElement = false;
                    for (FFUInt32 e = 0; e < count && e < 4096; ++e) {
                        const auto label = plugin_.ElementName(i, e);
                        const auto value = plugin_.ElementValue(i, e);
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
                    if (plugin_.ElementName(i, count))
                        f.Add(who + ": element " + std::to_string(count) + " past the last has a label");
                }
            }
        }
        if (const auto display = plugin_.ParameterDisplayName(i))
            if (display->empty()) f.Add(who + ": empty display name (51)");
        if (inst)
            if (const auto display = inst->ParameterDisplayName(i))
                if (display->empty()) f.Add(who + ": empty display name (51) for an instance");
    }
    if (plugin_.ParameterName(n)) f.Add("parameter " + std::to_string(n) + " past the last has a name (5)");
    if (plugin_.ParameterType(n)) f.Add("parameter " + std::to_string(n) + " past the last has a type (15)");
    DropInstance(inst);
    return Result(kParameterAnswers, f, std::to_string(n) + " parameters answer consistently");
}

CheckResult Runner::CheckLeaks() {
    Findings f;
    const GLNameCounts baseline = CountLiveGLNames();
    std::vector<int> totals;
    for (int c = 0; c < o_.cycles; ++c) {
        auto inst = NewInstance(f);
        if (!inst) break;
        Image out;
        for (int k = 0; k < 2; ++k) Frame(*inst, k, Effect(), out);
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

CheckResult Runner::CheckNoInput() {
    if (!Effect()) return Skipped(kNoInput, "a source takes no input");
    const FFUInt32 minInputs = plugin_.Capability(FF_CAP_MINIMUM_INPUT_FRAMES);
    if (minInputs == 0 || minInputs == FF_FAIL)
        return Skipped(kNoInput, "the effect needs no input (capability 10 answers 0)");
    Findings f;
    auto inst = NewInstance(f);
    if (!inst) return Result(kNoInput, f, "");
    Image warm;
    Frame(*inst, 0, true, warm);  // a normal frame first, so the no-input frames meet a running instance
    FFGLTexture* nullList[1] = {nullptr};
    struct Case {
        const char* what;
        FFUInt32 count;
        FFGLTexture** list;
    };
    const Case cases[] = {{"no input textures", 0, nullptr},
                          {"an input count of 1 with no list", 1, nullptr},
                          {"a null input record", 1, nullList}};
    for (const Case& c : cases) {
        fb_.BindAndClear();
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        const Image before = fb_.Read();
        FFGLProcessGL pgl{};
        pgl.numInputTextures = c.count;
        pgl.inputTextures = c.list;
        pgl.HostFBO = fb_.Fbo();
        const FFMixed r = Guarded(FF_PROCESS_OPENGL,
                                  [&] { return inst->Call(FF_PROCESS_OPENGL, FFMixedFromPointer(&pgl)); });
        fb_.Unbind();
        if (r.UIntValue != FF_FAIL)
            f.Add(std::string(c.what) + ": process (17) answered " + std::to_string(r.UIntValue) +
                  ", not FF_FAIL");
        if (fb_.Read().rgba != before.rgba)
            f.Add(std::string(c.what) + ": the host framebuffer was drawn into");
    }
    DropInstance(inst);
    return Result(kNoInput, f, "frames without input answer FF_FAIL and draw nothing");
}

CheckResult Runner::CheckDeterminism() {
    Findings f;
    std::vector<Image> first;
    for (int run = 0; run < 2; ++run) {
        auto inst = NewInstance(f);
        if (!inst) return Result(kDeterminism, f, "");
        for (int k = 0; k < o_.frames; ++k) {
            Image out;
            if (!Frame(*inst, k, Effect(), out)) f.Add("process (17) failed on frame " + std::to_string(k));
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
    return Result(kDeterminism, f, std::to_string(o_.frames) + " frames identical in two instances");
}

CheckResult Runner::CheckOutOfRange() {
    Findings f;
    // A float target keeps what an 8-bit one would clamp away.
    HostFramebuffer floatTarget;
    std::string err;
    if (!floatTarget.Create(o_.width, o_.height, &err, GL_RGBA32F)) {
        f.Add(err);
        return Result(kOutOfRange, f, "");
    }
    constexpr float kSlack = 1.0f / 512.0f;
    auto inst = NewInstance(f);
    if (!inst) {
        floatTarget.Release();
        return Result(kOutOfRange, f, "");
    }
    int tried = 0;
    for (const ParamInfo& p : params_) {
        if (!IsNumericKind(p.type) || p.type == FF_TYPE_EVENT) continue;
        const float span = std::fabs(p.max - p.min);
        std::vector<float> values = {p.min - 4.0f * span - 1.0f, p.max + 4.0f * span + 1.0f};
        if (p.IsOption()) values = {-1.0f, static_cast<float>(p.elements.size()) + 3.0f};
        for (float v : values) {
            Guarded(FF_SET_PARAMETER, [&] { return inst->SetParameter(p.index, v); });
            Draw(*inst, 1 + tried % 7, Effect(), floatTarget);
            ++tried;
            const std::vector<float> px = floatTarget.ReadFloat();
            // Invalid whatever the host's colour handling: not a number or infinite, a negative
            // channel, coverage above 1. (Colour above 1 or above alpha can be wanted light in a
            // float target, so it is not counted.)
            std::size_t nonFinite = 0, negative = 0, alphaAboveOne = 0;
            for (std::size_t b = 0; b + 3 < px.size(); b += 4) {
                bool finite = true, belowZero = false;
                for (int c = 0; c < 4; ++c) {
                    finite = finite && std::isfinite(px[b + c]);
                    belowZero = belowZero || px[b + c] < -kSlack;
                }
                nonFinite += !finite;
                negative += finite && belowZero;
                alphaAboveOne += finite && px[b + 3] > 1.0f + kSlack;
            }
            if (nonFinite + negative + alphaAboveOne) {
                std::string what;
                auto part = [&](std::size_t n, const char* text) {
                    if (n) what += (what.empty() ? "" : ", ") + std::to_string(n) + " " + text;
                };
                part(nonFinite, "not finite");
                part(negative, "negative");
                part(alphaAboveOne, "with alpha above 1");
                f.Add("'" + p.name + "' = " + Num(v) + ": pixels " + what);
            }
        }
        Guarded(FF_SET_PARAMETER, [&] { return inst->SetParameter(p.index, p.defaultValue); });
    }
    DropInstance(inst);
    floatTarget.Release();
    return Result(kOutOfRange, f, std::to_string(tried) + " out-of-range values, every pixel valid");
}

ConformanceReport Runner::Run() {
    ConformanceReport report;
    report.plugin = path_;
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    report.renderer = std::string(r ? r : "?") + " / " + (v ? v : "?");
    CheckResult load;
    load.name = kLoad;
    if (!plugin_.Load(path_)) {
        load.status = CheckResult::Status::Fail;
        load.detail = plugin_.Error();
        report.checks.push_back(load);
        return report;
    }
    info_ = plugin_.Info().value_or(PluginInfoRecord{});
    report.pluginName = info_.name;
    if (info_.type != FF_EFFECT && info_.type != FF_SOURCE) {
        load.status = CheckResult::Status::Fail;
        load.detail = "type " + std::to_string(info_.type) +
                      " (mixer or unknown): only effects and sources are checked";
        report.checks.push_back(load);
        return report;
    }
    load.detail = "'" + info_.name + "' (" + info_.id + "), FFGL " + std::to_string(info_.apiMajor) + "." +
                  std::to_string(info_.apiMinor) + ", " + (Effect() ? "effect" : "source");
    report.checks.push_back(load);
    plugin_.DescribeParameters(params_);

    std::string err;
    if (!fb_.Create(o_.width, o_.height, &err)) {
        CheckResult c{kGLState, CheckResult::Status::Fail, "the host cannot make its framebuffer: " + err};
        report.checks.push_back(c);
        return report;
    }
    // The input texture exists from the start, so that the leak count's baseline includes it.
    Image picture(o_.width, o_.height);
    RenderSyntheticPerformer(0.0, picture);
    input_.Upload(picture);

    report.checks.push_back(CheckParameters());
    report.checks.push_back(CheckLeaks());
    report.checks.push_back(CheckNoInput());
    report.checks.push_back(CheckDeterminism());
    report.checks.push_back(CheckOutOfRange());
    report.checks.insert(report.checks.begin() + 2,
                         Result(kGLState, state_, "host state unchanged around every GL call"));

    fb_.Release();
    input_.Release();
    plugin_.Unload();
    return report;
}

const char* StatusWord(CheckResult::Status s) {
    switch (s) {
        case CheckResult::Status::Pass:
            return "pass";
        case CheckResult::Status::Fail:
            return "FAIL";
        default:
            return "skip";
    }
}

}  // namespace

bool ConformanceReport::Passed() const {
    for (const auto& c : checks)
        if (c.status == CheckResult::Status::Fail) return false;
    return !checks.empty();
}

const CheckResult* ConformanceReport::Find(const std::string& name) const {
    for (const auto& c : checks)
        if (c.name == name) return &c;
    return nullptr;
}

std::string ConformanceReport::Table() const {
    std::ostringstream s;
    s << "conformance of " << plugin << (pluginName.empty() ? "" : " ('" + pluginName + "')") << "\n";
    s << "GL: " << renderer << "\n";
    std::size_t width = 5;
    for (const auto& c : checks) width = std::max(width, c.name.size());
    int failed = 0, passed = 0, skipped = 0;
    for (const auto& c : checks) {
        s << "  " << c.name << std::string(width + 2 - c.name.size(), ' ') << StatusWord(c.status) << "  "
          << c.detail << "\n";
        if (c.status == CheckResult::Status::Fail)
            ++failed;
        else if (c.status == CheckResult::Status::Pass)
            ++passed;
        else
            ++skipped;
    }
    // Worded so that no test runner's summary line is imitated.
    s << (failed ? "NOT CONFORMING: " + std::to_string(failed) + " of " : std::string("conforming: "))
      << checks.size() << " checks" << (failed ? " failed" : " hold") << " (" << passed << " pass, "
      << skipped << " skipped)\n";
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
    s << "{\"plugin\": " << JsonQuote(plugin) << ", \"name\": " << JsonQuote(pluginName)
      << ", \"renderer\": " << JsonQuote(renderer) << ", \"passed\": " << (Passed() ? "true" : "false")
      << ", \"checks\": [";
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const auto& c = checks[i];
        const char* status = c.status == CheckResult::Status::Pass   ? "pass"
                             : c.status == CheckResult::Status::Fail ? "fail"
                                                                     : "skip";
        s << (i ? ", " : "") << "{\"name\": " << JsonQuote(c.name) << ", \"status\": \"" << status
          << "\", \"detail\": " << JsonQuote(c.detail) << "}";
    }
    s << "]}\n";
    return s.str();
}

ConformanceReport RunConformance(const std::string& pluginPath, const ConformanceOptions& options) {
    Runner runner(pluginPath, options);
    return runner.Run();
}

}  // namespace zelhost
