// Text textures; see TextTexture.h.
#include "CLMacGUI/properties/TextTexture.h"

#include <cstdlib>

// Deletes the texture from the current GL context, so the owning view's must be current.
void GLXTextureTextDispose(GLXTextureText** text) {
    if (!text || !*text) return;
    glDeleteTextures(1, &(*text)->texture);
    std::free((*text)->text);
    std::free(*text);
    *text = nullptr;
}
