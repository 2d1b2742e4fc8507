#include "host/check/Checks.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "host/check/CheckHost.h"
#include "host/driver/ParamValues.h"
#include "host/driver/PluginHints.h"

namespace zelhost {

namespace {

using Status = CheckResult::Status;

constexpr const char* kParameterAnswers = "parameter-answers";
constexpr const char* kGLState = "gl-state";
constexpr const char* kGLLeaks = "gl-leaks";
constexpr const char* kInstances = "instances";
constexpr const char* kValidOutput = "valid-output";
constexpr const char* kNoInput = "no-input";
constexpr const char* kOddRecords = "odd-records";
constexpr const char* kDeterminism = "determinism";
constexpr const char* kOutOfRange = "out-of-range";
// How odd-records' own calls are named in the journal, so a crash in one of them is told apart
// from a crash elsewhere in the check (an ordinary frame, deinstantiate).
constexpr const char* kNoHostSends = "a record no host sends";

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

// Invalid premultiplied pixels of a float frame, by kind, and valid ones that are not
// premultiplied (colour above alpha).
struct Invalid {
    std::size_t nonFinite = 0, negative = 0, alphaAboveOne = 0;
    std::size_t colourAboveAlpha = 0;  // not invalid: a warning of its own
    bool Any() const { return nonFinite + negative + alphaAboveOne > 0; }
    // The invalid kinds that are more frequent here than in the baseline, as text ("" when none).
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
    // coverage above 1. Colour above 1 can be wanted light in a float target; colour above alpha
    // is not premultiplied, and a host compositing it as premultiplied shows an over-bright fringe.
    constexpr float kSlack = 1.0f / 512.0f;
    Invalid n;
    for (std::size_t b = 0; b + 3 < px.size(); b += 4) {
        bool finite = true, belowZero = false;
        for (int c = 0; c < 4; ++c) {
            finite = finite && std::isfinite(px[b + c]);
            belowZero = belowZero || px[b + c] < -kSlack;
        }
        const float a = px[b + 3];
        n.nonFinite += !finite;
        n.negative += finite && belowZero;
        n.alphaAboveOne += finite && a > 1.0f + kSlack;
        const bool valid = finite && !belowZero && a <= 1.0f + kSlack;
        n.colourAboveAlpha += valid && std::max({px[b], px[b + 1], px[b + 2]}) > a + kSlack;
    }
    return n;
}

// The values a host's panel sends while a performer plays with it: each slider to both ends and
// back to its default, each option through every label and back.
std::vector<float> SweepValues(const ParamInfo& p) {
    std::vector<float> values;
    if (p.IsOption())
        for (const auto& e : p.elements) values.push_back(e.value);
    else
        values = {p.min, p.max};
    values.push_back(p.defaultValue);
    return values;
}

// A layer of another shape, as when a host's output turns from landscape to portrait: the sides
// swapped (a square's height doubled).
std::pair<int, int> OtherShape(int width, int height) {
    return width != height ? std::make_pair(height, width) : std::make_pair(width, 2 * height);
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
    return Result(kParameterAnswers, f, CountOf(n, "parameter") + (n == 1 ? " answers" : " answer") + " consistently");
}

CheckResult CheckGLState(CheckHost& h) {
    // A host's ordinary session: every value sent once, frames, the layer resized to another
    // shape and back (resize (23) with the host's framebuffer and viewport of the new size),
    // teardown. The findings are not made here: CheckHost's guard compares the GL state around
    // every call (this check's and every other check's) and writes what changed to the journal as
    // "state" lines, and FoldStateFindings below gives them all to this check.
    Findings f;
    auto inst = h.NewInstance(f);
    if (!inst) return Result(kGLState, f, "");
    for (const ParamInfo& p : h.Params())
        if (IsSettable(p)) h.Set(*inst, p, p.defaultValue);
    Image out;
    int frame = 0;
    for (; frame < 2; ++frame) h.Frame(*inst, frame, out);
    const int width = h.Options().width, height = h.Options().height;
    for (const auto& size : {OtherShape(width, height), std::make_pair(width, height)}) {
        if (!h.Resize(inst.get(), size.first, size.second, f)) break;
        for (int k = 0; k < 2; ++k, ++frame) h.Frame(*inst, frame, out);
    }
    h.DropInstance(inst);
    h.Resize(nullptr, width, height, f);
    return Result(kGLState, f, "host state unchanged around every GL call");
}

// Live GL objects by kind, as numbers a leak can be worked out with.
struct Objects {
    static constexpr std::size_t kKinds = 9;
    std::array<double, kKinds> n{};

