// Replayable records of OpenGL display lists; see GLRecord.h and NOTES.md.
#include "platform/agl/GLRecord.h"

#include <GL/osmesa.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

// ===========================================================================
// Records

namespace {

// Replay switches on these names without a default case, so an operation added here without a case
// there would be recorded and then silently dropped. The numeric values are not used.
enum class Op : uint16_t {
  Begin, End, Vertex, Normal, Color, TexCoord, Rect,
  MatrixMode, PushMatrix, PopMatrix, LoadIdentity, LoadMatrix, MultMatrix, Translate, Rotate, Scale,
  InitNames, LoadName, PushName, PopName,
  Enable, Disable, ShadeModel, LineWidth, PointSize, LineStipple, PolygonStipple, PolygonMode,
  CullFace, FrontFace, ColorMaterial, BlendFunc, DepthMask, ColorMask, Hint,
  BindTexture, TexEnvf, TexEnvi, TexParameterf, TexParameteri,
  Material, Light, LightModel, Fog, RasterPos, Bitmap,
  CallList, CallLists, ListBase, PushAttrib, PopAttrib
};

// One recorded command. Enumerations and integers go in a and b, floats in
// f; matrices, stipple masks, bitmaps and list arrays in the record's blob
// at offset `blob` (bytes) with `blobSize` bytes.
struct Command {
  Op op;
  GLenum a;
  GLenum b;
  GLfloat f[4];
  // An offset is kept instead of a pointer because the blob vector may move its bytes as later
  // commands append to it.
  uint32_t blob;
  uint32_t blobSize;
};

// Commands and blob belong together: an offset in a command means nothing with another record's
// blob, so the two are moved and replaced as a unit.
struct ListRecord {
  std::vector<Command> commands;
  std::vector<uint8_t> blob;
};

// The records of one display-list name space (one share group).
struct ShareGroup {
  // Keyed by list name. An entry appears or is replaced at glEndList and goes away in
  // glDeleteLists, so a list still being compiled is not found here.
  std::unordered_map<GLuint, ListRecord> lists;
};

}  // namespace

struct OVGLRecordContext {
  // Shared ownership keeps the records alive until the last context of the share group is freed,
  // whatever the order in which contexts go.
  std::shared_ptr<ShareGroup> group;
  GLenum renderMode = GL_RENDER;  // as last set through glRenderMode
  GLuint listBase = 0;            // as last set through glListBase
  bool compiling = false;         // between glNewList and glEndList
  GLuint compilingList = 0;
  // Kept apart from the group until glEndList, so an older record under the same name stays
  // callable during compilation.
  ListRecord pending;             // the record being compiled
  size_t replays = 0;             // list calls answered by replay
  // The frame (OVGLRecordSetFrame): when `framed`, OpenGL's viewport is the
  // program's moved by frame[0], frame[1], and its scissor box is the
  // frame, or the program's box moved and cut to it while the program has
  // the scissor test on. The program's values are kept framed or not, so
  // that a context can gain or lose its frame between two frames.
  bool framed = false;
  GLint frame[4] = {0, 0, 0, 0};      // x, y from the framebuffer's bottom, width, height
  GLint viewport[4] = {0, 0, 0, 0};   // the program's viewport (frame coordinates)
  GLint scissorBox[4] = {0, 0, 0, 0}; // the program's scissor box (frame coordinates)
  bool scissorOn = false;             // the program's GL_SCISSOR_TEST
  // While this is false, OVGLRecordSetFrame makes the viewport follow the size of each new frame;
  // once true, the program's own values are left alone. scissorSet does the same for the scissor
  // box.
  bool viewportSet = false;           // the program set a viewport
  bool scissorSet = false;            // the program set a scissor box
};

namespace {

// One pointer for each thread, matching OpenGL's rule that a context is current for a thread. It
// is null when no recorded context is current, and the entry points then go straight to Mesa.
thread_local OVGLRecordContext* tCurrent = nullptr;
constexpr int kMaxListNesting = 64;  // as OpenGL's own limit

// Gives the record that commands must be appended to, or null when nothing is being compiled. The
// entry points use it as their test for recording.
ListRecord* Recording() {
  OVGLRecordContext* c = tCurrent;
  return c && c->compiling ? &c->pending : nullptr;
}

// For commands whose arguments fit in two integers and four floats. The blob fields stay 0, and
// Replay does not read the blob for these operations.
void Add(ListRecord* r, Op op, GLenum a = 0, GLenum b = 0, GLfloat f0 = 0, GLfloat f1 = 0, GLfloat f2 = 0,
         GLfloat f3 = 0) {
  r->commands.push_back(Command{op, a, b, {f0, f1, f2, f3}, 0, 0});
}

// The data is copied, so the caller's array may change or vanish after the call. The offset is
// taken before the bytes are appended, which makes it the start of this command's data. A size of
// 0 is valid and leaves an empty range.
void AddBlob(ListRecord* r, Op op, GLenum a, GLenum b, const void* data, size_t size, const GLfloat* f = nullptr) {
  Command c{op, a, b, {0, 0, 0, 0}, (uint32_t)r->blob.size(), (uint32_t)size};
  if (f) std::memcpy(c.f, f, sizeof c.f);
  const auto* bytes = static_cast<const uint8_t*>(data);
  r->blob.insert(r->blob.end(), bytes, bytes + size);
  r->commands.push_back(c);
}

// n must not exceed 4, the size of f. Components beyond n are recorded as 0, and a null v records
// four zeros instead of being read.
void AddVector(ListRecord* r, Op op, GLenum a, GLenum b, const GLfloat* v, int n) {
  GLfloat f[4] = {0, 0, 0, 0};
  for (int i = 0; i < n && v; ++i) f[i] = v[i];
  Add(r, op, a, b, f[0], f[1], f[2], f[3]);
}

// The number of floats the caller's array holds for a parameter. Reading four for GL_SHININESS
// would run past an array of one value.
int MaterialCount(GLenum pname) { return pname == GL_SHININESS ? 1 : pname == GL_COLOR_INDEXES ? 3 : 4; }
// The default covers the single-valued parameters, such as the spot exponent, the spot cutoff and
// the attenuation factors.
int LightCount(GLenum pname) {
  switch (pname) {
    case GL_AMBIENT: case GL_DIFFUSE: case GL_SPECULAR: case GL_POSITION: return 4;
    case GL_SPOT_DIRECTION: return 3;
    default: return 1;
  }
}
int LightModelCount(GLenum pname) { return pname == GL_LIGHT_MODEL_AMBIENT ? 4 : 1; }
int FogCount(GLenum pname) { return pname == GL_FOG_COLOR ? 4 : 1; }

}  // namespace

