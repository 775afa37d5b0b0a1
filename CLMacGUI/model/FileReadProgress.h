// The progress bar of a long read (a file of many structures, a list of
// many files), through the model's progress hook (ModelHooks.h): the
// application shows it once the reading has taken a while, or at once when
// the reader says the work is long, with a line for the item being read
// and how far it is; it goes when the object does. A reader that allows
// it can be stopped from the bar: it asks Stopped() between items and ends
// there, keeping what it has read. Without the hook it does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "CLMacGUI/model/ModelHooks.h"

class FileReadProgress {
 public:
    // verb, noun and name title the bar ("Opening", "list", "Samples";
    // each may be null); maximum: items or bytes.
    FileReadProgress(const char* verb, const char* noun, const char* name, int64_t maximum);
    // Reading a file of a kind ("SD File") of size bytes.
    FileReadProgress(const char* kind, int64_t size) : FileReadProgress("Reading", kind, nullptr, size) {}
    ~FileReadProgress();
    FileReadProgress(const FileReadProgress&) = delete;
    FileReadProgress& operator=(const FileReadProgress&) = delete;
    void SetMaximum(int64_t maximum) { record_.maximum = maximum < 0 ? 0 : maximum; }
    // The work is long (many items): the bar shows at the next step.
    void ShowNow() { record_.showNow = 1; }
    // At an item: the line `what "item"` (no new line when item is null)
    // and the value reached.
    void Step(const char* what, const char* item, int64_t value);
    // The reader ends early when asked: its bar offers Stop.
    void AllowStop() { record_.canStop = 1; }
    // The user asked to stop (or the program is quitting).
    bool Stopped() const { return record_.stopped != 0; }

 private:
    std::string verb_, noun_, name_;
    OVProgress record_ {};
};
