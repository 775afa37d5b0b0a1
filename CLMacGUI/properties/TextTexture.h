// A text drawn once into a texture of the view's GL context: the plots'
// titles and labels keep these and free them with their records; the view
// makes and draws them (GLXView.h).
#pragma once

#include <GL/gl.h>

struct GLXTextureText {
    GLuint texture;
    char* text;
    float height, width;
    float ratio;
    float t, s;
};

// Frees the texture and the record; *text becomes null.
void GLXTextureTextDispose(GLXTextureText** text);
