// Surfaces and slices of a molecule, drawn from their arrays each frame
// (see GLXView.h). Records come from other code and files, so every count
// is checked against the arrays it indexes before a vertex is sent.
#include <cmath>
#include <cstdint>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// A flag bit laid over draw modes 1 to 3, so a translucent solid is 0x40000003. The contour code
// below is this bit plus 2, the same number as a translucent mesh. Code that tests slice modes by
// their bits must therefore compare with the contour code as a whole first, as OGLDrawSlice does.
constexpr int32_t kTranslucent = 0x40000000;
constexpr int32_t kContours = 0x40000002;

// One vertex of a mesh: normal, then position (6 floats: position, normal).
void meshVertex(const float* v) {
    // OpenGL attaches the current normal at the moment a position arrives, so the normal at offset
    // 3 goes out before the position at offset 0.
    glNormal3fv(v + 3);
    glVertex3fv(v);
}

// Colour indices come from the records, so one outside the table falls back to entry 0 instead of
// reading past the array.
void tableColour(const PropertyLUTEntry* table, int index) {
    if (index < 0 || index >= kPropertyLUTSize) index = 0;
    glColor4fv(table[index].rgbaCopy);
}

// Lets glColor drive the diffuse material, so that table colours show under lighting. Face and
// property are chosen before enabling, because enabling copies the current colour at once into
// whatever is tracked. The material list has to run earlier still: while tracking is on, OpenGL
// ignores diffuse settings for the tracked face.
void colourMaterialOn(_glx* glx) {
    glColorMaterial(glx->lightFace, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
}

// Tracking stops first, so putting the mode back to the OpenGL default cannot touch the material.
// The diffuse value keeps the last vertex colour, so a material list must run before the next lit
// drawing.
void colourMaterialOff() {
    glDisable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}

void stippleOn(_glx* glx) {
    // The mask keeps the pattern index within 0 to 15 whatever the view record holds.
    glPolygonStipple(_tpat.pattern[glx->stipplePattern & 15]);
    glEnable(GL_POLYGON_STIPPLE);
}

// Calls visit(first vertex, length) for each strip of a part whose vertices
// lie inside the part's vertex array; a strip that would run past the end
// ends the walk (a bad record draws what it can).
template <typename Visit>
void forEachStrip(const sur* surface, int part, Visit visit) {
    // Strips lie end to end, so a strip starts at the sum of the lengths before it. With lengths 4
    // and 5 and 8 vertices, the first visit is (0, 4); the second would end at 9, so the walk
    // stops. The sum has 64 bits, so a huge length cannot wrap round and pass the check.
    const int32_t* lengths = surface->stripSizes[part];
    const float* vertices = part == 0 ? surface->vertices : surface->negVertices;
    if (!lengths || !vertices) return;
    int64_t first = 0;
    for (int32_t s = 0; s < surface->stripCounts[part]; ++s) {
        const int32_t length = lengths[s];
        if (length < 0 || first + length > surface->vertexCounts[part]) return;
        visit(static_cast<int32_t>(first), length);
        first += length;
    }
}

// Drawing and picking both ask this one test, so they agree on which surfaces have a negative
// lobe. Strips, their lengths and the vertices must all be present.
bool twoParts(const sur* surface) { return surface->stripCounts[1] > 0 && surface->stripSizes[1] && surface->negVertices; }

// Mesh lines of one part: the triangle edges that lie in a grid plane.
void partMesh(const sur* surface, int part, bool coloured, const PropertyLUTEntry* table) {
    // Slides a window of three vertices along each strip and sends up to three lines per triangle.
    // An edge that two triangles of a strip share is sent by both of them.
    const float* vertices = part == 0 ? surface->vertices : surface->negVertices;
    auto send = [&](int32_t k) {
        // The colour array is indexed by the plain vertex number with no offset for the part, so
        // it fits part 0; callers pass false for part 1.
        if (coloured && surface->colors) tableColour(table, surface->colors[k]);
        meshVertex(vertices + 6 * static_cast<int64_t>(k));
    };
    // The test is exact equality, so it depends on the vertices of a grid plane carrying the very
    // same coordinate. For a = (0, 0.3, 0.5) and b = (0, 0.7, 0.2) the x values match and the edge
    // is drawn; a rounding difference in x would drop it.
    auto sameAxis = [&](int32_t i, int32_t j) {
        const float* a = vertices + 6 * static_cast<int64_t>(i);
        const float* b = vertices + 6 * static_cast<int64_t>(j);
        return a[0] == b[0] || a[1] == b[1] || a[2] == b[2];
    };
    forEachStrip(surface, part, [&](int32_t first, int32_t length) {
        if (length < 3) return;
        for (int32_t k = first; k + 2 < first + length; ++k) {
            const int32_t a = k, b = k + 1, c = k + 2;
            const bool ab = sameAxis(a, b), bc = sameAxis(b, c), ca = sameAxis(c, a);
            int32_t order[3];
            int n = 0;
            GLenum mode = GL_LINE_STRIP;
            // Each case orders the vertices so that the chosen edges join in one run. With ab and
            // ca but not bc, the run is c, a, b, which passes through the shared corner a and
            // leaves out the edge b-c. When all three edges qualify, the loop mode closes the run.
            if (ab && bc) {
                order[0] = a, order[1] = b, order[2] = c, n = 3;
                if (ca) mode = GL_LINE_LOOP;
            } else if (ab) {
                if (ca) order[0] = c, order[1] = a, order[2] = b, n = 3;
                else order[0] = a, order[1] = b, n = 2;
            } else if (bc) {
                if (ca) order[0] = b, order[1] = c, order[2] = a, n = 3;
                else order[0] = b, order[1] = c, n = 2;
            } else if (ca) {
                order[0] = c, order[1] = a, n = 2;
            }
            if (n == 0) continue;
            glBegin(mode);
            for (int i = 0; i < n; ++i) send(order[i]);
            glEnd();
        }
    });
}

void partSolid(const sur* surface, int part, bool coloured, const PropertyLUTEntry* table) {
    const float* vertices = part == 0 ? surface->vertices : surface->negVertices;
    // The strips go to OpenGL as they are stored. One with fewer than three vertices draws nothing
    // there, so it needs no check here.
    forEachStrip(surface, part, [&](int32_t first, int32_t length) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int32_t k = first; k < first + length; ++k) {
            if (coloured && surface->colors) tableColour(table, surface->colors[k]);
            meshVertex(vertices + 6 * static_cast<int64_t>(k));
        }
        glEnd();
    });
}

