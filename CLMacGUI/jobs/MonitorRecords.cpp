// Monitor records; see MonitorRecords.h.
#include "CLMacGUI/jobs/MonitorRecords.h"

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/FixedText.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/Xaction.h"

namespace {

// "seconds" or "seconds~microseconds".
void readTime(const char* value, int32_t out[2]) {
    // strtol leaves end at the first character it did not use, so *end can be tested even for an
    // empty value. "12~345000" gives {12, 345000} and "12" gives {12, 0}.
    char* end = nullptr;
    out[0] = int32_t(std::strtol(value, &end, 10));
    out[1] = *end == '~' ? int32_t(std::strtol(end + 1, nullptr, 10)) : 0;
}

// A file that cannot be opened gives an empty string, which the callers below treat as "no such
// process" or an unknown part. The stream is read to its end rather than by file size, because
// /proc files report a size of 0.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Joins the neighbours, or moves the head, before the record is deleted. A caller that walks the
// list must take r->next before this call.
void unlink(MonitorDoc* doc, MonitorRec* r) {
    if (r->previous) r->previous->next = r->next;
    else doc->head = r->next;
    if (r->next) r->next->previous = r->previous;
    delete r;
}

// One line of a block: a new or updated record.
int applyLine(MonitorDoc* doc, const std::string& line) {
    // A line too short to hold a whole key is skipped without an error, so an empty line does not
    // stop the block.
    if (line.size() < size_t(kMonitorKeyLength)) return 0;
    MonitorRec* before = nullptr;
    MonitorRec* last = nullptr;
    // The list is kept in ascending key order, so the first greater key marks the place for a new
    // record and the walk can stop there. Without that order an existing key further down would be
    // missed and added twice.
    for (MonitorRec* r = doc->head; r; r = r->next) {
        int order = std::strncmp(r->key, line.c_str(), kMonitorKeyLength);
        if (order == 0) {
            r->seen = 1;
            // An update overwrites the fields the line names; most others keep their earlier
            // values, and links, level and open state stay as they are.
            ParseMonitorRecFields(r, line.c_str());
            return 0;
        }
        if (order > 0) {
            before = r;
            break;
        }
        last = r;
    }
    // The parentheses zero the whole struct, so the texts start empty, the links null and the
    // times 0. Parsing relies on this, as it sets just the fields present in the line.
    MonitorRec* r = new (std::nothrow) MonitorRec();
    if (!r) return -108;
    std::memcpy(r->key, line.data(), kMonitorKeyLength);
    r->key[kMonitorKeyLength] = '\0';
    r->seen = 1;
    // The level is read from the stored key, which must be terminated first. Only level 0 records
    // start open.
    r->level = MonitorKeyLevel(r->key);
    r->open = r->level == 0;
    ParseMonitorRecFields(r, line.c_str());
    if (before) {
        r->next = before;
        // before->previous is read here and in the next test, so it must not be replaced until the
        // new record has taken it over.
        r->previous = before->previous;
        if (before->previous) before->previous->next = r;
        else doc->head = r;
        before->previous = r;
    } else {
        // No greater key was found: the record goes to the end, or becomes the head when last is
        // null because the list is empty.
        r->previous = last;
        if (last) last->next = r;
        else doc->head = r;
    }
    return 0;
}

// Whether pid descends from ancestor, through /proc parent links.
bool descendsFrom(pid_t pid, pid_t ancestor) {
    // Walks up at most 64 parents and stops at pid 1. The first comparison is with the parent, so
    // a process does not count as its own descendant. With 900 started by 800 and 800 by 500,
    // ancestor 500 is found on the second pass.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        // The process name stands in parentheses and may itself hold blanks or ')', so the fields
        // are counted from the last ')'.
        size_t close = stat.rfind(')');
        if (close == std::string::npos) return false;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return false;
        if (parent == ancestor) return true;
        pid = parent;
    }
    return false;
}

