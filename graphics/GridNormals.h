// Unit normals of a surface's vertices from the numerical gradient of the
// request's grid, for properties without a gradient driver.
#pragma once

struct GraphicObject;
struct GraphicsRequest;

// Differentiates request->result (central differences, one-sided beside the
// grid's border and beside non-finite values), averages the gradients of
// each vertex's cell corners by inverse squared distance and normalises the
// result (negated for a negative isovalue). Vertices beside only non-finite
// values, or with a non-finite coordinate, get the no-value marker; a zero
// gradient gives the zero vector. 0, or 2 out of memory.
int estimate_normals_from_grid(const GraphicsRequest* request, GraphicObject* surface);
