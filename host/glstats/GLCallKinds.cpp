#include "host/glstats/GLCallKinds.h"

#include <algorithm>
#include <iterator>

namespace zelhost {

namespace {

bool Starts(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

template <std::size_t N>
bool OneOf(std::string_view s, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), s) != std::end(names);
}

// Vendor suffixes: glBindTextureEXT is glBindTexture as far as its kind goes.
std::string_view WithoutVendor(std::string_view name) {
    static constexpr std::string_view kVendors[] = {"ARB", "EXT", "KHR", "OES", "NV",   "AMD",
                                                                  "ATI", "APPLE", "INTEL", "MESA", "NVX", "SGIX"};
    for (std::string_view v : kVendors) {
        if (name.size() > v.size() && name.substr(name.size() - v.size()) == v) {
            // The suffix follows a lower-case letter, a digit or a 'v' ("glUniform4fvARB").
            const char before = name[name.size() - v.size() - 1];
            if ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9'))
                return name.substr(0, name.size() - v.size());
        }
    }
    return name;
}

}  // namespace

bool IsNameLookup(std::string_view full) {
    static constexpr std::string_view kLookups[] = {
        "glGetUniformLocation",     "glGetAttribLocation",        "glGetUniformBlockIndex",
        "glGetFragDataLocation",    "glGetFragDataIndex",         "glGetProgramResourceLocation",
        "glGetProgramResourceIndex", "glGetProgramResourceLocationIndex", "glGetSubroutineUniformLocation",
        "glGetSubroutineIndex"};
    const std::string_view name = WithoutVendor(full);
    return OneOf(name, kLookups) || name == "glGetUniformIndices";
}

