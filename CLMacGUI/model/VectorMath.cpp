// Vector and matrix arithmetic (see VectorMath.h for the conventions).
#include "CLMacGUI/model/VectorMath.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ===================================================== copies and identity

void V_SetMat4(float* dst, const float* src) { std::memmove(dst, src, 16 * sizeof(float)); }
void V_EmLoadmatrix(float* dst, const float* src) { V_SetMat4(dst, src); }
void EmLoadmatrix(float* dst, const float* src) { V_SetMat4(dst, src); }
// memmove rather than memcpy, so source and destination may overlap or be the same matrix.
void V_SetMat4d(double* dst, const double* src) { std::memmove(dst, src, 16 * sizeof(double)); }
void V_EmLoadmatrixd(double* dst, const double* src) { V_SetMat4d(dst, src); }

// The source comes first here and in V_FtoDMat4, the reverse of V_SetMat4 and the load functions.
// Narrowing to float drops the digits beyond float precision.
void V_DtoFMat4(const double* src, float* dst) {
    for (int i = 0; i < 16; ++i) dst[i] = static_cast<float>(src[i]);
}

void V_FtoDMat4(const float* src, double* dst) {
    for (int i = 0; i < 16; ++i) dst[i] = src[i];
}

// In a 16-element row-major array the diagonal sits at 0, 5, 10 and 15, the indices divisible by
// 5.
void Ident(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}
void V_EmLoadIdentity(float* m) { Ident(m); }
void V_EmLoadIdentityd(double* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// ================================================================ vectors

float V_Mag(const float* v) { return std::sqrt(v[X] * v[X] + v[Y] * v[Y] + v[Z] * v[Z]); }
double V_Magd(const double* v) { return std::sqrt(V_SMagd(v)); }
double V_SMagd(const double* v) { return v[X] * v[X] + v[Y] * v[Y] + v[Z] * v[Z]; }

namespace {

// The shared normalisation: pre-scale large vectors, refuse zero, zero
// tiny ones. `count` components are divided (4 for plane equations).
template <typename T>
int normalise(T* v, int count, bool roundToFloat) {
    // c becomes the largest absolute value of x, y and z. A fourth component takes no part in it
    // or in the length, though it is divided along with them.
    T c = std::fabs(v[X]);
    if (std::fabs(v[Y]) > c) c = std::fabs(v[Y]);
    if (std::fabs(v[Z]) > c) c = std::fabs(v[Z]);
    // Dividing by the largest component first keeps the squares below from overflowing. It leaves
    // the result unchanged, because every component shrinks by the same factor.
    if (c > 1000) {
        for (int i = 0; i < count; ++i) v[i] /= c;
    } else if (c == 0) {
        // An exactly zero vector is returned as it came, so a fourth component keeps its value
        // here, whereas the tiny-length branch below clears it.
        return 0;
    }
    double length = std::sqrt(static_cast<double>(v[X]) * v[X] + static_cast<double>(v[Y]) * v[Y] +
                              static_cast<double>(v[Z]) * v[Z]);
    // The float version divides by a length rounded to float, though the sum of squares is formed
    // in double. Dropping the rounding could change the last bits of V_Norm's results.
    if (roundToFloat) length = static_cast<float>(length);
    if (length < 1e-12) {
        for (int i = 0; i < count; ++i) v[i] = 0;
        return 0;
    }
    for (int i = 0; i < count; ++i) v[i] = static_cast<T>(v[i] / length);
    return 1;
}

}  // namespace

int V_Norm(float* v) { return normalise(v, 3, true); }
int V_Normd(double* v) { return normalise(v, 3, false); }
// Dividing the offset together with the normal keeps the plane the same: (0, 0, 2, 6) has length 2
// and becomes (0, 0, 1, 3).
int V_Norm4d(double* v) { return normalise(v, 4, false); }

// Takes the caller's threshold instead of 1e-12 and does no pre-scaling. A length equal to tol
// still counts as usable, so tol has to be positive for a zero vector to reach the zeroing branch.
int V_Normtd(double* v, double tol) {
    double length = V_Magd(v);
    if (length < tol) {
        v[X] = v[Y] = v[Z] = 0;
        return 0;
    }
    v[X] /= length;
    v[Y] /= length;
    v[Z] /= length;
    return 1;
}

void V_Add(const float* a, const float* b, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}
void V_Addd(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}
void V_Sub(const float* a, const float* b, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
void V_Subd(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
void V_Mult(float s, const float* v, float* out) {
    for (int i = 0; i < 3; ++i) out[i] = s * v[i];
}
void V_Multd(double s, const double* v, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = s * v[i];
}
float V_Dot(const float* a, const float* b) { return a[X] * b[X] + a[Y] * b[Y] + a[Z] * b[Z]; }
double V_Dotd(const double* a, const double* b) { return a[X] * b[X] + a[Y] * b[Y] + a[Z] * b[Z]; }

// out is written while a and b are still being read, so it must not be the same array as either.
// The element-wise functions above have no such limit.
void V_Cross(const float* a, const float* b, float* out) {
    out[X] = a[Y] * b[Z] - a[Z] * b[Y];
    out[Y] = a[Z] * b[X] - a[X] * b[Z];
    out[Z] = a[X] * b[Y] - a[Y] * b[X];
}
void V_Crossd(const double* a, const double* b, double* out) {
    out[X] = a[Y] * b[Z] - a[Z] * b[Y];
    out[Y] = a[Z] * b[X] - a[X] * b[Z];
    out[Z] = a[X] * b[Y] - a[Y] * b[X];
}

double V_Distd(const double* p, const double* q) { return std::sqrt(V_Distsqd(p, q)); }
double V_Distsqd(const double* p, const double* q) {
    double d[3];
    V_Subd(p, q, d);
    return V_SMagd(d);
}

// Signed distance of p from the plane through q with normal n, positive on the side n points to. A
// copy of n is normalised, so its length does not matter: p (0,0,5), q (0,0,2) and n (0,0,10) give
// 3.
double V_DistPlaned(const double* p, const double* q, const double* n) {
    double unit[3] = {n[X], n[Y], n[Z]};
    double d[3];
    V_Normd(unit);
    V_Subd(p, q, d);
    return V_Dotd(unit, d);
}

// atan2 of the cross product's length and the dot product gives an unsigned angle from 0 to pi.
// Both arguments grow with the two lengths, so the inputs need not be unit vectors, and precision
// holds near 0 and pi, where an arc cosine loses it.
float V_NAngle(const float* a, const float* b) {
    float c[3];
    V_Cross(a, b, c);
    return std::atan2(V_Mag(c), V_Dot(a, b));
}
double V_NAngled(const double* a, const double* b) {
    double c[3];
    V_Crossd(a, b, c);
    return std::atan2(V_Magd(c), V_Dotd(a, b));
}

// Normalises copies first, so that very long or short inputs do not overflow or vanish in the
// products V_NAngled forms.
double V_Angled(const double* a, const double* b) {
    double ua[3] = {a[X], a[Y], a[Z]};
    double ub[3] = {b[X], b[Y], b[Z]};
    V_Normd(ua);
    V_Normd(ub);
    return V_NAngled(ua, ub);
}

// The angle at the middle point q, between the directions to p and to r, in radians.
double V_Angle3d(const double* p, const double* q, const double* r) {
    double a[3], b[3];
    V_Subd(p, q, a);
    V_Subd(r, q, b);
    V_Normd(a);
    V_Normd(b);
    return V_Angled(a, b);
}

// Torsion about the q-r axis, in radians: the angle between the normals of planes p-q-r and q-r-s.
// With p and s on the same side it is 0. For p (1,0,0), q (0,0,0), r (0,0,1), s (0,1,1) the
// normals are (0,-1,0) and (1,0,0), their cross product points along q to r, and the result is
// +pi/2.
double V_Dihedrald(const double* p, const double* q, const double* r, const double* s) {
    double a[3], b[3], c[3], d[3], na[3], nb[3], m[3];
    V_Subd(p, q, a);
    V_Normd(a);
    V_Subd(r, q, b);
    V_Normd(b);
    V_Crossd(a, b, na);
    V_Normd(na);
    V_Subd(q, r, c);
    V_Normd(c);
    V_Subd(s, r, d);
    V_Normd(d);
    V_Crossd(c, d, nb);
    V_Normd(nb);
    V_Crossd(na, nb, m);
    // The angle must be taken before m is normalised, since the length of m is the sine of the
    // angle.
    double angle = std::atan2(V_Magd(m), V_Dotd(na, nb));
    V_Normd(m);
    // m lies along the axis, and its direction gives the sign. When the normals are exactly
    // parallel or opposite, m is zero and the angle stays positive, so a flat trans arrangement
    // gives +pi.
    return V_Dotd(b, m) >= 0 ? angle : -angle;
}

// Writes a unit vector perpendicular to v, or zeros and 0 when v has no usable direction. v is
// copied first, so out may be v itself.
int V_Perpd(const double* v, double* out) {
    double unit[3] = {v[X], v[Y], v[Z]};
    if (!V_Normd(unit)) {
        out[X] = out[Y] = out[Z] = 0;
        return 0;
    }
    static const double kXAxis[3] = {1, 0, 0};
    static const double kYAxis[3] = {0, 1, 0};
    V_Crossd(kXAxis, unit, out);
    // A vector along X has no cross product with the X axis, so Y is used instead: (3,0,0) gives
    // (0,0,-1), while (0,0,2) succeeds at once with (0,-1,0).
    if (!V_Normd(out)) {
        V_Crossd(kYAxis, unit, out);
        V_Normd(out);
    }
    return 1;
}

// =============================================================== matrices

namespace {

// Row-major c = a b, written element by element while a and b are still read, so c must be a
// separate array. premultiply goes through a temporary for this reason.
template <typename T, int N>
void multiply(const T* a, const T* b, T* c) {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            T sum = 0;
            for (int k = 0; k < N; ++k) sum += a[N * i + k] * b[N * k + j];
            c[N * i + j] = sum;
        }
}

template <typename T, int N>
void transpose(const T* src, T* dst) {
    // The temporary lets a matrix be transposed onto itself.
    T tmp[N * N];
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) tmp[N * c + r] = src[N * r + c];
    std::memcpy(dst, tmp, sizeof tmp);
}

// Treats v as a row vector with an implied fourth component of 1, so the translation is in m[12]
// to m[14]. The divisor w is 1 for a matrix without perspective and must not be zero. Results are
// gathered in r so that out may be v.
template <typename T>
void transformPoint(const T* v, const T* m, T* out) {
    T w = v[X] * m[3] + v[Y] * m[7] + v[Z] * m[11] + m[15];
    T r[3];
    for (int i = 0; i < 3; ++i) r[i] = (v[X] * m[i] + v[Y] * m[4 + i] + v[Z] * m[8 + i] + m[12 + i]) / w;
    out[X] = r[X];
    out[Y] = r[Y];
    out[Z] = r[Z];
}

// v[3] is the point's weight: (2,0,0,2) under the identity has w = 2 and becomes (1,0,0,1). A
// weight of 0 with a last column of 0,0,0,1 makes w zero, so this suits points, not directions.
template <typename T>
void transformVector4(const T* v, const T* m, T* out) {
    T w = v[0] * m[3] + v[1] * m[7] + v[2] * m[11] + v[3] * m[15];
    T r[3];
    for (int i = 0; i < 3; ++i) r[i] = (v[0] * m[i] + v[1] * m[4 + i] + v[2] * m[8 + i] + v[3] * m[12 + i]) / w;
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
    out[3] = 1;
}

// Same result as multiplying a translation matrix in from the left: the shift acts before what m
// already does. With m scaling by 2, tx = 1 adds 2 to m[12].
template <typename T>
void translate(T* m, T tx, T ty, T tz) {
    for (int i = 0; i < 4; ++i) m[12 + i] += tx * m[i] + ty * m[4 + i] + tz * m[8 + i];
}

// Scales the first three rows and leaves the translation row alone, so the scaling too acts before
// the existing transform.
template <typename T>
void scale(T* m, T sx, T sy, T sz) {
    for (int i = 0; i < 4; ++i) {
        m[i] *= sx;
        m[4 + i] *= sy;
        m[8 + i] *= sz;
    }
}

template <typename T>
void premultiply(T* m, const T* d) {
    T tmp[16];
    multiply<T, 4>(d, m, tmp);
    std::memcpy(m, tmp, sizeof tmp);
}

// Rotation about a unit axis; `stride` is 3 for 3x3 and 4 for 4x4.
template <typename T>
void rotateAbout(T* m, double angle, const T* u, int stride) {
    // Replaces m rather than multiplying into it. Applied to row vectors as in V_Trans33d, the
    // sense is opposite to rotateNamed's: a quarter turn about Z takes (1,0,0) to (0,-1,0) here
    // and to (0,1,0) there. The two cannot be swapped without negating the angle.
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double ux = u[X], uy = u[Y], uz = u[Z];
    const double rows[3][3] = {{ux * ux * t + c, ux * uy * t - uz * s, ux * uz * t + uy * s},
                               {ux * uy * t + uz * s, uy * uy * t + c, uy * uz * t - ux * s},
                               {ux * uz * t - uy * s, uy * uz * t + ux * s, uz * uz * t + c}};
    // The 3x3 loop below leaves the fourth row and column untouched, so they are cleared first and
    // m[15] is set afterwards.
    if (stride == 4)
        for (int i = 0; i < 16; ++i) m[i] = 0;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m[stride * r + k] = static_cast<T>(rows[r][k]);
    if (stride == 4) m[15] = 1;
}

// Overwrites m with a rotation about a coordinate axis. Axis letters other than lower-case x, y
// and z leave the identity.
template <typename T>
void rotateNamed(T* m, double angle, char axis) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1 : 0;
    const T c = static_cast<T>(std::cos(angle)), s = static_cast<T>(std::sin(angle));
    switch (axis) {
    case 'x': m[5] = c; m[6] = s; m[9] = -s; m[10] = c; break;
    case 'y': m[0] = c; m[2] = -s; m[8] = s; m[10] = c; break;
    case 'z': m[0] = c; m[1] = s; m[4] = -s; m[5] = c; break;
    default: break;
    }
}

}  // namespace

