#include "ffgl/FFGLPluginSDK.h"

#include <algorithm>

namespace {

// One plug-in per library: the record constructed at load registers itself here.
CFFGLPluginInfo* g_registered = nullptr;

// Fixed FFGL text fields carry no terminator: copy until the source's zero or the field is full;
// the rest of the field stays zero.
void CopyFixedField(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    if (!text) return;
    for (std::size_t i = 0; i < size; ++i) {
        field[i] = text[i];
        if (text[i] == '\0') break;
    }
}

}  // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FFPluginFactory factory, const char* uniqueId, const char* name,
                                 FFUInt32 apiMajor, FFUInt32 apiMinor, FFUInt32 pluginMajor,
                                 FFUInt32 pluginMinor, FFUInt32 pluginType, const char* description,
                                 const char* about, const char* shortName)
    : factory_(factory),
      description_(description ? description : ""),
      about_(about ? about : ""),
      shortName_(shortName ? shortName : "") {
    info_.APIMajorVersion = apiMajor;
    info_.APIMinorVersion = apiMinor;
    CopyFixedField(info_.PluginUniqueID, sizeof info_.PluginUniqueID, uniqueId);
    CopyFixedField(info_.PluginName, sizeof info_.PluginName, name);
    info_.PluginType = pluginType;

    extended_.PluginMajorVersion = pluginMajor;
    extended_.PluginMinorVersion = pluginMinor;
    extended_.Description = description_.c_str();
    extended_.About = about_.c_str();
    extended_.FreeFrameExtendedDataSize = 0;
    extended_.FreeFrameExtendedDataBlock = nullptr;
    g_registered = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
    if (g_registered == this) g_registered = nullptr;
}

CFFGLPluginInfo* CFFGLPluginInfo::Registered() { return g_registered; }

// --- CFFGLPluginManager ------------------------------------------------------------------------

const CFFGLPluginManager::ParamDescription* CFFGLPluginManager::GetParamDescription(FFUInt32 index) const {
    return index < descriptions_.size() ? &descriptions_[index] : nullptr;
}

const char* CFFGLPluginManager::GetParamName(FFUInt32 index) const {
    const ParamDescription* d = GetParamDescription(index);
    return d ? d->name.c_str() : nullptr;
}

const char* CFFGLPluginManager::GetParamDisplayName(FFUInt32 index) const {
    const ParamDescription* d = GetParamDescription(index);
    if (!d) return nullptr;
    // A parameter without a display name is shown under its name.
    return d->displayName.empty() ? d->name.c_str() : d->displayName.c_str();
}

const char* CFFGLPluginManager::GetParamGroup(FFUInt32 index) const {
    const ParamDescription* d = GetParamDescription(index);
    return d ? d->group.c_str() : nullptr;
}

FFUInt32 CFFGLPluginManager::GetParamType(FFUInt32 index) const {
    const ParamDescription* d = GetParamDescription(index);
    return d ? d->type : FF_FAIL;
}

FFUInt32 CFFGLPluginManager::GetParamUsage(FFUInt32 index) const {
    const ParamDescription* d = GetParamDescription(index);
    return d ? d->usage : FF_FAIL;
}

bool CFFGLPluginManager::GetParamVisible(FFUInt32 index, bool& visible) const {
    const ParamDescription* d = GetParamDescription(index);
    if (!d) return false;
    visible = d->visible;
    return true;
}

bool CFFGLPluginManager::GetParamDefault(FFUInt32 index, float& value) const {
    const ParamDescription* d = GetParamDescription(index);
    if (!d) return false;
    value = d->defaultValue;
    return true;
}

bool CFFGLPluginManager::GetParamRange(FFUInt32 index, float& min, float& max) const {
    const ParamDescription* d = GetParamDescription(index);
    if (!d) return false;
    min = d->min;
    max = d->max;
    return true;
}

