#include "host/preview/Panel.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace zelhost {

namespace {

bool IsInteger(const ParamInfo& p) { return p.type == FF_TYPE_INTEGER; }

// Many plug-ins answer code 7 with the bare number ("0.500000"); that says nothing the control
// does not, so only text that is more than the value is shown.
bool SaysMoreThanTheValue(const std::string& display, const ResolvedValue& v) {
    if (display.empty()) return false;
    if (v.isText) return display != v.text;
    char* end = nullptr;
    const double d = std::strtod(display.c_str(), &end);
    while (end && *end == ' ') ++end;
    const bool bareNumber = end && end != display.c_str() && *end == '\0';
    return !(bareNumber && std::fabs(d - static_cast<double>(v.value)) <= 1e-4 * (1.0 + std::fabs(d)));
}

}  // namespace

void DrawParameterPanel(LivePlugin& plugin, PanelRecord* record) {
    if (record) *record = PanelRecord{};
    if (!plugin.Status().empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.35f, 1.0f));
        ImGui::TextWrapped("%s", plugin.Status().c_str());
        ImGui::PopStyleColor();
        if (record) record->status = plugin.Status();
    }
    if (!plugin.Active()) {
        ImGui::TextDisabled("no plug-in running");
        return;
    }
    RenderSession& session = *plugin.Session();
    if (ImGui::Button("Reset all")) plugin.ResetAll();
    if (record) record->resetAll = true;
    ImGui::Separator();
    // A copy: a change below may make the session re-read nothing, but keep the loop stable.
    const std::vector<ParamInfo> params = session.Parameters();
    const std::vector<ResolvedValue> values = session.Values();
    std::string group;
    ImGui::PushItemWidth(ImGui::GetWindowWidth() * 0.5f);
    for (const ParamInfo& p : params) {
        const FFUInt32 i = p.index;
        const ResolvedValue& v = values[i];
        if (p.group != group) {
            group = p.group;
            if (!group.empty()) {
                ImGui::Spacing();
                ImGui::TextDisabled("%s", group.c_str());
                ImGui::Separator();
            }
        }
        PanelEntry e;
        e.index = i;
        e.name = p.name;
        e.label = p.displayName.empty() ? p.name : p.displayName;
        e.group = p.group;
        e.min = p.min;
        e.max = p.max;
        ImGui::PushID(static_cast<int>(i));
        std::string error;
        ResolvedValue nv;
        const char* label = e.label.c_str();
        if (p.IsText()) {
            e.widget = "text field";
            e.value = v.text;
            std::string text = v.text;
            ImGui::InputText(label, &text);
            if (ImGui::IsItemDeactivatedAfterEdit()) {
                nv.isText = true;
                nv.text = text;
                plugin.SetResolved(i, nv, error);
            }
        } else if (p.IsOption()) {
            e.widget = "drop-down";
            for (const auto& el : p.elements) e.options.push_back(el.name);
            const int current = p.ElementIndexOf(v.value);
            e.value = current >= 0 ? p.elements[static_cast<std::size_t>(current)].name
                                   : FormatParameterValue(p, v.value);
            if (ImGui::BeginCombo(label, e.value.c_str())) {
                for (std::size_t k = 0; k < p.elements.size(); ++k) {
                    const bool selected = static_cast<int>(k) == current;
                    if (ImGui::Selectable(p.elements[k].name.c_str(), selected)) {
                        nv.value = p.elements[k].value;
                        plugin.SetResolved(i, nv, error);
                    }
                    if (selected) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
        } else if (p.type == FF_TYPE_EVENT) {
            e.widget = "button";
            e.value = v.value >= 0.5f ? "on" : "off";
            if (ImGui::Button(label)) plugin.PressEvent(i);
        } else if (p.type == FF_TYPE_BOOLEAN) {
            e.widget = "check box";
            bool on = v.value >= 0.5f;
            e.value = on ? "on" : "off";
            if (ImGui::Checkbox(label, &on)) {
                nv.value = on ? 1.0f : 0.0f;
                plugin.SetResolved(i, nv, error);
            }
        } else if (p.type == FF_TYPE_BUFFER) {
            e.widget = "none";
            ImGui::TextDisabled("%s (buffer)", label);
        } else if (IsInteger(p)) {
            e.widget = "integer";
            int n = static_cast<int>(std::lround(v.value));
            e.value = std::to_string(n);
            const int lo = static_cast<int>(std::ceil(std::min(p.min, p.max)));
            const int hi = static_cast<int>(std::floor(std::max(p.min, p.max)));
            if (ImGui::SliderInt(label, &n, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp)) {
                nv.value = static_cast<float>(n);
                plugin.SetResolved(i, nv, error);
            }
        } else {
            e.widget = "slider";
            float f = v.value;
            e.value = FormatParameterValue(p, v.value);
            const float lo = std::min(p.min, p.max), hi = std::max(p.min, p.max);
            if (ImGui::SliderFloat(label, &f, lo, hi, "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
                nv.value = f;
                plugin.SetResolved(i, nv, error);
            }
        }
        if (ImGui::IsItemHovered() && p.name != e.label) ImGui::SetTooltip("%s", p.name.c_str());
        if (e.widget != "button" && e.widget != "none") {
            ImGui::SameLine();
            if (ImGui::SmallButton("reset")) plugin.Reset(i);
            e.hasReset = true;
        }
        if (plugin.Active() && plugin.Session()->Instance()) {
            if (auto d = plugin.Session()->Instance()->ParameterDisplay(i)) {
                if (*d != e.value && SaysMoreThanTheValue(*d, v)) {
                    e.display = *d;
                    ImGui::SameLine();
                    ImGui::TextDisabled("%s", d->c_str());
                }
            }
        }
        if (!error.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.35f, 1.0f));
            ImGui::TextWrapped("%s", error.c_str());
            ImGui::PopStyleColor();
        }
        ImGui::PopID();
        if (record) record->entries.push_back(std::move(e));
        if (!plugin.Active()) break;
    }
    ImGui::PopItemWidth();
}

