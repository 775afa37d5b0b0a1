// The progress bar of a file being read (see FileReadProgress.h).
#include "CLMacGUI/model/FileReadProgress.h"

FileReadProgress::FileReadProgress(const char* kind, int64_t size) : kind_(kind ? kind : "") {
    record_.title = kind_.c_str();
    record_.maximum = size < 0 ? 0 : size;
    OVModelProgress(&record_, kProgressBegin);
}

FileReadProgress::~FileReadProgress() {
    record_.value = record_.maximum;
    OVModelProgress(&record_, kProgressEnd);
}

void FileReadProgress::Step(const char* item, int64_t position) {
    std::string text;
    if (item) text = std::string("Reading \"") + item + "\"";
    record_.message = item ? text.c_str() : nullptr;
    record_.value = position;
    OVModelProgress(&record_, kProgressStep);
    record_.message = nullptr;
}
