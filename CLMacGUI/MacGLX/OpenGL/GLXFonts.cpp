// Bitmap fonts of views, text metrics and tiled rendering (see GLXView.h).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/carbon/qd/QDThemeText.h"

// ================================================================= fonts

// Compiles the request as a new entry at the front of the view's list.
static GLXFont* compileFont(_glx* glx, const FontDescRec* desc, int size) {
    // The zeroed block leaves listBase at 0, the value DeleteGLXFontList reads as "no display
    // lists to delete".
    auto* font = static_cast<GLXFont*>(std::calloc(1, sizeof(GLXFont)));
    if (!font) return nullptr;
    std::memcpy(font->name, desc->name, sizeof font->name);
    // The copy takes the whole fixed-size array, so the last byte is forced to zero in case the
    // source name fills it.
    font->name[sizeof font->name - 1] = 0;
    font->fontID = desc->fontNumber;
    font->size = size;
    // Linking happens before the GL work. Nothing else touches the list in between, so the failure
    // path can unlink the entry by moving the head to font->next.
    font->next = glx->fontList;
    glx->fontList = font;
    // One list per byte value, numbered consecutively, so a character's list is simply base plus
    // its code. glGenLists returns 0 when it can't reserve the range.
    GLuint base = glGenLists(256);
    GLboolean ok = base != 0 && aglUseFont(glx->aglContext, desc->fontNumber, static_cast<Style>(desc->style & 0xff),
                                           size, 0, 256, static_cast<GLint>(base));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (!ok) {
        if (base) glDeleteLists(base, 256);
        glx->fontList = font->next;
        std::free(font);
        return nullptr;
    }
    font->listBase = base;
    return font;
}

void initGLXFonts(_glx* glx, const FontDescRec* desc) { glx->curFont = compileFont(glx, desc, desc->size); }

// Looks for an already compiled font before building one. The size is scaled by the view's
// resolution first: size 12 at resolution 2 searches for 24, and a resolution of zero or less
// counts as 1.
GLXFont* SetGLXCurFont(_glx* glx, const FontDescRec* desc) {
    const int wanted = desc->size * (glx->resolution > 0 ? glx->resolution : 1);
    for (GLXFont* font = glx->fontList; font; font = font->next)
        if (font->fontID == desc->fontNumber && font->size == wanted) {
            glx->curFont = font;
            return font;
        }
    // A failed compile leaves curFont null. drawGLString then draws nothing and GetGLXCurFontID
    // reports 0.
    glx->curFont = compileFont(glx, desc, wanted);
    return glx->curFont;
}

// Draws from the current raster position, which the caller sets; each glyph's bitmap advances it
// for the next.
void drawGLString(_glx* glx, const char* text) {
    if (!glx->curFont || !text) return;
    // Bytes are read as unsigned because a code above 127 would otherwise be negative and select a
    // list below listBase.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        glCallList(glx->curFont->listBase + *c);
}

// The view's GL context must be current, since glDeleteLists acts on whichever context is. curFont
// points into this list, so it is cleared too.
void DeleteGLXFontList(_glx* glx) {
    for (GLXFont* font = glx->fontList; font;) {
        GLXFont* next = font->next;
        if (font->listBase) glDeleteLists(font->listBase, 256);
        std::free(font);
        font = next;
    }
    glx->fontList = glx->curFont = nullptr;
}

int32_t GetGLXCurFontID(const _glx* glx) { return glx->curFont ? glx->curFont->fontID : 0; }

// Text height is the unit of measure: strwidth returns width as a multiple of it.
float heightString(const _glx*) { return 1.0f; }

// Encodes each character in one to three UTF-8 bytes: U+00E9 becomes C3 A9, and U+20AC becomes E2
// 82 AC. The text must not be null; strwidth checks that before calling.
std::string GLXMacRomanToUTF8(const char* text) {
    std::string out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        uint32_t u = OVMacRomanToUnicode(*c);
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xc0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3f));
        } else {
            out += static_cast<char>(0xe0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (u & 0x3f));
        }
    }
    return out;
}

