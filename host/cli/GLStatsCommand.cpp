#include "host/cli/GLStatsCommand.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/glstats/GLCounterLink.h"
#include "host/glstats/GLStats.h"

namespace zelhost {

namespace {

using nlohmann::json;

std::vector<std::pair<unsigned, std::uint64_t>> CallsPerFrame(int frames) {
    std::vector<std::pair<unsigned, std::uint64_t>> calls;
    for (int f = 0; f < frames; ++f) {
        GLFrameStats s;
        std::string ignored;
        if (ReadGLFrame(static_cast<unsigned>(f), s, ignored)) calls.emplace_back(s.frame, s.Count("calls"));
    }
    return calls;
}

json StatsJson(const GLFrameStats& s, const std::vector<std::pair<unsigned, std::uint64_t>>& perFrame) {
    json j;
    j["frame"] = s.frame;
    j["counts"] = json::object();
    for (const std::string& key : GLCountKeys()) j["counts"][key] = s.Count(key);
    j["queries"] = json::object();
    for (const auto& [key, n] : s.queries) j["queries"][key] = n;
    j["functions"] = json::object();
    for (const auto& [key, n] : s.functions) j["functions"][key] = n;
    j["calls_per_frame"] = json::array();
    for (const auto& [frame, n] : perFrame) j["calls_per_frame"].push_back({{"frame", frame}, {"calls", n}});
    return j;
}

std::string Title(const RenderCommand& c, unsigned frame) {
    return "GL calls of frame " + std::to_string(frame) + " (of " + std::to_string(c.frames) + ") at " +
           std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + c.plugin;
}

bool WriteLog(const std::string& path, const GLFrameStats& s, std::string& error) {
    std::ofstream f(path);
    for (const std::string& line : s.log) f << line << "\n";
    if (!f) {
        error = "cannot write the GL call log '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace

int MeasuredGLFrame(const RenderCommand& c) { return c.glStatsFrame >= 0 ? c.glStatsFrame : c.frames * 3 / 4; }

int ReportGLStats(const RenderCommand& c) {
    std::string error;
    const auto frame = static_cast<unsigned>(MeasuredGLFrame(c));
    GLFrameStats stats;
    if (!ReadGLFrame(frame, stats, error)) return Failure(error);
    if (!c.glLog.empty() && !WriteLog(c.glLog, stats, error)) return Failure(error);
    const auto perFrame = CallsPerFrame(c.frames);
    if (c.json) {
        json j = StatsJson(stats, perFrame);
        j["plugin"] = c.plugin;
        j["size"] = std::to_string(c.width) + "x" + std::to_string(c.height);
        j["frames"] = c.frames;
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        std::printf("%s", FormatGLStatsTable(Title(c, frame), stats).c_str());
        std::printf("GL calls per frame: %s\n", FormatCallsPerFrame(perFrame).c_str());
    }
    std::fflush(stdout);
    return 0;
}

int RunGLBudget(const RenderCommand& base, const std::string& path, const std::string& only) {
    std::string error;
    if (!EnsureGLCounter(error)) return Failure(error);
    GLBudget budget;
    if (!LoadGLBudget(path, budget, error)) return UsageError(error);
    if (!only.empty()) {
        std::vector<GLBudgetScene> kept;
        std::string names;
        for (const GLBudgetScene& s : budget.scenes) {
            if (s.name == only) kept.push_back(s);
            names += (names.empty() ? "" : ", ") + s.name;
        }
        if (kept.empty()) return UsageError(path + " has no scene '" + only + "'; its scenes: " + names);
        budget.scenes = std::move(kept);
    }
    json scenes = json::array();
    std::vector<std::string> over;
    for (const GLBudgetScene& scene : budget.scenes) {
        RenderCommand c = base;
        c.width = budget.width;
        c.height = budget.height;
        // The frames after the measured one cannot change it: they are not rendered.
        c.frames = static_cast<int>(budget.frame) + 1;
        c.sets = scene.sets;
        c.glStats = false;  // this function reads the counter itself
        ResetGLCounter(-1);
        if (!base.quiet) std::fprintf(stderr, "zel-render: GL call budget: scene %s\n", scene.name.c_str());
        if (const int status = RunRender(c)) return status;
        GLFrameStats stats;
        if (!ReadGLFrame(budget.frame, stats, error)) return Failure(error);
        const auto perFrame = CallsPerFrame(c.frames);
        const std::vector<std::string> mine = CheckGLBudget(scene, stats);
        for (const std::string& m : mine) over.push_back("scene " + scene.name + ": " + m);
        if (base.json) {
            json j = StatsJson(stats, perFrame);
            j["scene"] = scene.name;
            j["sets"] = scene.sets;
            j["limits"] = scene.limits;
            j["over"] = mine;
            scenes.push_back(std::move(j));
        } else {
            std::string sets;
            for (const std::string& s : scene.sets) sets += " " + s;
            c.frames = budget.frames;  // the title names the clip the scene stands for
            std::printf("%s\n", FormatGLStatsTable(Title(c, budget.frame) + ", scene " + scene.name +
                                                       (sets.empty() ? " (defaults)" : ":" + sets),
                                                   stats, &scene.limits)
                                    .c_str());
            std::printf("GL calls per frame: %s\n%s\n\n", FormatCallsPerFrame(perFrame).c_str(),
                        mine.empty() ? "within the budget" : "OVER THE BUDGET");
        }
        std::fflush(stdout);
    }
    if (base.json) {
        json j;
        j["plugin"] = base.plugin;
        j["budget"] = path;
        j["size"] = std::to_string(budget.width) + "x" + std::to_string(budget.height);
        j["frames"] = budget.frames;
        j["frame"] = budget.frame;
        j["scenes"] = scenes;
        j["within"] = over.empty();
        std::printf("%s\n", j.dump(2).c_str());
        std::fflush(stdout);
    }
    if (over.empty()) return 0;
    std::string text;
    for (const std::string& m : over) text += (text.empty() ? "" : "; ") + m;
    return Failure("over the GL call budget of " + path + ": " + text);
}

}  // namespace zelhost