// Finds the implementation behind an entry point that this file defines itself. RTLD_NEXT starts
// the search after the object holding this code; an ordinary lookup could return the wrapper,
// which would then call itself without end. The result is never null, because a missing function
// aborts the process, so REAL can call it unchecked.
void* OVGLRealProc(const char* name) {
  void* p = reinterpret_cast<void*>(OSMesaGetProcAddress(name));
  if (!p) p = dlsym(RTLD_NEXT, name);
  if (!p) {
    std::fprintf(stderr, "OpenGL entry point %s is missing\n", name);
    std::abort();
  }
  return p;
}

// Mesa's entry point of `name`, looked up once.
#define REAL(name) \
  ([]() { static const auto p = reinterpret_cast<decltype(&::name)>(OVGLRealProc(#name)); return p; }())

// ===========================================================================
// Replay (immediate mode, through Mesa's entry points only)

namespace {

// Declared ahead because Replay and CallRecorded call each other for nested lists.
void CallRecorded(OVGLRecordContext* ctx, GLuint list, int depth);

// Runs the commands in recorded order as immediate calls. Drawing and state calls go through REAL
// rather than the wrappers, so replay neither records again nor alters the tracked state, apart
// from the list base, which it updates itself. depth is the nesting level of this record, starting
// at 1 for a list the program called.
void Replay(OVGLRecordContext* ctx, const ListRecord& r, int depth) {
  for (const Command& c : r.commands) {
    const uint8_t* blob = r.blob.data() + c.blob;
    switch (c.op) {
      case Op::Begin: REAL(glBegin)(c.a); break;
      case Op::End: REAL(glEnd)(); break;
      case Op::Vertex: REAL(glVertex4f)(c.f[0], c.f[1], c.f[2], c.f[3]); break;
      case Op::Normal: REAL(glNormal3f)(c.f[0], c.f[1], c.f[2]); break;
      case Op::Color: REAL(glColor4f)(c.f[0], c.f[1], c.f[2], c.f[3]); break;
      case Op::TexCoord: REAL(glTexCoord4f)(c.f[0], c.f[1], c.f[2], c.f[3]); break;
      case Op::Rect: REAL(glRectf)(c.f[0], c.f[1], c.f[2], c.f[3]); break;
      case Op::MatrixMode: REAL(glMatrixMode)(c.a); break;
      case Op::PushMatrix: REAL(glPushMatrix)(); break;
      case Op::PopMatrix: REAL(glPopMatrix)(); break;
      case Op::LoadIdentity: REAL(glLoadIdentity)(); break;
      case Op::LoadMatrix: REAL(glLoadMatrixf)(reinterpret_cast<const GLfloat*>(blob)); break;
      case Op::MultMatrix: REAL(glMultMatrixf)(reinterpret_cast<const GLfloat*>(blob)); break;
      case Op::Translate: REAL(glTranslatef)(c.f[0], c.f[1], c.f[2]); break;
      case Op::Rotate: REAL(glRotatef)(c.f[0], c.f[1], c.f[2], c.f[3]); break;
      case Op::Scale: REAL(glScalef)(c.f[0], c.f[1], c.f[2]); break;
      case Op::InitNames: REAL(glInitNames)(); break;
      case Op::LoadName: REAL(glLoadName)(c.a); break;
      case Op::PushName: REAL(glPushName)(c.a); break;
      case Op::PopName: REAL(glPopName)(); break;
      case Op::Enable: REAL(glEnable)(c.a); break;
      case Op::Disable: REAL(glDisable)(c.a); break;
      case Op::ShadeModel: REAL(glShadeModel)(c.a); break;
      case Op::LineWidth: REAL(glLineWidth)(c.f[0]); break;
      case Op::PointSize: REAL(glPointSize)(c.f[0]); break;
      case Op::LineStipple: REAL(glLineStipple)((GLint)c.a, (GLushort)c.b); break;
      case Op::PolygonStipple: REAL(glPolygonStipple)(blob); break;
      case Op::PolygonMode: REAL(glPolygonMode)(c.a, c.b); break;
      case Op::CullFace: REAL(glCullFace)(c.a); break;
      case Op::FrontFace: REAL(glFrontFace)(c.a); break;
      case Op::ColorMaterial: REAL(glColorMaterial)(c.a, c.b); break;
      case Op::BlendFunc: REAL(glBlendFunc)(c.a, c.b); break;
      case Op::DepthMask: REAL(glDepthMask)((GLboolean)c.a); break;
      case Op::ColorMask:
        // Undoes the packing of glColorMask: a value of 5 gives red 1, green 0, blue 1, alpha 0.
        REAL(glColorMask)(c.a & 1, (c.a >> 1) & 1, (c.a >> 2) & 1, (c.a >> 3) & 1);
        break;
      case Op::Hint: REAL(glHint)(c.a, c.b); break;
      case Op::BindTexture: REAL(glBindTexture)(c.a, c.b); break;
      case Op::TexEnvf: REAL(glTexEnvf)(GL_TEXTURE_ENV, c.a, c.f[0]); break;
      case Op::TexEnvi: REAL(glTexEnvi)(GL_TEXTURE_ENV, c.a, (GLint)c.b); break;
      case Op::TexParameterf: REAL(glTexParameterf)(c.a, c.b, c.f[0]); break;
      // The parameter travels as a float because a and b already hold the target and the parameter
      // name. OpenGL's enumeration values are small enough for a float to hold exactly.
      case Op::TexParameteri: REAL(glTexParameteri)(c.a, c.b, (GLint)c.f[0]); break;
      // Values recorded from the scalar calls also arrive here. They sit in f[0], which is the
      // only element the vector form reads for a single-valued parameter.
      case Op::Material: REAL(glMaterialfv)(c.a, c.b, c.f); break;
      case Op::Light: REAL(glLightfv)(c.a, c.b, c.f); break;
      case Op::LightModel: REAL(glLightModelfv)(c.a, c.f); break;
      case Op::Fog: REAL(glFogfv)(c.a, c.f); break;
      case Op::RasterPos: REAL(glRasterPos4f)(c.f[0], c.f[1], c.f[2], c.f[3]); break;
      case Op::Bitmap: {
        // The bitmap was stored with rows packed to whole bytes.
        GLint alignment = 4, rowLength = 0;
        // Mesa reads the bitmap with the unpack state of the moment. A row of 10 pixels is stored
        // in 2 bytes, and an alignment of 4 would make Mesa step 4 bytes and shear the image. The
        // two settings are put back afterwards, since replay must not disturb the program's pixel
        // transfers.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        REAL(glBitmap)((GLsizei)c.a, (GLsizei)c.b, c.f[0], c.f[1], c.f[2], c.f[3], c.blobSize ? blob : nullptr);
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        break;
      }
      case Op::CallList: CallRecorded(ctx, c.a, depth + 1); break;
      case Op::CallLists: {
        const auto* offsets = reinterpret_cast<const uint32_t*>(blob);
        // The blob holds 4-byte offsets without the base. The base is added now because OpenGL
        // applies the one in force when the call executes, not the one at compile time.
        for (uint32_t i = 0; i < c.blobSize / 4; ++i) CallRecorded(ctx, ctx->listBase + offsets[i], depth + 1);
        break;
      }
      case Op::ListBase:
        // Both copies must change together: ctx->listBase serves replayed glCallLists, Mesa's own
        // serves lists it executes itself.
        ctx->listBase = c.a;
        REAL(glListBase)(c.a);
        break;
      case Op::PushAttrib: REAL(glPushAttrib)(c.a); break;
      case Op::PopAttrib: REAL(glPopAttrib)(); break;
    }
  }
}

// Calls `list` by replaying its record; a list without a record (made
// outside this layer) is called as compiled.
void CallRecorded(OVGLRecordContext* ctx, GLuint list, int depth) {
  // Stops a list that calls itself, directly or through others. Levels 1 to 64 run and a call at
  // level 65 is ignored without an error.
  if (depth > kMaxListNesting) return;
  auto it = ctx->group->lists.find(list);
  // The group is searched at call time, so a nested call reaches the list that has the name now,
  // even if it was compiled or replaced after the list calling it.
  if (it == ctx->group->lists.end()) {
    REAL(glCallList)(list);
    return;
  }
  ++ctx->replays;
  Replay(ctx, it->second, depth);
}

// Replay takes the place of Mesa's compiled list only in selection mode. During compilation the
// call has to reach Mesa so that it becomes part of the list being built. A null context is
// accepted and gives false.
bool ReplayWanted(const OVGLRecordContext* ctx) {
  return ctx && ctx->renderMode == GL_SELECT && !ctx->compiling;
}

// Converts a glCallLists array into unsigned offsets.
std::vector<uint32_t> ListOffsets(GLsizei n, GLenum type, const GLvoid* lists) {
  std::vector<uint32_t> out;
  // An empty result makes both callers do nothing: no list is replayed, and a recorded command
  // gets an empty blob.
  if (n <= 0 || !lists) return out;
  out.reserve((size_t)n);
  for (GLsizei i = 0; i < n; ++i) {
    switch (type) {
      // With GL_UNSIGNED_BYTE the text "AB" gives the offsets 65 and 66, which a list base of 1000
      // turns into lists 1065 and 1066.
      case GL_UNSIGNED_BYTE: out.push_back(static_cast<const GLubyte*>(lists)[i]); break;
      // Negative offsets wrap to large unsigned values and come out right when the base is added
      // modulo 2^32: -1 becomes 0xFFFFFFFF, and with base 100 the sum is 99.
      case GL_BYTE: out.push_back((uint32_t)static_cast<const GLbyte*>(lists)[i]); break;
      case GL_UNSIGNED_SHORT: out.push_back(static_cast<const GLushort*>(lists)[i]); break;
      case GL_SHORT: out.push_back((uint32_t)static_cast<const GLshort*>(lists)[i]); break;
      case GL_UNSIGNED_INT: out.push_back(static_cast<const GLuint*>(lists)[i]); break;
      case GL_INT: out.push_back((uint32_t)static_cast<const GLint*>(lists)[i]); break;
      case GL_FLOAT: out.push_back((uint32_t)static_cast<const GLfloat*>(lists)[i]); break;
      default: return {};
    }
  }
  return out;
}

}  // namespace

// ===========================================================================
// Recording state

OVGLRecordContext* OVGLRecordContextNew(OVGLRecordContext* share) {
  // Running out of memory for the context gives null instead of an exception. With share set, the
  // new context joins that context's group and sees its records at once; otherwise it starts an
  // empty group.
  auto* ctx = new (std::nothrow) OVGLRecordContext;
  if (!ctx) return nullptr;
  ctx->group = share ? share->group : std::make_shared<ShareGroup>();
  return ctx;
}

void OVGLRecordContextFree(OVGLRecordContext* ctx) {
  if (!ctx) return;
  // Prevents later entry points on this thread from using the deleted context. Only the calling
  // thread's pointer can be cleared, so the context must not be current on another thread.
  if (tCurrent == ctx) tCurrent = nullptr;
  delete ctx;
}

// Changes only which context this layer tracks. The matching OpenGL context has to be made current
// separately, and the two must agree, or calls would be recorded and framed for the wrong one.
// Null turns tracking off for the thread.
void OVGLRecordMakeCurrent(OVGLRecordContext* ctx) { tCurrent = ctx; }

// Counts a finished record; commands of a list still being compiled are not included. Nested calls
// count as one command each. The result 0 can mean an empty list, an unknown name or no current
// context.
size_t OVGLRecordCommandCount(GLuint list) {
  if (!tCurrent) return 0;
  auto it = tCurrent->group->lists.find(list);
  return it == tCurrent->group->lists.end() ? 0 : it->second.commands.size();
}

// Nested calls add to the count as well: replaying a list that calls two recorded lists adds 3.
size_t OVGLRecordReplayCount() { return tCurrent ? tCurrent->replays : 0; }

// ===========================================================================
// Frames: a view drawn into a part of its window's framebuffer

namespace {

// The current context's frame, or null when it owns its framebuffer.
OVGLRecordContext* Framed() {
  OVGLRecordContext* c = tCurrent;
  return c && c->framed ? c : nullptr;
}

// Must run with c current, since glViewport acts on the current context. A frame at (100, 50)
// turns the program's viewport 0, 0, 400, 300 into 100, 50, 400, 300. The viewport is moved but
// not cut; keeping pixels inside the frame is the scissor's work.
void ApplyViewport(const OVGLRecordContext* c) {
  REAL(glViewport)(c->viewport[0] + c->frame[0], c->viewport[1] + c->frame[1], c->viewport[2], c->viewport[3]);
}

void ApplyScissor(const OVGLRecordContext* c) {
  // Works with corners so that two boxes intersect by maximum and minimum. For frame 100, 50, 400,
  // 300 and program box -10, 20, 100, 500, the corners become (100, 70) and (190, 350), which
  // gives the scissor 100, 70, 90, 280.
  GLint x0 = c->frame[0], y0 = c->frame[1], x1 = x0 + c->frame[2], y1 = y0 + c->frame[3];
  if (c->scissorOn) {
    x0 = std::max(x0, c->frame[0] + c->scissorBox[0]);
    y0 = std::max(y0, c->frame[1] + c->scissorBox[1]);
    x1 = std::min(x1, c->frame[0] + c->scissorBox[0] + c->scissorBox[2]);
    y1 = std::min(y1, c->frame[1] + c->scissorBox[1] + c->scissorBox[3]);
  }
  // Enabled even when the program has the test off, because the frame itself is a clip: without
  // it, glClear would wipe the whole window, as it ignores the viewport.
  REAL(glEnable)(GL_SCISSOR_TEST);
  // A program box wholly outside the frame gives a negative extent. It is raised to 0, which draws
  // nothing; OpenGL would reject a negative size and keep the previous box.
  REAL(glScissor)(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
}

// Writes the program's value of a framed query into `out` (n values);
// false when `pname` is not one the frame answers.
template <typename T>
bool FramedQuery(GLenum pname, T* out) {
  const OVGLRecordContext* c = Framed();
  if (!c || !out) return false;
  // Only these two queries return four values, so v doubles as the test for them. The answer is in
  // frame coordinates, so a program that saves the viewport and sets it again does not have the
  // frame's offset added twice.
  const GLint* v = pname == GL_VIEWPORT ? c->viewport : pname == GL_SCISSOR_BOX ? c->scissorBox : nullptr;
  if (v) {
    for (int i = 0; i < 4; ++i) out[i] = T(v[i]);
    return true;
  }
  // Mesa would answer true here for as long as the frame lasts, since ApplyScissor keeps the test
  // enabled.
  if (pname == GL_SCISSOR_TEST) {
    out[0] = T(c->scissorOn ? 1 : 0);
    return true;
  }
  return false;
}

}  // namespace

// Gives the context a frame, moves it, or with a null rect removes it. The new values are always
// stored, but OpenGL is touched only when ctx is current on this thread, because the calls would
// otherwise change some other context. A caller that sets the frame of a context that is not
// current must set it again once it is.
void OVGLRecordSetFrame(OVGLRecordContext* ctx, const GLint* rect) {
  if (!ctx) return;
  const bool was = ctx->framed;
  ctx->framed = rect != nullptr;
  if (!rect) {
    // Leaving a frame hands the program's own values back to OpenGL, without the offset. A context
    // that had no frame already has them there, so nothing is sent.
    if (was && ctx == tCurrent) {
      REAL(glViewport)(ctx->viewport[0], ctx->viewport[1], ctx->viewport[2], ctx->viewport[3]);
      REAL(glScissor)(ctx->scissorBox[0], ctx->scissorBox[1], ctx->scissorBox[2], ctx->scissorBox[3]);
      // The test was forced on by the frame, so it is turned off only if the program had not asked
      // for it.
      if (!ctx->scissorOn) REAL(glDisable)(GL_SCISSOR_TEST);
    }
    return;
  }
  std::memcpy(ctx->frame, rect, sizeof ctx->frame);
  // Until the program sets them, viewport and scissor box are the whole
  // frame, as a new context's are its whole framebuffer.
  const GLint whole[4] = {0, 0, rect[2], rect[3]};
  // A frame growing from 400 by 300 to 800 by 600 takes an untouched viewport with it, while one
  // set by the program keeps its size and is merely moved.
  if (!ctx->viewportSet) std::memcpy(ctx->viewport, whole, sizeof whole);
  if (!ctx->scissorSet) std::memcpy(ctx->scissorBox, whole, sizeof whole);
  // The viewport and scissor depend on the frame's position, so both are sent again even when only
  // the position changed.
  if (ctx == tCurrent) {
    ApplyViewport(ctx);
    ApplyScissor(ctx);
  }
}

// ===========================================================================
// Entry points: record while compiling, then call Mesa.

extern "C" {

// --- Lists and render mode -------------------------------------------------

void GLAPIENTRY glNewList(GLuint list, GLenum mode) {
  // List 0 is not a valid name, and a glNewList inside another is an OpenGL error. In both cases
  // the recording state is left alone and Mesa reports the error.
  if (OVGLRecordContext* c = tCurrent; c && !c->compiling && list != 0) {
    c->compiling = true;
    c->compilingList = list;
    c->pending = ListRecord{};
  }
  REAL(glNewList)(list, mode);
}

void GLAPIENTRY glEndList(void) {
  if (OVGLRecordContext* c = tCurrent; c && c->compiling) {
    // Replaces any earlier record of that name as a whole, which is also how OpenGL treats
    // recompiling a list.
    c->group->lists[c->compilingList] = std::move(c->pending);
    // A moved-from record has no specified contents, so pending is set to a known empty state.
    c->pending = ListRecord{};
    c->compiling = false;
  }
  REAL(glEndList)();
}

void GLAPIENTRY glCallList(GLuint list) {
  // Only the call is recorded, not the commands of the called list. Recording and replay exclude
  // each other, since ReplayWanted is false during compilation.
  if (ListRecord* r = Recording()) Add(r, Op::CallList, list);
  if (ReplayWanted(tCurrent)) {
    CallRecorded(tCurrent, list, 1);
    return;
  }
  REAL(glCallList)(list);
}

void GLAPIENTRY glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  if (ListRecord* r = Recording()) {
    // Converted to one format now, because the caller's array and its type are not available at
    // replay. The list base is left out; Replay adds it.
    std::vector<uint32_t> offsets = ListOffsets(n, type, lists);
    AddBlob(r, Op::CallLists, 0, 0, offsets.data(), offsets.size() * 4);
  }
  if (ReplayWanted(tCurrent)) {
    for (uint32_t offset : ListOffsets(n, type, lists)) CallRecorded(tCurrent, tCurrent->listBase + offset, 1);
    return;
  }
  REAL(glCallLists)(n, type, lists);
}

void GLAPIENTRY glListBase(GLuint base) {
  // During compilation the base belongs to the list and takes effect when that list is replayed,
  // so the tracked value stays as it is.
  if (ListRecord* r = Recording()) Add(r, Op::ListBase, base);
  else if (tCurrent) tCurrent->listBase = base;
  REAL(glListBase)(base);
}

void GLAPIENTRY glDeleteLists(GLuint list, GLsizei range) {
  if (OVGLRecordContext* c = tCurrent; c && range > 0) {
    auto& lists = c->group->lists;
    // The cheaper of two ways is taken: a short range is erased name by name, while a range at
    // least as large as the map, say a million names against 40 records, is handled by walking the
    // records.
    if ((size_t)range < lists.size()) {
      for (GLsizei i = 0; i < range; ++i) lists.erase(list + (GLuint)i);
    } else {
      // Comparing the distance avoids overflow of list + range. For list 5 and range 3, name 7 has
      // distance 2 and goes, name 8 has distance 3 and stays. The first test keeps smaller names
      // from wrapping round. erase returns the next iterator, so the loop advances only when
      // nothing was erased.
      for (auto it = lists.begin(); it != lists.end();)
        it = (it->first >= list && it->first - list < (GLuint)range) ? lists.erase(it) : std::next(it);
    }
  }
  REAL(glDeleteLists)(list, range);
}

GLint GLAPIENTRY glRenderMode(GLenum mode) {
  // The return value belongs to the mode being left, such as the number of hits after GL_SELECT,
  // so it must come from this one call and be passed on untouched.
  GLint result = REAL(glRenderMode)(mode);
  if (tCurrent) {
    GLint now = GL_RENDER;
    // The mode is read back instead of taken from the argument: a rejected call leaves OpenGL's
    // mode unchanged, and the tracked one has to follow what OpenGL really uses.
    glGetIntegerv(GL_RENDER_MODE, &now);
    tCurrent->renderMode = (GLenum)now;
  }
  return result;
}

// --- Primitives ------------------------------------------------------------

void GLAPIENTRY glBegin(GLenum mode) {
  if (ListRecord* r = Recording()) Add(r, Op::Begin, mode);
  REAL(glBegin)(mode);
}
void GLAPIENTRY glEnd(void) {
  if (ListRecord* r = Recording()) Add(r, Op::End);
  REAL(glEnd)();
}

// All the vertex forms become one operation with four floats, so Replay needs a single case.
// Callers supply OpenGL's defaults for missing coordinates, z = 0 and w = 1. The original call is
// still made with its own type, so doubles lose precision only in the record.
#define OV_VERTEX(x, y, z, w) \
  if (ListRecord* r = Recording()) Add(r, Op::Vertex, 0, 0, (GLfloat)(x), (GLfloat)(y), (GLfloat)(z), (GLfloat)(w))

void GLAPIENTRY glVertex2f(GLfloat x, GLfloat y) { OV_VERTEX(x, y, 0, 1); REAL(glVertex2f)(x, y); }
void GLAPIENTRY glVertex2fv(const GLfloat* v) { OV_VERTEX(v[0], v[1], 0, 1); REAL(glVertex2fv)(v); }
void GLAPIENTRY glVertex2d(GLdouble x, GLdouble y) { OV_VERTEX(x, y, 0, 1); REAL(glVertex2d)(x, y); }
void GLAPIENTRY glVertex2dv(const GLdouble* v) { OV_VERTEX(v[0], v[1], 0, 1); REAL(glVertex2dv)(v); }
void GLAPIENTRY glVertex2i(GLint x, GLint y) { OV_VERTEX(x, y, 0, 1); REAL(glVertex2i)(x, y); }
void GLAPIENTRY glVertex3f(GLfloat x, GLfloat y, GLfloat z) { OV_VERTEX(x, y, z, 1); REAL(glVertex3f)(x, y, z); }
void GLAPIENTRY glVertex3fv(const GLfloat* v) { OV_VERTEX(v[0], v[1], v[2], 1); REAL(glVertex3fv)(v); }
void GLAPIENTRY glVertex3d(GLdouble x, GLdouble y, GLdouble z) { OV_VERTEX(x, y, z, 1); REAL(glVertex3d)(x, y, z); }
void GLAPIENTRY glVertex3dv(const GLdouble* v) { OV_VERTEX(v[0], v[1], v[2], 1); REAL(glVertex3dv)(v); }
void GLAPIENTRY glVertex3i(GLint x, GLint y, GLint z) { OV_VERTEX(x, y, z, 1); REAL(glVertex3i)(x, y, z); }
void GLAPIENTRY glVertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { OV_VERTEX(x, y, z, w); REAL(glVertex4f)(x, y, z, w); }
void GLAPIENTRY glVertex4fv(const GLfloat* v) { OV_VERTEX(v[0], v[1], v[2], v[3]); REAL(glVertex4fv)(v); }

// Replay issues normals through glNormal3f, and the fourth float stays 0 and unread.
#define OV_NORMAL(x, y, z) \
  if (ListRecord* r = Recording()) Add(r, Op::Normal, 0, 0, (GLfloat)(x), (GLfloat)(y), (GLfloat)(z))

void GLAPIENTRY glNormal3f(GLfloat x, GLfloat y, GLfloat z) { OV_NORMAL(x, y, z); REAL(glNormal3f)(x, y, z); }
void GLAPIENTRY glNormal3fv(const GLfloat* v) { OV_NORMAL(v[0], v[1], v[2]); REAL(glNormal3fv)(v); }
void GLAPIENTRY glNormal3d(GLdouble x, GLdouble y, GLdouble z) { OV_NORMAL(x, y, z); REAL(glNormal3d)(x, y, z); }
void GLAPIENTRY glNormal3dv(const GLdouble* v) { OV_NORMAL(v[0], v[1], v[2]); REAL(glNormal3dv)(v); }

// The parameters end in an underscore because the macro declares a variable r, which an argument
// called r would collide with. For the same reason the colour functions name their red parameter
// r_. Forms without alpha pass 1.
#define OV_COLOR(r_, g_, b_, a_) \
  if (ListRecord* r = Recording()) Add(r, Op::Color, 0, 0, (GLfloat)(r_), (GLfloat)(g_), (GLfloat)(b_), (GLfloat)(a_))
// Maps 0 to 255 onto 0.0 to 1.0 as OpenGL does for unsigned bytes: 255 gives 1.0 and 51 gives 0.2.
#define OV_UB(c) ((GLfloat)(c) / 255.0f)

void GLAPIENTRY glColor3f(GLfloat r_, GLfloat g, GLfloat b) { OV_COLOR(r_, g, b, 1); REAL(glColor3f)(r_, g, b); }
void GLAPIENTRY glColor3fv(const GLfloat* v) { OV_COLOR(v[0], v[1], v[2], 1); REAL(glColor3fv)(v); }
void GLAPIENTRY glColor3d(GLdouble r_, GLdouble g, GLdouble b) { OV_COLOR(r_, g, b, 1); REAL(glColor3d)(r_, g, b); }
void GLAPIENTRY glColor4f(GLfloat r_, GLfloat g, GLfloat b, GLfloat a) { OV_COLOR(r_, g, b, a); REAL(glColor4f)(r_, g, b, a); }
void GLAPIENTRY glColor4fv(const GLfloat* v) { OV_COLOR(v[0], v[1], v[2], v[3]); REAL(glColor4fv)(v); }
void GLAPIENTRY glColor3ub(GLubyte r_, GLubyte g, GLubyte b) {
  OV_COLOR(OV_UB(r_), OV_UB(g), OV_UB(b), 1);
  REAL(glColor3ub)(r_, g, b);
}
void GLAPIENTRY glColor3ubv(const GLubyte* v) {
  OV_COLOR(OV_UB(v[0]), OV_UB(v[1]), OV_UB(v[2]), 1);
  REAL(glColor3ubv)(v);
}
void GLAPIENTRY glColor4ub(GLubyte r_, GLubyte g, GLubyte b, GLubyte a) {
  OV_COLOR(OV_UB(r_), OV_UB(g), OV_UB(b), OV_UB(a));
  REAL(glColor4ub)(r_, g, b, a);
}
void GLAPIENTRY glColor4ubv(const GLubyte* v) {
  OV_COLOR(OV_UB(v[0]), OV_UB(v[1]), OV_UB(v[2]), OV_UB(v[3]));
  REAL(glColor4ubv)(v);
}

// Stores the third coordinate as 0 and the fourth as 1, which are OpenGL's defaults, because
// Replay uses the four-component call.
#define OV_TEXCOORD(s, t) \
  if (ListRecord* r = Recording()) Add(r, Op::TexCoord, 0, 0, (GLfloat)(s), (GLfloat)(t), 0, 1)

void GLAPIENTRY glTexCoord1f(GLfloat s) { OV_TEXCOORD(s, 0); REAL(glTexCoord1f)(s); }
void GLAPIENTRY glTexCoord2f(GLfloat s, GLfloat t) { OV_TEXCOORD(s, t); REAL(glTexCoord2f)(s, t); }
void GLAPIENTRY glTexCoord2fv(const GLfloat* v) { OV_TEXCOORD(v[0], v[1]); REAL(glTexCoord2fv)(v); }
void GLAPIENTRY glTexCoord2d(GLdouble s, GLdouble t) { OV_TEXCOORD(s, t); REAL(glTexCoord2d)(s, t); }

#define OV_RECT(a, b, c, d) \
  if (ListRecord* r = Recording()) Add(r, Op::Rect, 0, 0, (GLfloat)(a), (GLfloat)(b), (GLfloat)(c), (GLfloat)(d))

void GLAPIENTRY glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) { OV_RECT(x1, y1, x2, y2); REAL(glRectf)(x1, y1, x2, y2); }
void GLAPIENTRY glRectd(GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2) { OV_RECT(x1, y1, x2, y2); REAL(glRectd)(x1, y1, x2, y2); }
void GLAPIENTRY glRecti(GLint x1, GLint y1, GLint x2, GLint y2) { OV_RECT(x1, y1, x2, y2); REAL(glRecti)(x1, y1, x2, y2); }

// --- Matrices ----------------------------------------------------------------

void GLAPIENTRY glMatrixMode(GLenum mode) {
  if (ListRecord* r = Recording()) Add(r, Op::MatrixMode, mode);
  REAL(glMatrixMode)(mode);
}
void GLAPIENTRY glPushMatrix(void) {
  if (ListRecord* r = Recording()) Add(r, Op::PushMatrix);
  REAL(glPushMatrix)();
}
void GLAPIENTRY glPopMatrix(void) {
  if (ListRecord* r = Recording()) Add(r, Op::PopMatrix);
  REAL(glPopMatrix)();
}
void GLAPIENTRY glLoadIdentity(void) {
  if (ListRecord* r = Recording()) Add(r, Op::LoadIdentity);
  REAL(glLoadIdentity)();
}

namespace {
// Sixteen floats make a 64-byte blob, in the same element order the caller used, so Replay can
// hand it to Mesa without rearranging.
void RecordMatrix(Op op, const GLfloat* m) {
  if (ListRecord* r = Recording()) AddBlob(r, op, 0, 0, m, 16 * sizeof(GLfloat));
}
// Narrowed to float before storing, so that one replay path serves both precisions. Mesa still
// gets the doubles in the direct call.
void RecordMatrixd(Op op, const GLdouble* m) {
  if (ListRecord* r = Recording()) {
    GLfloat f[16];
    for (int i = 0; i < 16; ++i) f[i] = (GLfloat)m[i];
    AddBlob(r, op, 0, 0, f, sizeof f);
  }
}
}  // namespace

void GLAPIENTRY glLoadMatrixf(const GLfloat* m) { RecordMatrix(Op::LoadMatrix, m); REAL(glLoadMatrixf)(m); }
void GLAPIENTRY glLoadMatrixd(const GLdouble* m) { RecordMatrixd(Op::LoadMatrix, m); REAL(glLoadMatrixd)(m); }
void GLAPIENTRY glMultMatrixf(const GLfloat* m) { RecordMatrix(Op::MultMatrix, m); REAL(glMultMatrixf)(m); }
void GLAPIENTRY glMultMatrixd(const GLdouble* m) { RecordMatrixd(Op::MultMatrix, m); REAL(glMultMatrixd)(m); }

// Takes the operation as a parameter because translation and scaling have the same shape; rotation
// needs a fourth value and is written out.
#define OV_XYZ(op, x, y, z) \
  if (ListRecord* r = Recording()) Add(r, op, 0, 0, (GLfloat)(x), (GLfloat)(y), (GLfloat)(z))

void GLAPIENTRY glTranslatef(GLfloat x, GLfloat y, GLfloat z) { OV_XYZ(Op::Translate, x, y, z); REAL(glTranslatef)(x, y, z); }
void GLAPIENTRY glTranslated(GLdouble x, GLdouble y, GLdouble z) { OV_XYZ(Op::Translate, x, y, z); REAL(glTranslated)(x, y, z); }
void GLAPIENTRY glScalef(GLfloat x, GLfloat y, GLfloat z) { OV_XYZ(Op::Scale, x, y, z); REAL(glScalef)(x, y, z); }
void GLAPIENTRY glScaled(GLdouble x, GLdouble y, GLdouble z) { OV_XYZ(Op::Scale, x, y, z); REAL(glScaled)(x, y, z); }
void GLAPIENTRY glRotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z) {
  // The angle comes first, in f[0], with the axis after it, which is the order Replay passes to
  // glRotatef.
  if (ListRecord* r = Recording()) Add(r, Op::Rotate, 0, 0, a, x, y, z);
  REAL(glRotatef)(a, x, y, z);
}
void GLAPIENTRY glRotated(GLdouble a, GLdouble x, GLdouble y, GLdouble z) {
  if (ListRecord* r = Recording()) Add(r, Op::Rotate, 0, 0, (GLfloat)a, (GLfloat)x, (GLfloat)y, (GLfloat)z);
  REAL(glRotated)(a, x, y, z);
}

// --- Name stack ----------------------------------------------------------------

void GLAPIENTRY glInitNames(void) {
  if (ListRecord* r = Recording()) Add(r, Op::InitNames);
  REAL(glInitNames)();
}
void GLAPIENTRY glLoadName(GLuint name) {
  // The name is stored in an integer field, so every 32-bit value survives exactly; a float would
  // merge large neighbouring names.
  if (ListRecord* r = Recording()) Add(r, Op::LoadName, name);
  REAL(glLoadName)(name);
}
void GLAPIENTRY glPushName(GLuint name) {
  if (ListRecord* r = Recording()) Add(r, Op::PushName, name);
  REAL(glPushName)(name);
}
void GLAPIENTRY glPopName(void) {
  if (ListRecord* r = Recording()) Add(r, Op::PopName);
  REAL(glPopName)();
}

// --- State -----------------------------------------------------------------------

#define OV_STATE1(fn, op, T) \
  void GLAPIENTRY fn(T v) { \
    if (ListRecord* r = Recording()) Add(r, op, (GLenum)v); \
    REAL(fn)(v); \
  }
// Generates the whole entry point, so a function listed below needs no other definition here. The
// arguments pass through GLenum, and Replay casts back where the OpenGL type differs.
#define OV_STATE2(fn, op, T1, T2) \
  void GLAPIENTRY fn(T1 a, T2 b) { \
    if (ListRecord* r = Recording()) Add(r, op, (GLenum)a, (GLenum)b); \
    REAL(fn)(a, b); \
  }

// The scissor test of a framed context is the program's setting; OpenGL's
// stays on (see OVGLRecordSetFrame). Compiled into a list it is kept as is.
void GLAPIENTRY glEnable(GLenum cap) {
  ListRecord* r = Recording();
  if (r) Add(r, Op::Enable, cap);
  // The tracked flag changes only for calls that take effect now, hence the test on r: a command
  // being compiled must not alter the current setting. The flag is kept without a frame too, so a
  // frame set later starts from the right value.
  if (OVGLRecordContext* c = tCurrent; c && cap == GL_SCISSOR_TEST && !r) {
    c->scissorOn = true;
    if (c->framed) return ApplyScissor(c);
  }
  REAL(glEnable)(cap);
}
void GLAPIENTRY glDisable(GLenum cap) {
  ListRecord* r = Recording();
  if (r) Add(r, Op::Disable, cap);
  if (OVGLRecordContext* c = tCurrent; c && cap == GL_SCISSOR_TEST && !r) {
    c->scissorOn = false;
    // Going through ApplyScissor widens the box to the whole frame and leaves OpenGL's test on.
    // Passing the disable to Mesa would let the view draw over the rest of the window.
    if (c->framed) return ApplyScissor(c);
  }
  REAL(glDisable)(cap);
}
OV_STATE1(glShadeModel, Op::ShadeModel, GLenum)
OV_STATE1(glCullFace, Op::CullFace, GLenum)
OV_STATE1(glFrontFace, Op::FrontFace, GLenum)
OV_STATE1(glDepthMask, Op::DepthMask, GLboolean)
OV_STATE1(glPushAttrib, Op::PushAttrib, GLbitfield)
OV_STATE2(glPolygonMode, Op::PolygonMode, GLenum, GLenum)
OV_STATE2(glColorMaterial, Op::ColorMaterial, GLenum, GLenum)
OV_STATE2(glBlendFunc, Op::BlendFunc, GLenum, GLenum)
OV_STATE2(glHint, Op::Hint, GLenum, GLenum)
OV_STATE2(glBindTexture, Op::BindTexture, GLenum, GLuint)

void GLAPIENTRY glPopAttrib(void) {
  if (ListRecord* r = Recording()) Add(r, Op::PopAttrib);
  REAL(glPopAttrib)();
}
void GLAPIENTRY glLineWidth(GLfloat w) {
  if (ListRecord* r = Recording()) Add(r, Op::LineWidth, 0, 0, w);
  REAL(glLineWidth)(w);
}
void GLAPIENTRY glPointSize(GLfloat s) {
  if (ListRecord* r = Recording()) Add(r, Op::PointSize, 0, 0, s);
  REAL(glPointSize)(s);
}
void GLAPIENTRY glLineStipple(GLint factor, GLushort pattern) {
  // The factor is kept as an unsigned bit pattern, and Replay casts it back to GLint, so the value
  // Mesa receives is unchanged.
  if (ListRecord* r = Recording()) Add(r, Op::LineStipple, (GLenum)factor, pattern);
  REAL(glLineStipple)(factor, pattern);
}
void GLAPIENTRY glPolygonStipple(const GLubyte* mask) {
  // The mask is always 32 by 32 bits, and 32 * 32 / 8 = 128 bytes. A null mask is not recorded, as
  // there is nothing to copy.
  if (ListRecord* r = Recording(); r && mask) AddBlob(r, Op::PolygonStipple, 0, 0, mask, 128);
  REAL(glPolygonStipple)(mask);
}
void GLAPIENTRY glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  // Packs four flags into one integer. Any non-zero GLboolean counts as set: red and blue alone
  // give 1 | 4 = 5.
  if (ListRecord* r = Recording())
    Add(r, Op::ColorMask, (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u));
  REAL(glColorMask)(red, green, blue, alpha);
}
void GLAPIENTRY glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
  // Replay supplies GL_TEXTURE_ENV itself, so the record has no place for a target and calls for
  // another one are left out of it.
  if (ListRecord* r = Recording(); r && target == GL_TEXTURE_ENV) Add(r, Op::TexEnvf, pname, 0, param);
  REAL(glTexEnvf)(target, pname, param);
}
void GLAPIENTRY glTexEnvi(GLenum target, GLenum pname, GLint param) {
  // Stored as an integer in b, unlike the float form, which uses f[0]; the two have separate
  // operations so that Replay knows where to look.
  if (ListRecord* r = Recording(); r && target == GL_TEXTURE_ENV) Add(r, Op::TexEnvi, pname, (GLenum)param);
  REAL(glTexEnvi)(target, pname, param);
}
void GLAPIENTRY glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  if (ListRecord* r = Recording()) Add(r, Op::TexParameterf, target, pname, param);
  REAL(glTexParameterf)(target, pname, param);
}
void GLAPIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param) {
  if (ListRecord* r = Recording()) Add(r, Op::TexParameteri, target, pname, (GLfloat)param);
  REAL(glTexParameteri)(target, pname, param);
}

