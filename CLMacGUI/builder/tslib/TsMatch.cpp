#include "CLMacGUI/builder/tslib/CMol.h"