bool CFFGLPluginManager::GetNumParamElements(FFUInt32 index, FFUInt32& count) const {
    const ParamDescription* d = GetParamDescription(index);
    if (!d) return false;
    count = d->type == FF_TYPE_OPTION ? static_cast<FFUInt32>(d->elementNames.size()) : 1u;
    return true;
}

const char* CFFGLPluginManager::GetParamElementName(FFUInt32 index, FFUInt32 element) const {
    const ParamDescription* d = GetParamDescription(index);
    if (!d) return nullptr;
    if (d->type == FF_TYPE_OPTION) {
        return element < d->elementNames.size() ? d->elementNames[element].c_str() : nullptr;
    }
    // A plain parameter is its own single element.
    return element == 0 ? GetParamDisplayName(index) : nullptr;
}

bool CFFGLPluginManager::GetParamElementValue(FFUInt32 index, FFUInt32 element, float& value) const {
    const ParamDescription* d = GetParamDescription(index);
    if (!d) return false;
    if (d->type == FF_TYPE_OPTION) {
        if (element >= d->elementValues.size()) return false;
        value = d->elementValues[element];
        return true;
    }
    if (element != 0) return false;
    value = d->defaultValue;
    return true;
}

FFUInt32 CFFGLPluginManager::AddParamDescription(ParamDescription description) {
    descriptions_.push_back(std::move(description));
    return static_cast<FFUInt32>(descriptions_.size() - 1);
}

bool CFFGLPluginManager::SetParamDescriptionDisplayName(FFUInt32 index, const std::string& text) {
    if (index >= descriptions_.size()) return false;
    descriptions_[index].displayName = text;
    return true;
}

bool CFFGLPluginManager::SetParamDescriptionElementValue(FFUInt32 index, FFUInt32 element, float value) {
    if (index >= descriptions_.size()) return false;
    ParamDescription& d = descriptions_[index];
    if (d.type != FF_TYPE_OPTION || element >= d.elementValues.size()) return false;
    d.elementValues[element] = value;
    return true;
}

// --- CFFGLPlugin -------------------------------------------------------------------------------

FFResult CFFGLPlugin::Resize(const FFGLViewport* viewport) {
    if (!viewport) return FF_FAIL;
    currentViewport = *viewport;
    return FF_SUCCESS;
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
    hostName = name ? name : "";
    hostVersion = version ? version : "";
}

FFResult CFFGLPlugin::Connect() {
    if (!connected_) {
        connected_ = true;
        OnConnect();
    }
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::Disconnect() {
    if (connected_) {
        connected_ = false;
        OnDisconnect();
    }
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::SetParamElementValue(FFUInt32 index, FFUInt32 element, float value) {
    const ParamDescription* d = GetParamDescription(index);
    if (!d) return FF_FAIL;
    if (d->type == FF_TYPE_OPTION) {
        if (!SetParamDescriptionElementValue(index, element, value)) return FF_FAIL;
        QueueParamEvent(index, FF_EVENT_FLAG_ELEMENTS);
        return FF_SUCCESS;
    }
    // Any other kind has one element, the parameter itself.
    return element == 0 ? SetFloatParameter(index, value) : FF_FAIL;
}

void CFFGLPlugin::QueueParamEvent(FFUInt32 index, FFUInt64 flags) {
    // One pending record per parameter; later changes add their flags to it.
    for (FFParamEvent& e : pendingEvents_) {
        if (e.ParameterNumber == index) {
            e.eventFlags |= flags;
            return;
        }
    }
    FFParamEvent e{};
    e.ParameterNumber = index;
    e.eventFlags = flags;
    pendingEvents_.push_back(e);
}

FFUInt32 CFFGLPlugin::TakeParamEvents(FFParamEvent* out, FFUInt32 capacity) {
    if (!out) return 0;
    const FFUInt32 n = std::min<FFUInt32>(capacity, NumPendingParamEvents());
    std::copy(pendingEvents_.begin(), pendingEvents_.begin() + n, out);
    pendingEvents_.erase(pendingEvents_.begin(), pendingEvents_.begin() + n);
    return n;
}