// --- Materials, lights, fog ------------------------------------------------------

void GLAPIENTRY glMaterialf(GLenum face, GLenum pname, GLfloat param) {
  // Shares the operation of the vector form: the value lands in f[0] and the rest stay 0.
  if (ListRecord* r = Recording()) Add(r, Op::Material, face, pname, param);
  REAL(glMaterialf)(face, pname, param);
}
void GLAPIENTRY glMateriali(GLenum face, GLenum pname, GLint param) {
  if (ListRecord* r = Recording()) Add(r, Op::Material, face, pname, (GLfloat)param);
  REAL(glMateriali)(face, pname, param);
}
void GLAPIENTRY glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  // The count is chosen from pname so that no more is read from params than the caller has to
  // provide.
  if (ListRecord* r = Recording()) AddVector(r, Op::Material, face, pname, params, MaterialCount(pname));
  REAL(glMaterialfv)(face, pname, params);
}
void GLAPIENTRY glLightf(GLenum light, GLenum pname, GLfloat param) {
  if (ListRecord* r = Recording()) Add(r, Op::Light, light, pname, param);
  REAL(glLightf)(light, pname, param);
}
void GLAPIENTRY glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
  if (ListRecord* r = Recording()) AddVector(r, Op::Light, light, pname, params, LightCount(pname));
  REAL(glLightfv)(light, pname, params);
}
void GLAPIENTRY glLightModelf(GLenum pname, GLfloat param) {
  if (ListRecord* r = Recording()) Add(r, Op::LightModel, pname, 0, param);
  REAL(glLightModelf)(pname, param);
}
void GLAPIENTRY glLightModeli(GLenum pname, GLint param) {
  if (ListRecord* r = Recording()) Add(r, Op::LightModel, pname, 0, (GLfloat)param);
  REAL(glLightModeli)(pname, param);
}
void GLAPIENTRY glLightModelfv(GLenum pname, const GLfloat* params) {
  if (ListRecord* r = Recording()) AddVector(r, Op::LightModel, pname, 0, params, LightModelCount(pname));
  REAL(glLightModelfv)(pname, params);
}
void GLAPIENTRY glFogf(GLenum pname, GLfloat param) {
  if (ListRecord* r = Recording()) Add(r, Op::Fog, pname, 0, param);
  REAL(glFogf)(pname, param);
}
void GLAPIENTRY glFogi(GLenum pname, GLint param) {
  if (ListRecord* r = Recording()) Add(r, Op::Fog, pname, 0, (GLfloat)param);
  REAL(glFogi)(pname, param);
}
void GLAPIENTRY glFogfv(GLenum pname, const GLfloat* params) {
  if (ListRecord* r = Recording()) AddVector(r, Op::Fog, pname, 0, params, FogCount(pname));
  REAL(glFogfv)(pname, params);
}

