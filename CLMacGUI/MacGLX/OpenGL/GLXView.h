// The OpenGL molecule view `_glx`: the view record, its list of live views,
// packed colours, material and property colour tables, the marquee, the
// rotation of molecules about a common centre and the window-point mapping.
// Contexts are in GLXSetup, fonts and tiles in GLXFonts, the unit shapes,
// lights and projections in GLXPrimitives, frames in GLXDraw and the model
// styles in GLXModels (all declared here: one header for the view).
//
// Every pointer field of the record is pointer-sized; display lists are
// 32-bit OpenGL names. Everything runs on the main thread.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdint>
#include <string>

#include "platform/agl/AGL.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MacWindows.h"
// The pick stack (clearPickStack and friends) has its own header.
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/FontPrefs.h"
#include "CLMacGUI/properties/TextTexture.h"

struct MolEntityPools;
struct _MoleculeList;
struct _MoleculeView;
struct _Molecule;
struct _Structure;
struct _Center;
struct _Link;
struct _Constraint;
struct _Plane;
struct _Point;
struct ColorEntry;
struct _Transition;
struct _PeptideRec;
struct _NucleotideRec;
struct sur;
struct SliceRec;
struct AGLSetupInfo;
struct GLXFont;
struct GLXTile;
struct QTCaptureRec;
struct element;


// Height in scene units of one pixel at unit distance for the default field
// of view, times the view height (2 tan 10.9 degrees).
constexpr double kPixelSizeFactor = 0.38513929464638713;

struct _glx;

// The OpenGL call table of a view: every matrix, name, vertex, normal,
// colour, line-width and raster call of the drawing code goes through it,
// so a pick pass or a tiled render can change what a call does.
struct OGLProcs {
    void (*begin)(_glx*, GLenum mode);
    void (*scale)(_glx*, float x, float y, float z);
    void (*scaled)(_glx*, double x, double y, double z);
    void (*translate)(_glx*, float x, float y, float z);
    void (*translated)(_glx*, double x, double y, double z);
    void (*multMatrixf)(_glx*, const float* m);
    void (*loadIdentityMatrix)(_glx*);
    void (*loadMatrix)(_glx*, const float* m);
    void (*pushMatrix)(_glx*);
    void (*popMatrix)(_glx*);
    void (*initNames)(_glx*);
    void (*loadName)(_glx*, GLuint name);
    void (*pushName)(_glx*, GLuint name);
    void (*popName)(_glx*);
    void (*vertex3fv)(_glx*, const float* v);
    void (*vertex3dv)(_glx*, const double* v);
    void (*vertex3d)(_glx*, double x, double y, double z);
    void (*vertex3f)(_glx*, float x, float y, float z);
    void (*normal3fv)(_glx*, const float* n);
    void (*color4fv)(_glx*, const float* c);
    void (*color3ub)(_glx*, GLubyte r, GLubyte g, GLubyte b);
    void (*color3ubv)(_glx*, const GLubyte* c);
    void (*lineWidth)(_glx*, float width);
    void (*rasterPos3f)(_glx*, float x, float y, float z);
    void (*flushBuffer)(_glx*);
    void (*end)(_glx*);
};
constexpr int kOGLProcCount = 26;
static_assert(sizeof(OGLProcs) == kOGLProcCount * sizeof(void (*)()), "26 call slots");

typedef void (*GLXRedrawProc)(_glx*);
typedef OSStatus (*GLXEventProc)(EventRef, _glx*);
typedef void (*GLXRenderProcs)(_glx*, _Structure* structure, _Structure* first, int current);

// Record names pushed while drawing: one 32-bit handle per record and pass,
// so no pointer is ever cut to 32 bits. Handle 0 is the name 0.
struct GLXNameTable {
    const void** records;
    int32_t count;
    int32_t capacity;
};

