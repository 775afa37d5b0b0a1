// Shared between the files of the AGL stand-in; not for code above it.
#pragma once

#include <GL/gl.h>

// Records an AGL error unless one is already pending.
void OVAGLSetError(GLenum code);
