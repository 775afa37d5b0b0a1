// The constants and the order of every product are fixed: the values are
// compared bit for bit, and the square roots of 3 and 5 enter cut to 15
// digits (kS3, kS5), so that the l = 2 and l = 3 functions carry that
// rounding. Each case is a branch-free loop over the points.
#include "graphics/dft/Harmonics.h"

namespace {

constexpr double kS3 = 1.73205080756887;
constexpr double kS5 = 2.23606797749978;

// The constants normalise the square of each function to 1 over the unit sphere: kY00 is 1/(2
// sqrt(pi)), kY1 is sqrt(3/(4 pi)).
constexpr double kY00 = 0.282094791773878;
constexpr double kY1 = 0.4886025119029176;
constexpr double kY20 = 0.31539156525251844;
constexpr double kY21 = 1.0925484305920692;
// Half of kY21, because the m = 2 polynomial x^2 - y^2 is sin^2(theta) cos(2 phi), while x y is
// only half of sin^2(theta) sin(2 phi). The same factor of 2 separates kY3m2 from kY32 and kY4m2
// from kY42.
constexpr double kY22 = 0.5462742152960346;
constexpr double kY30 = 0.37317633259011507;
constexpr double kY31 = 0.45704579946446505;
constexpr double kY32 = 1.4453057213202634;
constexpr double kY3m2 = 2.8906114426405267;
constexpr double kY33 = 0.5900435899266425;
// l = 4, the same conventions: 3/16 sqrt(1/pi), 3/4 sqrt(5/(2 pi)),
// 3/8 sqrt(5/pi), 3/4 sqrt(5/pi), 3/4 sqrt(35/(2 pi)), 3/16 sqrt(35/pi),
// 3/4 sqrt(35/pi).
constexpr double kY40 = 0.10578554691520431;
constexpr double kY41 = 0.6690465435572892;
constexpr double kY42 = 0.47308734787878004;
constexpr double kY4m2 = 0.9461746957575601;
constexpr double kY43 = 1.7701307697799304;
constexpr double kY44 = 0.6258357354491761;
// Four times kY44, since sin(4 phi) gives 4 x y (x^2 - y^2).
constexpr double kY4m4 = 2.5033429417967046;

// The factor 6 comes from differentiating 3 z^2 / r^2, and the 2 in kD21 from differentiating 1 /
// r^2 in products such as x z / r^2.
constexpr double kD20 = 1.8923493915151106;  // 6 kY20
constexpr double kD21 = 2.1850968611841384;  // 2 kY21

}  // namespace

// Pastes expr into the loop body, where it may use x, y and z as the components of point i. The
// macro takes ex, ey, ez, out and n from the function around it; the void casts silence warnings
// when an expression leaves a component out.
#define OV_EACH_POINT(expr)                                                  \
  for (int i = 0; i < n; ++i) {                                              \
    const double x = ex[i], y = ey[i], z = ez[i];                            \
    (void)x, (void)y, (void)z;                                               \
    out[i] = (expr);                                                         \
  }

