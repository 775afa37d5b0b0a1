// Hooks to an octanol-water partition (cLogP) model that lives outside this
// program: a small program-wide selection state (base model, user model,
// model being fitted) and the operations a model component provides. Until
// a component is installed every operation is absent and the hooks report
// that with their result codes.
#pragma once

// Operations of a model component; any entry may be null.
struct CLogPModelOps {
  void* (*load)(const char* path);              // a model handle, or null
  void* (*openUserDatabase)(const char* path);  // a handle, or null
  void (*release)(void* handle);
  int (*finish)(void* handle);                  // 0 success
  int (*write)(void* handle, const char* path); // 0 success
  // First called with the handle or result of the operation just made,
  // then repeatedly (argument without meaning) while it returns messages.
  const char* (*nextError)(const void* subject);
};

// Installs the component's operations (null removes them) and clears the
// selection state.
void setCLogPModelOps(const CLogPModelOps* ops);

// Selects the model: "*" base, "-" user (else base), "#" the model being
// fitted, "?" loads base and user database from the logical files LOGP0
// and LOGPU, any other text is a model path. 0 selected; 1 null or empty
// spec, or no component; 2 nothing fitted; 3 component error; 4 no handle.
int setCLogPModel(const char* spec, int flag);
// 0; 1 no component; 2 load reported an error; 3 load gave no handle.
int startBuildingCLogPModel();
// 0; 1 nothing being fitted or no finish operation.
int finishBuildingCLogPModel();
// 0 (also after reported errors); 1 null or empty path; 2 nothing fitted
// or fitting not finished.
int writeCLogPmodel(const char* path);
// Stores the target value of the fit (single precision).
void setCLogPGoal(int unused, double goal);
// The stored goal (for the component and tests).
float getCLogPGoal();