void partDots(const sur* surface, int part, bool coloured, const PropertyLUTEntry* table) {
    const float* vertices = part == 0 ? surface->vertices : surface->negVertices;
    if (!vertices) return;
    glBegin(GL_POINTS);
    // Dots go by the vertex count and not by the strips, so a part without strip lengths still
    // shows.
    for (int32_t k = 0; k < surface->vertexCounts[part]; ++k) {
        if (coloured && surface->colors) tableColour(table, surface->colors[k]);
        meshVertex(vertices + 6 * static_cast<int64_t>(k));
    }
    glEnd();
}

}  // namespace

// ================================================================ surfaces

void drawSurfaceMesh(_glx*, const sur* surface) { partMesh(surface, 0, false, pLUT); }

void drawColoredSurfaceMesh(_glx* glx, const sur* surface) {
    // Only the diffuse colour varies by vertex here; the caller has to run the surface's material
    // list beforehand for the rest.
    colourMaterialOn(glx);
    partMesh(surface, 0, true, pLUT);
    colourMaterialOff();
}

void drawLobeMesh(_glx* glx, const sur* surface, int alternate) {
    // The pushed names 0 and 1 let a pick tell the positive lobe from the negative one. Each push
    // has its pop after the part is drawn, so the name stack leaves as it came.
    glx->oglProcs.pushName(glx, 0);
    glCallList(alternate ? glx->materialPositiveMOAlt : glx->materialPositiveMO);
    partMesh(surface, 0, false, pLUT);
    glx->oglProcs.popName(glx);
    glx->oglProcs.pushName(glx, 1);
    glCallList(alternate ? glx->materialNegativeMOAlt : glx->materialNegativeMO);
    partMesh(surface, 1, false, pLUT);
    glx->oglProcs.popName(glx);
}