struct _glx {
    int32_t usesOpenGL;
    int32_t offscreen;
    int32_t pixelDepth;
    int32_t lightingOn;
    AGLContext aglContext;
    AGLSetupInfo* setupInfo;
    WindowRef window;
    GWorldPtr offscreenWorld;
    HIViewRef hiView;
    int32_t redrawAtOnce;
    GLXFont* fontList;
    GLXFont* curFont;
    GLUquadric* circleQuadric;
    GLUquadric* filledCircleQuadric;
    GLUquadric* arcQuadric;
    GLUquadric* filledArcQuadric;
    GLuint bondCylinder[6];
    GLuint bondCylinderFirstHalf[6];
    GLuint bondCylinderSecondHalf[6];
    GLuint foldCylinder;
    GLuint prismFirstHalf, prismSecondHalf;
    GLuint sphere[5];
    GLuint sphereSpecial;
    GLuint bondRotArrow;
    GLuint stripeTexture;
    GLuint materialDefault;
    GLuint materialSpoke;
    GLuint materialSurface;
    GLuint materialNegativeMO;
    GLuint materialPositiveMO;
    GLuint materialTransition;
    GLuint elementMaterialBase;
    GLuint materialNegativeMOAlt;
    GLuint materialPositiveMOAlt;
    GLuint materialArrow;
    GLuint materialValence;
    GLuint materialRibbon;
    GLuint materialSearch;
    GLuint materialNucleotide[6];
    GLuint materialPeptide[21];
    GLuint materialSecondary[4];
    GLuint materialChain[27];
    GLXRenderProcs renderProcs;
    Rect rect;
    int16_t originTop, originLeft;
    const ColorEntry* background;  // the colour entry of the background
    float backgroundRed, backgroundGreen, backgroundBlue;
    element* pickTop;
    // The molecule view current in this view, or null (`curView`).
    _MoleculeView* current;
    MolEntityPools* pools;         // owned by the view
    int8_t antsOn;
    Rect antsRect;
    Point antsAnchor;
    int32_t antsPhase;
    EventLoopTimerRef antsTimer;
    EventLoopTimerRef animTimer;
    int32_t width, height;
    float aspect;
    float pixelSize;
    float orthoLeft, orthoRight, orthoTop, orthoBottom;
    float zNear, zFar;
    int32_t eye;                   // 1 left, 2 both, 3 right
    float scale;
    float transX, transY, transZ;
    float eyeDistance;
    int32_t stereo;
    int32_t swapOnDraw;
    GLXTile* tile;
    QTCaptureRec* capture;
    int32_t orthographic;
    float fieldOfView;
    float frontDistance;
    float ballSpokeRatio;
    float tubeRadius;
    int32_t wireWidth;
    int32_t meshWidth;
    int32_t redrawLevel;
    Point lastMouse;
    int8_t buildFlag;
    Rect pickRect;
    Point pickPoint;
    int32_t picking;
    int32_t pickHits;
    int32_t pickMask;
    uint32_t displayFlags;
    GLenum lightFace;
    int32_t stippleMode;
    int32_t stipplePattern;
    int32_t tumble;
    float motionMatrix[16];
    int32_t resolution;
    GLXRedrawProc redrawProc;
    GLXEventProc clickProc;
    GLXEventProc keyDownProc;
    GLXEventProc textInputProc;
    GLXEventProc keyUpProc;
    OGLProcs oglProcs;
    // Beyond the classic record: the pick names of the current pass, the
    // shell's main-view mark and its count of picks.
    GLXNameTable names;
    int32_t isMain;
    int32_t pickCount;
};

// Display flags of a view (set per mode). Slices, surfaces, plots and the
// dipole are drawn and picked under their own bits; kGLXResults draws them
// (without picking them) in a mode that does not pick them, so what a job
// or the user made is seen whatever tool is active.
enum : uint32_t {
    kGLXBuild = 0x1, kGLXBondOrders = 0x2, kGLXConstraints = 0x4, kGLXFrozen = 0x8,
    kGLXPoints = 0x10, kGLXPlanes = 0x20, kGLXRotArrow = 0x40, kGLXNoEmpty = 0x80,
    kGLXAlign = 0x100, kGLXFolds = 0x200, kGLXSlices = 0x400, kGLXSurfaces = 0x800,
    kGLXPlots = 0x1000, kGLXDipole = 0x2000, kGLXSearch = 0x4000, kGLXResults = 0x8000
};
// Whether the view draws what a results bit (kGLXSlices, kGLXSurfaces,
// kGLXPlots, kGLXDipole) stands for.
inline bool GLXDrawsResult(uint32_t displayFlags, uint32_t bit) { return (displayFlags & (bit | kGLXResults)) != 0; }

// ------------------------------------------------------------ view record

// The live views, up to 10, filled from the front.
constexpr int kMaxGLXViews = 10;
extern _glx* gGLXArray[kMaxGLXViews];

