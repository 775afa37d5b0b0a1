// Replayable records of OpenGL display lists, for picking on Mesa.
//
// Mesa 22.3 crashes when a display list that holds three or more
// glBegin/glEnd blocks of mixed primitive types (a gluSphere list is enough)
// is called in GL_SELECT mode; immediate-mode drawing in GL_SELECT works.
// This module therefore keeps a copy of every display list compiled while an
// AGL context is current, and while the render mode is GL_SELECT it answers
// glCallList / glCallLists by replaying that copy in immediate mode. Outside
// select mode the lists are called as compiled.
//
// The copy is made by defining the OpenGL entry points listed below in our
// own library: the program's calls, and those of GLU, reach these first;
// each records its command when a list is being compiled and then calls
// Mesa's own entry point (found with OSMesaGetProcAddress). See NOTES.md.
//
//   [x] recorded: glBegin/glEnd, vertices, normals, colours, texture
//       coordinates, rectangles, matrix operations, the name stack,
//       glEnable/glDisable, materials, lights, light model, fog, line width
//       and stipple, point size, polygon mode and stipple, culling, shading,
//       colour material, blend function, depth and colour masks, texture
//       binding, environment, parameters and 1-D images, raster positions,
//       bitmaps, nested glCallList/glCallLists with glListBase,
//       glPushAttrib/glPopAttrib
//   [x] frames (OVGLRecordSetFrame): glViewport, glScissor, the scissor
//       test's glEnable/glDisable/glIsEnabled, glReadPixels, and the
//       viewport and scissor values of glGetIntegerv/Floatv/Doublev/Booleanv
//   [ ] not recorded (compiled by Mesa but skipped when replayed in select
//       mode): evaluators, 2-D texture images, vertex arrays, fragment and
//       stencil state not listed above
//   [ ] glCallList inside GL_COMPILE_AND_EXECUTE while in select mode calls
//       the compiled list
//
// Records belong to a share group: contexts created sharing with one
// another see the same records, as they see the same lists.
#pragma once

#include <GL/gl.h>

#include <cstddef>

// Per-context recording state, owned by the AGL context record.
struct OVGLRecordContext;

// A new recording state; `share` (may be null) names a context whose lists
// this one shares. Null when out of memory.
OVGLRecordContext* OVGLRecordContextNew(OVGLRecordContext* share);
void OVGLRecordContextFree(OVGLRecordContext* ctx);  // null accepted

// The state of the context that is current on this thread (null: none).
void OVGLRecordMakeCurrent(OVGLRecordContext* ctx);

// Inspection for tests: the number of recorded commands of a list of the
// current context's share group (0 when the list has no record), and the
// number of list calls answered by replay since the context was made.
size_t OVGLRecordCommandCount(GLuint list);
size_t OVGLRecordReplayCount();

// A context that draws straight into its window's default framebuffer draws
// in a frame of it: `rect` (x, y from the framebuffer's bottom, width,
// height), which the context sees as a framebuffer of its own. Viewport,
// scissor box and read positions are moved into the frame on the way in
// and back out of it on queries (glGetIntegerv, glGetFloatv, glGetDoublev
// of GL_VIEWPORT and GL_SCISSOR_BOX); the scissor test stays on in OpenGL,
// at the frame or at the program's box within it, so no clear or draw
// reaches the rest of the window (glIsEnabled and glGetBooleanv report the
// program's own setting). `rect` null: the context owns its framebuffer.
// Applies to `ctx` and, when it is the current one, to OpenGL at once.
// Not covered: glPushAttrib/glPopAttrib of the viewport or scissor change
// OpenGL's values without telling the frame; glCopyPixels and texture
// copies read where they are told.
void OVGLRecordSetFrame(OVGLRecordContext* ctx, const GLint* rect);

// Mesa's own entry point of an OpenGL function, bypassing the recorder.
void* OVGLRealProc(const char* name);
