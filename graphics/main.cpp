// ov_graphics: computes the grids and surfaces of one molecule directory.
#include "graphics/GraphicsMain.h"

int main(int argc, char** argv) { graphics_main(argc, argv); }