    static Objects Count() {
        // Names count up over the context's life: walk to the newest one given out.
        const GLNameCounts c = CountLiveGLNames(std::max<GLuint>(4096, NewestGLName()));
        Objects o;
        o.n = {double(c.textures), double(c.framebuffers), double(c.renderbuffers),
               double(c.buffers),  double(c.vertexArrays), double(c.programs),
               double(c.shaders),  double(c.queries),      double(c.samplers)};
        return o;
    }
    Objects operator-(const Objects& b) const {
        Objects d;
        for (std::size_t k = 0; k < kKinds; ++k) d.n[k] = n[k] - b.n[k];
        return d;
    }
    Objects Times(double s) const {
        Objects d;
        for (std::size_t k = 0; k < kKinds; ++k) d.n[k] = n[k] * s;
        return d;
    }
    // Only what grew: a count below what was expected is not a leak of this kind.
    Objects Grown() const {
        Objects d;
        for (std::size_t k = 0; k < kKinds; ++k) d.n[k] = n[k] > 0.01 ? n[k] : 0.0;
        return d;
    }
    bool Any() const {
        for (double v : n)
            if (v > 0.01) return true;
        return false;
    }
    // "textures +1, framebuffers +2" (the kinds that grew; with "-", that shrank by so many).
    std::string Text(const char* sign = "+") const {
        static const char* const kNames[kKinds] = {"textures", "framebuffers",  "renderbuffers",
                                                   "buffers",  "vertex arrays", "programs",
                                                   "shaders",  "queries",       "samplers"};
        std::string t;
        for (std::size_t k = 0; k < kKinds; ++k)
            if (n[k] > 0.01) t += std::string(t.empty() ? "" : ", ") + kNames[k] + " " + sign + NumText(n[k]);
        return t;
    }
};

CheckResult CheckLeaks(CheckHost& h) {
    // Instances come and go as a host's clips do, each doing one thing more than the plain ones
    // (more frames, every parameter swept, resizes), and what each leaves alive after
    // deinstantiate (19) is counted from outside. Comparing them tells where a leak grows: with
    // every instance, every frame, every parameter change or every resize. A host keeps an
    // instance for a whole show, so any of them grows without bound.
    Findings f;
    const ConformanceOptions& o = h.Options();
    constexpr int kWarmFrames = 2, kMoreFrames = 6, kResizes = 4;
    struct Cycle {
        int frames = 0, changes = 0, resizes = 0;
        Objects left;
    };
    const Objects baseline = Objects::Count();
    // One instance's life; `more` is what it does after its first frames.
    auto live = [&](Cycle& c, const std::function<void(FFGLInstance&, int&)>& more) {
        const Objects before = Objects::Count();
        auto inst = h.NewInstance(f);
        if (!inst) return false;
        Image out;
        int frame = 0;
        for (; frame < kWarmFrames; ++frame) h.Frame(*inst, frame, out);
        more(*inst, frame);
        c.frames = frame;
        h.DropInstance(inst);
        c.left = Objects::Count() - before;
        return true;
    };
    std::vector<Cycle> plain(static_cast<std::size_t>(std::max(1, o.cycles)));
    for (Cycle& c : plain)
        if (!live(c, [](FFGLInstance&, int&) {})) return Result(kGLLeaks, f, "");
    Cycle frames, changes, resizes;
    live(frames, [&](FFGLInstance& inst, int& frame) {
        Image out;
        for (int k = 0; k < kMoreFrames; ++k, ++frame) h.Frame(inst, frame, out);
    });
    live(changes, [&](FFGLInstance& inst, int& frame) {
        Image out;
        for (const ParamInfo& p : h.Params()) {
            if (!IsSettable(p)) continue;
            float now = p.defaultValue;
            for (float v : SweepValues(p)) {
                if (v == now) continue;
                h.Set(inst, p, v);
                now = v;
                ++changes.changes;
                h.Frame(inst, frame++, out);
            }
        }
    });
    live(resizes, [&](FFGLInstance& inst, int& frame) {
        Image out;
        const std::pair<int, int> shapes[2] = {OtherShape(o.width, o.height), {o.width, o.height}};
        for (int k = 0; k < kResizes; ++k) {
            const auto& size = shapes[k % 2];
            if (!h.Resize(&inst, size.first, size.second, f)) break;
            ++resizes.resizes;
            h.Frame(inst, frame++, out);
        }
    });
    h.Resize(nullptr, o.width, o.height, f);
    if (!f.Empty()) return Result(kGLLeaks, f, "");

    // What a plain instance leaves is its own share plus its warm-up frames'; the rest is worked
    // out against it. A first instance leaving more than the later ones keeps objects for the
    // plug-in's whole life, where no GL context is promised to delete them.
    const Cycle& first = plain.front();
    const Cycle& steady = plain.back();
    const Objects perFrame = (frames.left - steady.left).Times(1.0 / kMoreFrames).Grown();
    const Objects perInstance = (steady.left - perFrame.Times(kWarmFrames)).Grown();
    const Objects once = (first.left - steady.left).Grown();
    auto beyondFrames = [&](const Cycle& c) {
        return (c.left - steady.left - perFrame.Times(c.frames - kWarmFrames)).Grown();
    };
    const Objects byChanges = beyondFrames(changes), byResizes = beyondFrames(resizes);
    auto rate = [](const Objects& total, int n, const char* each) {
        const Objects per = total.Times(1.0 / n);
        bool whole = true;
        for (double v : per.n) whole = whole && std::fabs(v - std::round(v)) < 0.01;
        return whole ? " (" + per.Text() + " " + each + ")" : std::string();
    };
    if (perInstance.Any())
        f.Add("each instance leaves " + perInstance.Text() + " behind after deinstantiate (19) (" +
              std::to_string(plain.size() + 3) + " instances left " +
              perInstance.Times(double(plain.size() + 3)).Text() + ")");
    if (once.Any())
        f.Add("the first instance leaves " + once.Text() +
              " behind that later ones do not add to: kept for the plug-in's life, where no GL context is "
              "promised to delete them");
    if (perFrame.Any())
        f.Add("every frame leaves " + perFrame.Text() + " behind (" + std::to_string(kMoreFrames) +
              " more frames left " + perFrame.Times(kMoreFrames).Text() + ")");
    if (byChanges.Any())
        f.Add("parameter changes leave " + byChanges.Text() + " behind over " +
              std::to_string(changes.changes) + " changes" + rate(byChanges, changes.changes, "per change"));
    if (byResizes.Any())
        f.Add("resizes leave " + byResizes.Text() + " behind over " + std::to_string(resizes.resizes) +
              " resizes (23)" + rate(byResizes, resizes.resizes, "per resize"));
    const Objects lost = baseline - Objects::Count();
    if (lost.Any()) f.Add("fewer GL objects alive than before the instances: " + lost.Text("-"));
    return Result(kGLLeaks, f,
                  std::to_string(plain.size() + 3) + " instances (plain, " + std::to_string(kMoreFrames) +
                      " more frames, " + std::to_string(changes.changes) + " parameter changes, " +
                      std::to_string(resizes.resizes) + " resizes), no GL object left");
}

// How far apart two frames of the same picture may be: the golden frames' rule (at most 0.5 % of
// the channels beyond 2/255, none beyond 24/255), so that a driver's rounding between two builds
// of one program is not taken for another picture.
struct FrameDifference {
    std::size_t channels = 0, differing = 0, beyondTwo = 0;
    int most = 0;
    bool Same() const { return most <= 24 && beyondTwo * 200 <= channels; }
    std::string Text() const {
        return std::to_string(differing) + " of " + std::to_string(channels) + " channels, up to " +
               std::to_string(most) + "/255";
    }
};

FrameDifference Compare(const Image& a, const Image& b) {
    FrameDifference d;
    d.channels = std::max(a.rgba.size(), b.rgba.size());
    if (a.rgba.size() != b.rgba.size()) {
        d.differing = d.beyondTwo = d.channels;
        d.most = 255;
        return d;
    }
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        const int diff = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
        d.differing += diff != 0;
        d.beyondTwo += diff > 2;
        d.most = std::max(d.most, diff);
    }
    return d;
}

bool Blank(const Image& image) {
    return std::all_of(image.rgba.begin(), image.rgba.end(), [](std::uint8_t b) { return b == 0; });
}

CheckResult CheckInstances(CheckHost& h) {
    // What a host does with the same effect on several layers: instances made and drawn in turn in
    // one context, released in both orders, each drawing on while the others live and after they
    // are gone. Each frame is held against a lone instance's frame at the same host time, and each
    // call's GL errors and state changes against the lone instance's: what only shows with
    // company (a program the instances share and the first to go deletes) is this check's.
    Findings f;
    constexpr int kCount = 3, kFrames = 4;
    struct Lone {
        std::vector<Image> frames;
        std::vector<bool> ok;
        std::set<std::string> state;
    };
    h.KeepState(true);
    auto runLone = [&](Lone& lone) {
        h.SetScene("a lone instance");
        auto inst = h.NewInstance(f);
        if (!inst) return false;
        for (int k = 0; k < kFrames; ++k) {
            Image out;
            lone.ok.push_back(h.Frame(*inst, k, out));
            lone.frames.push_back(std::move(out));
        }
        h.DropInstance(inst);
        for (const auto& s : h.TakeState()) lone.state.insert(s.first);
        h.SetScene("");
        return true;
    };
    Lone lone;
    if (!runLone(lone)) return Result(kInstances, f, "");

    struct Seen {
        std::string where;  // the round, the instance, its frame and who else is alive or gone
        bool afterRelease;
        int frame;
        bool ok;
        Image out;
    };
    std::vector<Seen> seen;
    // What the calls left that a lone instance's did not; reported after the pictures.
    std::vector<std::pair<std::string, std::string>> stateFindings;  // text, key
    struct Round {
        const char* name;
        bool drawWhileMaking;   // each draws its first frame before the next is made
        bool lastMadeFirstOut;  // released in reverse order of making
    };
    const Round rounds[] = {{"first made, first gone", true, false}, {"last made, first gone", false, true}};
    for (const Round& round : rounds) {
        std::unique_ptr<FFGLInstance> live[kCount];
        int frame[kCount] = {0, 0, 0};
        std::vector<int> released;
        // "first made, first gone: instance 2 of 3, frame 2, with 3 alive, after 1 was deinstantiated"
        auto where = [&](int i, const std::string& what) {
            std::string alive, gone;
            for (int j = 0; j < kCount; ++j)
                if (j != i && live[j]) alive += (alive.empty() ? "" : ", ") + std::to_string(j + 1);
            for (int j : released) gone += (gone.empty() ? "" : ", ") + std::to_string(j + 1);
            return std::string(round.name) + ": instance " + std::to_string(i + 1) + " of " +
                   std::to_string(kCount) + what + (alive.empty() ? "" : ", with " + alive + " alive") +
                   (gone.empty()
                        ? ""
                        : ", after " + gone + (released.size() == 1 ? " was" : " were") + " deinstantiated");
        };
        auto stateOf = [&](const std::string& at) {
            for (const auto& s : h.TakeState())
                if (!lone.state.count(s.first))
                    stateFindings.emplace_back(at + ": " + s.second,
                                               std::string(released.empty() ? "with " : "after ") + s.first);
        };
        auto draw = [&](int i) {
            const std::string at = where(i, ", frame " + std::to_string(frame[i]));
            h.SetScene(at);
            Seen s{at, !released.empty(), frame[i], false, Image()};
            s.ok = h.Frame(*live[i], frame[i]++, s.out);
            stateOf(at);
            seen.push_back(std::move(s));
        };
        bool made = true;
        for (int i = 0; i < kCount && made; ++i) {
            const std::string at = where(i, " made");
            h.SetScene(at);
            live[i] = h.NewInstance(f);
            made = live[i] != nullptr;
            stateOf(at);
            if (made && round.drawWhileMaking) draw(i);
        }
        if (made) {
            if (!round.drawWhileMaking)
                for (int i = 0; i < kCount; ++i) draw(i);
            for (int i = 0; i < kCount; ++i) draw(i);
            for (int n = 0; n < kCount; ++n) {
                const int out = round.lastMadeFirstOut ? kCount - 1 - n : n;
                const std::string at = where(out, " deinstantiated");
                h.SetScene(at);
                h.DropInstance(live[out]);
                stateOf(at);
                released.push_back(out);
                for (int i = 0; i < kCount; ++i)
                    if (live[i]) draw(i);
            }
        }
        h.SetScene("");
        for (auto& inst : live) h.DropInstance(inst);
        h.TakeState();
        if (!made) break;
    }
    h.KeepState(false);

    // Frames that are not the lone instance's: a plug-in whose frames follow something besides
    // host time (the wall clock) differs from itself too, so a second lone instance tells; then
    // only a frame left empty where the lone one draws is held against it.
    std::vector<const Seen*> differing;
    for (const Seen& s : seen) {
        const std::string phase = s.afterRelease ? "after" : "with";
        const auto k = static_cast<std::size_t>(s.frame);
        if (!s.ok && lone.ok[k])
            f.Add(s.where + ": process (17) answered FF_FAIL where a lone instance's frame succeeds",
                  phase + " FF_FAIL");
        else if (s.ok && lone.ok[k] && !Compare(s.out, lone.frames[k]).Same())
            differing.push_back(&s);
    }
    if (!differing.empty()) {
        Lone again;
        bool reproducible = runLone(again);
        for (std::size_t k = 0; reproducible && k < again.frames.size(); ++k)
            reproducible = again.ok[k] == lone.ok[k] && Compare(again.frames[k], lone.frames[k]).Same();
        for (const Seen* s : differing) {
            const std::string phase = s->afterRelease ? "after" : "with";
            const Image& alone = lone.frames[static_cast<std::size_t>(s->frame)];
            if (Blank(s->out) && !Blank(alone))
                f.Add(s->where +
                          ": draws nothing (every pixel transparent) where a lone instance draws a picture",
                      phase + " blank");
            else if (reproducible)
                f.Add(s->where + ": not a lone instance's frame (" + Compare(s->out, alone).Text() + ")",
                      phase + " differs");
        }
    }
    for (const auto& s : stateFindings) f.Add(s.first, s.second);
    return Result(
        kInstances, f,
        std::to_string(kCount) +
            " instances alive at once, released in both orders: each drew a lone instance's frames, "
            "no GL error or state change of its own");
}

CheckResult CheckValidOutput(CheckHost& h) {
    Findings f;
    // Colour above alpha: valid numbers, but not premultiplied colour.
    Findings unpremultiplied;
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
    const std::string pixels =
        std::to_string(std::size_t(h.Options().width) * std::size_t(h.Options().height));
    auto aboveAlpha = [&](std::size_t n) {
        return std::to_string(n) + " of " + pixels + " pixels with colour above alpha";
    };
    h.Draw(*inst, 1, true, floatTarget);
    const Invalid atDefaults = CountInvalid(floatTarget.ReadFloat());
    if (atDefaults.Any()) f.Add("at the defaults: pixels " + atDefaults.Beyond(Invalid{}));
    if (atDefaults.colourAboveAlpha)
        unpremultiplied.Add("at the defaults: " + aboveAlpha(atDefaults.colourAboveAlpha));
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
            const Invalid here = CountInvalid(floatTarget.ReadFloat());
            const std::string setting = "'" + p.name + "' = " + ValueText(p, v);
            const std::string worse = here.Beyond(atDefaults);
            if (!worse.empty()) f.Add(setting + ": pixels " + worse);
            if (here.colourAboveAlpha > atDefaults.colourAboveAlpha)
                unpremultiplied.Add(setting + ": " + aboveAlpha(here.colourAboveAlpha));
        }
        h.Set(*inst, p, p.defaultValue);
    }
    h.DropInstance(inst);
    floatTarget.Release();
    // Hosts composite a plug-in's output as premultiplied colour, so colour above alpha shows as
    // an over-bright fringe: a warning, since a float target may be meant for it.
    const std::string why =
        "not premultiplied (hosts composite output as premultiplied colour, so it shows over-bright): ";
    if (!f.Empty()) {
        CheckResult r = Result(kValidOutput, f, "");
        if (!unpremultiplied.Empty()) r.detail += "; " + why + unpremultiplied.Summary();
        return r;
    }
    if (!unpremultiplied.Empty()) return {kValidOutput, Status::Warn, why + unpremultiplied.Summary()};
    return Result(kValidOutput, f,
                  std::to_string(tried) +
                      " frames at the defaults and in-range values, every pixel valid premultiplied colour");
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
    // An ordinary frame first: a plug-in that dies in every frame is not dying of the odd record.
    Image warm;
    h.Frame(*inst, 0, warm);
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
        const FFMixed r = h.Guarded(FF_PROCESS_OPENGL, std::string("with ") + kNoHostSends + ": " + c.what,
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
    if (check == kInstances) return CheckInstances(h);
    if (check == kValidOutput) return CheckValidOutput(h);
    if (check == kNoInput) return CheckNoInput(h);
    if (check == kOddRecords) return CheckOddRecords(h);
    if (check == kDeterminism) return CheckDeterminism(h);
    if (check == kOutOfRange) return CheckOutOfRange(h);
    return {check, Status::Skip, "no check of that name"};
}