PanelRequests DrawSidePanel(LivePlugin& plugin, PanelControls& c, PanelRecord* record, int fbWidth,
                            int fbHeight) {
    PanelRequests asked;
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(fbWidth - kPanelWidth), 0.0f));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(kPanelWidth), static_cast<float>(fbHeight)));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    std::string title = "no plug-in";
    if (plugin.Active()) {
        const auto& info = plugin.Session()->Info();
        title = info.name + " (" + info.id + ")";
    }
    if (ImGui::Begin((title + "###panel").c_str(), nullptr, flags)) {
        ImGui::TextDisabled("%s  build %d", c.pluginPath.c_str(), c.builds);
        {
            asked.playPause = ImGui::Button(c.playing ? "Pause" : "Play");
            ImGui::SameLine();
            asked.step = ImGui::Button("Step");
            ImGui::SameLine();
            ImGui::Checkbox("Loop", &c.loop);
            if (c.loop) {
                ImGui::SameLine();
                ImGui::SetNextItemWidth(110.0f);
                ImGui::InputInt("frames##loop", &c.loopFrames);
                c.loopFrames = std::max(0, c.loopFrames);
            }
            ImGui::SameLine();
            ImGui::Checkbox("Checker", &c.checker);
            ImGui::SetNextItemWidth(200.0f);
            ImGui::InputText("##preset", &c.presetPath);
            ImGui::SameLine();
            asked.savePreset = ImGui::Button("Save preset") && plugin.Active();
            ImGui::SameLine();
            asked.loadPreset = ImGui::Button("Load") && plugin.Active();
            asked.screenshot = ImGui::Button("Screenshot (S)");
            ImGui::SameLine();
            asked.record = ImGui::Button(c.recording ? "Stop recording (R)" : "Record (R)");
            ImGui::SameLine();
            asked.reload = ImGui::Button("Reload");
            if (!c.notice.empty()) ImGui::TextWrapped("%s", c.notice.c_str());
            ImGui::Separator();
        }
        DrawParameterPanel(plugin, record);
    }
    ImGui::End();
    return asked;
}

std::string PanelRecordJson(const PanelRecord& record) {
    nlohmann::json doc;
    doc["status"] = record.status;
    doc["reset_all"] = record.resetAll;
    nlohmann::json list = nlohmann::json::array();
    for (const PanelEntry& e : record.entries) {
        nlohmann::json j;
        j["index"] = e.index;
        j["name"] = e.name;
        j["label"] = e.label;
        j["widget"] = e.widget;
        j["group"] = e.group;
        j["min"] = e.min;
        j["max"] = e.max;
        j["options"] = e.options;
        j["value"] = e.value;
        j["display"] = e.display;
        j["reset"] = e.hasReset;
        list.push_back(j);
    }
    doc["parameters"] = list;
    return doc.dump(2) + "\n";
}

}  // namespace zelhost
