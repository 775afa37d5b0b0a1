// The cLogP model hooks: selection state, result codes and the forwarding
// of errors of a model component.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kx/KXOutput.h"
#include "property/auxil/CLogPHooks.h"

namespace {

std::string gOutput;
void capture(const char* text) { gOutput += text; }

// A scripted model component: handles are addresses of slots; errors are
// queued per call.
int gSlots[8];
// Handles are taken in turn and wrap after eight. The counter runs on across tests, which is
// harmless because no test compares handles.
int gNextSlot = 0;
std::vector<std::string> gErrors;
size_t gErrorAt = 0;
std::vector<std::string> gLoaded;
bool gLoadGivesNull = false;

void* load(const char* path) {
  gLoaded.push_back(path);
  // A null result does not use up a slot.
  return gLoadGivesNull ? nullptr : &gSlots[gNextSlot++ % 8];
}
void* openUser(const char* path) {
  gLoaded.push_back(std::string("user:") + path);
  return &gSlots[gNextSlot++ % 8];
}
void release(void*) {}
int finish(void*) { return 0; }
int write(void*, const char*) { return 0; }
// The subject is ignored and messages are read through gErrorAt. The returned pointer holds only
// while gErrors is unchanged.
const char* nextError(const void*) {
  if (gErrorAt >= gErrors.size()) return nullptr;
  return gErrors[gErrorAt++].c_str();
}

// Loading the base model resolves the logical file LOGP0 first, which may
// print its own notes; the hooks' messages come last.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class CLogPHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    gOutput.clear();
    gErrors.clear();
    gErrorAt = 0;
    gLoaded.clear();
    gLoadGivesNull = false;
    OVSetOutputCB(capture);
    // The functions are matched to the fields by position, so their order must follow
    // CLogPModelOps.
    const CLogPModelOps ops = {load, openUser, release, finish, write, nextError};
    // Installing the operations also clears the hooks' state, so each test starts without loaded
    // models.
    setCLogPModelOps(&ops);
  }
  void TearDown() override {
    setCLogPModelOps(nullptr);
    OVSetOutputCB(nullptr);
  }
};

}  // namespace

TEST_F(CLogPHooks, WithoutAComponentModelOperationsFail) {
  // Takes away the component that SetUp installed.
  setCLogPModelOps(nullptr);
  EXPECT_EQ(startBuildingCLogPModel(), 1);
  EXPECT_EQ(finishBuildingCLogPModel(), 1);
  EXPECT_EQ(setCLogPModel("/some/model", 0), 1);
  EXPECT_EQ(setCLogPModel("*", 0), 0);  // selecting the (absent) base model
}

TEST_F(CLogPHooks, EmptySpecAndPath) {
  EXPECT_EQ(setCLogPModel(nullptr, 0), 1);
  EXPECT_EQ(setCLogPModel("", 0), 1);
  EXPECT_EQ(writeCLogPmodel(""), 1);
  // The two rejected specs print nothing, so the path message is the whole output.
  EXPECT_EQ(gOutput, "Bad/empty path to writeCLogPmodel\n");
}

TEST_F(CLogPHooks, FittedModelLifecycle) {
  EXPECT_EQ(setCLogPModel("#", 1), 2);
  EXPECT_EQ(gOutput, "Not reparametering the LogD model\n");
  gOutput.clear();
  EXPECT_EQ(startBuildingCLogPModel(), 0);
  EXPECT_EQ(writeCLogPmodel("/tmp/m"), 2);  // still fitting
  // The final 1 is the building mark, still up because the fit has not been finished.
  EXPECT_TRUE(endsWith(gOutput, " now temporary model to save 1\n")) << gOutput;
  EXPECT_EQ(finishBuildingCLogPModel(), 0);
  // Finishing clears the mark but keeps the fitted handle, so both saving and selecting "#" now
  // work.
  EXPECT_EQ(writeCLogPmodel("/tmp/m"), 0);
  EXPECT_EQ(setCLogPModel("#", 1), 0);
  setCLogPGoal(0, 1.25);
  EXPECT_FLOAT_EQ(getCLogPGoal(), 1.25f);
}

TEST_F(CLogPHooks, ComponentErrorsArePrinted) {
  gErrors = {"bad header", "line 3"};
  // The load does return a handle here; the queued messages alone cause result 3.
  EXPECT_EQ(setCLogPModel("/models/a.lgp", 0), 3);
  EXPECT_EQ(gOutput, " Error initializing cLogP model\n   > bad header\n   > line 3\n");
  gOutput.clear();
  gErrors = {"cannot read"};
  // The first part left the position at 2. Without the rewind the single new message would be
  // passed over and the start would succeed.
  gErrorAt = 0;
  EXPECT_EQ(startBuildingCLogPModel(), 2);
  EXPECT_TRUE(endsWith(gOutput, " Error initializing cLogP model\n   > cannot read\n")) << gOutput;
}

TEST_F(CLogPHooks, ModelPathWithoutHandle) {
  gLoadGivesNull = true;
  // No message is queued, so the null handle itself decides: 4 here and 3 from the start of a fit.
  EXPECT_EQ(setCLogPModel("/models/a.lgp", 0), 4);
  EXPECT_EQ(startBuildingCLogPModel(), 3);
}

TEST_F(CLogPHooks, BaseAndUserDatabaseFromLogicalFiles) {
  EXPECT_EQ(setCLogPModel("?", 0), 0);
  // One entry comes from load for the base model and one from openUser, whose "user:" prefix tells
  // them apart.
  ASSERT_EQ(gLoaded.size(), 2u);
  EXPECT_TRUE(endsWith(gLoaded[0], "logP.ovp")) << gLoaded[0];
  EXPECT_EQ(gLoaded[1].rfind("user:", 0), 0u);
  // The user database opened above is what "-" selects.
  EXPECT_EQ(setCLogPModel("-", 0), 0);
}
