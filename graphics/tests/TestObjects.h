// Listed graphic objects for the driver tests: point sets and regular grids.
#pragma once

#include <array>
#include <vector>

#include "graphics/GraphicObject.h"

namespace test_objects {

// A listed point set with zero values.
inline GraphicObject* point_set(const std::vector<std::array<float, 3>>& list) {
  GraphicObject* o = new_graphic_object();
  o->kind = kObjectPoints;
  o->valueType = kValuesFloat;
  for (const auto& p : list) {
    o->x.push_back(p[0]);
    o->y.push_back(p[1]);
    o->z.push_back(p[2]);
  }
  o->pointCount = o->vertexCount = static_cast<int>(list.size());
  o->values.assign(list.size(), 0.0f);
  return o;
}

// A listed regular grid of n[a] points from lo[a] by step[a], zero values,
// no coordinates yet.
inline GraphicObject* regular_grid(const float lo[3], const int n[3], const float step[3]) {
  GraphicObject* g = new_graphic_object();
  g->kind = kObjectGrid;
  g->valueType = kValuesFloat;
  g->xmin = lo[0];
  g->ymin = lo[1];
  g->zmin = lo[2];
  g->nx = n[0];
  g->ny = n[1];
  g->nz = n[2];
  g->stepX = step[0];
  g->stepY = step[1];
  g->stepZ = step[2];
  g->xmax = lo[0] + (n[0] - 1) * step[0];
  g->ymax = lo[1] + (n[1] - 1) * step[1];
  g->zmax = lo[2] + (n[2] - 1) * step[2];
  g->pointCount = n[0] * n[1] * n[2];
  g->values.assign(static_cast<size_t>(g->pointCount), 0.0f);
  return g;
}

}  // namespace test_objects
