// Rigid superposition of two point sets: a damped Newton fit of three
// angles and a translation that minimises a tolerance-scaled distance
// score, with partial line searches when the Newton step is unusable.
// Used by the anchored alignment (AlignCoords.h) and the builder.
//
// Transform convention: angles (a, b, c) give R = Rx(a) Ry(b) Rz(c); a
// point p maps to R p + t. Trans4 matrices are row-major 4 x 4 with the
// translation in the fourth column. The parameter vector of the fit is
// (a, b, c, tx, ty, tz).
#pragma once

// The two point sets of a fit (borrowed arrays, n points each).
struct SuperposeData {
  int count;               // n
  const double* reference; // 3n: target, xyz per point
  const double* moving;    // 3n: the points the transform moves
  char* status;            // n or null: written by every score evaluation:
                           // 0 within tolerance, 1 outside, 2 far outside
  const int* mustFit;      // n or null: 1 marks a point that must fit (stall test)
  int scoreForm;           // 1 plain least squares, 2 or more the bounded soft score
  const double* radius;    // n: tolerance radius per point
  const double* weight;    // n or null (all 1)
};

// Orientation and fit of one moving set (15 doubles, caller's record).
struct SuperposeResult {
  double tran1[3];  // pre-orientation translation (read for the trace only)
  double rot1[3];   // pre-orientation angles, radians (trace only)
  double rot2[3];   // fitted angles, radians (written by doSuperR)
  double tran2[3];  // fitted translation
  double score;     // final score
  double gnorm;     // final gradient norm
  double delx;      // length of the last step
};

// Fills the row-major matrix m[16] from a translation and three angles.
void Trans4(double* m, double tx, double ty, double tz, double a, double b, double c);
// out = R in + t; in and out may be the same array.
void Trans4x3(const double* m, const double* in, double* out);

// Moves count points (xyz, in place) into the frame of points a, b, c
// (0-based): a at the origin, b on +x, c in the xy plane with y > 0.
// orient[0..2] = the translation, orient[3..5] = the angles applied after
// it (alpha 0 with two points; one point is only translated).
void orientMol(double* xyz, int count, int a, int b, int c, double* orient);

// Move callback of the line search: x = x0 + step p.
void mvX(int* n, double* x, double* x0, double* step, double* p);
// Slope callback of the line search: g . p.
double calcGdir(int* n, double* g, double* p);

// Score of a pose x (6 parameters; null: the identity) for the data
// (SuperposeData*). mode & 7: 0 value, 1 with gradient g[6], 2 or more
// with the Hessian h[36] too (symmetric, both triangles). out[0] = score,
// out[1] = number of points outside tolerance. s1, s2, s3 are not read.
void calcFGH_R(int* n, double* x, double* out, double* g, double* h, double* s1, double* s2, int* mode, double* s3,
               void* data);

// Fits data->moving onto data->reference starting from the identity.
// Writes rot2, tran2, score, gnorm and delx of result (rot2/tran2 are left
// alone when the sets already coincide). verbosity != 0 traces the
// iterations through KX_printf; > 0 also the final transform.
void doSuperR(SuperposeData* data, SuperposeResult* result, int verbosity);

// Degrees per radian in the traces (180 / 3.14159).
constexpr double kTraceDegrees = 57.29582790879778;