void V_MultMat3d(const double* a, const double* b, double* c) { multiply<double, 3>(a, b, c); }
void V_MultMat4(const float* a, const float* b, float* c) { multiply<float, 4>(a, b, c); }
void V_MultMat4d(const double* a, const double* b, double* c) { multiply<double, 4>(a, b, c); }
void V_Transpose33d(const double* src, double* dst) { transpose<double, 3>(src, dst); }
void V_Transpose44(const float* src, float* dst) { transpose<float, 4>(src, dst); }
void V_Transpose44d(const double* src, double* dst) { transpose<double, 4>(src, dst); }

void V_Trans33d(const double* v, const double* m, double* out) {
    double r[3];
    for (int i = 0; i < 3; ++i) r[i] = v[X] * m[i] + v[Y] * m[3 + i] + v[Z] * m[6 + i];
    out[X] = r[X];
    out[Y] = r[Y];
    out[Z] = r[Z];
}
void V_Trans34(const float* v, const float* m, float* out) { transformPoint(v, m, out); }
void V_Trans34d(const double* v, const double* m, double* out) { transformPoint(v, m, out); }
void V_Trans44(const float* v, const float* m, float* out) { transformVector4(v, m, out); }
void V_Trans44d(const double* v, const double* m, double* out) { transformVector4(v, m, out); }

