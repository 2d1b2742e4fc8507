#include "host/check/Conformance.h"

#include <GL/glew.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>
#endif

#include "host/check/CheckHost.h"
#include "host/check/ChildJournal.h"
#include "host/check/ChildProcess.h"
#include "host/gl/GLContext.h"

namespace zelhost {
namespace {

using Status = CheckResult::Status;

std::string ExceptionText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        std::string type = typeid(ex).name();
#if defined(__GNUC__) || defined(__clang__)
        int status = 0;
        if (char* readable = abi::__cxa_demangle(type.c_str(), nullptr, nullptr, &status)) {
            type = readable;
            std::free(readable);
        }
#endif
        return "uncaught exception " + type + ": " + ex.what();
    } catch (...) {
        return "uncaught exception of a type that is not std::exception";
    }
}

// The child's journal, for the terminate handler.
Journal* g_terminateJournal = nullptr;

// Runs one check on a fresh load of the plug-in, with the caller's GL context current, and
// tells the journal everything. Exceptions out of the plug-in end the check as a crash.
void RunOneCheck(const std::string& path, const std::string& check, const ConformanceOptions& o, Journal& j) {
    try {
        CheckHost host(path, o, j);
        bool loaded = false, uncheckable = false;
        CheckResult load = host.Open(loaded, uncheckable);
        if (uncheckable) j.Line("uncheckable", load.detail);
        if (check == kLoadCheck) {
            j.Finish(load);
            return;
        }
        if (!loaded) {
            j.Finish({check, Status::Skip, "not run: " + load.detail});
            return;
        }
        CheckResult r = RunCheck(check, host);
        host.Close();
        j.Finish(r);
    } catch (...) {
        const std::string last = j.LastCall();
        j.Finish(
            {check, Status::Crash,
             ExceptionText(std::current_exception()) + (last.empty() ? "" : "; last host call: " + last)});
    }
}

JournalAnswer RunIsolated(const std::string& path, const std::string& check, const ConformanceOptions& o) {
    const std::string resultPath = TemporaryFilePath("zel-check");
    const ChildOutcome outcome =
        RunChildProcess(ChildCommandLine(o.childExecutable, {path, check, resultPath, o}), o.timeoutSeconds);
    JournalAnswer a = ReadJournal(check, ReadJournalLines(resultPath));
    std::remove(resultPath.c_str());
    a.timedOut = outcome.timedOut;
    if (!outcome.started) {
        a.result = {check, Status::Skip, "the check process " + outcome.Describe(o.timeoutSeconds)};
        a.uncheckable = a.result.detail;
    } else if (!a.finished) {
        // No result written: the process died (or hung) inside the last call it recorded. One that
        // exited by itself there, even with status 0, was ended by the plug-in (exit() in a frame).
        a.result.detail = outcome.Describe(o.timeoutSeconds) +
                          (outcome.exited ? " inside a host call, before the check could answer" : "") +
                          (a.result.detail.empty() ? "" : "; " + a.result.detail);
    }
    return a;
}

JournalAnswer RunInProcess(const std::string& path, const std::string& check, const ConformanceOptions& o) {
    Journal j;
    RunOneCheck(path, check, o, j);
    JournalAnswer a = ReadJournal(check, j.Lines());
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    a.renderer = std::string(r ? r : "?") + " / " + (v ? v : "?");
    return a;
}

}  // namespace

ConformanceReport RunConformance(const std::string& pluginPath, const ConformanceOptions& options) {
    ConformanceReport report;
    report.plugin = pluginPath;
    std::vector<StateLine> state;
    // Set when a check's process hung in a call every check makes: the rest are not run.
    std::string stopped;
    const auto& names = ConformanceCheckNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& check = names[i];
        const auto started = std::chrono::steady_clock::now();
        const bool loaded = report.checks.empty() || report.checks.front().status == Status::Pass;
        JournalAnswer a;
        if (!loaded)
            a.result = {check, Status::Skip, "not run: the plug-in did not load"};
        else if (!stopped.empty())
            a.result = {check, Status::Skip, stopped};
        else
            a = options.childExecutable.empty() ? RunInProcess(pluginPath, check, options)
                                                : RunIsolated(pluginPath, check, options);
        if (!a.name.empty()) report.pluginName = a.name;
        if (!a.kind.empty()) report.pluginKind = a.kind;
        if (!a.renderer.empty()) report.renderer = a.renderer;
        if (!a.uncheckable.empty() && report.checkable) {
            report.checkable = false;
            report.uncheckable = a.uncheckable;
        }
        for (const auto& s : a.state) state.push_back({check, s.first, s.second});
        const CheckResult r = Verdict(check, a.result, a.lastCall);
        report.checks.push_back(r);
        const std::string call = a.timedOut ? StopsEveryCheck(a.lastCall) : "";
        if (!call.empty())
            stopped = "not run: " + call + " never returned in " + check + " (stopped after " +
                      NumText(options.timeoutSeconds) + " s), and every check makes that call";
        if (!options.progressName.empty()) {
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::fprintf(stderr, "%s: check %zu/%zu %-17s %-5s (%.1f s)\n", options.progressName.c_str(),
                         i + 1, names.size(), check.c_str(), StatusName(r.status), s);
            std::fflush(stderr);
        }
    }
    FoldStateFindings(report.checks, state);
    if (report.renderer.empty()) report.renderer = "?";
    return report;
}

int RunConformanceChild(const std::vector<std::string>& args) {
    ChildRequest request;
    std::string error;
    if (!ParseChildCommandLine(args, request, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const std::string& resultPath = request.resultPath;
    const std::string& check = request.check;
    Journal j(resultPath);
    if (!j.Writable(resultPath)) {
        std::fprintf(stderr, "cannot write the check result to '%s'\n", resultPath.c_str());
        return 3;
    }
    // An exception that escapes where nothing can catch it (through a noexcept frame, a thread of
    // the plug-in's) ends in std::terminate: say what it was before the process goes.
    g_terminateJournal = &j;
    std::set_terminate([] {
        if (g_terminateJournal) {
            const std::exception_ptr e = std::current_exception();
            const std::string last = g_terminateJournal->LastCall();
            g_terminateJournal->Line("result", std::string("crash ") +
                                                   (e ? ExceptionText(e) : "std::terminate called") +
                                                   (last.empty() ? "" : "; last host call: " + last));
        }
        std::abort();
    });
    HostGLContext context;
    if (!context.Create(4, 1)) {
        const std::string why = "cannot create an OpenGL 4.1 core context: " + context.Error();
        j.Line("uncheckable", why);
        j.Finish({check, Status::Skip, why});
        return 0;
    }
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    j.Line("info", std::string("renderer ") + (r ? r : "?") + " / " + (v ? v : "?"));
    RunOneCheck(request.plugin, check, request.options, j);
    context.Destroy();
    g_terminateJournal = nullptr;
    return 0;
}

}  // namespace zelhost