// A zero-filled record listed in the first free slot (also when none is
// free: it then works unlisted); null when out of memory.
_glx* newGLX();
// Unlists (later slots move down), frees and clears the pointer; null allowed.
void FreeGLX(_glx** glx);
// Zero-fills and sets the defaults from the preferences.
void clearGLX(WindowRef window, _glx* glx);
// Resets the view state, keeping context, lists, fonts, callbacks, pools.
void initGLX(_glx* glx);
// Size, aspect, orthographic box, pixel size and viewport from `rect`. 0.
int AdjustGLX(_glx* glx);
uint32_t SetGLXBackgroundColor(_glx* glx, const ColorEntry* entry);
_glx* GetWindowGLX(WindowRef window);
_glx* GetMainGLX();

// Packed colours: red in bits 0-7, then green, blue, alpha.
uint32_t packColor(int red, int green, int blue, int alpha);
void unpackColor(uint32_t packed, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha);
void unpackToRGBColor(uint32_t packed, RGBColor* rgb);
// The colour, or the background lifted by 32 a channel when the two are
// too close (sum of channel differences at most 63). Alpha is 255.
void unpackNearColor(uint32_t colour, uint32_t background, uint8_t* red, uint8_t* green, uint8_t* blue,
                     uint8_t* alpha);
void hsv2rgb(float hue, float saturation, float value, float* red, float* green, float* blue);

// Material lists of the view from the colour settings (context current).
void loadOpenGLMaterialLUT(_glx* glx);
void DeleteOpenGLMaterialLUT(_glx* glx);

// Property colour tables: a packed colour and two RGBA quadruples per entry.
struct PropertyLUTEntry {
    uint32_t packed;
    float rgba[4];
    float rgbaCopy[4];
};
constexpr int kPropertyLUTSize = 257;
extern PropertyLUTEntry pLUT[kPropertyLUTSize];
extern PropertyLUTEntry pLUTbr[kPropertyLUTSize];
void loadPropertyLUT();

// Bounding box of the pixels that differ from the first pixel. 0.
int FindBitmapEdges(GWorldPtr world, const Rect* rect, Rect* edges);

// The marquee (marching ants).
void SketchAntsRect(_glx* glx);
OSStatus ScheduleAnts(_glx* glx);
void KillAnts(_glx* glx);
void MarchTheAnts(EventLoopTimerRef timer, void* glx);
// The seven marquee pen patterns (pixel-pattern resources 128 to 134).
extern const Pattern gAntsPatterns[7];

// Polygon stipple patterns: 16 of 32 x 32 bits (128 bytes each); pattern k
// covers k/16 of the pixels, pattern 8 is the checkerboard.
struct GLXStippleTable {
    GLubyte pattern[16][128];
};
extern const GLXStippleTable _tpat;

// Turns a molecule's view transform by q about the centre.
struct GLXViewRec;
void orientGlobal(const double* centre, GLXViewRec* transform, const float* q);
// Maps a viewport point to two object-space points on its line of sight.
// 0, or 1 when the combined matrix is singular (the outputs are unchanged).
int OVmap(_glx* glx, float x, float y, float width, float height, float* pointA, float* pointB);

// ------------------------------------------------------ contexts (GLXSetup)

struct AGLSetupInfo {
    int8_t accelerationRequired;
    GLint attributes[64];
    int32_t vram;
    int32_t textureRam;
    AGLPixelFormat pixelFormat;
    int8_t draggable;
};
extern AGLContext aglShareContext;

// What SetupOpenGL makes: a window's view (depth buffer, double buffered),
// an off-screen view without a depth buffer (where a later piece covers an
// earlier one, as the test scenes and their goldens draw), or an off-screen
// view with a depth buffer that hides what lies behind as a window's view
// does (pictures of a window's view).
enum { kGLXWindowView = 0, kGLXOffscreenView = 1, kGLXOffscreenDepthView = 2 };
// A new view for the window, or an off-screen view (offscreen one of the
// kinds above), over rect. 0, -108 out of memory, -1 no context, or an AGL
// or QuickDraw error.
OSStatus SetupOpenGL(WindowRef window, _glx** glx, const Rect* rect, int offscreen);
OSStatus BuildGLFromWindow(WindowRef window, AGLContext* context, AGLSetupInfo* info);
OSStatus DestroyGLFromWindow(AGLContext* context, AGLSetupInfo* info);
void TeardownOpenGL(_glx* glx);
void TeardownGLXViewGLX(_glx* glx);
void SetupOpenGLProcs(_glx* glx);
GLenum aglReportError();
int ReportError(const char* message);
// Whether the hardware warning has been shown in this run (tests reset it).
extern int gHardwareWarningShown;