void V_EmTranslate(float* m, float tx, float ty, float tz) { translate(m, tx, ty, tz); }
void V_Translate4d(double* m, double tx, double ty, double tz) { translate(m, tx, ty, tz); }
void V_EmScale(float* m, float sx, float sy, float sz) { scale(m, sx, sy, sz); }
void V_EmScaled(double* m, double sx, double sy, double sz) { scale(m, sx, sy, sz); }
void V_EmMultmatrix(float* m, const float* d) { premultiply(m, d); }

// The older forms build the elementary matrix and multiply it in.
void EmTranslate(float* m, float tx, float ty, float tz) {
    float t[16];
    Ident(t);
    t[12] = tx;
    t[13] = ty;
    t[14] = tz;
    premultiply(m, t);
}
void EmScale(float* m, float sx, float sy, float sz) {
    float s[16];
    Ident(s);
    s[0] = sx;
    s[5] = sy;
    s[10] = sz;
    premultiply(m, s);
}
void EmMultmatrix(float* m, const float* d) { premultiply(m, d); }

// The axis is used as given in all three RotateVector functions, so the caller has to normalise
// it; another length would distort as well as turn.
void V_RotateVector3d(double* m, double angle, const double* axis) { rotateAbout(m, angle, axis, 3); }
void V_RotateVector4(float* m, float angle, const float* axis) { rotateAbout(m, angle, axis, 4); }
void V_RotateVector4d(double* m, double angle, const double* axis) { rotateAbout(m, angle, axis, 4); }
void V_RotateAxis4(float* m, float angle, char axis) { rotateNamed(m, angle, axis); }

