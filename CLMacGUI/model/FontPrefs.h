// The font description of labels, as the preferences keep it and every
// molecule copies it.
#pragma once

#include <cstdint>

struct GLXFontPrefs {
    char name[52];
    int32_t fontNumber;
    int32_t size;
    int32_t style;  // lowest byte: the QuickDraw face
};
typedef GLXFontPrefs FontDescRec;
// The molecule label font; every cleared molecule copies it. "Helvetica" 12.
extern GLXFontPrefs gMolLabelPrefs;