// --- Viewport, scissor, reads and queries (frames) ------------------------------

void GLAPIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  if (OVGLRecordContext* c = tCurrent) {
    // Stored before the frame's offset is added, so the saved values remain the program's own and
    // can be applied again when the frame moves.
    c->viewport[0] = x, c->viewport[1] = y, c->viewport[2] = width, c->viewport[3] = height;
    c->viewportSet = true;
    // ApplyViewport already makes the OpenGL call. Falling through would set the viewport again
    // without the offset.
    if (c->framed) return ApplyViewport(c);
  }
  REAL(glViewport)(x, y, width, height);
}

void GLAPIENTRY glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  if (OVGLRecordContext* c = tCurrent) {
    c->scissorBox[0] = x, c->scissorBox[1] = y, c->scissorBox[2] = width, c->scissorBox[3] = height;
    c->scissorSet = true;
    if (c->framed) return ApplyScissor(c);
  }
  REAL(glScissor)(x, y, width, height);
}

void GLAPIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             GLvoid* pixels) {
  // The program counts from its view's corner, Mesa from the window's: with a frame at (100, 50),
  // reading at (10, 10) becomes (110, 60). Only the position is moved; the size is passed on as
  // given.
  if (const OVGLRecordContext* c = Framed()) x += c->frame[0], y += c->frame[1];
  REAL(glReadPixels)(x, y, width, height, format, type, pixels);
}

