// Compares a frame of a test scene with its golden image.
#pragma once

#include <string>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

// The scene must be open already: the frame's size comes from its view, the row stride from its
// pixel buffer.
inline ::testing::AssertionResult SceneMatchesGolden(ViewScene& scene, const std::string& name,
                                                     double maxBadFraction = 0.005) {
    // Draw first: pixels() only returns the buffer's address and renders nothing, and draw() ends
    // with glFinish.
    scene.draw();
    int32_t rowBytes = 0;
    const uint8_t* pixels = scene.pixels(&rowBytes);
    return OVMatchesGolden(name, pixels, scene.glx->width, scene.glx->height, static_cast<size_t>(rowBytes), 12,
                           maxBadFraction);
}
