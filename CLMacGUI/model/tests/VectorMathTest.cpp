// Vector and matrix math: normalisation, angles, dihedral signs, the
// perpendicular, rotations, transforms, the matrix stack, LU and inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "CLMacGUI/model/VectorMath.h"

namespace {

// Checks the math functions against small inputs whose results can be worked out by hand, using
// tables where several inputs share one check. The rotation and product tests look at a matrix
// through V_Trans34d: they build it, send a point through it and compare the point here. Several
// calls pass one array as both input and output, so working in place is tested too. Every test
// fills its own local arrays and depends on no other test.
void expectVec(const double* got, double x, double y, double z, const std::string& name, double tol = 1e-12) {
    EXPECT_NEAR(got[0], x, tol) << name;
    EXPECT_NEAR(got[1], y, tol) << name;
    EXPECT_NEAR(got[2], z, tol) << name;
}

TEST(VectorMath, NormalisationCases) {
    struct Case {
        const char* name;
        double in[3];
        int result;
        double out[3];
    } cases[] = {
        {"zero stays zero", {0, 0, 0}, 0, {0, 0, 0}},
        {"tiny is zeroed", {1e-13, 0, 0}, 0, {0, 0, 0}},
        {"large is pre-scaled", {2000, 0, 0}, 1, {1, 0, 0}},
        {"ordinary", {3, 4, 0}, 1, {0.6, 0.8, 0}},
    };
    for (const Case& c : cases) {
        // V_Normd overwrites its argument, so the case is copied first. {3, 4, 0} has length 5 and
        // becomes {0.6, 0.8, 0} with result 1; a vector too short to normalise is cleared with
        // result 0.
        double v[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(V_Normd(v), c.result) << c.name;
        expectVec(v, c.out[0], c.out[1], c.out[2], c.name);
        float f[3] = {float(c.in[0]), float(c.in[1]), float(c.in[2])};
        EXPECT_EQ(V_Norm(f), c.result) << c.name << " (float)";
    }
}

TEST(VectorMath, PlaneEquationAndToleranceNormalisation) {
    double plane[4] = {0, 0, 2, 6};
    EXPECT_EQ(V_Norm4d(plane), 1);
    EXPECT_DOUBLE_EQ(plane[2], 1);
    EXPECT_DOUBLE_EQ(plane[3], 3);

    double a[3] = {0, 0.5, 0};
    EXPECT_EQ(V_Normtd(a, 1.0), 0);
    expectVec(a, 0, 0, 0, "below tolerance");
    double b[3] = {0, 0.5, 0};
    EXPECT_EQ(V_Normtd(b, 0.1), 1);
    expectVec(b, 0, 1, 0, "above tolerance");
}

TEST(VectorMath, AnglesAndPlaneDistance) {
    double zero[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    EXPECT_EQ(V_Angled(zero, x), 0);
    EXPECT_NEAR(V_Angle3d(x, zero, y), M_PI / 2, 1e-12);
    double p[3] = {0, 0, 5}, q[3] = {1, 1, 1}, n[3] = {0, 0, 10};
    // p - q is {-1, -1, 4}, which along the unit normal {0, 0, 1} measures 4. Without dividing by
    // the normal's length the answer would be 40.
    EXPECT_NEAR(V_DistPlaned(p, q, n), 4, 1e-12);
    EXPECT_DOUBLE_EQ(n[2], 10) << "the normal is not changed";
}

TEST(VectorMath, DihedralSigns) {
    struct Case {
        const char* name;
        double s[3];
        double expected;
    } cases[] = {
        {"s up", {0, 1, 1}, -M_PI / 2},
        {"s down", {0, 1, -1}, M_PI / 2},
        {"cis", {1, 1, 0}, 0},
        {"trans", {-1, 1, 0}, M_PI},
    };
    // The middle bond q to r runs along y and p lies on +x, so the sign depends on the side of s:
    // +z gives -90 degrees, -z gives +90. Trans must come out as +pi, since -pi would fail.
    double p[3] = {1, 0, 0}, q[3] = {0, 0, 0}, r[3] = {0, 1, 0};
    for (const Case& c : cases) EXPECT_NEAR(V_Dihedrald(p, q, r, c.s), c.expected, 1e-12) << c.name;
    // a, b and d lie on one line and span no plane, so exactly 0 is expected in place of an
    // undefined angle.
    double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, d[3] = {2, 0, 0}, e[3] = {3, 1, 0};
    EXPECT_EQ(V_Dihedrald(a, b, d, e), 0) << "collinear points";
}

TEST(VectorMath, Perpendicular) {
    struct Case {
        const char* name;
        double v[3];
        int result;
        double out[3];
    } cases[] = {
        {"x axis falls back to y", {1, 0, 0}, 1, {0, 0, -1}},
        {"z axis", {0, 0, 1}, 1, {0, -1, 0}},
        {"zero", {0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The nines prove that the zero case writes its output. The expected values equal x cross
        // v, or y cross v when v lies along x and the first product would vanish.
        double out[3] = {9, 9, 9};
        EXPECT_EQ(V_Perpd(c.v, out), c.result) << c.name;
        expectVec(out, c.out[0], c.out[1], c.out[2], c.name);
    }
}

TEST(VectorMath, RotationsTurnInOppositeSenses) {
    double m[16], out[3];
    double y[3] = {0, 1, 0}, axis[3] = {1, 0, 0};
    // Both builders get the same angle and axis, yet this one takes y to +z and V_RotateVector4d
    // takes it to -z. Exchanging them in a caller means negating the angle.
    V_RotateAxis4d(m, M_PI / 2, 'x');
    V_Trans34d(y, m, out);
    expectVec(out, 0, 0, 1, "named axis turns +90");
    V_RotateVector4d(m, M_PI / 2, axis);
    V_Trans34d(y, m, out);
    expectVec(out, 0, 0, -1, "unit axis turns -90");
    double r3[9];
    V_RotateVector3d(r3, M_PI / 2, axis);
    V_Trans33d(y, r3, y);
    expectVec(y, 0, 0, -1, "3x3 in place");
    V_RotateAxis4d(m, 1.0, 'q');
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1 : 0) << "unknown axis gives identity";
}

TEST(VectorMath, ProjectiveRowDividesTransformedPoint) {
    double m[16];
    V_EmLoadIdentityd(m);
    m[12] = 2;
    m[15] = 2;
    // The matrix gives {4, 4, 6} with w = 2, and dividing by w yields {2, 2, 3}. V_Trans44d
    // divides as well, which brings its w back to 1.
    double v[3] = {2, 4, 6};
    V_Trans34d(v, m, v);
    expectVec(v, 2, 2, 3, "halved");
    double v4[4] = {2, 4, 6, 1};
    V_Trans44d(v4, m, v4);
    EXPECT_DOUBLE_EQ(v4[0], 2);
    EXPECT_DOUBLE_EQ(v4[3], 1);
}

TEST(VectorMath, ProductOrderAndTranspose) {
    // Transforming by A x B equals transforming by A, then by B.
    double a[16], b[16], c[16], p[3] = {1, 2, 3}, viaC[3], viaAB[3];
    V_RotateAxis4d(a, 0.3, 'z');
    a[12] = 5;
    V_RotateAxis4d(b, -1.1, 'y');
    b[13] = -2;
    V_MultMat4d(a, b, c);
    V_Trans34d(p, c, viaC);
    V_Trans34d(p, a, viaAB);
    V_Trans34d(viaAB, b, viaAB);
    expectVec(viaC, viaAB[0], viaAB[1], viaAB[2], "A then B");

    double t1[16], t2[16];
    std::memcpy(t1, c, sizeof c);
    V_Transpose44d(t1, t1);
    V_Transpose44d(c, t2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t1[i], t2[i]) << "in place equals copy at " << i;
    double m3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, m3t[9];
    V_Transpose33d(m3, m3t);
    // The in-place call comes second, because m3t has to be filled while m3 still holds its first
    // order.
    V_Transpose33d(m3, m3);
    EXPECT_EQ(std::memcmp(m3, m3t, sizeof m3), 0);
}

TEST(VectorMath, MatrixStackFormsAgree) {
    float base[16], older[16], newer[16];
    V_RotateAxis4(base, 0.7f, 'x');
    base[14] = 3;
    std::memcpy(older, base, sizeof base);
    std::memcpy(newer, base, sizeof base);
    EmTranslate(older, 1, 2, 3);
    V_EmTranslate(newer, 1, 2, 3);
    EmScale(older, 2, 3, 4);
    V_EmScale(newer, 2, 3, 4);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(older[i], newer[i], 1e-5) << i;

    // The new transform acts first: translating, then transforming by base.
    double m[16], p[3] = {0, 0, 0};
    V_EmLoadIdentityd(m);
    V_RotateAxis4d(m, M_PI / 2, 'z');
    // The origin moves to {1, 0, 0} and the quarter turn then takes it to {0, 1, 0}. In the
    // opposite order it would end at {1, 0, 0}.
    V_EmTranslated(m, 1, 0, 0);
    V_Trans34d(p, m, p);
    expectVec(p, 0, 1, 0, "translate then rotate");

    double d[16];
    V_RotateAxis4d(d, 0.2, 'y');
    double self[16];
    V_SetMat4d(self, d);
    V_EmMultmatrixd(self, self);
    double square[16];
    V_MultMat4d(d, d, square);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(self[i], square[i], 1e-12) << "D may be M";
}

TEST(VectorMath, LUDecompositionZeroRowAndParity) {
    // The second row is all zero. Parity starts at 0 to show that it is set to 1 even when the
    // decomposition fails.
    double singular[4] = {1, 2, 0, 0};
    int index[2];
    double parity = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ludcmpd(singular, 2, index, &parity), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invert Matrix Error: singular matrix in ludcmpd\n");
    EXPECT_EQ(parity, 1);

    // The first column has its pivot in row 1, so one swap is made: parity becomes -1 and index[0]
    // records row 1.
    double swap[4] = {0, 1, 1, 0};
    ASSERT_EQ(ludcmpd(swap, 2, index, &parity), 0);
    EXPECT_EQ(parity, -1);
    EXPECT_EQ(index[0], 1);
}

TEST(VectorMath, LUSolvesASystem) {
    double a[9] = {2, 1, -1, -3, -1, 2, -2, 1, 2};
    double b[3] = {8, -11, -3};
    int index[3];
    double parity;
    ASSERT_EQ(ludcmpd(a, 3, index, &parity), 0);
    // ludcmpd has replaced a with its factors and noted the row swaps in index; lubksbd needs both
    // and overwrites b with the solution. First row as a check: 2*2 + 3 + 1 = 8.
    lubksbd(a, 3, index, b);
    expectVec(b, 2, 3, -1, "solution", 1e-12);

    double big[1] = {1};
    testing::internal::CaptureStderr();
    // big holds a single element, so the order has to be refused before the matrix is read.
    EXPECT_EQ(ludcmpd(big, 101, index, &parity), 1) << "orders above 100 are refused";
    testing::internal::GetCapturedStderr();
}

TEST(VectorMath, Invert4) {
    float m[16], copy[16], inverse[16], product[16];
    V_RotateAxis4(m, 0.4f, 'y');
    V_EmScale(m, 2, 0.5f, 3);
    m[12] = 1;
    m[13] = -2;
    m[14] = 4;
    std::memcpy(copy, m, sizeof m);
    ASSERT_EQ(invert4(m, inverse), 0);
    V_MultMat4(copy, inverse, product);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1 : 0, 1e-5) << i;

    // A view matrix scaled to zero is singular: the caller gets a status.
    float zero[16] = {0}, untouched[16];
    for (float& f : untouched) f = 7;
    zero[15] = 1;
    EXPECT_EQ(invert4(zero, untouched), 1);
    EXPECT_EQ(untouched[0], 7);
}

TEST(VectorMathDeathTest, Invert4OrAbortEndsTheProcess) {
    float zero[16] = {0}, out[16];
    // EXPECT_DEATH runs the call in a child process and matches its stderr, so the test program
    // itself goes on.
    EXPECT_DEATH(invert4OrAbort(zero, out), "singular matrix in ludcmp4");
}

}  // namespace
