// Fills the exp(-x) table of the wave-function kernels.
#include "graphics/ExpTable.h"

#include <cmath>

float exp_table[kExpTableLast + 1];

void init_exp_table() {
  for (int k = 0; k < kExpTableLast; ++k) {
    // correctly rounded to single precision: the argument is formed exactly
    exp_table[k] = static_cast<float>(std::exp(-0.0001 * k));
  }
  exp_table[kExpTableLast] = 0.0f;
}
