// The program entry of OrvantaModel.
#include "CLMacGUI/shell/App.h"

int main(int argc, char** argv) { return OrvantaModelMain(argc, argv); }
