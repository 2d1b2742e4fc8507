// The host side of the FFGL 2.1 C interface: one typed method per call a host makes.
//
// FFGLPlugin owns the loaded file and answers the global calls (null instance); FFGLInstance is
// what instantiate GL (code 18) returns and carries every per-instance call. Nothing here knows
// the plug-in's C++ types: every value crosses plugMain as the ABI says (floats as bit patterns,
// strings as char*, records by pointer), so the same code drives any FFGL effect.
//
// Call order follows what real hosts do: Load() = load the file, SetLogCallback, 0, 34; the
// global queries; with a GL context current, Instantiate() = 18; per frame 8, 20, 38, then 17
// with the host's framebuffer bound; teardown Disconnect() 22, Deinstantiate() 19 (context
// current), Unload() = 2 and dlclose. A failed query answers std::nullopt or false, never throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/FFGL.h"
#include "host/driver/PluginLibrary.h"

namespace zelhost {

struct PluginInfoRecord {
    FFUInt32 apiMajor = 0;
    FFUInt32 apiMinor = 0;
    std::string id;    // the 4 id characters
    std::string name;  // up to 16 characters, trailing zero bytes dropped
    FFUInt32 type = 0;
};

struct ExtendedInfoRecord {
    FFUInt32 major = 0;
    FFUInt32 minor = 0;
    std::string description;
    std::string about;
};

struct ParamElement {
    std::string name;
    float value = 0.0f;
};

// One parameter as a host panel knows it, gathered from the global queries.
struct ParamInfo {
    FFUInt32 index = 0;
    std::string name;         // code 5
    std::string displayName;  // code 51 (falls back to the name)
    std::string group;        // code 50, may be empty
    FFUInt32 type = FF_TYPE_STANDARD;
    float min = 0.0f, max = 1.0f;        // code 41
    float defaultValue = 0.0f;           // code 6 (numeric kinds)
    std::string defaultText;             // code 6 (text and file kinds)
    std::vector<ParamElement> elements;  // codes 31, 35, 36 (option kind)
    bool visible = true;                 // code 45
    FFUInt32 usage = FF_USAGE_STANDARD;  // code 32

    bool IsOption() const { return type == FF_TYPE_OPTION; }
    bool IsText() const { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
    bool IsBoolean() const { return type == FF_TYPE_BOOLEAN || type == FF_TYPE_EVENT; }
    // Index of the element whose value equals v, or -1.
    int ElementIndexOf(float v) const;
};

// Short kind word for panels and messages: "slider", "option", "boolean", "integer", "text", …
const char* ParamTypeName(FFUInt32 type);

class FFGLInstance;

class FFGLPlugin {
public:
    FFGLPlugin() = default;
    ~FFGLPlugin();  // Unload()
    FFGLPlugin(const FFGLPlugin&) = delete;
    FFGLPlugin& operator=(const FFGLPlugin&) = delete;

    // Loads the file, hands it our log callback, checks the information record (code 0) and
    // initialises it (code 34). On failure Error() names the file and what went wrong;
    // FileRefused() tells a file that is no plug-in (missing, not a library, no plugMain: the
    // user named the wrong file) from a plug-in whose calls failed. Messages name `shownAs`
    // where given (a host that loads a private copy names the user's file).
    bool Load(const std::string& path, const std::string& shownAs = {});
    // Loads the file and hands it our log callback, but makes no call: for tests of what a plug-in
    // answers before a host has read its record or initialised it. Codes 34 and 2 are then the
    // caller's, and Unload() only unloads.
    bool LoadWithoutInitialising(const std::string& path, const std::string& shownAs = {});
    // Deinitialise (code 2) and unload. Every instance must be deinstantiated first.
    void Unload();
    bool IsLoaded() const { return library_.IsLoaded(); }
    const std::string& Path() const { return library_.Path(); }
    const std::string& Name() const { return library_.Name(); }  // the file as messages name it
    const std::string& Error() const { return error_; }
    bool FileRefused() const { return fileRefused_; }

    // The raw call, for tests that probe the boundary with odd inputs: any instance id (dead or
    // foreign ones included) and any input, as a number or as a pointer. FF_FAIL when unloaded.
    FFMixed Call(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) const;
    FFMixed Call(FFUInt32 code, FFUInt32 input, FFInstanceID instance = nullptr) const;
    FFMixed Call(FFUInt32 code, const void* input, FFInstanceID instance = nullptr) const;
    // The plug-in's SetLogCallback export (null when it has none). Load() has already handed it
    // ours; a test may install its own receiver instead.
    FFSetLogCallbackFn SetLogCallbackEntry() const { return library_.SetLogCallback(); }

