// Our small stand-in for the FFGL SDK's plug-in classes.
//
// Layering (each class adds one concern):
//   CFFGLPluginInfo      the static identity record and the factory, registered at library load.
//   CFFGLPluginManager   the parameter descriptions and input counts: everything a host may ask
//                        without an instance (answered from the prototype).
//   CFFGLPlugin          one instance as the host sees it: values, time, beat, viewport, GL
//                        init/frame/deinit entry points called by the dispatch in FFGLMain.cpp.
//   ffglqs::Plugin       (FFGLQuickStart.h) parameter objects, fragment-text assembly, the
//                        per-frame sequence with the instance clock, and the three hooks.
//   ffglqs::Effect       the effect base: one input, `i_uv` vertex stage, `inputTexture`.
//
// Nothing here throws across plugMain: the dispatch catches everything and answers FF_FAIL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGL.h"

class CFFGLPlugin;

// The factory creates one fully constructed instance; it answers FF_SUCCESS and the instance, or
// FF_FAIL and nullptr.
using FFPluginFactory = FFResult (*)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
public:
    // Registers itself as the process's plug-in (the last one constructed wins; there is one per
    // library). Strings are copied byte by byte into their fixed fields, stopping after the
    // terminating zero or when the field is full.
    CFFGLPluginInfo(FFPluginFactory factory, const char* uniqueId, const char* name, FFUInt32 apiMajor,
                    FFUInt32 apiMinor, FFUInt32 pluginMajor, FFUInt32 pluginMinor, FFUInt32 pluginType,
                    const char* description, const char* about, const char* shortName = nullptr);
    ~CFFGLPluginInfo();
    CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
    CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

    const FFPluginInfo* GetPluginInfo() const { return &info_; }
    const FFPluginExtendedInfo* GetPluginExtendedInfo() const { return &extended_; }
    const char* GetShortName() const { return shortName_.empty() ? nullptr : shortName_.c_str(); }
    FFPluginFactory GetFactory() const { return factory_; }

    static CFFGLPluginInfo* Registered();

private:
    FFPluginFactory factory_;
    FFPluginInfo info_{};
    FFPluginExtendedInfo extended_{};
    std::string description_, about_, shortName_;
};

// Parameter descriptions as the host queries them. Values live in the instance (ffglqs::Plugin).
class CFFGLPluginManager {
public:
    virtual ~CFFGLPluginManager() = default;

    FFUInt32 GetNumParams() const { return static_cast<FFUInt32>(descriptions_.size()); }
    // All of these answer "not found" (nullptr / false / FF_FAIL) for an index outside the list.
    const char* GetParamName(FFUInt32 index) const;
    const char* GetParamDisplayName(FFUInt32 index) const;
    const char* GetParamGroup(FFUInt32 index) const;
    FFUInt32 GetParamType(FFUInt32 index) const;
    FFUInt32 GetParamUsage(FFUInt32 index) const;
    bool GetParamVisible(FFUInt32 index, bool& visible) const;
    bool GetParamDefault(FFUInt32 index, float& value) const;
    bool GetParamRange(FFUInt32 index, float& min, float& max) const;
    // Option lists: one element per label; other kinds have one element.
    bool GetNumParamElements(FFUInt32 index, FFUInt32& count) const;
    const char* GetParamElementName(FFUInt32 index, FFUInt32 element) const;
    bool GetParamElementValue(FFUInt32 index, FFUInt32 element, float& value) const;

    FFUInt32 GetMinInputs() const { return minInputs_; }
    FFUInt32 GetMaxInputs() const { return maxInputs_; }
    bool GetTimeSupported() const { return true; }

    struct ParamDescription {
        std::string name;
        std::string displayName;
        std::string group;
        FFUInt32 type = FF_TYPE_STANDARD;
        FFUInt32 usage = FF_USAGE_STANDARD;
        bool visible = true;
        float defaultValue = 0.0f;
        float min = 0.0f, max = 1.0f;
        std::vector<std::string> elementNames;  // option labels, in order
        std::vector<float> elementValues;       // option values: the label indices
    };
    const ParamDescription* GetParamDescription(FFUInt32 index) const;

protected:
    void SetMinInputs(FFUInt32 n) { minInputs_ = n; }
    void SetMaxInputs(FFUInt32 n) { maxInputs_ = n; }
    FFUInt32 AddParamDescription(ParamDescription description);
    bool SetParamDescriptionDisplayName(FFUInt32 index, const std::string& text);
    // Option lists only: replaces the value reported for one label (code 37).
    bool SetParamDescriptionElementValue(FFUInt32 index, FFUInt32 element, float value);

private:
    std::vector<ParamDescription> descriptions_;
    FFUInt32 minInputs_ = 0, maxInputs_ = 0;
};

// One plug-in instance as the host addresses it. The dispatch (FFGLMain.cpp) calls these.
class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin() = default;
    ~CFFGLPlugin() override = default;
    CFFGLPlugin(const CFFGLPlugin&) = delete;
    CFFGLPlugin& operator=(const CFFGLPlugin&) = delete;

    // Values. Setters answer FF_FAIL for an unknown index and then change nothing.
    virtual FFResult SetFloatParameter(FFUInt32 index, float value) = 0;
    virtual bool GetFloatParameter(FFUInt32 index, float& value) const = 0;
    virtual FFResult SetTextParameter(FFUInt32 index, const char* text) = 0;
    virtual const char* GetTextParameter(FFUInt32 index) const = 0;
    // The value printed for the host's panel; nullptr for an unknown index and for text/file kinds.
    virtual const char* GetParameterDisplay(FFUInt32 index) = 0;
    // Code 37: an option list's label value on this instance (the host is told through an
    // elements event); for any other kind element 0 is the parameter and sets its value.
    virtual FFResult SetParamElementValue(FFUInt32 index, FFUInt32 element, float value);

    // GL life cycle, with the host's context current.
    virtual FFResult InitGL(const FFGLViewport* viewport) = 0;
    virtual FFResult ProcessOpenGL(FFGLProcessGL* frame) = 0;
    virtual FFResult DeInitGL() = 0;
    virtual FFResult Resize(const FFGLViewport* viewport);

    // Host-fed values.
    virtual void SetTime(double seconds) { hostTime = seconds; }
    virtual void SetBeatInfo(float newBpm, float newBarPhase) {
        bpm = newBpm;
        barPhase = newBarPhase;
    }
    virtual void SetHostInfo(const char* name, const char* version);
    virtual void SetSampleRate(FFUInt32 rate) { sampleRate = rate; }

    // Connection flag: hooks run when it changes.
    virtual FFResult Connect();
    virtual FFResult Disconnect();
    bool IsConnected() const { return connected_; }

    // Parameter events (code 46): pending events are consumed as they are reported.
    void QueueParamEvent(FFUInt32 index, FFUInt64 flags);
    FFUInt32 NumPendingParamEvents() const { return static_cast<FFUInt32>(pendingEvents_.size()); }
    FFUInt32 TakeParamEvents(FFParamEvent* out, FFUInt32 capacity);

    // Stored host values (public so the frame driver and tests can read them).
    double hostTime = 0.0;
    float bpm = 120.0f;
    float barPhase = 0.0f;
    FFUInt32 sampleRate = 0;
    std::string hostName, hostVersion;
    FFGLViewport currentViewport{0, 0, 0, 0};

protected:
    virtual void OnConnect() {}
    virtual void OnDisconnect() {}

private:
    bool connected_ = false;
    std::vector<FFParamEvent> pendingEvents_;
};