void ylm(int l, int m, const double* ex, const double* ey, const double* ez, double* out, int n) {
  if (n <= 0) return;
  switch (l) {
    case 0:
      OV_EACH_POINT(kY00);
      return;
    case 1:
      switch (m) {
        case 1: OV_EACH_POINT(kY1 * x); return;
        case -1: OV_EACH_POINT(kY1 * y); return;
        case 0: OV_EACH_POINT(kY1 * z); return;
      }
      // Reached when m matches no case; without this return control would fall into the formulas
      // of the next l. The other inner switches end the same way.
      return;
    case 2:
      switch (m) {
        // The product is 3 z^2 - 1 in factored form; at the pole z = 1 it is 2, so the value is
        // about 0.6308.
        case 0: OV_EACH_POINT(kY20 * (kS3 * z + 1) * (kS3 * z - 1)); return;
        case 1: OV_EACH_POINT(kY21 * x * z); return;
        case -1: OV_EACH_POINT(kY21 * y * z); return;
        case 2: OV_EACH_POINT(kY22 * (x + y) * (x - y)); return;
        case -2: OV_EACH_POINT(kY21 * x * y); return;
      }
      return;
    case 3:
      switch (m) {
        // Expands to z (5 z^2 - 3), which at z = 1 gives 2 kY30, about 0.7464.
        case 0: OV_EACH_POINT(kY30 * z * (kS5 * z + kS3) * (kS5 * z - kS3)); return;
        case 1: OV_EACH_POINT(kY31 * x * (kS5 * z + 1) * (kS5 * z - 1)); return;
        case -1: OV_EACH_POINT(kY31 * y * (kS5 * z + 1) * (kS5 * z - 1)); return;
        case 2: OV_EACH_POINT(kY32 * (x + y) * (x - y) * z); return;
        case -2: OV_EACH_POINT(kY3m2 * x * y * z); return;
        // Expands to x (x^2 - 3 y^2), the cos(3 phi) function; the m = -3 case is its sine partner
        // y (3 x^2 - y^2).
        case 3: OV_EACH_POINT(kY33 * x * (x + kS3 * y) * (x - kS3 * y)); return;
        case -3: OV_EACH_POINT(kY33 * (kS3 * x + y) * (kS3 * x - y) * y); return;
      }
      return;
    case 4:
      switch (m) {
        // Evaluates 35 z^4 - 30 z^2 + 3 by Horner's scheme in z^2; at z = 1 the bracket is 8 and
        // the value about 0.8463.
        case 0: OV_EACH_POINT(kY40 * ((35 * (z * z) - 30) * (z * z) + 3)); return;
        case 1: OV_EACH_POINT(kY41 * x * z * (7 * (z * z) - 3)); return;
        case -1: OV_EACH_POINT(kY41 * y * z * (7 * (z * z) - 3)); return;
        case 2: OV_EACH_POINT(kY42 * (x + y) * (x - y) * (7 * (z * z) - 1)); return;
        case -2: OV_EACH_POINT(kY4m2 * x * y * (7 * (z * z) - 1)); return;
        case 3: OV_EACH_POINT(kY43 * x * z * (x * x - 3 * (y * y))); return;
        case -3: OV_EACH_POINT(kY43 * y * z * (3 * (x * x) - y * y)); return;
        case 4:
          // The polynomial x^4 - 6 x^2 y^2 + y^4 is sin^4(theta) cos(4 phi).
          OV_EACH_POINT(kY44 * ((x * x) * (x * x) - 6 * (x * x) * (y * y) + (y * y) * (y * y)));
          return;
        case -4: OV_EACH_POINT(kY4m4 * x * y * (x + y) * (x - y)); return;
      }
      return;
    default:
      return;
  }
}

#undef OV_EACH_POINT

// The same loop with three expressions, one for each gradient component; it needs outX, outY and
// outZ in the enclosing function.
#define OV_EACH_POINT(gx, gy, gz)                                            \
  for (int i = 0; i < n; ++i) {                                              \
    const double x = ex[i], y = ey[i], z = ez[i];                            \
    (void)x, (void)y, (void)z;                                               \
    outX[i] = (gx);                                                          \
    outY[i] = (gy);                                                          \
    outZ[i] = (gz);                                                          \
  }

void dylm(int l, int m, const double* ex, const double* ey, const double* ez, double* out, int n) {
  if (n <= 0) return;
  // The components lie in consecutive blocks of n, so out needs room for 3n doubles.
  double* outX = out;
  double* outY = out + n;
  double* outZ = out + 2 * n;
  switch (l) {
    case 0:
      OV_EACH_POINT(0.0, 0.0, 0.0);
      return;
    case 1:
      switch (m) {
        // From the gradient of x / r on the unit sphere, (1 - x^2, -x y, -x z): it vanishes along
        // x, where the function peaks, and is (kY1, 0, 0) at the pole z = 1.
        case 1: OV_EACH_POINT(kY1 * (1 - x * x), -kY1 * y * x, -kY1 * z * x); return;
        case -1: OV_EACH_POINT(-kY1 * x * y, kY1 * (1 - y * y), -kY1 * z * y); return;
        case 0: OV_EACH_POINT(-kY1 * x * z, -kY1 * y * z, kY1 * (1 - z * z)); return;
      }
      return;
    case 2:
      switch (m) {
        case 0:
          OV_EACH_POINT(-kD20 * x * (z * z), -kD20 * y * (z * z), kD20 * (1 - z * z) * z);
          return;
        case 1:
          OV_EACH_POINT(kY21 * (1 - 2 * x * x) * z, -kD21 * x * y * z, kY21 * (1 - 2 * z * z) * x);
          return;
        case -1:
          OV_EACH_POINT(-kD21 * x * y * z, kY21 * (1 - 2 * y * y) * z, kY21 * (1 - 2 * z * z) * y);
          return;
        case 2:
          // Differentiating (x^2 - y^2) / r^2 brings out a factor 2, which turns kY22 into kY21.
          // The y component is y (-1 - (x^2 - y^2)), with the minus sign taken into (y - x).
          OV_EACH_POINT(kY21 * (1 - (x + y) * (x - y)) * x, kY21 * ((x + y) * (y - x) - 1) * y,
                        -kY21 * (x + y) * (x - y) * z);
          return;
        case -2:
          OV_EACH_POINT(kY21 * (1 - 2 * x * x) * y, kY21 * (1 - 2 * y * y) * x, -kD21 * x * y * z);
          return;
      }
      return;
    default:
      return;
  }
}

#undef OV_EACH_POINT