// Each check that fails goes through refuse, which logs the text, stores it when reason is given
// and returns -1. The signal is sent after all checks have passed.
int signalChecked(pid_t pid, int sig, pid_t monitorPid, std::string* reason) {
    auto refuse = [&](const char* text) {
        if (reason) *reason = text;
        log_msg("kill refused for %d: %s\n", int(pid), text);
        return -1;
    };
    if (pid <= 1) return refuse("no such process");
    if (getpgid(pid) == getpgrp()) return refuse("a process of our own group");
    std::istringstream status(slurp("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    // The uid stays -1 when the status file cannot be read, so a process that has already ended is
    // refused by the comparison below. The first number after "Uid:" is the real user id.
    long uid = -1;
    while (std::getline(status, line))
        if (line.compare(0, 4, "Uid:") == 0) uid = std::strtol(line.c_str() + 4, nullptr, 10);
    if (uid != long(getuid())) return refuse("a process of another user");
    // A monitorPid of 1 or less is refused before the walk, since pid 1 is an ancestor of nearly
    // every process and would make the test meaningless.
    if (monitorPid <= 1 || !descendsFrom(pid, monitorPid)) return refuse("not started by the job monitor");
    return kill(pid, sig) == 0 ? 0 : refuse("the signal could not be sent");
}

}  // namespace

int MonitorKeyLevel(const char* key) {
    if (!key || std::strlen(key) < 44) return 0;
    // The part is cut at the key length, so a longer string passed as key adds nothing to the
    // level. The digit test in the loop also stops at blanks and signs, which strtol would accept.
    std::string part(key + 43, strnlen(key + 43, kMonitorKeyLength - 43));
    int level = 0;
    const char* p = part.c_str();
    while (*p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (n == 0) break;
        // Followed by further key text (a separator and more than blanks)?
        const char* rest = *end ? end + 1 : end;
        bool more = false;
        for (const char* q = rest; *q; ++q)
            if (*q != ' ') more = true;
        // The last number does not count, because nothing follows it: "12" gives 0, "12 3" gives
        // 1, and "12 3 0" gives 2, the 0 ending the loop.
        if (!more) break;
        ++level;
        p = rest;
    }
    return level;
}

void ParseMonitorRecFields(MonitorRec* r, const char* line) {
    if (!r || !line || std::strlen(line) <= size_t(kMonitorKeyLength)) return;
    // These are cleared on every parse, so a step whose line no longer carries a PID is not
    // measured any more.
    r->measuredCpu[0] = r->measuredCpu[1] = 0;
    r->pid = r->parentPid = 0;
    const char* p = line + kMonitorKeyLength;
    char value[1024];
    while (*p) {
        const char* eq = std::strchr(p, '=');
        if (!eq) break;
        std::string name(p, size_t(eq - p));
        while (!name.empty() && name[0] == ' ') name.erase(0, 1);
        const char* q = eq + 1;
        value[0] = '\0';
        // When the parser finds no token and has not moved, the rest of the line is left unread.
        if (parseString(&q, value, sizeof value) == kTokenNone && q == eq + 1) break;
        p = q;
        if (name == "DESC") {
            // Only the two document endings are cut, in any letter case: "water.omol" becomes
            // "water", while "run.2" stays whole.
            std::string d = value;
            size_t dot = d.rfind('.');
            if (dot != std::string::npos &&
                (strcasecmp(d.c_str() + dot, ".omol") == 0 || strcasecmp(d.c_str() + dot, ".olst") == 0))
                d.resize(dot);
            SetFixedText(r->description, d.c_str());
        } else if (name == "DESC2") {
            SetFixedText(r->analysis, value);
        } else if (name == "JSTAT") {
            SetFixedText(r->status, value);
            // Black is the colour of a status that matches none of the words. The words are
            // compared with the full value, not with the copy in the 16-byte field.
            uint16_t black[3] = {0, 0, 0}, blue[3] = {0, 0, 65535}, green[3] = {0, 65535, 0},
                     red[3] = {65535, 0, 0};
            const uint16_t* c = black;
            if (!std::strcmp(value, "In Progress")) c = blue;
            else if (!std::strcmp(value, "Completed")) c = green;
            else if (!std::strcmp(value, "Failed") || !std::strcmp(value, "Aborted")) c = red;
            std::memcpy(r->statusColor, c, sizeof r->statusColor);
        } else if (name == "WSTART") {
            readTime(value, r->wallStart);
        } else if (name == "WEND") {
            readTime(value, r->wallEnd);
        } else if (name == "CPU") {
            readTime(value, r->cpu);
        } else if (name == "PID") {
            r->pid = int32_t(std::strtol(value, nullptr, 10));
        } else if (name == "PARPID") {
            r->parentPid = int32_t(std::strtol(value, nullptr, 10));
        }
    }
    // The measured time was cleared above, so until the next MonitorTimerProc the text shows the
    // CPU time of the line alone.
    if (r->wallStart[0]) FormatMonitorTimes(r, double(time(nullptr)));
}

int ADDBLK(MonitorDoc* doc, const char* block, size_t length) {
    if (!doc || !block) return -50;
    std::string text(block, strnlen(block, length));
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Longer lines are cut, not refused.
        if (line.size() > 1023) line.resize(1023);
        // A failure ends the block at once; lines already applied stay in the list.
        if (int s = applyLine(doc, line)) return s;
    }
    return 0;
}