// Redraws the view: at once when redrawAtOnce is set, else marks its view
// for display. Nothing for a missing view.
void InvalGLXView(_glx* glx);

// Pushes the handle of a drawn record as a pick name (see GLXNameTable).
void GLXPushRecordName(_glx* glx, const void* record);
// The record of a handle of the current pass, or null.
const void* GLXRecordOfName(const _glx* glx, GLuint name);
void GLXResetNames(_glx* glx);

// ------------------------------------------------ fonts and tiles (GLXFonts)

struct GLXFont {
    GLuint listBase;
    char name[52];
    int32_t fontID;
    int32_t size;
    GLXFont* next;
};

void initGLXFonts(_glx* glx, const FontDescRec* desc);
GLXFont* SetGLXCurFont(_glx* glx, const FontDescRec* desc);
void drawGLString(_glx* glx, const char* text);
void DeleteGLXFontList(_glx* glx);
int32_t GetGLXCurFontID(const _glx* glx);
float heightString(const _glx* glx);
float strwidth(const _glx* glx, const char* text);
// Mac Roman text (labels, names) as UTF-8 for the theme text routines.
std::string GLXMacRomanToUTF8(const char* text);

struct GLXTile {
    int32_t ImageWidth, ImageHeight;
    int32_t TileWidth, TileHeight;
    int32_t RowOrder;
    int8_t Perspective;
    double Left, Right, Bottom, Top, Near, Far;
    int32_t ViewportSave[4];
    int32_t Rows, Columns;
    int32_t CurrentTile;
    int32_t CurrentTileWidth, CurrentTileHeight;
    int32_t CurrentRow, CurrentColumn;
};
GLXTile* GLXTileNew();
void GLXTileFree(GLXTile** tile);
void GLXTileSize(GLXTile* tile, int width, int height);
void GLXTileImageSize(GLXTile* tile, int width, int height);
void GLXTileRowOrder(GLXTile* tile, int order);
void GLXTileOrtho(GLXTile* tile, double left, double right, double bottom, double top, double zNear, double zFar);
void GLXTileFrustum(GLXTile* tile, double left, double right, double bottom, double top, double zNear, double zFar);
void GLXTilePerspective(GLXTile* tile, double fovy, double aspect, double zNear, double zFar);
void GLXTileBegin(GLXTile* tile);
int GLXTileEnd(GLXTile* tile, Rect* rect);
void GLXTileRasterPos3f(GLXTile* tile, float x, float y, float z);

// ------------------------------------- shapes, lights, projections (GLXPrimitives)

void makeCylinderObjects(_glx* glx);
void DeleteCylinderObjects(_glx* glx);
GLuint MakeCylinder(float z0, float z1);
GLuint MakeDoubleCylinder(float z0, float z1);
GLuint MakeTripleCylinder(float z0, float z1);
GLuint MakeQuadCylinder(float z0, float z1);
GLuint MakeAromaticCylinder(float z0, float z1);
GLuint generateCylinder(int sides, float z0, float z1, int caps, int withoutNormals);
// One line of a bond order's cylinder in the unit bond frame (before the
// frame's scale by the tube radius): offset x0 along the frame's x axis,
// half-axes a along x and b along y.
struct GLXBondLine {
    float x0, a, b;
};
// The lines of the cylinder of a bond order (0 to 5) into `lines`: their
// number, 0 for another order.
int GLXBondLines(int order, const GLXBondLine** lines);
// The dashed line drawn with a bond order's cylinder: the whole of a bond
// of order 0, the second line of an aromatic bond (5); null for the others.
const GLXBondLine* GLXBondDashedLine(int order);
// Emits the unit cylinder of a bond order (0 to 5) from z0 to z1.
void emitBondCylinder(int order, float z0, float z1);
void emitCylinderRib(float degrees, float x0, float a, float b, float z0, float z1);
void makeBondRotArrow(_glx* glx);
void DeleteBondRotArrow(_glx* glx);
void makeSpheres(_glx* glx);
void DeleteSpheres(_glx* glx);
GLuint makeSphereType(int subdivision, int withoutNormals);
// Emits the hemisphere of subdivision n (outside a list); returns its
// triangle count, 4 n^2.
int emitHemisphere(int subdivision, int withoutNormals);
void initOpenGLLights();
int GLXLights(_glx* glx, int on);
void oneSideLights(_glx* glx);
void twoSideLights(_glx* glx);
void resetProjection(_glx* glx);
void resetPickProjection(_glx* glx);
void resetPickAntsProjection(_glx* glx);
void initCircles(_glx* glx);
void DestroyCircleObjects(_glx* glx);
void drawCircle(_glx* glx, float radius);
void drawFilledCircle(_glx* glx, float radius);
void initArcs(_glx* glx);
void DestroyArcObjects(_glx* glx);
void drawBoundingSphere(_glx* glx, float x, float y, float z, float radius);
void star(_glx* glx, float x, float y, float z);
int GetDeviceDepth();

