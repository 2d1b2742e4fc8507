#include "host/check/Checks.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "host/check/CheckHost.h"
#include "host/driver/PluginHints.h"

namespace zelhost {

namespace {

using Status = CheckResult::Status;

constexpr const char* kParameterAnswers = "parameter-answers";
constexpr const char* kGLState = "gl-state";
constexpr const char* kGLLeaks = "gl-leaks";
constexpr const char* kValidOutput = "valid-output";
constexpr const char* kNoInput = "no-input";
constexpr const char* kOddRecords = "odd-records";
constexpr const char* kDeterminism = "determinism";
constexpr const char* kOutOfRange = "out-of-range";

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

CheckResult CheckParameters(CheckHost& h) {
    Findings f;
    h.Log().Call("number of parameters (4)");
    const FFUInt32 n = h.Plugin().Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    const FFUInt32 again = h.Plugin().Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    if (n == FF_FAIL) {
        f.Add("number of parameters (4) answered FF_FAIL");
        return Result(kParameterAnswers, f, "");
    }
    if (n != again)
        f.Add("number of parameters (4) answered " + std::to_string(n) + ", then " + std::to_string(again));
    auto inst = h.NewInstance(f);
    std::set<std::string> names;
    for (FFUInt32 i = 0; i < n; ++i) {
        const std::string at = "parameter " + std::to_string(i);
        h.Log().Call("name (5) and type (15) of " + at);
        const auto name = h.Plugin().ParameterName(i);
        const auto type = h.Plugin().ParameterType(i);
        if (!name || name->empty()) {
            f.Add(at + ": no name (5)");
            continue;
        }
        const std::string who = at + " '" + *name + "'";
        if (h.Plugin().ParameterName(i) != name) f.Add(who + ": name (5) differs when asked again");
        if (!names.insert(*name).second) f.Add(who + ": name used by another parameter");
        if (!type) {
            f.Add(who + ": no type (15)");
            continue;
        }
        if (!IsKnownType(*type)) f.Add(who + ": unknown type " + std::to_string(*type));
        const auto typeAgain = h.Plugin().ParameterType(i);
        if (typeAgain != type)
            f.Add(who + ": type (15) answered " + std::to_string(*type) + ", then " +
                  (typeAgain ? std::to_string(*typeAgain) : std::string("FF_FAIL")));
        if (inst) {
            h.Log().Call("type (15) of " + at + " asked of an instance");
            const FFUInt32 instType = inst->Call(FF_GET_PARAMETER_TYPE, FFMixedFromUInt(i)).UIntValue;
            if (instType != FF_FAIL && instType != *type)
                f.Add(who + ": type (15) is " + std::to_string(*type) + " globally but " +
                      std::to_string(instType) + " for an instance");
        }
        h.Log().Call("default (6), range (41) and elements (31, 35, 36) of " + who);
        if (IsTextKind(*type)) {
            // Text and file parameters answer their default as a string.
            if (!h.Plugin().ParameterDefaultText(i)) f.Add(who + ": no default text (6)");
        } else if (*type == FF_TYPE_BUFFER) {
            // A buffer's default is a number (its fill value), read from the low 32 bits only.
            const auto def = h.Plugin().ParameterDefault(i);
            if (!def)
                f.Add(who + ": no default (6)");
            else if (!std::isfinite(*def))
                f.Add(who + ": default (6) is not a number");
        } else {
            const auto range = h.Plugin().ParameterRange(i);
            float lo = 0.0f, hi = 1.0f;
            if (range) {
                lo = range->first;
                hi = range->second;
                if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi)
                    f.Add(who + ": range (41) " + NumText(lo) + " .. " + NumText(hi) + " is not an interval");
                if (h.Plugin().ParameterRange(i) != range)
                    f.Add(who + ": range (41) differs when asked again");
            }
            const auto def = h.Plugin().ParameterDefault(i);
            if (!def) {
                f.Add(who + ": no default (6)");
            } else if (!std::isfinite(*def)) {
                f.Add(who + ": default (6) is not a number");
            } else {
                if (h.Plugin().ParameterDefault(i) != def)
                    f.Add(who + ": default (6) differs when asked again");
                const float slack = 1e-5f * std::max(1.0f, std::fabs(hi - lo));
                if (*type != FF_TYPE_OPTION && (*def < lo - slack || *def > hi + slack))
                    f.Add(who + ": default " + NumText(*def) + " outside its range " + NumText(lo) + " .. " +
                          NumText(hi));
                if ((*type == FF_TYPE_BOOLEAN || *type == FF_TYPE_EVENT) && *def != 0.0f && *def != 1.0f)
                    f.Add(who + ": boolean default " + NumText(*def) + " is neither 0 nor 1");
                if (*type == FF_TYPE_INTEGER && std::floor(*def) != *def)
                    f.Add(who + ": integer default " + NumText(*def) + " is not whole");
            }
            if (*type == FF_TYPE_OPTION) {
                const FFUInt32 count =
                    h.Plugin().Call(FF_GET_NUM_PARAMETER_ELEMENTS, FFMixedFromUInt(i)).UIntValue;
                if (count == FF_FAIL || count == 0) {
                    f.Add(who + ": an option without elements (31)");
                } else {
                    std::set<std::string> labels;
                    std::set<float> values;
                    bool defaultIsElement = false;
                    for (FFUInt32 e = 0; e < count && e < 4096; ++e) {
                        const auto label = h.Plugin().ElementName(i, e);
                        const auto value = h.Plugin().ElementValue(i, e);
                        const std::string el = who + " element " + std::to_string(e);
                        if (!label || label->empty())
                            f.Add(el + ": no label (35)");
                        else if (!labels.insert(*label).second)
                            f.Add(el + ": label '" + *label + "' repeated");
                        if (!value || !std::isfinite(*value))
                            f.Add(el + ": no value (36)");
                        else if (!values.insert(*value).second)
                            f.Add(el + ": value " + NumText(*value) + " repeated");
                        if (value && def && *value == *def) defaultIsElement = true;
                    }
                    if (def && !defaultIsElement)
                        f.Add(who + ": default " + NumText(*def) + " is none of its elements");
                    if (h.Plugin().ElementName(i, count))
                        f.Add(who + ": element " + std::to_string(count) + " past the last has a label");
                }
            }
        }
        // An empty display name (51) means "show the name": hosts fall back to it, so only the
        // asking is exercised here.
        h.Log().Call("display name (51) of " + who);
        h.Plugin().ParameterDisplayName(i);
        if (inst) inst->ParameterDisplayName(i);
    }
    h.Log().Call("name (5) and type (15) of parameter " + std::to_string(n) + ", past the last");
    if (h.Plugin().ParameterName(n))
        f.Add("parameter " + std::to_string(n) + " past the last has a name (5)");
    if (h.Plugin().ParameterType(n))
        f.Add("parameter " + std::to_string(n) + " past the last has a type (15)");
    h.DropInstance(inst);
    return Result(kParameterAnswers, f, std::to_string(n) + " parameters answer consistently");
}

CheckResult CheckGLState(CheckHost& h) {
    // A host's ordinary session: every value sent once, frames, teardown. The findings are not
    // made here: CheckHost's guard compares the GL state around every call (this check's and every
    // other check's) and writes what changed to the journal as "state" lines, and
    // FoldStateFindings below gives them all to this check.
    Findings f;
    auto inst = h.NewInstance(f);
    if (!inst) return Result(kGLState, f, "");
    for (const ParamInfo& p : h.Params())
        if (IsSettable(p)) h.Set(*inst, p, p.defaultValue);
    Image out;
    for (int k = 0; k < 3; ++k) h.Frame(*inst, k, out);
    h.DropInstance(inst);
    return Result(kGLState, f, "host state unchanged around every GL call");
}

CheckResult CheckLeaks(CheckHost& h) {
    Findings f;
    const GLNameCounts baseline = CountLiveGLNames();
    std::vector<int> totals;
    for (int c = 0; c < h.Options().cycles; ++c) {
        auto inst = h.NewInstance(f);
        if (!inst) break;
        Image out;
        for (int k = 0; k < 2; ++k) h.Frame(*inst, k, out);
        h.DropInstance(inst);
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
    return Result(kGLLeaks, f, std::to_string(h.Options().cycles) + " instance cycles, no GL object left");
}

CheckResult CheckValidOutput(CheckHost& h) {
    Findings f;
    // A float target keeps what an 8-bit one would clamp away.
    HostFramebuffer floatTarget;
    std::string err;
    if (!floatTarget.Create(h.Options().width, h.Options().height, &err, GL_RGBA32F)) {
        f.Add(err);
        return Result(kValidOutput, f, "");
    }
    auto inst = h.NewInstance(f);
    if (!inst) {
        floatTarget.Release();
        return Result(kValidOutput, f, "");
    }
    h.Draw(*inst, 1, true, floatTarget);
    const Invalid atDefaults = CountInvalid(floatTarget.ReadFloat());
    if (atDefaults.Any()) f.Add("at the defaults: pixels " + atDefaults.Beyond(Invalid{}));
    // Every value a host may send: both ends of each range, every option element.
    int tried = 1;
    for (const ParamInfo& p : h.Params()) {
        if (!IsSettable(p)) continue;
        std::vector<float> values = {p.min, p.max};
        if (p.IsOption()) {
            values.clear();
            for (const auto& e : p.elements) values.push_back(e.value);
        }
        for (float v : values) {
            h.Set(*inst, p, v);
            h.Draw(*inst, 1, true, floatTarget);
            ++tried;
            const std::string worse = CountInvalid(floatTarget.ReadFloat()).Beyond(atDefaults);
            if (!worse.empty()) f.Add("'" + p.name + "' = " + NumText(v) + ": pixels " + worse);
        }
        h.Set(*inst, p, p.defaultValue);
    }
    h.DropInstance(inst);
    floatTarget.Release();
    return Result(kValidOutput, f,
                  std::to_string(tried) + " frames at the defaults and in-range values, every pixel valid");
}

CheckResult CheckNoInput(CheckHost& h) {
    if (h.InputCount() == 0) return {kNoInput, Status::Skip, "a source takes no input"};
    Findings f;
    auto inst = h.NewInstance(f);
    if (!inst) return Result(kNoInput, f, "");
    Image warm;
    h.Frame(*inst, 0, warm);  // a normal frame first, so the frame without input meets a running instance
    h.Framebuffer().BindAndClear();
    h.Framebuffer().Unbind();
    // What a host sends for a layer whose input is gone: no textures at all. FF_FAIL and drawing
    // (transparent, or a picture of its own) are both answers a host can use.
    const bool ok = h.Draw(*inst, 1, false, h.Framebuffer());
    const Image drawn = h.Framebuffer().Read();
    bool touched = false;
    for (std::uint8_t b : drawn.rgba) touched = touched || b != 0;
    h.DropInstance(inst);
    return Result(kNoInput, f,
                  std::string(ok ? "a frame without input answers FF_SUCCESS"
                                 : "a frame without input answers FF_FAIL") +
                      // After FF_FAIL the host ignores the target, so what it holds is not described.
                      (!ok       ? ""
                       : touched ? " and draws a picture"
                                 : " (transparent)"));
}

CheckResult CheckOddRecords(CheckHost& h) {
    if (h.InputCount() == 0) return {kOddRecords, Status::Skip, "a source takes no input"};
    Findings f;
    auto inst = h.NewInstance(f);
    if (!inst) return Result(kOddRecords, f, "");
    FFGLTexture* nullList[2] = {nullptr, nullptr};
    struct Case {
        const char* what;
        FFUInt32 count;
        FFGLTexture** list;
    };
    const Case cases[] = {{"an input count of 1 with no list", 1, nullptr},
                          {"a null input record", static_cast<FFUInt32>(h.InputCount()), nullList}};
    std::string answers;
    for (const Case& c : cases) {
        h.Framebuffer().BindAndClear();
        FFGLProcessGL pgl{};
        pgl.numInputTextures = c.count;
        pgl.inputTextures = c.list;
        pgl.HostFBO = h.Framebuffer().Fbo();
        const FFMixed r = h.Guarded(FF_PROCESS_OPENGL, std::string("with ") + c.what,
                                    [&] { return inst->Call(FF_PROCESS_OPENGL, FFMixedFromPointer(&pgl)); });
        h.Framebuffer().Unbind();
        answers += std::string(answers.empty() ? "" : "; ") + c.what + ": " +
                   (r.UIntValue == FF_FAIL      ? "FF_FAIL"
                    : r.UIntValue == FF_SUCCESS ? "FF_SUCCESS"
                                                : "another answer");
    }
    h.DropInstance(inst);
    return Result(kOddRecords, f, answers);
}

CheckResult CheckDeterminism(CheckHost& h) {
    Findings f;
    std::vector<Image> first;
    for (int run = 0; run < 2; ++run) {
        auto inst = h.NewInstance(f);
        if (!inst) return Result(kDeterminism, f, "");
        for (int k = 0; k < h.Options().frames; ++k) {
            Image out;
            if (!h.Frame(*inst, k, out)) f.Add("process (17) failed on frame " + std::to_string(k));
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
        h.DropInstance(inst);
    }
    CheckResult r =
        Result(kDeterminism, f, std::to_string(h.Options().frames) + " frames identical in two instances",
               Status::Warn);
    // The reason and the remedy first, so the frame list cannot crowd them out.
    if (!f.Empty())
        r.detail =
            "the picture follows something besides host time (a wall clock, a random seed): allowed, but "
            "frames are not reproducible (" +
            HostTimeHint() + "); " + f.Summary(3);
    return r;
}

CheckResult CheckOutOfRange(CheckHost& h) {
    Findings f;
    HostFramebuffer floatTarget;
    std::string err;
    if (!floatTarget.Create(h.Options().width, h.Options().height, &err, GL_RGBA32F)) {
        f.Add(err);
        return Result(kOutOfRange, f, "");
    }
    auto inst = h.NewInstance(f);
    if (!inst) {
        floatTarget.Release();
        return Result(kOutOfRange, f, "");
    }
    // The baseline: what the defaults give (a fault there is valid-output's, not this check's).
    h.Draw(*inst, 1, true, floatTarget);
    const Invalid baseline = CountInvalid(floatTarget.ReadFloat());
    int tried = 0;
    for (const ParamInfo& p : h.Params()) {
        if (!IsSettable(p)) continue;
        const float span = std::fabs(p.max - p.min);
        std::vector<float> values = {p.min - 4.0f * span - 1.0f, p.max + 4.0f * span + 1.0f};
        if (p.IsOption()) values = {-1.0f, static_cast<float>(p.elements.size()) + 3.0f};
        for (float v : values) {
            h.Set(*inst, p, v);
            h.Draw(*inst, 1 + tried % 7, true, floatTarget);
            ++tried;
            const std::string worse = CountInvalid(floatTarget.ReadFloat()).Beyond(baseline);
            if (!worse.empty()) f.Add("'" + p.name + "' = " + NumText(v) + ": pixels " + worse);
        }
        h.Set(*inst, p, p.defaultValue);
    }
    h.DropInstance(inst);
    floatTarget.Release();
    return Result(kOutOfRange, f,
                  std::to_string(tried) + " out-of-range values, no pixel worse than at the defaults",
                  Status::Warn);
}

}  // namespace

CheckResult RunCheck(const std::string& check, CheckHost& h) {
    if (check == kParameterAnswers) return CheckParameters(h);
    if (check == kGLState) return CheckGLState(h);
    if (check == kGLLeaks) return CheckLeaks(h);
    if (check == kValidOutput) return CheckValidOutput(h);
    if (check == kNoInput) return CheckNoInput(h);
    if (check == kOddRecords) return CheckOddRecords(h);
    if (check == kDeterminism) return CheckDeterminism(h);
    if (check == kOutOfRange) return CheckOutOfRange(h);
    return {check, Status::Skip, "no check of that name"};
}

CheckResult Verdict(const std::string& check, const CheckResult& answered) {
    CheckResult r = answered;
    if (check == kOddRecords && r.status == Status::Crash) {
        // No host sends these records: a plug-in that trusts the count is not breaking the
        // contract, but a host with a bug of its own would take it down.
        r.status = Status::Warn;
        r.detail = "crashes on a record no host sends: " + r.detail;
    }
    return r;
}

void FoldStateFindings(std::vector<CheckResult>& checks, const Findings& state) {
    for (CheckResult& r : checks) {
        if (r.name != kGLState) continue;
        // A gl-state that did not run, or died, keeps its own word.
        if (r.status == Status::Skip || r.status == Status::Crash || state.Empty()) return;
        r.detail = (r.status == Status::Fail ? r.detail + "; " : std::string()) + state.Summary();
        r.status = Status::Fail;
        return;
    }
}

const std::vector<std::string>& ConformanceCheckNames() {
    static const std::vector<std::string> names = {kLoadCheck,  kParameterAnswers, kGLState,
                                                   kGLLeaks,    kValidOutput,      kNoInput,
                                                   kOddRecords, kDeterminism,      kOutOfRange};
    return names;
}

}  // namespace zelhost