int SNDBLK(MonitorDoc* doc, const char* block, size_t length) {
    if (!doc) return -50;
    // Mark and sweep: applyLine sets seen on each record it adds or updates, and those still 0
    // afterwards are removed. An empty block therefore clears the list.
    for (MonitorRec* r = doc->head; r; r = r->next) r->seen = 0;
    int status = ADDBLK(doc, block, length);
    for (MonitorRec* r = doc->head; r;) {
        MonitorRec* next = r->next;
        if (!r->seen) unlink(doc, r);
        r = next;
    }
    return status;
}

int DELBLK(MonitorDoc* doc, const char* block, size_t length) {
    if (!doc || !block) return -50;
    // The whole block is one prefix, not a list of lines. An empty prefix matches every key and
    // deletes all records.
    std::string prefix(block, strnlen(block, length));
    for (MonitorRec* r = doc->head; r;) {
        MonitorRec* next = r->next;
        if (std::strncmp(r->key, prefix.c_str(), prefix.size()) == 0) unlink(doc, r);
        r = next;
    }
    return 0;
}

int GETBLK(MonitorDoc* doc) {
    std::string text;
    // A failed read returns before SNDBLK, so the records shown so far are kept.
    if (int s = ReadMonitorDatabase(&text)) {
        std::fprintf(stderr, "%s: GETBLK transaction returned %d on write-lock attempt\n", "OrvantaModel", s);
        return s;
    }
    log_msg("GETBLK: block was \n%s", text.c_str());
    return SNDBLK(doc, text.c_str(), text.size());
}

void FreeMonitorRecs(MonitorDoc* doc) {
    if (!doc) return;
    while (doc->head) unlink(doc, doc->head);
}

int CountMonitorRecs(const MonitorDoc* doc) {
    int n = 0;
    for (MonitorRec* r = doc ? doc->head : nullptr; r; r = r->next) ++n;
    return n;
}