GLboolean GLAPIENTRY glIsEnabled(GLenum cap) {
  // Must give the same answer as the glGet functions do for this setting, which FramedQuery
  // supplies.
  if (const OVGLRecordContext* c = Framed(); c && cap == GL_SCISSOR_TEST) return c->scissorOn ? GL_TRUE : GL_FALSE;
  return REAL(glIsEnabled)(cap);
}

void GLAPIENTRY glGetIntegerv(GLenum pname, GLint* params) {
  // Mesa is asked only if the frame has no answer of its own. Without a frame, or for other
  // parameters, the query goes through unchanged.
  if (!FramedQuery(pname, params)) REAL(glGetIntegerv)(pname, params);
}
void GLAPIENTRY glGetFloatv(GLenum pname, GLfloat* params) {
  if (!FramedQuery(pname, params)) REAL(glGetFloatv)(pname, params);
}
void GLAPIENTRY glGetDoublev(GLenum pname, GLdouble* params) {
  if (!FramedQuery(pname, params)) REAL(glGetDoublev)(pname, params);
}
void GLAPIENTRY glGetBooleanv(GLenum pname, GLboolean* params) {
  if (!FramedQuery(pname, params)) REAL(glGetBooleanv)(pname, params);
}

// --- Raster positions and bitmaps --------------------------------------------

