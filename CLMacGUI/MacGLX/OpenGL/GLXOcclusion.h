// What the opaque balls of a frame hide: a coarse map of the view that the
// batch (GLXBatch.cpp) fills with its balls and asks before it makes the
// triangles of a ball or tube. A protein in space filling hides most of its
// atoms behind the ones in front; their triangles cost the software
// renderer as much as the visible ones.
//
// The view is cut into cells of kGLXOcclusionCell pixels square. A cell
// holds the eye z of a plane behind which every pixel of the cell is
// covered by a ball already drawn (-infinity: none known). A ball marks the
// cells wholly inside two discs that its mesh covers from the eye: the rim
// disc in the plane of its centre and a smaller disc halfway to its front.
// A piece is hidden when every cell its bounds on screen touch lies in
// front of its nearest point; once a cell is covered, a piece wholly
// outside the view is hidden too. The map only ever says "hidden" of pieces that the depth test would
// reject at every pixel, so the picture is the same with or without it.
//
// Everything is in the batch's eye coordinates; the projection and the
// viewport are OpenGL's when the batch opened.
#pragma once

#include <vector>

// Side of a cell in pixels.
constexpr int kGLXOcclusionCell = 4;

struct GLXOcclusionMap {
    bool on = false;        // false: the map hides nothing (set by GLXOcclusionBegin)
    bool covers = false;    // some cell is covered (only pieces outside the view are hidden before)
    float projection[16];   // OpenGL's projection matrix (column-major)
    float viewport[4];      // x, y, width, height in window pixels
    int columns = 0, rows = 0;
    // Per cell, rows from the viewport's bottom: the eye z of the plane in
    // front of which the cell is covered; -infinity when nothing covers it.
    std::vector<float> covered;
};

// Empties the map for a frame under `projection` and `viewport`. The map
// stays off (hides nothing) for projections it does not model: any whose
// clip w or z depends on eye x or y, or whose x and y mix.
void GLXOcclusionBegin(GLXOcclusionMap* map, const float projection[16], const int viewport[4]);

// Marks what an opaque ball hides: centre `eye`, radius `radius` (eye
// units); its mesh covers the disc of `rimRadius` about the centre in the
// plane of the centre, and contains the ball of `innerRadius` about it.
// Nothing when the ball reaches outside the depth range (the near or far
// plane would cut it open).
void GLXOcclusionAddBall(GLXOcclusionMap* map, const float eye[3], float radius, float rimRadius, float innerRadius);

// True when a piece within the eye-space box `low`..`high` would draw no
// pixel: it lies outside the view, or behind what the map holds at every
// cell it touches.
bool GLXOcclusionHides(const GLXOcclusionMap* map, const float low[3], const float high[3]);