void OGLdrmcsurface(_glx* glx, const sur* surface, int luminance, int dmode, int coloured) {
    const PropertyLUTEntry* table = luminance ? pLUTbr : pLUT;
    // Colouring needs the request, a colour array and a pass that is not picking. Failing one of
    // these, the surface keeps the plain material from its list.
    const bool colour = coloured && !glx->picking && surface->colors;
    switch (dmode) {
    case 1:
        glPointSize(2);
        glCallList(glx->materialSurface);
        if (colour) colourMaterialOn(glx);
        partDots(surface, 0, colour, table);
        if (colour) colourMaterialOff();
        break;
    case 2:
        // Line width is lasting state, so the mesh width is set for this drawing and the wire
        // width put back below for whatever draws lines next.
        glx->oglProcs.lineWidth(glx, static_cast<float>(glx->meshWidth * glx->resolution));
        glCallList(glx->materialSurface);
        if (colour)
            drawColoredSurfaceMesh(glx, surface);
        else
            drawSurfaceMesh(glx, surface);
        glx->oglProcs.lineWidth(glx, static_cast<float>(glx->resolution * glx->wireWidth));
        break;
    case 3:
    case kTranslucent | 3: {
        // The stipple pattern stands in for blending by dropping pixels of the solid. A pick pass
        // leaves it off, and the disable below follows the same flag.
        const bool stipple = (dmode & kTranslucent) && !glx->picking;
        if (stipple) stippleOn(glx);
        glCallList(glx->materialSurface);
        if (colour) colourMaterialOn(glx);
        partSolid(surface, 0, colour, table);
        if (colour) colourMaterialOff();
        if (stipple) glDisable(GL_POLYGON_STIPPLE);
        break;
    }
    default: break;  // translucent dots and meshes are not drawn
    }
}

void OGLdrmcmo(_glx* glx, const sur* surface, int alternate, int dmode) {
    auto bothParts = [&](auto drawPart) {
        // Part 0 is the positive lobe and part 1 the negative. Each gets its own name and material
        // before drawPart runs, so the callback has nothing to send but geometry.
        for (int part = 0; part < 2; ++part) {
            glx->oglProcs.pushName(glx, static_cast<GLuint>(part));
            if (part == 0)
                glCallList(alternate ? glx->materialPositiveMOAlt : glx->materialPositiveMO);
            else
                glCallList(alternate ? glx->materialNegativeMOAlt : glx->materialNegativeMO);
            drawPart(part);
            glx->oglProcs.popName(glx);
        }
    };
    switch (dmode) {
    case 1:
        glPointSize(2);
        bothParts([&](int part) { partDots(surface, part, false, pLUT); });
        break;
    case 2:
        glx->oglProcs.lineWidth(glx, static_cast<float>(glx->meshWidth));
        drawLobeMesh(glx, surface, alternate);
        glx->oglProcs.lineWidth(glx, static_cast<float>(glx->wireWidth));
        break;
    case 3:
    case kTranslucent | 3: {
        const bool stipple = (dmode & kTranslucent) && !glx->picking;
        if (stipple) stippleOn(glx);
        bothParts([&](int part) { partSolid(surface, part, false, pLUT); });
        if (stipple) glDisable(GL_POLYGON_STIPPLE);
        break;
    }
    default: break;
    }
}

// The mesh an entity shows: a shown mesh entity (fixed or adjustable) with
// a surface as its first host; else null.
static const sur* shownSurfaceOf(const _IsoEntity* entity) {
    if (entity->disp != 1 || (entity->kind != 1 && entity->kind != 2)) return nullptr;
    if (!entity->hosts || entity->hostCount < 1 || !entity->hosts[0]) return nullptr;
    if (entity->hosts[0]->kind != kIsoHostSurface) return nullptr;
    // The cast depends on the kind check just above, since the host's data pointer has no type of
    // its own.
    return static_cast<const sur*>(entity->hosts[0]->data);
}

