// How a check's child reports to zel-render --check, without running one: the journal the child
// writes reads back as the parent needs it (the result, or a crash at the last call), and the
// hidden child command line the parent writes is read back exactly by the one parser both front
// ends use, which refuses anything else by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/check/ChildJournal.h"

using namespace zelhost;
using Status = CheckResult::Status;

namespace {

std::string ScratchFile(const std::string& name) {
    return std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(::getpid()) + ".txt";
}

}  // namespace

TEST(ChildJournal, WhatTheChildWritesIsWhatTheParentReads) {
    const std::string path = ScratchFile("journal");
    {
        Journal child(path);
        ASSERT_TRUE(child.Writable(path));
        child.Line("info", "name Small\nPlug-in");  // a line break in a value stays one line
        child.Line("info", "kind mixer");
        child.Call("process (17) frame 1 at 0.5 s, 2 inputs");
        child.Line("state",
                   "after process (17): GL_VIEWPORT\tafter process (17): GL_VIEWPORT: 0 0 8 8 -> 1 1 2 2");
        child.Finish({"gl-state", Status::Fail, "found; two\nlines"});
    }
    const std::vector<std::string> lines = ReadJournalLines(path);
    std::remove(path.c_str());
    ASSERT_EQ(lines.size(), 5u);
    const JournalAnswer a = ReadJournal("gl-state", lines);
    EXPECT_EQ(a.name, "Small Plug-in");
    EXPECT_EQ(a.kind, "mixer");
    EXPECT_EQ(a.result.name, "gl-state");
    EXPECT_EQ(a.result.status, Status::Fail);
    EXPECT_EQ(a.result.detail, "found; two lines");
    EXPECT_TRUE(a.finished);
    EXPECT_EQ(a.lastCall, "process (17) frame 1 at 0.5 s, 2 inputs");
    ASSERT_EQ(a.state.size(), 1u);
    EXPECT_EQ(a.state[0].first, "after process (17): GL_VIEWPORT");
    EXPECT_EQ(a.state[0].second, "after process (17): GL_VIEWPORT: 0 0 8 8 -> 1 1 2 2");
}

TEST(ChildJournal, AJournalWithoutAResultIsACrashInItsLastCall) {
    struct Case {
        std::vector<std::string> lines;
        const char* detail;
        const char* lastCall;
    };
    const Case cases[] = {
        {{"call load the file", "call process (17) frame 0 at 0 s, 1 input"},
         "last host call: process (17) frame 0 at 0 s, 1 input",
         "process (17) frame 0 at 0 s, 1 input"},
        {{}, "", ""},  // the child died before its first line
    };
    for (const Case& c : cases) {
        const JournalAnswer a = ReadJournal("no-input", c.lines);
        EXPECT_EQ(a.result.status, Status::Crash);
        EXPECT_EQ(a.result.detail, c.detail);
        EXPECT_FALSE(a.finished) << "the parent describes how the process ended";
        EXPECT_EQ(a.lastCall, c.lastCall);
    }
}

TEST(ChildCommandLine, TheChildReadsBackExactlyWhatTheParentSent) {
    ChildRequest sent;
    sent.plugin = "/tmp/a folder/plug in.so";
    sent.check = "determinism";
    sent.resultPath = "/tmp/zel-check-1.txt";
    sent.options.width = 40;
    sent.options.height = 30;
    sent.options.frames = 7;
    sent.options.fps = 30000.0 / 1001.0;  // no short decimal
    sent.options.bpm = 133.3f;
    const std::vector<std::string> argv = ChildCommandLine("/usr/bin/zel-render", sent);
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv[0], "/usr/bin/zel-render");
    const std::vector<std::string> args(argv.begin() + 1, argv.end());
    ASSERT_TRUE(IsChildCommandLine(args));
    ChildRequest read;
    std::string error;
    ASSERT_TRUE(ParseChildCommandLine(args, read, error)) << error;
    EXPECT_EQ(read.plugin, sent.plugin);
    EXPECT_EQ(read.check, sent.check);
    EXPECT_EQ(read.resultPath, sent.resultPath);
    EXPECT_EQ(read.options.width, 40);
    EXPECT_EQ(read.options.height, 30);
    EXPECT_EQ(read.options.frames, 7);
    EXPECT_EQ(read.options.fps, sent.options.fps) << "bit for bit";
    EXPECT_EQ(read.options.bpm, sent.options.bpm) << "bit for bit";
}

TEST(ChildCommandLine, AnythingElseIsRefusedByName) {
    const std::vector<std::string> good = {"p.so", "--check-child", "load", "--check-result", "r.txt"};
    ChildRequest read;
    std::string error;
    ASSERT_TRUE(ParseChildCommandLine(good, read, error)) << error;
    EXPECT_EQ(read.options.fps, ConformanceOptions{}.fps) << "what is not sent keeps the checks' default";
    struct Case {
        std::vector<std::string> extra;  // after the good line
        const char* mention;
    };
    const Case cases[] = {
        {{"--fps", "0"}, "--fps 0"},           {{"--fps", "fast"}, "--fps fast"},
        {{"--bpm", "-1"}, "--bpm -1"},         {{"--frames", "0"}, "--frames 0"},
        {{"--frames", "2.5"}, "--frames 2.5"}, {{"--size", "40"}, "'40'"},
        {{"--out", "dir"}, "--out"},           {{"other.so"}, "'other.so'"},
        {{"--fps"}, "--fps needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = good;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(c.mention);
        EXPECT_FALSE(ParseChildCommandLine(args, read, error));
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
    }
    EXPECT_FALSE(ParseChildCommandLine({"p.so", "--check-child", "load"}, read, error)) << "no result file";
    EXPECT_NE(error.find("--check-result"), std::string::npos) << error;
    EXPECT_FALSE(IsChildCommandLine({"p.so", "--check", "--fps", "2"}));
}
