// The model kit's state record and its start-up values.
#include "CLMacGUI/builder/ModelKitState.h"

ModelKitState gModelKit;

void ResetModelKitState() {
    gModelKit = ModelKitState{};
    gModelKit.chirality = 1;
    gModelKit.firstPeptideAngle = -57;
    gModelKit.secondPeptideAngle = -48;
    gModelKit.amideAngle = 180;
    gModelKit.strand = 1;
    gModelKit.helixForm = 1;
    gModelKit.helixRise = 2.548;
    gModelKit.helixTwist = 32.7;
    gModelKit.rememberedElement = 6;
    gModelKit.libraryMenuValue = 1;
    gModelKit.strandKindValue = 1;
}

namespace {
// Start-up values hold before any code runs.
struct StartValues {
    StartValues() { ResetModelKitState(); }
} gStartValues;
}  // namespace