int OGLdrsurface(_glx* glx, _Molecule* molecule) {
    if (!molecule->surfaces || !molecule->isoEntities) return 0;
    if (!glx->picking) GLXLights(glx, 1);
    auto surfaceOf = shownSurfaceOf;
    // Runs again for each surface, because the choice of lit sides can change from one surface to
    // the next.
    auto prepare = [glx](const sur* surface) {
        GLXLights(glx, 1);
        if (surface->touchesBox)
            twoSideLights(glx);
        else
            oneSideLights(glx);
    };
    // Opaque surfaces first, then translucent two-part and one-part ones.
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 2) oneSideLights(glx);
        for (const _IsoEntity* entity = molecule->isoEntities; entity; entity = entity->next) {
            const sur* surface = surfaceOf(entity);
            if (!surface) continue;
            const bool translucent = (entity->dmode & kTranslucent) != 0;
            const bool lobes = twoParts(surface);
            // Keeps opaque entities for pass 0 and translucent ones for passes 1 and 2. A
            // translucent entity in pass 0 gives true != false and is skipped; in pass 1 it gives
            // false != false and goes on to the lobe tests, which leave it to exactly one of the
            // two passes.
            if ((pass == 0) != !translucent) continue;
            if (pass == 1 && !lobes) continue;
            if (pass == 2 && lobes) continue;
            // The entity's name stays on the stack while its parts are drawn, so a hit on a lobe
            // also carries the entity. The pop after drawing balances it.
            GLXPushRecordName(glx, entity);
            prepare(surface);
            if (lobes)
                OGLdrmcmo(glx, surface, 0, entity->dmode);
            else
                OGLdrmcsurface(glx, surface, 0, entity->dmode, entity->pdisp == 1);
            glx->oglProcs.popName(glx);
        }
    }
    oneSideLights(glx);
    return glx->picking ? 0 : GLXLights(glx, 0);
}

// Sends the shown surfaces as separate named triangles, so that a hit reads as element kind,
// surface record and triangle number, from the outside in. It picks surfaces with the same test as
// the drawing code, so hidden ones cannot be hit.
void OGLPickSurface(_glx* glx, _Molecule* molecule) {
    if (!molecule->surfaces || !molecule->isoEntities) return;
    const OGLProcs& gl = glx->oglProcs;
    for (const _IsoEntity* entity = molecule->isoEntities; entity; entity = entity->next) {
        const sur* surface = shownSurfaceOf(entity);
        if (!surface) continue;
        const bool lobes = twoParts(surface);
        for (int part = 0; part < (lobes ? 2 : 1); ++part) {
            const float* vertices = part ? surface->negVertices : surface->vertices;
            // This skip comes before the first push, so a part without arrays leaves the name
            // stack balanced.
            if (!vertices || !surface->stripSizes[part]) continue;
            gl.pushName(glx, GLuint(part ? kElemSurfaceMinus : (lobes ? kElemSurfacePlus : kElemSurface)));
            GLXPushRecordName(glx, surface);
            // Triangles are named by the running number of their first vertex.
            int64_t first = 0;
            const int64_t count = surface->vertexCounts[part];
            for (int32_t strip = 0; strip < surface->stripCounts[part]; ++strip) {
                const int64_t n = surface->stripSizes[part][strip];
                // The same bound as in forEachStrip: a strip that would run past the vertex array
                // ends the part, and the strips before it stay pickable.
                if (n < 0 || first + n > count) break;
                // Numbers skip two at each strip's end, because a strip of n vertices has n - 2
                // triangles. Strips of 4 and 5 vertices give the names 0, 1 and then 4, 5, 6, and
                // the name is always an index into the vertex array.
                for (int64_t t = 0; t + 2 < n; ++t) {
                    gl.pushName(glx, GLuint(first + t));
                    gl.begin(glx, GL_TRIANGLES);
                    for (int64_t k = 0; k < 3; ++k) gl.vertex3fv(glx, vertices + (first + t + k) * 6);
                    gl.end(glx);
                    gl.popName(glx);
                }
                first += n;
            }
            gl.popName(glx);
            gl.popName(glx);
        }
    }
}

// ================================================================== slices

