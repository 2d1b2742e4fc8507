// The GL calls of one frame as zel-render --gl-stats shows them, and the budget a CI run holds a
// plug-in to. The counts come from the GL call counter (host/glstats/counter) as the JSON record
// of host/glstats/GLCounterApi.h; this part has no GL and is unit-tested on its own.
//
// Count keys (the JSON "counts", the rows of the table and the rows of a budget file):
//   calls                     every GL call the plug-in made in the frame
//   draws, clears-copies, queries, uniforms, binds, state-sets, objects-created-deleted,
//   storage-specified, compiles-links, sync-points, other   the kinds of host/glstats/GLCallKinds.h
//                             (they add up to calls)
//   name-lookups              of the queries: location look-ups by name
//   uniforms-held             of the uniform uploads: the value the program already held
//   uniforms-as-last-frame    of the uniform uploads: the same as the same upload of the frame before
//   uniforms-no-location      of the uniform uploads: to location -1, which GL ignores
//   binds-already-set, state-already-set   binds and state calls that set what was set
//   binds-unchecked, state-unchecked       those the counter cannot tell about
//   already-set               binds-already-set + state-already-set
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zelhost {

struct GLFrameStats {
    unsigned frame = 0;
    std::map<std::string, std::uint64_t> counts;
    std::vector<std::pair<std::string, std::uint64_t>> queries;    // by call and what it asks, most first
    std::vector<std::pair<std::string, std::uint64_t>> functions;  // by function, most first
    std::vector<std::string> log;                                  // every call, when the frame was logged

    std::uint64_t Count(const std::string& key) const;
};

// Reads a record of the counter. False (and `error`) when it is not one.
bool ParseGLFrameStats(const std::string& json, GLFrameStats& out, std::string& error);

// Every count key, in the order the table shows them.
const std::vector<std::string>& GLCountKeys();

// The table: one row per count (label, key, number; with `limits`, the limit and "over" where it
// is passed), then the queries by call. `title` is its first line.
std::string FormatGLStatsTable(const std::string& title, const GLFrameStats& stats,
                               const std::map<std::string, std::uint64_t>* limits = nullptr);

// "4210 (frame 0), 377 (frames 1-39)": the calls of every frame, equal neighbours together.
std::string FormatCallsPerFrame(const std::vector<std::pair<unsigned, std::uint64_t>>& callsPerFrame);

// A budget file: how to render, the scenes, and per count key a limit for each scene.
//
//   # comment
//   measure 1920x1080 frames 40 frame 30
//   scene defaults
//   scene everything Debris=1 Material=Sparks "Name=a value with spaces"
//   calls     400  1250          one number per scene, in the order of the scene lines;
//   queries   150   470          "-" for no limit in that scene
struct GLBudgetScene {
    std::string name;
    std::vector<std::string> sets;  // NAME=VALUE, as --set takes them
    std::map<std::string, std::uint64_t> limits;
};
struct GLBudget {
    int width = 0, height = 0;
    int frames = 0;
    unsigned frame = 0;  // the frame measured, below frames
    std::vector<GLBudgetScene> scenes;
};

// False (and `error`, naming the line) for a file that is not a budget as above.
bool ParseGLBudget(const std::string& text, GLBudget& out, std::string& error);
bool LoadGLBudget(const std::string& path, GLBudget& out, std::string& error);

// One message per limit the frame passes: "queries: 142 calls, the limit is 140".
std::vector<std::string> CheckGLBudget(const GLBudgetScene& scene, const GLFrameStats& stats);

}  // namespace zelhost