GLXTextureText* GLXTextureTextGenTexture(_glx* glx, const char* text, uint32_t colour, int encoding);
void GLXTextureTextDraw(const GLXTextureText* text, float height, float width);


// ----------------------------------------------------- frames (GLXDraw)

extern int gMovingGlobally;
void OGLDrawModel(_glx* glx);
void OGLDrawModelKitModel(_glx* glx);
void OGLDrawModelTiled(_glx* glx);
void OGLStereoMainScene(_glx* glx);
int switchStereoMode(_glx* glx);
void OGLDrawMolecule(_glx* glx, _Molecule* molecule, _Structure* first, int current);
void OpenGLStandardRenderProcs(_glx* glx, _Structure* structure, _Structure* first, int current);
void SetOpenGLCenterProc(_glx* glx, _Center* atom, int model, int hydrogensShown);
void SetOpenGLLinkProc(_glx* glx, _Link* bond, const int models[2], int hydrogensShown);
int LinkGetModelType(const int models[2]);
// The label text of an atom under a label mode; false when the mode gives none.
bool GLXCenterLabelText(const _Center* atom, int mode, char* text, int size);
void setNearAndFar(_Molecule* molecule, _glx* glx);
// Zooms the view out (never in) until the spheres of all its shown
// molecules fit, with a tenth to spare, and redraws it.
void SetBoundsForScene(_glx* glx);
struct DisplayBox;
void nearFarSliceExtent(const SliceRec* slice, _glx* glx);
void nearFarBoxExtent(const DisplayBox* box, _glx* glx, const _MoleculeView* view, const _Molecule* molecule);
void Set2Dto3DPoint(_glx* glx, _Molecule* molecule, int h, int v, double* point);
void GLXApplyTransforms(_glx* glx, _Molecule* molecule);
// Steps 1 to 9 of the molecule transform (all but the molecule's own
// matrix); the stereo turn only when asked (slices take none).
void GLXApplyViewSteps(_glx* glx, const _Molecule* molecule, bool stereoTurn);
float* GLXTransform(_glx* glx, const float* point, float* out);
void GLXDrawLegend(_glx* glx, const float legend[3], int shown, int displayMode, int levels, float maximum,
                   float minimum, int selected);
// The labelled entries of a legend (colour-table index and value); 0 for a
// continuous bar (mode 1) under 2 levels or level marks under 1 level.
int GLXLegendEntries(int displayMode, int levels, float maximum, float minimum, int entries[256], double values[256]);
// Next index of a back-and-forth animation over count items.
int GLXNextFrameIndex(int index, int count, int32_t* direction);
// One step of a playing list: the current molecule's view is no longer
// shown, the next one (back and forth between the ends) is shown and
// becomes the current view of its GL view. The new current index; 0 for a
// null list; a list of fewer than two molecules keeps its current one.
int GetNextAnimFrame(_MoleculeList* list);
// One step of a vibration's frame list, back and forth; the new frame
// index (0 for a null list).
int GetNextVibFrame(_MoleculeList* list);

// ------------------------------------------- atoms and bonds (GLXModels)