int GLXContourCell(float level, const float corners[4][3], const float values[4], float segments[2][2][3]) {
    // Comparisons with NaN are false, so such a corner would pass for one below the level and the
    // interpolation would yield NaN positions. The cell is left out instead.
    for (int i = 0; i < 4; ++i)
        if (std::isnan(values[i])) return 0;
    // Corners A (k, j), B (k+1, j), C (k, j+1), D (k+1, j+1).
    const int above = (level < values[0] ? 1 : 0) | (level < values[1] ? 2 : 0) | (level < values[2] ? 4 : 0) |
                      (level < values[3] ? 8 : 0);
    // Bit i is set when corner i lies strictly above the level, so a value equal to the level
    // counts as below. Values 1, 3, 1, 1 at level 2 give 2. With all corners on one side nothing
    // crosses the cell.
    if (above == 0 || above == 15) return 0;
    // Interpolates linearly along one edge: level 2 between values 1 and 5 gives t = 0.25. It runs
    // just for edges whose ends lie on different sides, so the two values differ and the divisor
    // is not zero.
    auto cross = [&](int u, int v, float* out) {
        const float t = (level - values[u]) / (values[v] - values[u]);
        for (int i = 0; i < 3; ++i) out[i] = corners[u][i] + t * (corners[v][i] - corners[u][i]);
    };
    // Edges around the cell: A-B, B-D, D-C, C-A.
    float ab[3], bd[3], dc[3], ca[3];
    const bool onAB = ((above & 1) != 0) != ((above & 2) != 0);
    const bool onBD = ((above & 2) != 0) != ((above & 8) != 0);
    const bool onDC = ((above & 8) != 0) != ((above & 4) != 0);
    const bool onCA = ((above & 4) != 0) != ((above & 1) != 0);
    if (onAB) cross(0, 1, ab);
    if (onBD) cross(1, 3, bd);
    if (onDC) cross(3, 2, dc);
    if (onCA) cross(2, 0, ca);
    auto segment = [&](int n, const float* p, const float* q) {
        for (int i = 0; i < 3; ++i) segments[n][0][i] = p[i], segments[n][1][i] = q[i];
    };
    // Diagonal corners above make all four edges cross, and either pairing would fit the values.
    // This one separates the high corners: the segment between A-B and B-D cuts off B, the other
    // cuts off C.
    if (above == 6) {  // B and C above: cut off each
        segment(0, ab, bd);
        segment(1, dc, ca);
        return 2;
    }
    if (above == 9) {  // A and D above: cut off each
        segment(0, ca, ab);
        segment(1, bd, dc);
        return 2;
    }
    // One segment between the two crossed edges.
    const float* ends[2];
    // Going round the cell, the side changes an even number of times, so with the saddles handled
    // two crossings remain. With just A above they are A-B and C-A. The n < 2 tests keep the
    // writes inside the array.
    int n = 0;
    if (onAB) ends[n++] = ab;
    if (onBD) ends[n++] = bd;
    if (onDC && n < 2) ends[n++] = dc;
    if (onCA && n < 2) ends[n++] = ca;
    if (n != 2) return 0;
    segment(0, ends[0], ends[1]);
    return 1;
}

// Sends vertex pairs alone, so the caller must already be inside glBegin(GL_LINES).
void drawContourCell(float level, const float corners[4][3], const float values[4]) {
    float segments[2][2][3];
    const int n = GLXContourCell(level, corners, values, segments);
    for (int s = 0; s < n; ++s) {
        glVertex3fv(segments[s][0]);
        glVertex3fv(segments[s][1]);
    }
}

// Points a slice's arrays hold, or 0 when its grid does not fit them.
static int64_t slicePoints(const SliceRec* slice) {
    // Zero here makes the callers skip the grid. The cast comes before the products, so 50000
    // columns by 50000 rows gives 2500000000 without overflowing 32 bits.
    if (slice->columns < 1 || slice->rows < 1 || slice->layers < 1 || !slice->points) return 0;
    return static_cast<int64_t>(slice->columns) * slice->rows * slice->layers;
}

