// The least of the view (see GLXView.h).
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"

#include <cmath>
#include <cstring>

#include "CLMacGUI/model/VectorMath.h"

GLXFontPrefs gMolLabelPrefs = {"Helvetica", 0, 12, 0};
_glx* gGLXArray[kMaxGLXViews] = {};

_glx* GetMainGLX() {
    for (_glx* glx : gGLXArray) {
        if (!glx) break;
        if (glx->isMain) return glx;
    }
    return nullptr;
}

void clearPickStack(_glx* glx) {
    if (glx) glx->pickCount = 0;
}

void initGLX(_glx* glx) {
    if (!glx) return;
    glx->current = nullptr;
    glx->pickCount = 0;
}

void initGLXView(GLXViewRec* record) {
    record->radius = 0;
    record->scale = 1;
    record->translation[0] = record->translation[1] = record->translation[2] = 0;
    float aboutX[16], aboutZ[16];
    const float quarter = static_cast<float>(-M_PI / 2);
    V_RotateAxis4(aboutX, quarter, 'x');
    V_RotateAxis4(aboutZ, quarter, 'z');
    V_MultMat4(aboutX, aboutZ, record->rotation);
    record->references = 1;
    record->fitMark = 0;
}

void copyGLXView(const GLXViewRec* source, GLXViewRec* destination) {
    destination->radius = source->radius;
    destination->scale = source->scale;
    std::memcpy(destination->translation, source->translation, sizeof destination->translation);
    std::memcpy(destination->rotation, source->rotation, sizeof destination->rotation);
}
