/*
 * Keeps the reported states in one mutex-guarded map; reports that change a value wake the event
 * loop, and readers get a copy.
 */
#include "platform/presenter/ScreenReport.h"

#include <cstdlib>
#include <mutex>

#include "platform/carbon/events/OVEventHarness.h"

namespace {
std::mutex gLock;
// Never freed, so a thread still reporting during exit finds the map alive.
std::map<std::string, std::string>& States() {
  static auto* states = new std::map<std::string, std::string>();
  return *states;
}
}  // namespace

bool OVScreenReportOn() {
  static const bool on = [] {
    const char* path = std::getenv("OV_SCREEN_LAYOUT");
    return path && *path;
  }();
  return on;
}

void OVReportState(const std::string& key, const std::string& value) {
  if (!OVScreenReportOn()) return;
  {
    std::lock_guard<std::mutex> guard(gLock);
    std::string& kept = States()[key];
    if (kept == value) return;
    kept = value;
  }
  // Called after the lock is released, so the woken loop can read the states without waiting.
  OVWakeEventLoop();
}

std::map<std::string, std::string> OVReportedStates() {
  if (!OVScreenReportOn()) return {};
  std::lock_guard<std::mutex> guard(gLock);
  return States();
}