static void sliceOutline(_glx* glx, const SliceRec* slice) {
    GLXLights(glx, 0);
    uint8_t r, g, b, a;
    unpackColor(atomLUT[0].color, &r, &g, &b, &a);
    glx->oglProcs.color3ub(glx, r, g, b);
    const OGLProcs& gl = glx->oglProcs;
    switch (slice->shape) {
    case 1: {
        const int layers = slice->layers > 0 ? slice->layers : 1;
        for (int layer = 0; layer < layers; ++layer) {
            // Centres the layers on z = 0: three layers at spacing 0.5 lie at -0.5, 0 and 0.5, and
            // two lie at -0.25 and 0.25.
            const float z = (layer - (layers - 1) / 2.0f) * slice->spacing;
            gl.begin(glx, GL_LINE_LOOP);
            gl.vertex3f(glx, -1.04f, -1.04f, z);
            gl.vertex3f(glx, 1.04f, -1.04f, z);
            gl.vertex3f(glx, 1.04f, 1.04f, z);
            gl.vertex3f(glx, -1.04f, 1.04f, z);
            gl.end(glx);
        }
        break;
    }
    case 2:
        // The turns add up, the second acting on axes the first has already turned, and the pop
        // undoes both together.
        gl.pushMatrix(glx);
        drawCircle(glx, 1.02f);
        glRotatef(90, 1, 0, 0);
        drawCircle(glx, 1.02f);
        glRotatef(90, 0, 1, 0);
        drawCircle(glx, 1.02f);
        gl.popMatrix(glx);
        break;
    case 3:
        gl.pushMatrix(glx);
        gl.translate(glx, 0, 0, slice->spacing + 0.02f);
        drawCircle(glx, 1);
        // Moves are relative, so the second one goes back twice the offset. With spacing 1 the
        // circles lie at z = 1.02 and z = -1.02.
        gl.translate(glx, 0, 0, -2 * (slice->spacing + 0.02f));
        drawCircle(glx, 1);
        gl.popMatrix(glx);
        break;
    default: break;
    }
}

void OGLPickSlice(_glx* glx, const SliceRec* slice) {
    const OGLProcs& gl = glx->oglProcs;
    const int64_t points = slicePoints(slice);
    // Opens one slot on the name stack, which loadName then overwrites for each triangle; a single
    // pop at the end closes it.
    gl.pushName(glx, 0);
    if (points > 0) {
        // The two triangles of the cell whose first sample is s are named
        // 2s (s + columns, s, s + columns + 1) and 2s + 1 (s, s + 1,
        // s + columns + 1), as the slice's value picking reads them.
        const int64_t columns = slice->columns;
        auto vertex = [&](int64_t sample) { gl.vertex3fv(glx, slice->points + 3 * sample); };
        for (int layer = 0; layer < slice->layers; ++layer)
            for (int j = 0; j + 1 < slice->rows; ++j)
                for (int k = 0; k + 1 < slice->columns; ++k) {
                    // Samples run by column, then row, then layer. With 4 columns and 3 rows,
                    // layer 1, j = 1, k = 2 gives (1 * 3 + 1) * 4 + 2 = 18, so the cell's
                    // triangles are named 36 and 37.
                    const int64_t first = (int64_t(layer) * slice->rows + j) * columns + k;
                    gl.loadName(glx, GLuint(2 * first));
                    gl.begin(glx, GL_TRIANGLES);
                    vertex(first + columns), vertex(first), vertex(first + columns + 1);
                    gl.end(glx);
                    gl.loadName(glx, GLuint(2 * first + 1));
                    gl.begin(glx, GL_TRIANGLES);
                    vertex(first), vertex(first + 1), vertex(first + columns + 1);
                    gl.end(glx);
                }
    }
    if (slice->frameShown && slice->frameStrips && slice->framePoints) {
        // The whole frame shares one name, set apart from the cell numbers, so a hit on it is not
        // read as a sample.
        gl.loadName(glx, 0xFFFFFFFFu);
        int64_t first = 0;
        // The list of strip lengths has no count: it ends at the first length that is not
        // positive. A strip beyond the frame's vertex count ends the walk too.
        for (const int32_t* n = slice->frameStrips; *n > 0 && first + *n <= slice->frameVertexCount; first += *n, ++n) {
            gl.begin(glx, GL_TRIANGLE_STRIP);
            for (int64_t v = first; v < first + *n; ++v) gl.vertex3fv(glx, slice->framePoints + 3 * v);
            gl.end(glx);
        }
    }
    gl.popName(glx);
}

