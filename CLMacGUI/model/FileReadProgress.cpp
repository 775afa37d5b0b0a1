// The progress bar of a long read (see FileReadProgress.h).
#include "CLMacGUI/model/FileReadProgress.h"

// Reports one read to the progress hook: the constructor sends begin, each Step sends the current
// item and value, and the destructor fills the bar and sends end.
FileReadProgress::FileReadProgress(const char* verb, const char* noun, const char* name, int64_t maximum)
    : verb_(verb ? verb : ""), noun_(noun ? noun : ""), name_(name ? name : "") {
    record_.verb = verb ? verb_.c_str() : nullptr;
    record_.noun = noun ? noun_.c_str() : nullptr;
    record_.name = name ? name_.c_str() : nullptr;
    SetMaximum(maximum);
    OVModelProgress(&record_, kProgressBegin);
}

FileReadProgress::~FileReadProgress() {
    record_.value = record_.maximum;
    OVModelProgress(&record_, kProgressEnd);
}

void FileReadProgress::Step(const char* what, const char* item, int64_t value) {
    std::string text;
    if (item) text = std::string(what ? what : "") + " \"" + item + "\"";
    record_.message = item ? text.c_str() : nullptr;
    record_.value = value;
    OVModelProgress(&record_, kProgressStep);
    // message points into the local text, so it is cleared before that string is destroyed.
    record_.message = nullptr;
}
