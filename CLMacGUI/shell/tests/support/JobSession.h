// What screen sessions that run jobs share (the screen tests and the
// screen fuzzer): the program's transaction log, which tells when a job's
// status window shows and is dismissed, and the end of the job monitor
// the program started for the session's folder (it would stay for ten
// idle minutes). The program is started with XDG_RUNTIME_DIR set to the
// session's folder, where the monitor and the run-list program work.
#pragma once

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

// Turns the transaction log on ("FEXactionDebug") in the session's settings.
inline void KeepTransactionLog(const OVScreenSession& s) {
    std::error_code ignored;
    std::filesystem::create_directories(s.dir + "/config/orvanta", ignored);
    std::ofstream(s.dir + "/config/orvanta/com.orvanta.OrvantaModel.json")
        << R"({"format": "orvanta-preferences", "version": 1, "values": {"FEXactionDebug": {"bool": true}}})";
}

inline std::string TransactionLog(const OVScreenSession& s) {
    return OVScreenSession::ReadFile(s.dir + "/ORVANTA/FEXactionLog");
}

// How often the log says `what` after its first `from` bytes.
inline size_t LoggedTimes(const OVScreenSession& s, const std::string& what, size_t from = 0) {
    const std::string log = TransactionLog(s);
    size_t n = 0;
    for (size_t at = log.find(what, from); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

// Whether, after `from` in the log, the status window showed a second
// message (the job's end) before it was first dismissed.
inline bool JobEndShownBeforeDismissal(const OVScreenSession& s, size_t from) {
    const std::string log = TransactionLog(s);
    const size_t dismissed = log.find("Job status dismissed", from);
    int shown = 0;
    for (size_t at = log.find("Job status shown", from); at < dismissed; at = log.find("Job status shown", at + 1))
        ++shown;
    return shown >= 2;
}

// The job status window of the start, then that of the end (or the
// start's window with the end's words), each dismissed with Return; the
// log counts from its first `from` bytes. "" once both are gone, else what
// was not seen.
inline std::string DismissTheJobsStatus(const OVScreenSession& s, size_t from, double patience) {
    for (size_t dismissed = 1; dismissed <= 2; ++dismissed) {
        if (!s.WaitUntil([&] { return LoggedTimes(s, "Job status shown", from) >= dismissed; }, patience))
            return "the job's status was not shown\n" + s.ProgramLog() + TransactionLog(s);
        if (!s.FindWindow("^Job Status$", 20)) return "no Job Status window\n" + s.ProgramLog();
        s.FocusWindow("^Job Status$");
        s.WaitIdle(5);
        s.Key("Return");
        if (!s.WaitUntil([&] { return LoggedTimes(s, "Job status dismissed", from) >= dismissed; }, 20))
            return "the job's status was not dismissed\n" + s.ProgramLog() + TransactionLog(s);
        if (JobEndShownBeforeDismissal(s, from)) break;
    }
    if (!s.WaitGone("^Job Status$")) return "the Job Status window stayed\n" + s.ProgramLog();
    return "";
}

// The job monitors that serve the session's folder (one, once a job was
// submitted).
inline std::vector<pid_t> SessionJobMonitors(const OVScreenSession& s) {
    std::vector<pid_t> monitors;
    if (s.dir.empty()) return monitors;
    const std::string mine = "XDG_RUNTIME_DIR=" + s.dir;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (OVScreenSession::ReadFile(e.path().string() + "/comm").rfind("OrvantaJobMon", 0) != 0) continue;
        std::string environment = OVScreenSession::ReadFile(e.path().string() + "/environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if ((environment + "\n").find(mine + "\n") != std::string::npos) monitors.push_back(pid_t(std::stol(pid)));
    }
    return monitors;
}

// Ends the job monitor that serves the session's folder.
inline void EndSessionJobMonitor(const OVScreenSession& s) {
    for (const pid_t monitor : SessionJobMonitors(s)) kill(monitor, SIGTERM);
}

// A quantum engine step of the session's jobs that waits for the option
// word SPIN_AND_WATCH looks in its molecule folder for the file "spin",
// which lets it go on. The paths of those files, one for each such step
// that runs now (the engine program started with "-d <folder>/" inside
// the session's folder); none while none runs.
inline std::vector<std::string> WaitingJobStepFiles(const OVScreenSession& s) {
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (OVScreenSession::ReadFile(e.path().string() + "/comm").rfind("ov_engine", 0) != 0) continue;
        std::string line = OVScreenSession::ReadFile(e.path().string() + "/cmdline");
        const size_t d = line.find(std::string("-d\0", 3));
        if (d == std::string::npos) continue;
        const std::string folder = line.c_str() + d + 3;
        if (folder.rfind(s.dir + "/", 0) == 0) files.push_back(folder + (folder.back() == '/' ? "" : "/") + "spin");
    }
    return files;
}

// Lets a waiting job step go on to its engine: its file gets the status 0.
inline bool LetJobStepGoOn(const std::string& file) {
    const std::string partial = file + ".partial";
    { std::ofstream(partial) << "0 0\n"; }
    return !file.empty() && std::rename(partial.c_str(), file.c_str()) == 0;
}

// Pixels of a screen region for which `kind` holds, or -1 without a screenshot.
inline int CountScreenPixels(const OVScreenSession& s, const OVScreenSession::Geometry& r,
                             bool (*kind)(const uint8_t*)) {
    OVTestImage screen;
    if (!s.Screenshot(&screen)) return -1;
    int n = 0;
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, screen.height); ++y)
        for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, screen.width); ++x)
            n += kind(&screen.rgba[(size_t(y) * size_t(screen.width) + size_t(x)) * 4]);
    return n;
}
