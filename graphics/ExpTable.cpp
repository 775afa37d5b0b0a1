// Fills the exp(-x) table of the wave-function kernels.
#include "graphics/ExpTable.h"

#include <cmath>

float exp_table[kExpTableLast + 1];

void init_exp_table() {
  for (int k = 0; k < kExpTableLast; ++k) {
    exp_table[k] = std::exp(-static_cast<float>(k) * kExpTableStep);
  }
  exp_table[kExpTableLast] = 0.0f;
}
