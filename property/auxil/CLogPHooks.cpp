// Selection state of the cLogP model hooks and the forwarding of every
// model operation to the installed component.
#include "property/auxil/CLogPHooks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"

namespace {

// The current handle is an alias of base, user or fitted, not a handle of its own. The flag beside
// it is 0 for the base model, 1 for a user database or fitted model, and the caller's value for a
// model loaded by path.
struct CLogPState {
  CLogPModelOps ops = {};
  bool haveOps = false;
  void* base = nullptr;
  void* user = nullptr;
  void* fitted = nullptr;
  void* current = nullptr;
  int currentFlag = 0;
  int building = 0;
  float goal = 0.0f;
};

// The local static is built on first use, so the hooks do not depend on the order in which globals
// are initialized.
CLogPState& state() {
  static CLogPState s;
  return s;
}

// Prints the component's messages after an operation: the header once
// before the first message, then each message with the prefix. Returns
// whether there was any message.
bool reportErrors(const void* subject, const char* header, const char* prefix) {
  CLogPState& s = state();
  if (!s.haveOps || s.ops.nextError == nullptr) return false;
  const char* message = s.ops.nextError(subject);
  if (message == nullptr) return false;
  if (header != nullptr) KX_printf("%s", header);
  while (message != nullptr) {
    KX_printf("%s%s\n", prefix, message);
    // Only the first call names the subject; the following ones pass null and continue the same
    // list until it ends.
    message = s.ops.nextError(nullptr);
  }
  return true;
}

std::string logicalPath(const char* name) {
  char path[1024];
  int length = 0;
  getfilename2_(name, path, &length, 0, static_cast<int>(sizeof path));
  // The string is built from the returned length, not from a terminator, and a length of 0 or less
  // gives an empty path.
  return std::string(path, static_cast<size_t>(length > 0 ? length : 0));
}

}  // namespace

void setCLogPModelOps(const CLogPModelOps* ops) {
  CLogPState& s = state();
  // The reset comes before the copy, so no handle, selection or goal of an earlier component is
  // carried over to the new one.
  s = CLogPState();
  if (ops != nullptr) {
    s.ops = *ops;
    s.haveOps = true;
  }
}

int setCLogPModel(const char* spec, int flag) {
  CLogPState& s = state();
  if (spec == nullptr || spec[0] == '\0') return 1;
  if (std::strcmp(spec, "*") == 0) {
    // This needs no component: with nothing loaded the base handle is null and the selection still
    // returns 0.
    s.current = s.base;
    s.currentFlag = 0;
    return 0;
  }
  if (std::strcmp(spec, "-") == 0) {
    s.current = s.user != nullptr ? s.user : s.base;
    s.currentFlag = s.user != nullptr ? 1 : 0;
    return 0;
  }
  if (std::strcmp(spec, "#") == 0) {
    if (s.fitted == nullptr) {
      KX_printf("Not reparametering the LogD model\n");
      return 2;
    }
    // A fitted handle exists from startBuildingCLogPModel on, so it can be selected before the fit
    // is finished. The flag argument is ignored here.
    s.current = s.fitted;
    s.currentFlag = 1;
    return 0;
  }
  // No cLogP model component ships with this program; without installed
  // operations nothing can be loaded.
  if (!s.haveOps || s.ops.load == nullptr) return 1;
  if (std::strcmp(spec, "?") == 0) {
    const std::string basePath = logicalPath("LOGP0");
    s.base = s.ops.load(basePath.c_str());
    // The size leaves room for the fixed text around a path from logicalPath, whose buffer is 1024
    // bytes.
    char header[1200];
    std::snprintf(header, sizeof header, " Error initializing cLogP model '%s'\n", basePath.c_str());
    if (reportErrors(s.base, header, "   > ")) return 3;
    if (s.ops.openUserDatabase != nullptr) {
      s.user = s.ops.openUserDatabase(logicalPath("LOGPU").c_str());
      // Messages about the user database are printed but do not fail the call; a handle that was
      // returned is still selected below.
      if (s.user != nullptr) reportErrors(s.user, " Error opening user LogP database:\n", " > ");
    }
    s.current = s.user != nullptr ? s.user : s.base;
    s.currentFlag = s.user != nullptr ? 1 : 0;
    return 0;
  }
  if (s.user != nullptr && s.ops.release != nullptr) s.ops.release(s.user);
  s.user = s.ops.load(spec);
  if (reportErrors(s.user, " Error initializing cLogP model\n", "   > ")) return 3;
  // Messages are checked before the handle, so a load that gives null and also reports a message
  // returns 3, and 4 means a silent null.
  if (s.user == nullptr) return 4;
  s.current = s.user;
  s.currentFlag = flag;
  return 0;
}

int startBuildingCLogPModel() {
  CLogPState& s = state();
  if (!s.haveOps || s.ops.load == nullptr) return 1;
  // The mark stays up until finishBuildingCLogPModel clears it, and writeCLogPmodel refuses to
  // save in the meantime.
  s.building = 1;
  s.fitted = s.ops.load(logicalPath("LOGP0").c_str());
  if (reportErrors(s.fitted, " Error initializing cLogP model\n", "   > ")) return 2;
  if (s.fitted == nullptr) return 3;
  return 0;
}

int finishBuildingCLogPModel() {
  CLogPState& s = state();
  if (s.fitted == nullptr || !s.haveOps || s.ops.finish == nullptr) return 1;
  const int result = s.ops.finish(s.fitted);
  // The address of the result, not the model handle, is the subject here. Messages are printed
  // without changing the return value.
  reportErrors(&result, " Error generating new logP model\n", "   > ");
  s.building = 0;
  return 0;
}

int writeCLogPmodel(const char* path) {
  CLogPState& s = state();
  if (path == nullptr || path[0] == '\0') {
    KX_printf("Bad/empty path to writeCLogPmodel\n");
    return 1;
  }
  // Saving needs a finished fit: right after a successful start, building is 1, so the line ends
  // in 1 and the result is 2.
  if (s.fitted == nullptr || s.building != 0 || !s.haveOps || s.ops.write == nullptr) {
    KX_printf(" now temporary model to save %d\n", s.building);
    return 2;
  }
  const int result = s.ops.write(s.fitted, path);
  reportErrors(&result, " Error generating new logP model\n", "   > ");
  return 0;
}

void setCLogPGoal(int /*unused*/, double goal) { state().goal = static_cast<float>(goal); }

float getCLogPGoal() { return state().goal; }