float OGLGetCenterDrawnRadius(const _glx* glx, const _Center* atom, int model, int kind);
void OGLDrawLabelCenter(_glx* glx, _Center* atom, int model, int materialIndex);
void DrawLabelForBrokenNVIDIADrivers(_glx* glx, _Center* atom, int colourIndex);
void OGLDrawViewWireCenter(void* glx, _Center* atom);
void OGLDrawBuildWireCenter(void* glx, _Center* atom);
void OGLDrawViewBallWireCenter(void* glx, _Center* atom);
void OGLDrawBuildBallWireCenter(void* glx, _Center* atom);
void OGLDrawSearchBallWireCenter(void* glx, _Center* atom);
void OGLDrawViewTubeCenter(void* glx, _Center* atom);
void OGLDrawBuildTubeCenter(void* glx, _Center* atom);
void OGLDrawSearchTubeCenter(void* glx, _Center* atom);
void OGLDrawBallSpokeCenter(void* glx, _Center* atom);
void OGLDrawSearchBallSpokeCenter(void* glx, _Center* atom);
void OGLDrawViewSpaceFillCenter(void* glx, _Center* atom);
void OGLDrawBuildSpaceFillCenter(void* glx, _Center* atom);
void OGLDrawSearchConeCenter(void* glx, _Center* atom);
void OGLPickBallWireCenter(void* glx, _Center* atom);
void OGLPickTubeCenter(void* glx, _Center* atom);
void OGLPickBallSpokeCenter(void* glx, _Center* atom);
void OGLPickSpaceFillCenter(void* glx, _Center* atom);

void OGLDrawViewWireLink(void* glx, _Link* bond, int half);
void OGLDrawBuildWireLink(void* glx, _Link* bond, int half);
void OGLDrawViewSplitWireLink(void* glx, _Link* bond, int half);
void OGLDrawBuildSplitWireLink(void* glx, _Link* bond, int half);
void OGLDrawViewTubeLink(void* glx, _Link* bond, int half);
void OGLDrawBuildTubeLink(void* glx, _Link* bond, int half);
void OGLDrawViewSpokeLink(void* glx, _Link* bond, int half);
void OGLDrawBuildSpokeLink(void* glx, _Link* bond, int half);
void OGLDrawSearchSpokeLink(void* glx, _Link* bond, int half);
void OGLDrawViewSplitTubeLink(void* glx, _Link* bond, int half);
void OGLDrawBuildSplitTubeLink(void* glx, _Link* bond, int half);
void OGLDrawTSSplitTubeLink(void* glx, _Link* bond, int half);
void OGLDrawSearchSplitTubeLink(void* glx, _Link* bond, int half);
void OGLDrawHLink(void* glx, _Link* bond, int half);
void OGLDrawDonorReceptorHLink(void* glx, _Link* bond, int half);
void OGLPickWireLink(void* glx, _Link* bond, int half);
void OGLPickSpokeLink(void* glx, _Link* bond, int half);
void OGLDrawLinkFold(_glx* glx, _Link* bond);
void OGLDrawPickedLink(_glx* glx, _Link* bond, float radius);
void OGLDrawBondRotArrow(_glx* glx, _Link* bond);

// ------------------------------------------- annotations (GLXMarks)

void OGLDrawDistanceConstraint(void* glx, _Constraint* constraint);
void OGLDrawNOE1Constraint(void* glx, _Constraint* constraint);
void OGLDrawAngleConstraint(void* glx, _Constraint* constraint);
void OGLDrawDihedralConstraint(void* glx, _Constraint* constraint);
void OGLPickDistanceConstraint(void* glx, _Constraint* constraint);
void OGLPickNOE1Constraint(void* glx, _Constraint* constraint);
void OGLPickAngleConstraint(void* glx, _Constraint* constraint);
void OGLPickDihedralConstraint(void* glx, _Constraint* constraint);
void OGLDrawFrozens(_glx* glx, _Molecule* molecule);
void OGLDrawAlign(_glx* glx, _Center* atom);
void OGLDrawCenterFolds(_glx* glx, _Center* atom);
// An object group: a band around each of its shown atoms, in the search
// colour (yellow while the group is picked), named by the atom in a pick.
void OGLDrawObjectGroup(void* glx, _ObjectGroup* group);
// The draw procedure of each of the molecule's groups: shown groups with
// atoms are drawn, the others not.
void SetObjectGroupProcs(_Molecule* molecule);
void OGLDrawDipole(_glx* glx, _Molecule* molecule);
// The centre of nuclear charge of the main structure; false without atoms
// of positive atomic number.
bool GLXNuclearChargeCentre(const _Molecule* molecule, double* centre);
// Draws the cross-hair at the first of the two points when the second lies
// nearer to the viewer.
void OGLDrawPointer(_glx* glx, const float* points);
void OGLDrawAnts(_glx* glx);
// The reaction arrows of the molecule that are shown.
void OGLDrawTransitions(_glx* glx, _Molecule* molecule);
// The arrow's curve (21 points), its head point and direction; 0 when the
// arrow has no ends or they coincide.
int GLXTransitionCurve(_glx* glx, const _Transition* transition, float curve[21][3], double* head, double* e);
void drawTransitionHead(_glx* glx, const double* point, const double* direction);
void GLXDrawPlanes(_glx* glx, _Molecule* molecule);
void GLXPickPlanes(_glx* glx, _Molecule* molecule);
void GLXDrawPoints(_glx* glx, _Molecule* molecule);
// The two 32 x 32 pointer bitmaps (rows bottom first, as glBitmap reads).
extern const GLubyte* const gPointerOutline;
extern const GLubyte* const gPointerCross;

