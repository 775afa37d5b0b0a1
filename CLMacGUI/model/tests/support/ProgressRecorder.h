// Tests of long reads: a progress hook (ModelHooks.h) that records what the
// reader reports (titles, maximum, lines, values) and, like a person
// clicking Stop, asks the reader to stop at a chosen step. Installed for
// the life of the object; the previous hooks come back afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CLMacGUI/model/ModelHooks.h"

class ProgressRecorder {
 public:
    struct Report {
        int32_t step;  // kProgressBegin, kProgressStep, kProgressEnd
        std::string verb, noun, name, message;
        int64_t value, maximum;
        int32_t showNow, canStop;
    };
    ProgressRecorder() : saved_(OVGetModelHooks()) {
        Current() = this;
        OVModelHooks hooks = saved_;
        hooks.progress = [](OVProgress* p, int32_t step) { Current()->Record(p, step); };
        OVSetModelHooks(hooks);
    }
    ~ProgressRecorder() {
        OVSetModelHooks(saved_);
        Current() = nullptr;
    }
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    // The n-th step (from 1, counted over every operation) asks to stop; 0 never.
    int stopAtStep = 0;
    std::vector<Report> reports;

    int Steps() const {
        int n = 0;
        for (const Report& r : reports) n += r.step == kProgressStep;
        return n;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> lines;
        for (const Report& r : reports)
            if (!r.message.empty()) lines.push_back(r.message);
        return lines;
    }

 private:
    static ProgressRecorder*& Current() {
        static ProgressRecorder* current = nullptr;
        return current;
    }
    static std::string Text(const char* s) { return s ? s : ""; }
    void Record(OVProgress* p, int32_t step) {
        reports.push_back({step, Text(p->verb), Text(p->noun), Text(p->name), Text(p->message), p->value, p->maximum,
                           p->showNow, p->canStop});
        if (step == kProgressStep && p->canStop && stopAtStep > 0 && Steps() >= stopAtStep) p->stopped = 1;
    }
    OVModelHooks saved_;
};