void FormatMonitorTimes(MonitorRec* r, double now) {
    if (!r) return;
    // Database time and measured time are added in microseconds, so no carry between the two pairs
    // is needed.
    long cpu = (long(r->measuredCpu[0]) + r->cpu[0]) * 1000000L + r->measuredCpu[1] + r->cpu[1];
    // An end time of zero in both parts means the step is still running, and its wall time is
    // counted up to now.
    double endSeconds = r->wallEnd[0] || r->wallEnd[1] ? r->wallEnd[0] + r->wallEnd[1] * 1e-6 : now;
    long wall = long((endSeconds - (r->wallStart[0] + r->wallStart[1] * 1e-6)) * 1e6);
    // Integer division: rounded factors would show 1:04:60 for 1:05:00.
    auto split = [](long us, long parts[4]) {
        parts[0] = us / 3600000000L;
        us %= 3600000000L;
        parts[1] = us / 60000000L;
        us %= 60000000L;
        parts[2] = us / 1000000L;
        parts[3] = us % 1000000L / 10000L;
    };
    long w[4], c[4];
    // A start later than now would give a negative time, which is shown as 0.
    split(wall < 0 ? 0 : wall, w);
    split(cpu < 0 ? 0 : cpu, c);
    // Either time can call for the longer form, and both are then written in it. 65.25 s wall and
    // 12.5 s CPU give "01:05.25/00:12.50".
    if (w[0] || c[0])
        std::snprintf(r->times, sizeof r->times, "%03ld:%02ld:%02ld.%02ld/%03ld:%02ld:%02ld.%02ld", w[0], w[1], w[2],
                      w[3], c[0], c[1], c[2], c[3]);
    else if (w[1] || c[1])
        std::snprintf(r->times, sizeof r->times, "%02ld:%02ld.%02ld/%02ld:%02ld.%02ld", w[1], w[2], w[3], c[1], c[2],
                      c[3]);
    else
        std::snprintf(r->times, sizeof r->times, "%02ld.%02ld/%02ld.%02ld", w[2], w[3], c[2], c[3]);
}

int accumProcessTime(pid_t pid, int32_t* seconds, int32_t* microseconds) {
    // The results are replaced, not added to, and the return value is 0 in every case, so a
    // process that cannot be read looks like one with no time used.
    if (seconds) *seconds = 0;
    if (microseconds) *microseconds = 0;
    std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (pid <= 0 || close == std::string::npos) return 0;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return 0;
    unsigned long long total = utime + stime;
    // With 100 ticks per second, 280 ticks give 2 seconds and 800000 microseconds.
    if (seconds) *seconds = int32_t(total / (unsigned long long)(ticks));
    if (microseconds) *microseconds = int32_t((total % (unsigned long long)(ticks)) * 1000000ULL / (unsigned long long)(ticks));
    return 0;
}

void MonitorTimerProc(MonitorDoc* doc, double now) {
    if (!doc) return;
    doc->runningTasks = 0;
    // /proc gives totals since the process began, so the sums are built from zero on every call.
    for (MonitorRec* r = doc->head; r; r = r->next) r->measuredCpu[0] = r->measuredCpu[1] = 0;
    // Credits the time to the record and to each ancestor. Going back through the list, a record
    // of a lower level than the last one credited is the next ancestor: with levels 0, 1, 2, 2 the
    // last record skips its sibling and adds to 1 and then 0. Microseconds above 999999 are
    // carried into seconds.
    auto addUp = [](MonitorRec* from, int32_t s, int32_t us) {
        from->measuredCpu[0] += s;
        from->measuredCpu[1] += us;
        if (from->measuredCpu[1] > 999999) {
            from->measuredCpu[0] += from->measuredCpu[1] / 1000000;
            from->measuredCpu[1] %= 1000000;
        }
        int level = from->level;
        for (MonitorRec* up = from->previous; up && level > 0; up = up->previous) {
            if (up->level >= level) continue;
            level = up->level;
            up->measuredCpu[0] += s;
            up->measuredCpu[1] += us;
            if (up->measuredCpu[1] > 999999) {
                up->measuredCpu[0] += up->measuredCpu[1] / 1000000;
                up->measuredCpu[1] %= 1000000;
            }
        }
    };
    for (MonitorRec* r = doc->head; r; r = r->next) {
        if (r->level == 1 && std::strncmp(r->status, "In", 2) == 0) ++doc->runningTasks;
        // A record is measured itself unless the very next record is deeper and has a pid; then
        // the time comes up from below.
        bool leaf = r->pid && !(r->next && r->next->level > r->level && r->next->pid);
        if (!leaf) continue;
        int32_t s = 0, us = 0;
        accumProcessTime(r->pid, &s, &us);
        addUp(r, s, us);
        // The parent's time goes to the same record. The comparison with r->pid keeps one process
        // from being counted twice.
        if (r->parentPid && r->parentPid != r->pid) {
            log_msg("Getting time for suspended parent %d\n", int(r->parentPid));
            accumProcessTime(r->parentPid, &s, &us);
            addUp(r, s, us);
        }
    }
    // The texts need a second pass, because an ancestor comes before its steps and has its full
    // sum only when the first pass is over.
    for (MonitorRec* r = doc->head; r; r = r->next)
        if (r->wallStart[0]) FormatMonitorTimes(r, now);
}

