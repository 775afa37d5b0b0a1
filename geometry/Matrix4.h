// 4 x 4 double matrices of the molecule model in column-major order
// (element 4c + r is column c, row r; translation in elements 12..14).
// Each operation post-multiplies: the new transform acts on points before M.
#pragma once

// M := M T(tx, ty, tz).
void V_EmTranslated(double* m, double tx, double ty, double tz);
// M := M D (D applied first); D may be M.
void V_EmMultmatrixd(double* m, const double* d);
// Fills m with the rotation about 'x', 'y' or 'z' (turns points by
// +angle); any other axis gives the identity.
void V_RotateAxis4d(double* m, double angle, char axis);