#define OV_RASTER(x, y, z) \
  if (ListRecord* r = Recording()) Add(r, Op::RasterPos, 0, 0, (GLfloat)(x), (GLfloat)(y), (GLfloat)(z), 1)

void GLAPIENTRY glRasterPos2f(GLfloat x, GLfloat y) { OV_RASTER(x, y, 0); REAL(glRasterPos2f)(x, y); }
void GLAPIENTRY glRasterPos2i(GLint x, GLint y) { OV_RASTER(x, y, 0); REAL(glRasterPos2i)(x, y); }
void GLAPIENTRY glRasterPos3f(GLfloat x, GLfloat y, GLfloat z) { OV_RASTER(x, y, z); REAL(glRasterPos3f)(x, y, z); }
void GLAPIENTRY glRasterPos3fv(const GLfloat* v) { OV_RASTER(v[0], v[1], v[2]); REAL(glRasterPos3fv)(v); }
void GLAPIENTRY glRasterPos3d(GLdouble x, GLdouble y, GLdouble z) { OV_RASTER(x, y, z); REAL(glRasterPos3d)(x, y, z); }

void GLAPIENTRY glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                         const GLubyte* bitmap) {
  if (ListRecord* r = Recording()) {
    // Keep the rows packed to whole bytes, read with the current unpack
    // alignment and row length.
    std::vector<uint8_t> packed;
    // A null or empty bitmap leaves packed empty, and Replay then passes null. The command is
    // recorded all the same, because its xmove and ymove still shift the raster position.
    if (bitmap && width > 0 && height > 0) {
      GLint alignment = 4, rowLength = 0;
      glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
      glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
      // A positive row length says how wide the source image is, which may be more than the part
      // being drawn; 0 means the rows are as wide as the bitmap.
      const size_t rowBits = (size_t)(rowLength > 0 ? rowLength : width);
      // Rounds the source row up to the alignment. A width of 10 with alignment 4 gives 2 bytes,
      // rounded to 4, while the packed row takes 2, so three rows shrink from 12 bytes to 6.
      const size_t srcRow = ((rowBits + 7) / 8 + (size_t)alignment - 1) / (size_t)alignment * (size_t)alignment;
      const size_t dstRow = ((size_t)width + 7) / 8;
      packed.resize(dstRow * (size_t)height);
      // Steps through the source by its padded row and through the copy by the packed one. Unused
      // bits at the end of a row may be copied along, but glBitmap ignores those beyond the width.
      for (GLsizei y = 0; y < height; ++y) std::memcpy(&packed[y * dstRow], bitmap + y * srcRow, dstRow);
    }
    GLfloat f[4] = {xorig, yorig, xmove, ymove};
    // Size goes in a and b, origin and move in f, and the bits in the blob, so Replay needs
    // nothing from the caller's memory.
    AddBlob(r, Op::Bitmap, (GLenum)width, (GLenum)height, packed.data(), packed.size(), f);
  }
  REAL(glBitmap)(width, height, xorig, yorig, xmove, ymove, bitmap);
}

}  // extern "C"
