// 4 x 4 column-major double matrices of the molecule model.
#include "geometry/Matrix4.h"

#include <cmath>
#include <cstring>

// Only column 3 is written and the sum reads only columns 0..2, so the update works in place.
void V_EmTranslated(double* m, double tx, double ty, double tz) {
  for (int i = 0; i < 4; ++i) m[12 + i] += tx * m[i] + ty * m[4 + i] + tz * m[8 + i];
}

void V_EmMultmatrixd(double* m, const double* d) {
  // Built aside because m is still being read while the product forms, and d may be m itself.
  double product[16];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += m[4 * k + r] * d[4 * c + k];
      product[4 * c + r] = sum;
    }
  }
  std::memcpy(m, product, sizeof product);
}

void V_RotateAxis4d(double* m, double angle, char axis) {
  // Indices 0, 5, 10 and 15 form the diagonal; the switch then overwrites just the four elements
  // of the turning plane.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
  const double c = std::cos(angle), s = std::sin(angle);
  switch (axis) {
    case 'x': m[5] = c; m[6] = s; m[9] = -s; m[10] = c; break;
    case 'y': m[0] = c; m[2] = -s; m[8] = s; m[10] = c; break;
    case 'z': m[0] = c; m[1] = s; m[4] = -s; m[5] = c; break;
    default: break;
  }
}