GLCallKind ClassifyGLFunction(std::string_view full) {
    const std::string_view name = WithoutVendor(full);

    // Waits first: several are named like queries (glGetTexImage) or copies (glReadPixels).
    static constexpr std::string_view kWaits[] = {
        "glFinish",          "glClientWaitSync",       "glReadPixels",
        "glReadnPixels",     "glGetTexImage",          "glGetnTexImage",
        "glGetTextureImage", "glGetTextureSubImage",   "glGetCompressedTexImage",
        "glGetnCompressedTexImage", "glGetCompressedTextureImage", "glGetCompressedTextureSubImage",
        "glGetBufferSubData", "glGetNamedBufferSubData", "glMapBuffer",
        "glMapBufferRange",  "glMapNamedBuffer",       "glMapNamedBufferRange",
        "glGetQueryObjectiv", "glGetQueryObjectuiv",   "glGetQueryObjecti64v",
        "glGetQueryObjectui64v"};
    if (OneOf(name, kWaits)) return GLCallKind::Sync;

    static constexpr std::string_view kCompiles[] = {
        "glCompileShader", "glLinkProgram",      "glProgramBinary",         "glShaderBinary",
        "glCreateShaderProgramv", "glSpecializeShader", "glCompileShaderInclude"};
    if (OneOf(name, kCompiles)) return GLCallKind::Compile;

    if ((Starts(name, "glGen") && !Starts(name, "glGenerate")) || Starts(name, "glCreate") ||
        Starts(name, "glDelete") || name == "glFenceSync")
        return GLCallKind::CreateDelete;

    static constexpr std::string_view kStorage[] = {
        "glTexImage",          "glTexStorage",         "glTextureStorage",       "glTextureImage",
        "glBufferData",        "glBufferStorage",      "glNamedBufferData",      "glNamedBufferStorage",
        "glRenderbufferStorage", "glNamedRenderbufferStorage", "glCompressedTexImage", "glCompressedTextureImage"};
    for (std::string_view s : kStorage)
        if (Starts(name, s)) return GLCallKind::Storage;
    if (Starts(name, "glCopyTexImage") || Starts(name, "glCopyTextureImage") || Starts(name, "glTexBuffer") ||
        Starts(name, "glTextureBuffer"))
        return GLCallKind::Storage;

    if ((Starts(name, "glDraw") && !Starts(name, "glDrawBuffer")) || Starts(name, "glMultiDraw") ||
        Starts(name, "glDispatchCompute"))
        return GLCallKind::Draw;

    if (name == "glClear" || Starts(name, "glClearBuffer") || Starts(name, "glClearNamedBuffer") ||
        Starts(name, "glClearNamedFramebuffer") || Starts(name, "glClearTex") || Starts(name, "glBlit") ||
        Starts(name, "glCopyImageSubData") || Starts(name, "glCopyTexSubImage") ||
        Starts(name, "glCopyTextureSubImage") || Starts(name, "glCopyBufferSubData") ||
        Starts(name, "glCopyNamedBufferSubData") || Starts(name, "glGenerateMipmap") ||
        Starts(name, "glGenerateTextureMipmap"))
        return GLCallKind::ClearCopy;

    if (Starts(name, "glGet") || Starts(name, "glIs") || Starts(name, "glCheckFramebufferStatus") ||
        Starts(name, "glCheckNamedFramebufferStatus") || name == "glAreTexturesResident")
        return GLCallKind::Query;

    if ((Starts(name, "glUniform") || Starts(name, "glProgramUniform")) && !Starts(name, "glUniformBlockBinding"))
        return GLCallKind::Uniform;

    if ((Starts(name, "glBind") && !Starts(name, "glBindAttribLocation") && !Starts(name, "glBindFragDataLocation")) ||
        name == "glActiveTexture" || name == "glUseProgram" || name == "glUseProgramStages" ||
        name == "glClientActiveTexture")
        return GLCallKind::Bind;

    static constexpr std::string_view kStatePrefixes[] = {
        "glEnable",         "glDisable",        "glViewport",          "glScissor",
        "glDepthRange",     "glBlendFunc",      "glBlendEquation",     "glBlendColor",
        "glColorMask",      "glDepthMask",      "glDepthFunc",         "glStencil",
        "glClearColor",     "glClearDepth",     "glClearStencil",      "glCullFace",
        "glFrontFace",      "glPolygonMode",    "glPolygonOffset",     "glLineWidth",
        "glPointSize",      "glPointParameter", "glPixelStore",        "glDrawBuffer",
        "glReadBuffer",     "glTexParameter",   "glTextureParameter",  "glSamplerParameter",
        "glFramebuffer",    "glNamedFramebuffer", "glVertexAttribPointer", "glVertexAttribIPointer",
        "glVertexAttribLPointer", "glVertexAttribDivisor", "glVertexAttribFormat", "glVertexAttribIFormat",
        "glVertexAttribLFormat", "glVertexAttribBinding"};
    for (std::string_view s : kStatePrefixes)
        if (Starts(name, s)) return GLCallKind::State;
    static constexpr std::string_view kStateNames[] = {
        "glEnableVertexAttribArray", "glDisableVertexAttribArray", "glVertexBindingDivisor",
        "glPatchParameteri",         "glPatchParameterfv",         "glProvokingVertex",
        "glPrimitiveRestartIndex",   "glSampleMaski",              "glSampleCoverage",
        "glMinSampleShading",        "glHint",                     "glLogicOp",
        "glClampColor",              "glClipControl",              "glUniformBlockBinding",
        "glShaderStorageBlockBinding", "glMaxShaderCompilerThreads"};
    if (OneOf(name, kStateNames)) return GLCallKind::State;

    return GLCallKind::Other;
}

const char* GLCallKindKey(GLCallKind kind) {
    switch (kind) {
        case GLCallKind::Draw: return "draws";
        case GLCallKind::ClearCopy: return "clears-copies";
        case GLCallKind::Query: return "queries";
        case GLCallKind::Uniform: return "uniforms";
        case GLCallKind::Bind: return "binds";
        case GLCallKind::State: return "state-sets";
        case GLCallKind::CreateDelete: return "objects-created-deleted";
        case GLCallKind::Storage: return "storage-specified";
        case GLCallKind::Compile: return "compiles-links";
        case GLCallKind::Sync: return "sync-points";
        case GLCallKind::Other: return "other";
    }
    return "other";
}

}  // namespace zelhost