// Returns the width-to-height ratio of the text, measured in bold at a fixed size of 24. A
// measured 90 by 30 gives 3.0; null text or any failure gives 1.0.
float strwidth(const _glx* glx, const char* text) {
    static GWorldPtr scratch = nullptr;  // kept for the run
    if (!scratch) {
        Rect bounds = {0, 0, 128, 512};
        if (NewGWorld(&scratch, 32, &bounds, nullptr, nullptr, 0) != noErr) {
            scratch = nullptr;
            return 1.0f;
        }
    }
    if (!text) return 1.0f;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The caller's port and device are saved here and put back before the status is tested, so a
    // failed measurement restores them as well.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(scratch, nullptr);
    // These settings apply to the current port, and kThemeCurrentPortFont makes the measurement
    // use them, so the scratch world must already be set.
    TextFont(static_cast<int16_t>(GetGLXCurFontID(glx)));
    TextSize(24);
    TextFace(bold);
    Point size = {0, 0};
    int16_t baseline = 0;
    OSStatus status =
        GetThemeTextDimensions(GLXMacRomanToUTF8(text), kThemeCurrentPortFont, kThemeStateActive, false, &size, &baseline);
    SetGWorld(savedPort, savedDevice);
    if (status != noErr || size.v <= 0) return 1.0f;
    return static_cast<float>(size.h) / static_cast<float>(size.v);
}

// ================================================================= tiles

GLXTile* GLXTileNew() {
    auto* tile = static_cast<GLXTile*>(std::calloc(1, sizeof(GLXTile)));
    if (!tile) return nullptr;
    // Tile sizes must stay above zero because recompute divides by them; GLXTileSize rejects
    // smaller values.
    tile->TileWidth = tile->TileHeight = 256;
    tile->RowOrder = 2;
    tile->CurrentTile = -1;
    return tile;
}

void GLXTileFree(GLXTile** tile) {
    if (!tile) return;
    std::free(*tile);
    *tile = nullptr;
}

// Rounds up so a partial tile covers the remainder: width 1000 with tiles of 256 gives 1255 / 256
// = 4 columns. An empty image gives 0. Any size change also restarts at the first tile.
static void recompute(GLXTile* tile) {
    tile->Columns = (tile->ImageWidth + tile->TileWidth - 1) / tile->TileWidth;
    tile->Rows = (tile->ImageHeight + tile->TileHeight - 1) / tile->TileHeight;
    tile->CurrentTile = 0;
}

void GLXTileSize(GLXTile* tile, int width, int height) {
    if (!tile || width < 1 || height < 1) return;
    tile->TileWidth = width;
    tile->TileHeight = height;
    recompute(tile);
}

void GLXTileImageSize(GLXTile* tile, int width, int height) {
    if (!tile || width < 0 || height < 0) return;
    tile->ImageWidth = width;
    tile->ImageHeight = height;
    recompute(tile);
}

// Row 0 is the bottom of the image. Order 2 runs from the bottom up, order 1 from the top down,
// and other values are ignored.
void GLXTileRowOrder(GLXTile* tile, int order) {
    if (tile && (order == 1 || order == 2)) tile->RowOrder = order;
}

static void setBounds(GLXTile* tile, double l, double r, double b, double t, double n, double f, int perspective) {
    if (!tile) return;
    tile->Left = l, tile->Right = r, tile->Bottom = b, tile->Top = t, tile->Near = n, tile->Far = f;
    tile->Perspective = static_cast<int8_t>(perspective);
}

void GLXTileOrtho(GLXTile* tile, double left, double right, double bottom, double top, double zNear, double zFar) {
    setBounds(tile, left, right, bottom, top, zNear, zFar, 0);
}

void GLXTileFrustum(GLXTile* tile, double left, double right, double bottom, double top, double zNear, double zFar) {
    setBounds(tile, left, right, bottom, top, zNear, zFar, 1);
}

// fovy is the full vertical angle in degrees, so dividing by 360 gives half of it in radians. With
// fovy 90 and zNear 1, ymax is about 1.
void GLXTilePerspective(GLXTile* tile, double fovy, double aspect, double zNear, double zFar) {
    double ymax = zNear * std::tan(fovy * 3.14159265 / 360);
    GLXTileFrustum(tile, -ymax * aspect, ymax * aspect, -ymax, ymax, zNear, zFar);
}