pid_t MonitorKeyListPid(const char* key) {
    if (!key || std::strlen(key) < 38) return 0;
    char hex[9];
    // The eight digits are copied out so that strtol cannot run on into the key text behind them.
    // "000004d2" gives 1234; text that is not hexadecimal gives 0, which signalChecked refuses.
    std::memcpy(hex, key + 30, 8);
    hex[8] = '\0';
    return pid_t(std::strtol(hex, nullptr, 16));
}

int killList(const MonitorRec* record, pid_t monitorPid, std::string* reason) {
    if (!record) return -1;
    pid_t pid = MonitorKeyListPid(record->key);
    log_msg("killList: killing PID %d\n", int(pid));
    return signalChecked(pid, SIGTERM, monitorPid, reason);
}

int killMol(const MonitorRec* record, pid_t monitorPid, std::string* reason) {
    if (!record) return -1;
    // The records below the molecule end at the first one whose level is not deeper. Only the
    // first step with a pid is signalled, and its result is returned even when it is a refusal.
    for (const MonitorRec* r = record->next; r && r->level > record->level; r = r->next)
        if (r->level > 1 && r->pid) {
            log_msg("killMol: killing PID %#x\n", unsigned(r->pid));
            return signalChecked(r->pid, SIGKILL, monitorPid, reason);
        }
    if (reason) *reason = "no running step";
    return -1;
}

int StartList(const MonitorRec* record) {
    if (!record) return -1;
    log_msg("StartList: manually starting list execution\n");
    return SetListPIDTable(int32_t(MonitorKeyListPid(record->key)), 1);
}

std::string BuildCPUDescription(const char* architecture) {
    std::string model = slurp("/sys/class/dmi/id/product_name");
    while (!model.empty() && std::isspace(static_cast<unsigned char>(model.back()))) model.pop_back();
    // The name is cut at its first digit and then trimmed again, because the cut can leave a
    // blank: "Model 70 X" becomes "Model".
    size_t digit = model.find_first_of("0123456789");
    if (digit != std::string::npos) model.resize(digit);
    while (!model.empty() && std::isspace(static_cast<unsigned char>(model.back()))) model.pop_back();
    std::istringstream info(slurp("/proc/cpuinfo"));
    std::string line;
    double mhz = 0;
    int processors = 0;
    while (std::getline(info, line)) {
        if (line.compare(0, 9, "processor") == 0) ++processors;
        // The clock of the first processor with a non-zero value is taken; the others are counted
        // but not compared.
        if (line.compare(0, 7, "cpu MHz") == 0 && mhz == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos) mhz = std::atof(line.c_str() + colon + 1);
        }
    }
    char text[64];
    const double hertz = mhz * 1e6;
    // 2400 MHz is written as "2.40 GHz", while exactly 1000 MHz is not above the bound and stays
    // "1000 MHz".
    if (hertz > 1e9) std::snprintf(text, sizeof text, "%.2lf GHz", hertz / 1e9);
    else if (hertz > 0) std::snprintf(text, sizeof text, "%.0lf MHz", hertz / 1e6);
    else text[0] = '\0';
    std::string out = model;
    // Puts a blank only between parts that are present, so a missing model or clock leaves no gap.
    auto add = [&out](const std::string& part) {
        if (part.empty()) return;
        if (!out.empty()) out += ' ';
        out += part;
    };
    add(text);
    if (processors > 1) {
        std::snprintf(text, sizeof text, "[%d processors]", processors);
        add(text);
    }
    add(architecture ? architecture : "");
    return out;
}
