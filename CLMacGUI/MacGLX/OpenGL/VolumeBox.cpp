// Drawing a molecule's volume box through the view's call table, with a
// pick name for each corner (1-8), each edge (9-20) and the sides (21).
#include <GL/gl.h>

#include <cstdint>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// The 32 x 32 checkerboard of single pixels: every other bit of a row,
// successive rows shifted by one.
const GLubyte* checkerboard() {
    static GLubyte pattern[128];
    static bool made = false;
    if (!made) {
        for (int row = 0; row < 32; ++row)
            for (int b = 0; b < 4; ++b) pattern[4 * row + b] = row % 2 ? 0x55 : 0xAA;
        made = true;
    }
    return pattern;
}

// Corner k (1-8): x from bit 2, y from bit 1, z from bit 0 of k - 1.
void corner(const DisplayBox* box, int k, float out[3]) {
    const int bits = k - 1;
    out[0] = bits & 4 ? box->maximum[0] : box->minimum[0];
    out[1] = bits & 2 ? box->maximum[1] : box->minimum[1];
    out[2] = bits & 1 ? box->maximum[2] : box->minimum[2];
}

}  // namespace

void drawCornerVolume(_glx* glx, int highlighted) {
    const OGLProcs& gl = glx->oglProcs;
    const float p0[3] = {0.21f, 0.01f, 0.01f}, p1[3] = {0.01f, 0.01f, 0.01f}, p2[3] = {0.01f, 0.21f, 0.01f},
                p3[3] = {0.01f, 0.01f, 0.21f};
    auto strip = [&](std::initializer_list<const float*> points) {
        gl.begin(glx, GL_TRIANGLE_STRIP);
        for (const float* p : points) gl.vertex3fv(glx, p);
        gl.end(glx);
    };
    if (highlighted)
        gl.color3ub(glx, 245, 245, 85);
    else
        gl.color3ub(glx, 119, 119, 119);
    strip({p0, p1, p2, p3});
    strip({p0, p1, p3});
    if (highlighted)
        gl.color3ub(glx, 160, 160, 0);
    else
        gl.color3ub(glx, 34, 34, 34);
    strip({p0, p2, p3});
}

void drawSidesVolume(_glx* glx, const DisplayBox* box) {
    const OGLProcs& gl = glx->oglProcs;
    float c[9][3];
    for (int k = 1; k <= 8; ++k) {
        corner(box, k, c[k]);
        for (int a = 0; a < 3; ++a) c[k][a] += c[k][a] == box->minimum[a] ? 0.015f : -0.015f;
    }
    glPolygonStipple(checkerboard());
    glEnable(GL_POLYGON_STIPPLE);
    // z = zmin, z = zmax, y = ymin, y = ymax, x = xmin, x = xmax.
    static const int kFaces[6][4] = {{1, 3, 5, 7}, {2, 4, 6, 8}, {1, 2, 5, 6}, {3, 4, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}};
    for (const auto& face : kFaces) {
        gl.begin(glx, GL_TRIANGLE_STRIP);
        for (int k : face) gl.vertex3fv(glx, c[k]);
        gl.end(glx);
    }
    glDisable(GL_POLYGON_STIPPLE);
}

void drawBoundVolume(_glx* glx, const DisplayBox* box) {
    if (!glx || !box || !box->show) return;
    const OGLProcs& gl = glx->oglProcs;
    const GLubyte inverse[3] = {static_cast<GLubyte>(~static_cast<GLubyte>(glx->backgroundRed * 255)),
                                static_cast<GLubyte>(~static_cast<GLubyte>(glx->backgroundGreen * 255)),
                                static_cast<GLubyte>(~static_cast<GLubyte>(glx->backgroundBlue * 255))};
    for (int k = 1; k <= 8; ++k) {
        float at[3];
        corner(box, k, at);
        gl.pushName(glx, GLuint(k));
        gl.pushMatrix(glx);
        gl.translate(glx, at[0], at[1], at[2]);
        // The glyph points into the box.
        gl.scale(glx, at[0] == box->minimum[0] ? 1.0f : -1.0f, at[1] == box->minimum[1] ? 1.0f : -1.0f,
                 at[2] == box->minimum[2] ? 1.0f : -1.0f);
        drawCornerVolume(glx, box->cornerHighlight[k - 1]);
        gl.popMatrix(glx);
        gl.popName(glx);
    }
    // Edges along each axis a, at the four combinations of the other two
    // coordinates (minimum first), named 9-12, 13-16, 17-20.
    GLuint name = 9;
    for (int a = 0; a < 3; ++a) {
        if (box->edgeHighlight[a])
            gl.color3ub(glx, 255, 0, 0);
        else
            gl.color3ubv(glx, inverse);
        const int u = a == 0 ? 1 : 0, v = a == 2 ? 1 : 2;
        for (int e = 0; e < 4; ++e, ++name) {
            float from[3], to[3];
            from[u] = to[u] = e & 2 ? box->maximum[u] : box->minimum[u];
            from[v] = to[v] = e & 1 ? box->maximum[v] : box->minimum[v];
            from[a] = box->minimum[a];
            to[a] = box->maximum[a];
            gl.pushName(glx, name);
            gl.begin(glx, GL_LINES);
            gl.vertex3fv(glx, from);
            gl.vertex3fv(glx, to);
            gl.end(glx);
            gl.popName(glx);
        }
    }
    gl.pushName(glx, 21);
    gl.color3ubv(glx, inverse);
    if (preferences.boxSides) drawSidesVolume(glx, box);
    gl.popName(glx);
}