void OGLDrawSlice(_glx* glx, const SliceRec* slice, int selected) {
    const int64_t points = slicePoints(slice);
    const int64_t plane = static_cast<int64_t>(slice->columns) * slice->rows;
    auto point = [&](int layer, int row, int sample) {
        return static_cast<int64_t>(layer) * plane + static_cast<int64_t>(row) * slice->columns + sample;
    };
    if (slice->dmode == kContours) {
        GLXLights(glx, 0);
        if (points > 0 && slice->values && slice->levels >= 1) {
            int entries[256];
            double values[256];
            // Each legend entry supplies both a colour index and a contour level, so the lines
            // match the legend.
            const int levels = GLXLegendEntries(kContours, slice->levels, slice->maximum, slice->minimum, entries,
                                                values);
            for (int t = 0; t < levels; ++t) {
                uint8_t r, g, b, a;
                unpackColor(pLUT[entries[t]].packed, &r, &g, &b, &a);
                glx->oglProcs.color3ub(glx, r, g, b);
                // One batch of lines holds a level's segments from all cells and layers, as the
                // colour stays the same throughout.
                glBegin(GL_LINES);
                for (int layer = 0; layer < slice->layers; ++layer)
                    for (int j = 0; j + 1 < slice->rows; ++j)
                        for (int k = 0; k + 1 < slice->columns; ++k) {
                            // The order must stay that of corners A, B, C, D in GLXContourCell:
                            // along the row first, then the next row. Swapping two would join the
                            // wrong edges.
                            const int64_t ids[4] = {point(layer, j, k), point(layer, j, k + 1), point(layer, j + 1, k),
                                                    point(layer, j + 1, k + 1)};
                            float corners[4][3], cornerValues[4];
                            for (int c = 0; c < 4; ++c) {
                                for (int i = 0; i < 3; ++i) corners[c][i] = slice->points[3 * ids[c] + i];
                                cornerValues[c] = slice->values[ids[c]];
                            }
                            drawContourCell(static_cast<float>(values[t]), corners, cornerValues);
                        }
                glEnd();
            }
        }
    } else if ((slice->dmode & 3) != 0 && points > 0 && slice->normals && slice->colors) {
        GLXLights(glx, 1);
        twoSideLights(glx);
        if (slice->dmode & kTranslucent) stippleOn(glx);
        glCallList(glx->materialSurface);
        colourMaterialOn(glx);
        for (int layer = 0; layer < slice->layers; ++layer)
            for (int j = 0; j + 1 < slice->rows; ++j) {
                // One strip spans two neighbouring rows, taking the sample of row j + 1 and then
                // that of row j at each column. Five columns give ten vertices and eight
                // triangles.
                glBegin(GL_TRIANGLE_STRIP);
                for (int k = 0; k < slice->columns; ++k)
                    for (int row : {j + 1, j}) {
                        const int64_t id = point(layer, row, k);
                        tableColour(pLUT, slice->colors[id]);
                        glNormal3fv(slice->normals + 3 * id);
                        glVertex3fv(slice->points + 3 * id);
                    }
                glEnd();
            }
        colourMaterialOff();
        oneSideLights(glx);
        // Harmless for an opaque slice, where stippling was not on.
        glDisable(GL_POLYGON_STIPPLE);
        GLXLights(glx, 0);
    }
    if (slice->frameShown && slice->frameStrips && slice->framePoints && slice->frameNormals) {
        GLXLights(glx, 1);
        // A slice with a usable frame shows its selection by the frame's material; one without
        // gets the outline below instead.
        glCallList(selected ? glx->materialDefault : glx->materialSurface);
        int64_t first = 0;
        for (const int32_t* length = slice->frameStrips; *length > 0; ++length) {
            if (first + *length > slice->frameVertexCount) break;
            glBegin(GL_TRIANGLE_STRIP);
            for (int64_t k = first; k < first + *length; ++k) {
                glNormal3fv(slice->frameNormals + 3 * k);
                glVertex3fv(slice->framePoints + 3 * k);
            }
            glEnd();
            first += *length;
        }
    } else if (selected) {
        sliceOutline(glx, slice);
    }
}

void GLXTransformSlice(_glx* glx, const SliceRec* slice, _Molecule* molecule) {
    // The view's steps go first, so the slice's own matrix, multiplied in afterwards, acts on its
    // points before the view does. Without a transform the slice follows the view alone.
    GLXApplyViewSteps(glx, molecule, false);
    if (slice->transform) glx->oglProcs.multMatrixf(glx, slice->transform->rotation);
}
