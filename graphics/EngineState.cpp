// Run-wide state of ov_graphics.
#include "graphics/EngineState.h"

int g_graphicsPrintLevel = 1;
int g_dftFlag = 0;
char g_dftBasisName[8] = {};
std::vector<ArchiveMolecule*> g_moleculeList;
