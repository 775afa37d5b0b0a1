// The least of the OpenGL view that the molecule model and the entity
// pools need: the view record with its pools and current molecule view,
// the table of live views, the label font and the view-transform records.
// TODO(view): contexts, drawing, picking, motions and the rest of `_glx`
// come with the view issue; `_glx` keeps only these fields until then.
#pragma once

#include <cstdint>

struct MolEntityPools;
struct _MoleculeView;
struct _Molecule;

// Font description of labels.
struct GLXFontPrefs {
    char name[52];
    int32_t fontNumber;
    int32_t size;
    int32_t style;
};
// The molecule label font; every cleared molecule copies it. "Helvetica" 12.
extern GLXFontPrefs gMolLabelPrefs;

struct _glx {
    MolEntityPools* pools;         // owned by the view
    _MoleculeView* current;        // current molecule view, or null
    int32_t pickCount;             // elements on the pick stack
    int32_t isMain;                // 1 for the main view
    uint32_t displayFlags;         // what the view draws besides the models (set per mode)
    int32_t buildFlag;             // 1 while the view acts as a build view
};

// The live views, up to 10, filled from the front.
constexpr int kMaxGLXViews = 10;
extern _glx* gGLXArray[kMaxGLXViews];
// The main view, or null.
_glx* GetMainGLX();
// Empties the view's pick stack.
void clearPickStack(_glx* glx);
// Resets the view when it has no molecule.
void initGLX(_glx* glx);

// A view transform, shared by reference count between molecule views.
struct GLXViewRec {
    void* poolLink;
    float radius;
    float scale;
    float translation[3];
    float rotation[16];
    int32_t references;
    int32_t fitMark;
};
// Radius 0, scale 1, no translation, rotation turned by -90 degrees about x
// and about z, one reference.
void initGLXView(GLXViewRec* record);
// Copies radius, scale, translation and rotation.
void copyGLXView(const GLXViewRec* source, GLXViewRec* destination);
