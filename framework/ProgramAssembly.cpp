#include "framework/ProgramAssembly.h"

#include <cstring>
#include <string>

#include "shaders/CommonLibrary.h"
#include "shaders/EffectWrapper.h"
#include "shaders/NanSafe.h"

namespace fx {
namespace {

// ASCII only: std::isalnum would consult the locale, and GLSL identifiers are ASCII.
bool IsIdentifierOrMemberChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

bool IsCallSite(const std::string& text, std::size_t pos, std::size_t nameLength) {
    if (pos > 0 && IsIdentifierOrMemberChar(text[pos - 1])) return false;
    std::size_t i = pos + nameLength;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i < text.size() && text[i] == '(';
}

void RewriteCalls(std::string& text, const std::string& name, const std::string& replacement) {
    std::size_t pos = text.find(name);
    while (pos != std::string::npos) {
        if (IsCallSite(text, pos, name.size())) {
            text.replace(pos, name.size(), replacement);
            pos = text.find(name, pos + replacement.size());
        } else {
            pos = text.find(name, pos + 1);
        }
    }
}

}  // namespace

bool EffectSourceHandlesInertia(const std::string& source) {
    return source.find("bodyVel") != std::string::npos || source.find("inertia") != std::string::npos;
}

bool EffectSourceMayDiscard(const std::string& source) { return source.find("discard") != std::string::npos; }

std::string ReplaceFirstMain(const std::string& text) {
    static const std::string kMain = "void main()";
    std::string out = text;
    const std::size_t pos = out.find(kMain);
    if (pos != std::string::npos) out.replace(pos, kMain.size(), "void fxMainZel()");
    return out;
}

std::string ReplaceUvIdentifiers(const std::string& text) {
    static const std::string kFrom = "i_uv", kTo = "fxUV";
    std::string out = text;
    std::size_t pos = out.find(kFrom);
    while (pos != std::string::npos) {
        out.replace(pos, kFrom.size(), kTo);
        pos = out.find(kFrom, pos + kTo.size());
    }
    return out;
}

std::string NanSafeRewrite(const std::string& text) {
    // A fixed order, one pass per pair. "log" inside "log2(" is followed by '2', not '(', so it is
    // never mistaken for a log call whichever of the two runs first.
    static const char* const kPairs[][2] = {
        {"smoothstep", "fxSmoothstep"},
        {"normalize", "fxNormalize"},
        {"sqrt", "fxSqrt"},
        {"pow", "fxPow"},
        {"atan", "fxAtan"},
        {"log2", "fxLog2"},
        {"log", "fxLog"},
    };
    std::string out = text;
    for (const auto& pair : kPairs) RewriteCalls(out, pair[0], pair[1]);
    return out;
}

std::string FeatureBlock(bool genericInertia, bool make3D, bool motionReveal) {
    std::string out;
    out += "#define FX_GENERIC_INERTIA ";
    out += genericInertia ? "1\n" : "0\n";
    out += "#define FX_MAKE_3D ";
    out += make3D ? "1\n" : "0\n";
    out += "#define FX_MOTION_REVEAL ";
    out += motionReveal ? "1\n" : "0\n";
    return out;
}

namespace {

// Everything behind the feature block: the same for the all-in-one program and every variant.
std::string AssembleBody(const std::string& effectSource) {
    const std::string prepared = ReplaceUvIdentifiers(ReplaceFirstMain(effectSource));
    std::string body;
    body.reserve(std::strlen(shaders::kCommonLibrary) + prepared.size() + std::strlen(shaders::kWrapperMain));
    body += shaders::kCommonLibrary;
    body += prepared;
    body += shaders::kWrapperMain;

    std::string out = shaders::kMainPreamble;
    out += shaders::kNanSafeBlock;
    out += NanSafeRewrite(body);
    return out;
}

}  // namespace

std::string AssembleEffectProgram(const std::string& effectSource, const EffectOptions& options) {
    return FeatureBlock(options.genericInertia, options.make3D, options.motionGroup) +
           AssembleBody(effectSource);
}

int ProgramVariant::Index() const {
    return (relief ? 1 : 0) + (volume ? 2 : 0) + (reveal ? 4 : 0) + 8 * static_cast<int>(inertia);
}

ProgramVariant ProgramVariant::FromIndex(int index) {
    ProgramVariant v;
    v.relief = (index & 1) != 0;
    v.volume = (index & 2) != 0;
    v.reveal = (index & 4) != 0;
    const int path = (index / 8) % 3;
    v.inertia = static_cast<Inertia>(path);
    return v;
}

std::string VariantFeatureBlock(const ProgramVariant& variant) {
    std::string out =
        FeatureBlock(variant.inertia != ProgramVariant::Inertia::Off, variant.relief, variant.reveal);
    out += "#define FX_INERTIA_PATH ";
    out += std::to_string(static_cast<int>(variant.inertia));
    out += "\n#define FX_VOLUME_3D ";
    out += variant.volume ? "1\n" : "0\n";
    return out;
}

std::string AssembleEffectVariant(const std::string& effectSource, const ProgramVariant& variant) {
    return VariantFeatureBlock(variant) + AssembleBody(effectSource);
}

}  // namespace fx
