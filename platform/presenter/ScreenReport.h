// What the program reports about itself to a driver at the screen (the
// screen tests, the screen fuzzer) when OV_SCREEN_LAYOUT=<file> is set: the
// screen presenter writes the record (ScreenPresenter.cpp, "the screen
// report"); parts of the program that finish their work on another thread
// or in steps (the name database's search, a minimisation, a job's link)
// add named states to it here, so that a driver asks the program what it
// has done instead of guessing from pixels and time. Without the variable
// every call here returns at once and nothing is kept.
#pragma once

#include <map>
#include <string>

// Whether the record is written (OV_SCREEN_LAYOUT is set).
bool OVScreenReportOn();
// Sets a named state of the record (any thread); the loop is woken so that
// the record shows it at its next rest. Keys are dotted words
// ("names.search"); values are short words and numbers ("ended 12").
void OVReportState(const std::string& key, const std::string& value);
// The states reported so far.
std::map<std::string, std::string> OVReportedStates();