// ============================================================ LU and inverse

namespace {

// Crout's method with implicit pivoting on a row-major n x n array.
// Returns 1 before touching a when a row is all zeros.
template <typename T>
int crout(T* a, int n, int* index, double* parity) {
    double rowScale[kLUMaxOrder];
    *parity = 1;
    // Stores the reciprocal of each row's largest element, so pivots are compared relative to
    // their own row and a row multiplied by a big factor gains no advantage.
    for (int i = 0; i < n; ++i) {
        double big = 0;
        for (int j = 0; j < n; ++j) big = std::fmax(big, std::fabs(static_cast<double>(a[i * n + j])));
        if (big == 0) return 1;
        rowScale[i] = 1.0 / big;
    }
    for (int j = 0; j < n; ++j) {
        // Elements above the diagonal, the upper factor. They overwrite a in place and use the
        // columns to the left and the rows above, which are already final.
        for (int i = 0; i < j; ++i) {
            T sum = a[i * n + j];
            for (int k = 0; k < i; ++k) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
        }
        double best = 0;
        int pivot = j;
        // The diagonal and the elements below it, not yet divided by the pivot. The row with the
        // largest scaled value becomes the pivot; on a tie the later row wins.
        for (int i = j; i < n; ++i) {
            T sum = a[i * n + j];
            for (int k = 0; k < j; ++k) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
            double merit = rowScale[i] * std::fabs(static_cast<double>(sum));
            if (merit >= best) {
                best = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            for (int k = 0; k < n; ++k) {
                T t = a[pivot * n + k];
                a[pivot * n + k] = a[j * n + k];
                a[j * n + k] = t;
            }
            // The old scale of the pivot row is not kept, as row j is finished and its scale is
            // not read again. Each swap also flips parity, the sign needed to get a determinant
            // from the diagonal.
            rowScale[pivot] = rowScale[j];
            *parity = -*parity;
        }
        // Records the swap made at this step, not a finished permutation; backSubstitute has to
        // replay the swaps in the same order.
        index[j] = pivot;
        // A zero pivot is replaced by a tiny value so that the divisions stay finite. A return of
        // 1 therefore reports a zero row, not every singular matrix: two equal rows (1,1) and
        // (1,1) still return 0.
        if (a[j * n + j] == 0) a[j * n + j] = static_cast<T>(1e-20);
        if (j < n - 1) {
            T divisor = a[j * n + j];
            for (int i = j + 1; i < n; ++i) a[i * n + j] /= divisor;
        }
    }
    return 0;
}

// Solves for one right side using crout's factors and swaps, replacing b with the solution. a is
// only read, so one factorisation serves many right sides.
template <typename T>
void backSubstitute(const T* a, int n, const int* index, T* b) {
    // first marks the first non-zero element of b. Until then the sums would be zero and are
    // skipped, which saves work for unit-matrix columns.
    int first = -1;
    for (int i = 0; i < n; ++i) {
        int p = index[i];
        T sum = b[p];
        b[p] = b[i];
        if (first >= 0) {
            for (int j = first; j < i; ++j) sum -= a[i * n + j] * b[j];
        } else if (sum != 0) {
            first = i;
        }
        b[i] = sum;
    }
    // Upper factor, from the last row up. For rows (0,2) and (4,1) with b (2,5), the swap gives b
    // (5,2), then b[1] = 2/2 = 1 and b[0] = (5 - 1)/4 = 1.
    for (int i = n - 1; i >= 0; --i) {
        T sum = b[i];
        for (int j = i + 1; j < n; ++j) sum -= a[i * n + j] * b[j];
        b[i] = sum / a[i * n + i];
    }
}

VFatalMatrixHandler gFatalMatrixHandler = nullptr;

}  // namespace

// On success a holds both factors, and a, index and parity describe the row-swapped matrix; pass a
// and index unchanged to lubksbd. An order out of range leaves all the arguments untouched.
int ludcmpd(double* a, int n, int* index, double* parity) {
    if (n < 1 || n > kLUMaxOrder) {
        // The scale array holds kLUMaxOrder rows; larger systems are refused.
        std::fprintf(stderr, "Invert Matrix Error: order %d out of range in ludcmpd\n", n);
        return 1;
    }
    if (crout(a, n, index, parity)) {
        std::fprintf(stderr, "Invert Matrix Error: singular matrix in ludcmpd\n");
        return 1;
    }
    return 0;
}

void lubksbd(const double* a, int n, const int* index, double* b) { backSubstitute(a, n, index, b); }

// Solves for each column of the unit matrix in turn. a is overwritten by its factors and read
// until the last column, so out must be another array. When 1 is returned, out has not been
// written.
int invert4(float* a, float* out) {
    int index[4];
    double parity;
    if (crout(a, 4, index, &parity)) return 1;
    for (int i = 0; i < 4; ++i) {
        float column[4] = {0, 0, 0, 0};
        column[i] = 1;
        backSubstitute(a, 4, index, column);
        // The solution for unit column i is column i of the inverse, hence the stride of 4.
        for (int j = 0; j < 4; ++j) out[4 * j + i] = column[j];
    }
    return 0;
}

void V_SetFatalMatrixHandler(VFatalMatrixHandler handler) { gFatalMatrixHandler = handler; }

// For callers that cannot go on without an inverse; a is overwritten as in invert4.
void invert4OrAbort(float* a, float* out) {
    if (invert4(a, out) == 0) return;
    const char* message = "Invert Matrix Error: singular matrix in ludcmp4";
    if (gFatalMatrixHandler)
        gFatalMatrixHandler(message);
    else
        std::fprintf(stderr, "%s\n", message);
    // Reached also when the handler returns, so a handler that wants the program to continue must
    // leave by other means, such as an exception.
    std::abort();
}