// ------------------------------------------ surfaces and slices (GLXSurfaces)

// All shown surfaces of the molecule, opaque before translucent; returns
// the lighting change of switching lighting off (0 in a selection pass).
int OGLdrsurface(_glx* glx, _Molecule* molecule);
void OGLdrmcsurface(_glx* glx, const sur* surface, int luminance, int dmode, int coloured);
// The shown meshes in a selection pass: names (kind, surface, triangle);
// kind 0x2000 and 0x4000 for the two parts of an orbital, else 0x1000.
void OGLPickSurface(_glx* glx, _Molecule* molecule);
void OGLdrmcmo(_glx* glx, const sur* surface, int alternate, int dmode);
void drawSurfaceMesh(_glx* glx, const sur* surface);
void drawColoredSurfaceMesh(_glx* glx, const sur* surface);
void drawLobeMesh(_glx* glx, const sur* surface, int alternate);
void OGLDrawSlice(_glx* glx, const SliceRec* slice, int selected);
// A slice in a selection pass: each grid cell as two triangles named
// 2 (row x columns + column) and one more; its mesh strips 0xFFFFFFFF.
void OGLPickSlice(_glx* glx, const SliceRec* slice);
void GLXTransformSlice(_glx* glx, const SliceRec* slice, _Molecule* molecule);
// Marching squares of one cell at a level: corners A (k, j), B (k+1, j),
// C (k, j+1), D (k+1, j+1). Writes the segments and returns their count
// (0 with a NaN corner, 2 for a saddle).
int GLXContourCell(float level, const float corners[4][3], const float values[4], float segments[2][2][3]);
void drawContourCell(float level, const float corners[4][3], const float values[4]);

// ------------------------------------------------------ volume box (VolumeBox)

// A molecule's volume box (Molecule.h), when its show flag is set: corner
// glyphs named 1-8 (highlighted ones in yellow), edges named 9-20 (red when
// their axis is highlighted, else the inverse of the background), and with
// the "boxSides" preference its stippled sides, named 21.
struct DisplayBox;
void drawBoundVolume(_glx* glx, const DisplayBox* box);
void drawCornerVolume(_glx* glx, int highlighted);
void drawSidesVolume(_glx* glx, const DisplayBox* box);

// ------------------------------------------------------ ribbons (GLXRibbons)

// Ribbons of the molecule's peptides or nucleotides; the result of
// switching lighting off.
int OGLDrawPeptideRibbons(_glx* glx, _Molecule* molecule);
int OGLDrawNucleotideRibbons(_glx* glx, _Molecule* molecule);
void drawPeptideRibbon(_glx* glx, const _Molecule* molecule, const _PeptideRec* peptide);
void drawNucleotideRibbon(_glx* glx, const _Molecule* molecule, const _NucleotideRec* nucleotide);
// Steps firstStep to lastStep (of 15) of the patch through P0, P1 (first
// edge), P2, P3 (second edge) with tangents T0 to T3.
void DrawRibbonPatch(const double points[4][3], const double tangents[4][3], int firstStep, int lastStep);
bool nucleotideBackbonePoint(const _NucleotideRec* nucleotide, double* point);
bool nucleotideBaseDirection(const _NucleotideRec* nucleotide, double* direction);

void DrawTextureDashedCylinder(_glx* glx, float length, float a, float b, float x0);
void DrawTextureDashedCylinderA(_glx* glx, float length, float a, float b, float x0);
void DrawTextureDashedCylinderB(_glx* glx, float length, float a, float b, float x0);