    std::optional<PluginInfoRecord> Info() const;                                    // 0
    bool Initialise() const;                                                         // 34
    bool Deinitialise() const;                                                       // 2
    std::optional<ExtendedInfoRecord> ExtendedInfo() const;                          // 13
    FFUInt32 Capability(FFUInt32 capability) const;                                  // 10
    std::optional<std::string> ShortName() const;                                    // 33
    FFUInt32 NumParameters() const;                                                  // 4 (0 on failure)
    std::optional<std::string> ParameterName(FFUInt32 index) const;                  // 5
    std::optional<float> ParameterDefault(FFUInt32 index) const;                     // 6
    std::optional<std::string> ParameterDefaultText(FFUInt32 index) const;           // 6, text kinds
    std::optional<FFUInt32> ParameterType(FFUInt32 index) const;                     // 15
    std::optional<std::pair<float, float>> ParameterRange(FFUInt32 index) const;     // 41
    std::optional<bool> ParameterVisible(FFUInt32 index) const;                      // 45
    std::optional<FFUInt32> ParameterUsage(FFUInt32 index) const;                    // 32
    FFUInt32 NumParameterElements(FFUInt32 index) const;                             // 31 (0 on failure)
    std::optional<std::string> ElementName(FFUInt32 index, FFUInt32 element) const;  // 35
    std::optional<float> ElementValue(FFUInt32 index, FFUInt32 element) const;       // 36
    std::optional<std::string> ParameterGroup(FFUInt32 index) const;                 // 50
    // 51 with a null instance; instances answer through FFGLInstance::ParameterDisplayName.
    std::optional<std::string> ParameterDisplayName(FFUInt32 index) const;

    // Every parameter through the global queries, in index order. False (and Error()) when a
    // mandatory answer (name, type) is missing.
    bool DescribeParameters(std::vector<ParamInfo>& out);

    // Code 18 with a GL context current. Null on failure, Error() says so.
    std::unique_ptr<FFGLInstance> Instantiate(const FFGLViewport& viewport);

    // Messages the plug-in sent through the log callback (process-wide, most recent last).
    static std::vector<std::string> LogMessages();

private:
    PluginLibrary library_;
    bool initialised_ = false;
    bool fileRefused_ = false;
    std::string error_;
};

class FFGLInstance {
public:
    // The destructor releases nothing: the plug-in's GL objects go in Deinstantiate(), which
    // needs the GL context current.
    ~FFGLInstance() = default;
    FFGLInstance(const FFGLInstance&) = delete;
    FFGLInstance& operator=(const FFGLInstance&) = delete;

    FFInstanceID Id() const { return id_; }
    bool IsAlive() const { return id_ != nullptr; }
    FFMixed Call(FFUInt32 code, FFMixed input) const;

    // 17: the caller has bound hostFbo and set the viewport. inputs may be empty (no input).
    // Where the context has KHR_debug the call is bracketed by debug markers naming the frame
    // (this instance's frame calls counted from 0; host/gl/FrameMarkers.h).
    bool ProcessOpenGL(const std::vector<const FFGLTexture*>& inputs, FFUInt32 hostFbo);
    bool SetParameter(FFUInt32 index, float value);                         // 8
    bool SetParameterText(FFUInt32 index, const std::string& text);         // 8, text kinds
    std::optional<float> GetParameter(FFUInt32 index) const;                // 9
    std::optional<std::string> GetParameterText(FFUInt32 index) const;      // 9, text kinds
    std::optional<std::string> ParameterDisplay(FFUInt32 index) const;      // 7
    std::optional<std::string> ParameterDisplayName(FFUInt32 index) const;  // 51
    std::optional<FFUInt32> InputStatus(FFUInt32 input) const;              // 16
    bool SetTime(double seconds);                                           // 20
    bool SetBeatInfo(float bpm, float barPhase);                            // 38
    bool SetHostInfo(const char* name, const char* version);                // 39
    bool SetSampleRate(FFUInt32 rate);                                      // 40
    bool Resize(const FFGLViewport& viewport);                              // 23
    bool Connect();                                                         // 21
    bool Disconnect();                                                      // 22
    bool EnableCapability(FFUInt32 capability);                             // 49
    bool SetElementValue(FFUInt32 index, FFUInt32 element, float value);    // 37
    // 46: the number pending, then that many events (consumed by the plug-in).
    std::vector<FFParamEvent> TakeParameterEvents();
    // 19 with the GL context current. Safe to call twice; the id is invalid afterwards.
    bool Deinstantiate();

private:
    friend class FFGLPlugin;
    FFGLInstance(FFPlugMainFn plugMain, FFInstanceID id) : plugMain_(plugMain), id_(id) {}
    FFPlugMainFn plugMain_;
    FFInstanceID id_;
    unsigned frameCalls_ = 0;
};

// Result tests as hosts make them: a pointer answer fails when null or when its low 32 bits
// are FF_FAIL; a code answer fails when it is FF_FAIL.
inline bool IsFailedPointer(FFMixed m) { return m.PointerValue == nullptr || m.UIntValue == FF_FAIL; }
inline bool IsSuccess(FFMixed m) { return m.UIntValue == FF_SUCCESS; }
// Stricter than hosts are: the whole 8 bytes are FF_FAIL, so the upper half of a 32-bit failure
// answer is zeroed and cannot be mistaken for a pointer.
inline bool IsCleanFail(FFMixed m) {
    return m.PointerValue == reinterpret_cast<void*>(static_cast<std::uintptr_t>(FF_FAIL));
}

}  // namespace zelhost
