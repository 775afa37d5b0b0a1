// Vector and matrix arithmetic of the molecule model, the view and the
// builder: 3- and 4-vectors, 3x3 and 4x4 matrices in float and double,
// the matrix-stack helpers, a 4x4 inverse and an n x n LU solver.
//
// Storage convention (every caller relies on it): matrices are flat arrays
// in OpenGL order. Element (row r, column c) of the matrix that multiplies
// column vectors sits at index 4c + r (3c + r for 3x3); the translation is
// in elements 12..14, the projective row in 3, 7, 11 and 15. A point v is
// transformed as v'_i = sum_j v_j * M[4j + i] + M[12 + i].
// Products are defined on indices: C[4i + j] = sum_k A[4i + k] * B[4k + j],
// so transforming by C equals transforming by A and then by B.
// Angles are radians. No function keeps state or allocates; this file has
// no dependency on the rest of the application.
#pragma once

#include "geometry/Matrix4.h"

enum { X = 0, Y = 1, Z = 2 };

// --- Copies, conversions, identity -------------------------------------
void V_SetMat4(float* dst, const float* src);
void V_EmLoadmatrix(float* dst, const float* src);
void EmLoadmatrix(float* dst, const float* src);
void V_SetMat4d(double* dst, const double* src);
void V_EmLoadmatrixd(double* dst, const double* src);
void V_DtoFMat4(const double* src, float* dst);
void V_FtoDMat4(const float* src, double* dst);
void Ident(float* m);
void V_EmLoadIdentity(float* m);
void V_EmLoadIdentityd(double* m);

// --- Vectors -------------------------------------------------------------
float V_Mag(const float* v);
double V_Magd(const double* v);
double V_SMagd(const double* v);
// Normalise in place: 1, or 0 when the vector is zero or shorter than 1e-12
// (then it is set to zero). Components above 1000 are pre-scaled.
int V_Norm(float* v);
int V_Normd(double* v);
// Plane equation (a 4-vector): divides all four by the length of x, y, z.
int V_Norm4d(double* v);
// 0 and zeroed when shorter than tol, else divided by its length and 1.
int V_Normtd(double* v, double tol);
void V_Add(const float* a, const float* b, float* out);
void V_Addd(const double* a, const double* b, double* out);
void V_Sub(const float* a, const float* b, float* out);
void V_Subd(const double* a, const double* b, double* out);
void V_Mult(float s, const float* v, float* out);
void V_Multd(double s, const double* v, double* out);
float V_Dot(const float* a, const float* b);
double V_Dotd(const double* a, const double* b);
// out = a x b; out must not be a or b.
void V_Cross(const float* a, const float* b, float* out);
void V_Crossd(const double* a, const double* b, double* out);
double V_Distd(const double* p, const double* q);
double V_Distsqd(const double* p, const double* q);
// Signed distance of p from the plane through q with normal n.
double V_DistPlaned(const double* p, const double* q, const double* n);
// atan2(|a x b|, a.b), without normalising: 0..pi.
float V_NAngle(const float* a, const float* b);
double V_NAngled(const double* a, const double* b);
double V_Angled(const double* a, const double* b);
// Angle at q between p and r.
double V_Angle3d(const double* p, const double* q, const double* r);
// Signed dihedral p-q-r-s about the bond q-r, in (-pi, pi].
double V_Dihedrald(const double* p, const double* q, const double* r, const double* s);
// A unit vector perpendicular to v: 1, or 0 with out zeroed.
int V_Perpd(const double* v, double* out);

// --- Matrices ------------------------------------------------------------
void V_MultMat3d(const double* a, const double* b, double* c);
void V_MultMat4(const float* a, const float* b, float* c);
void V_MultMat4d(const double* a, const double* b, double* c);
void V_Transpose33d(const double* src, double* dst);
void V_Transpose44(const float* src, float* dst);
void V_Transpose44d(const double* src, double* dst);
void V_Trans33d(const double* v, const double* m, double* out);
void V_Trans34(const float* v, const float* m, float* out);
void V_Trans34d(const double* v, const double* m, double* out);
void V_Trans44(const float* v, const float* m, float* out);
void V_Trans44d(const double* v, const double* m, double* out);

// Matrix-stack operations: the new transform acts on points before M.
// V_EmTranslated, V_EmMultmatrixd and V_RotateAxis4d live with the geometry
// library.
void V_EmTranslate(float* m, float tx, float ty, float tz);
void EmTranslate(float* m, float tx, float ty, float tz);
void V_Translate4d(double* m, double tx, double ty, double tz);
void V_EmScale(float* m, float sx, float sy, float sz);
void EmScale(float* m, float sx, float sy, float sz);
void V_EmScaled(double* m, double sx, double sy, double sz);
// M := D x M (D applied first); D may be M.
void V_EmMultmatrix(float* m, const float* d);
void EmMultmatrix(float* m, const float* d);

// Rotation by angle about a unit axis (turns points by -angle).
void V_RotateVector3d(double* m, double angle, const double* axis);
void V_RotateVector4(float* m, float angle, const float* axis);
void V_RotateVector4d(double* m, double angle, const double* axis);
// Rotation about 'x', 'y' or 'z' (turns points by +angle); else identity.
void V_RotateAxis4(float* m, float angle, char axis);

// Inverse of a 4x4 float matrix. a is overwritten by its LU factors.
// Returns 0, or 1 for a singular matrix (a row of zeros): then out is left
// unchanged and nothing is reported, so the caller decides what to tell the
// user. Use invert4OrAbort where a singular matrix is a program fault.
int invert4(float* a, float* out);
// invert4 that reports "Invert Matrix Error: singular matrix in ludcmp4"
// through the installed fatal handler and ends the process.
void invert4OrAbort(float* a, float* out);
// Handler that invert4OrAbort calls with its message before aborting (the
// shell installs one that shows the alert); null writes to stderr.
typedef void (*VFatalMatrixHandler)(const char* message);
void V_SetFatalMatrixHandler(VFatalMatrixHandler handler);

// Crout LU decomposition with implicit partial pivoting of a row-major
// n x n matrix (n <= 100), in place. 0, or 1 for a row of zeros (with the
// message "Invert Matrix Error: singular matrix in ludcmpd" on stderr).
constexpr int kLUMaxOrder = 100;
int ludcmpd(double* a, int n, int* index, double* parity);
// Solves with the factors of ludcmpd; b is replaced by the solution.
void lubksbd(const double* a, int n, const int* index, double* b);
