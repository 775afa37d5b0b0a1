// The progress bar of a file being read, through the model's progress hook
// (ModelHooks.h): the application shows it once the reading has taken a
// while, with "Reading "<item>"" for each item (a molecule) read and the
// position in the file; it goes when the object does. Without the hook it
// does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "CLMacGUI/model/ModelHooks.h"

class FileReadProgress {
 public:
    // kind names the file's format ("SD File"); size is the file's length.
    FileReadProgress(const char* kind, int64_t size);
    ~FileReadProgress();
    FileReadProgress(const FileReadProgress&) = delete;
    FileReadProgress& operator=(const FileReadProgress&) = delete;
    // At a new item (its name, null when none) or at a position.
    void Step(const char* item, int64_t position);

 private:
    std::string kind_;
    OVProgress record_ {};
};