// Called before drawing each tile, with GLXTileEnd after it, until that returns 0.
void GLXTileBegin(GLXTile* tile) {
    if (!tile) return;
    // The viewport is saved only at the start of a pass, before glViewport below replaces it.
    if (tile->CurrentTile <= 0) {
        recompute(tile);
        glGetIntegerv(GL_VIEWPORT, tile->ViewportSave);
    }
    if (tile->Columns <= 0 || tile->Rows <= 0) return;
    tile->CurrentRow = tile->RowOrder == 2 ? tile->CurrentTile / tile->Columns
                                           : tile->Rows - tile->CurrentTile / tile->Columns - 1;
    tile->CurrentColumn = tile->CurrentTile % tile->Columns;
    // The last column takes what is left: 1000 - 3 * 256 = 232. The last row works the same way.
    int width = tile->CurrentColumn < tile->Columns - 1 ? tile->TileWidth
                                                        : tile->ImageWidth - (tile->Columns - 1) * tile->TileWidth;
    int height = tile->CurrentRow < tile->Rows - 1 ? tile->TileHeight
                                                   : tile->ImageHeight - (tile->Rows - 1) * tile->TileHeight;
    tile->CurrentTileWidth = width;
    tile->CurrentTileHeight = height;
    glViewport(0, 0, width, height);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Cuts this tile's slice from the whole image's bounds. For -1 to 1 over 1000 pixels, column 1
    // of width 256 spans -0.488 to 0.024, so neighbouring tiles share an edge.
    double left = tile->Left + (tile->Right - tile->Left) * (tile->TileWidth * tile->CurrentColumn) / tile->ImageWidth;
    double right = left + (tile->Right - tile->Left) * width / tile->ImageWidth;
    double bottom =
        tile->Bottom + (tile->Top - tile->Bottom) * (tile->TileHeight * tile->CurrentRow) / tile->ImageHeight;
    double top = bottom + (tile->Top - tile->Bottom) * height / tile->ImageHeight;
    if (tile->Perspective)
        glFrustum(left, right, bottom, top, tile->Near, tile->Far);
    else
        glOrtho(left, right, bottom, top, tile->Near, tile->Far);
    glMatrixMode(static_cast<GLenum>(mode));
}

// Returns 1 while tiles remain. After the last it restores the saved viewport and returns 0.
int GLXTileEnd(GLXTile* tile, Rect* rect) {
    if (!tile) return 0;
    glFlush();
    if (rect) {
        rect->left = static_cast<int16_t>(tile->CurrentColumn * tile->TileWidth);
        rect->right = static_cast<int16_t>(rect->left + tile->CurrentTileWidth);
        // Rows count up from the bottom while the rectangle's coordinates grow downward, hence the
        // subtraction. With height 600 and tiles of 256, row 0 spans 344 to 600 and row 2 spans 0
        // to 88.
        rect->bottom = static_cast<int16_t>(tile->ImageHeight - tile->CurrentRow * tile->TileHeight);
        rect->top = static_cast<int16_t>(rect->bottom - tile->CurrentTileHeight);
    }
    ++tile->CurrentTile;
    if (tile->CurrentTile < tile->Rows * tile->Columns) return 1;
    glViewport(tile->ViewportSave[0], tile->ViewportSave[1], tile->ViewportSave[2], tile->ViewportSave[3]);
    tile->CurrentTile = -1;
    return 0;
}

// Sets a raster position that stays valid outside the current tile. Plain glRasterPos3f would
// invalidate a clipped position, and a label crossing a tile edge would lose its part in the next
// tile. Modelview must be the current matrix mode on entry when a tile is active.
void GLXTileRasterPos3f(GLXTile* tile, float x, float y, float z) {
    if (!tile || tile->CurrentTile < 0) {
        glRasterPos3f(x, y, z);
        return;
    }
    GLdouble model[16], projection[16], wx, wy, wz;
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    const GLint viewport[4] = {0, 0, tile->CurrentTileWidth, tile->CurrentTileHeight};
    if (!gluProject(x, y, z, model, projection, viewport, &wx, &wy, &wz)) return;
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, tile->CurrentTileWidth, 0, tile->CurrentTileHeight, 0, 1);
    // The tile's corner is inside the view volume, so this position is valid. Under the 0 to 1
    // depth range above, z = -wz yields window depth wz.
    glRasterPos3f(0, 0, static_cast<float>(-wz));
    // An empty bitmap draws nothing but moves the raster position by (wx, wy), and that move is
    // not clipped.
    glBitmap(0, 0, 0, 0, static_cast<float>(wx), static_cast<float>(wy), nullptr);
    // Projection is still the current mode, so its matrix is popped first, then modelview's.
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
