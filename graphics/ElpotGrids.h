// Electrostatic potential grids: the potential of the wave function (with
// or without the polarization term) or of point charges at the points of a
// grid or surface, optionally only within a band around the van der Waals
// surface, and its gradient as surface normals.
#pragma once

#include <cstdint>

struct ArchiveMolecule;
struct BasisShell;
struct DensityMatrix;
struct GraphicObject;
struct GraphicsRequest;
struct PrimitiveRow;

// Values of the term's potential code b (kind 3, 5, 6 or 7; plus 200 or
// 300 to prune) at the object's points, kcal/mol; pruned points hold the
// no-value marker. 0; 1 charges not available or bad charge type; 2 out of
// memory; 3 the archive cannot give the potential.
int grid_elpot(GraphicsRequest* request, int term, GraphicObject* object);
// Normals down the potential and gradient lengths (negative where the
// potential is positive). Statuses as grid_elpot.
int grid_elpot_gradient(GraphicsRequest* request, int term, GraphicObject* object,
                        const DensityMatrix* density, int code);

// Potential and its forward-difference gradient (steps of a tenth of the
// grid's) at the points; gx, gy, gz and values as grid_elpot_gradient
// leaves them. sx, sy, sz: point-count scratch.
void elpot_gradient_driver(const ArchiveMolecule* molecule, const int32_t* charges,
                           const float* coordinates, const int* basisCount, const int* shellCount,
                           const BasisShell* shells, const float* exponents, const PrimitiveRow* rows,
                           const float* density, const float* scale, const int* pointCount,
                           const float* x, const float* y, const float* z, float* gx, float* gy,
                           float* gz, float* values, float* sx, float* sy, float* sz,
                           const float* stepX, const float* stepY, const float* stepZ, int* workspace,
                           const int* workspaceSize, const int* pairRule, const int* kind,
                           const float* orbitals, const float* energies, const int* occupied);