CheckResult Verdict(const std::string& check, const CheckResult& answered, const std::string& lastCall) {
    CheckResult r = answered;
    if (check == kOddRecords && r.status == Status::Crash &&
        lastCall.find(kNoHostSends) != std::string::npos) {
        // No host sends these records: a plug-in that trusts the count is not breaking the
        // contract, but a host with a bug of its own would take it down. A crash anywhere else in
        // the check (an ordinary frame, deinstantiate) stays a crash.
        r.status = Status::Warn;
        r.detail = "crashes on " + std::string(kNoHostSends) + ": " + r.detail;
    }
    return r;
}

std::string StopsEveryCheck(const std::string& lastCall) {
    // The calls every check makes before its own: loading (in each check's own process) and
    // instantiate. A plug-in that never returns from one of them would hold each check after it
    // for the whole time limit.
    for (const char* call : {"load the file", "information record (0)", "initialise (34)",
                             "parameter queries", "instantiate (18)"})
        if (lastCall.rfind(call, 0) == 0) return call;
    return "";
}

void FoldStateFindings(std::vector<CheckResult>& checks, const std::vector<StateLine>& state) {
    Findings all;
    for (const StateLine& s : state)
        all.Add(s.text + (s.check == kGLState ? "" : " (in " + s.check + ")"), s.key);
    // Every item, grouped by the call that left it ("after process (17): GL_BLEND: 0 -> 1,
    // GL_BLEND_SRC_RGB: GL_ONE -> GL_SRC_ALPHA"), so that a call that turns blending on and sets
    // its function says both.
    constexpr std::size_t kItems = 16;
    std::vector<std::pair<std::string, std::string>> calls;  // "after process (17)", its items
    std::size_t shown = 0;
    for (const Findings::Item& item : all.Items()) {
        if (shown == kItems) break;
        ++shown;
        const std::size_t end = item.text.rfind("after ", 0) == 0 ? item.text.find("): ") : std::string::npos;
        const std::string call = end == std::string::npos ? "" : item.text.substr(0, end + 1);
        std::string text = end == std::string::npos ? item.text : item.text.substr(end + 3);
        if (item.count > 1) text += " (" + std::to_string(item.count) + " times)";
        auto group = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == call; });
        if (call.empty() || group == calls.end())
            calls.emplace_back(call, (call.empty() ? "" : call + ": ") + text);
        else
            group->second += ", " + text;
    }
    std::string summary;
    for (const auto& c : calls) summary += (summary.empty() ? "" : "; ") + c.second;
    if (all.Size() > shown) summary += "; (+" + std::to_string(all.Size() - shown) + " more)";
    for (CheckResult& r : checks) {
        if (r.name != kGLState) continue;
        // A gl-state that did not run, or died, keeps its own word.
        if (r.status == Status::Skip || r.status == Status::Crash || all.Empty()) return;
        r.detail = (r.status == Status::Fail ? r.detail + "; " : std::string()) + summary;
        r.status = Status::Fail;
        return;
    }
}

const std::vector<std::string>& ConformanceCheckNames() {
    static const std::vector<std::string> names = {kLoadCheck,   kParameterAnswers, kGLState, kGLLeaks,
                                                   kInstances,   kValidOutput,      kNoInput, kOddRecords,
                                                   kDeterminism, kOutOfRange};
    return names;
}

}  // namespace zelhost
