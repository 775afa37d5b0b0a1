// Named density matrices of a molecule.
#include "graphics/DensityMatrices.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "graphics/GraphicObject.h"
#include "graphics/Operands.h"

namespace {

// Fills the packed triangle row by row: entry (r,c) gets
// scale(r,c) * (entry + sum_m w(m) C(m,r) C(m,c)).
void weighted_density_kernel(int orbitalCount, const float* weights, float factor,
                             int basisCount, float* values, const float* coefficients) {
  // The packed index grows with the loops and equals r(r+1)/2 + c, so entry (2,1) lies at 4. The
  // order of the two loops must stay as it is, because the position is counted and never computed.
  size_t index = 0;
  for (int r = 0; r < basisCount; ++r) {
    for (int c = 0; c <= r; ++c, ++index) {
      float sum = 0.0f;
      for (int m = 0; m < orbitalCount; ++m) {
        // Coefficients lie one orbital after another, basisCount floats each. Widening m first
        // keeps the offset from overflowing an int.
        const float* column = coefficients + static_cast<size_t>(m) * basisCount;
        // Null weights count every summed orbital once, which is how density_from_orbitals uses
        // the kernel.
        sum += (weights ? weights[m] : 1.0f) * column[r] * column[c];
      }
      // What the array held before is scaled too: with factor 2, an old value of 1 and a sum of 3
      // give 8. A caller that wants the plain density must pass zeros.
      values[index] = factor * (values[index] + sum);
    }
  }
}

// Runs after the kernel, so the correction enters unscaled by the factor. A null correction is
// skipped even with the switch on.
void add_correction(int postHF, const float* correction, int basisCount, float* values) {
  if (!postHF || !correction) return;
  const int64_t n = packed_triangle_size(basisCount);
  for (int64_t i = 0; i < n; ++i) values[i] += correction[i];
}

bool equal(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

bool contains_mp2(const std::string& word) {
  // Adding 3 on the left keeps the unsigned arithmetic from wrapping for words shorter than three
  // letters, where size() - 3 would become huge.
  for (size_t i = 0; i + 3 <= word.size(); ++i) {
    if (strncasecmp(word.c_str() + i, "mp2", 3) == 0) return true;
  }
  return false;
}

// Occupation weights of a spin set after the electron moves, or 17.
struct Weights {
  // Indexed by orbital number less one. A restricted molecule keeps both spins in alpha, and beta
  // stays empty.
  std::vector<float> alpha, beta;
};

// Starts from the ground-state occupations, applies the moves slot by slot, then checks the
// occupied orbitals. The number of electrons added need not equal the number removed.
int transition_weights(const ArchiveMolecule& m, const int* alphaAdd, const int* alphaRemove,
                       const int* betaAdd, const int* betaRemove, Weights* w) {
  const bool open = m.unrestricted != 0;
  w->alpha.assign(m.basisCount, 0.0f);
  for (int k = 0; k < m.alphaOccupied; ++k) w->alpha[k] = open ? 1.0f : 2.0f;
  if (open) {
    w->beta.assign(m.basisCount, 0.0f);
    for (int k = 0; k < m.betaOccupied; ++k) w->beta[k] = 1.0f;
  }
  // An orbital must be one the archive stores, so that no weight falls
  // outside the orbitals summed over.
  auto stored = [&](int orbital) { return orbital >= 1 && orbital <= m.orbitalCount; };
  // The four lists are independent: a slot may be filled in one and empty in another.
  for (int slot = 0; slot < kTransitionSlots; ++slot) {
    if (int o = alphaAdd[slot]) {
      // Electrons go only into orbitals above the occupied ones: with 5 occupied, orbital 5 is
      // refused and 6 accepted.
      if (!stored(o) || o <= m.alphaOccupied) return kDensityInvalid;
      w->alpha[o - 1] += 1.0f;
    }
    if (int o = betaAdd[slot]) {
      // Testing open first matters, since a restricted molecule has no beta weights to write to.
      if (!open || !stored(o) || o <= m.betaOccupied) return kDensityInvalid;
      w->beta[o - 1] += 1.0f;
    }
    if (int o = alphaRemove[slot]) {
      // Electrons leave only occupied orbitals, the mirror of the rule for additions.
      if (!stored(o) || o > m.alphaOccupied) return kDensityInvalid;
      w->alpha[o - 1] -= 1.0f;
    }
    if (int o = betaRemove[slot]) {
      if (!open || !stored(o) || o > m.betaOccupied) return kDensityInvalid;
      w->beta[o - 1] -= 1.0f;
    }
  }
  // Occupied weights start at this limit and can only fall, so the lower bound is the one that
  // catches bad lists. Naming a doubly occupied orbital twice takes it from 2 to 0 and passes; a
  // third time gives -1 and is refused. The weights are small whole numbers, so the float
  // comparisons are exact.
  const float most = open ? 1.0f : 2.0f;
  for (int k = 0; k < m.alphaOccupied; ++k) {
    if (w->alpha[k] < 0.0f || w->alpha[k] > most) return kDensityInvalid;
  }
  // The open test in the loop condition keeps a restricted molecule from reading its empty beta
  // weights.
  for (int k = 0; open && k < m.betaOccupied; ++k) {
    if (w->beta[k] < 0.0f || w->beta[k] > 1.0f) return kDensityInvalid;
  }
  return kDensityOk;
}

// One spin set's build into values: from the weights when given, otherwise
// from the occupied orbitals with the factor.
enum Spin { kAlpha, kBeta };

// Adds to what values holds, so the callers pass zeroed arrays. Restricted molecules come here as
// kAlpha with factor 2.
int build_spin(const ArchiveMolecule& m, Spin spin, float factor, const Weights* weights,
               int postHF, float* values) {
  const bool beta = spin == kBeta;
  const std::vector<float>& correction = beta ? m.postHFBetaDensity : m.postHFDensity;
  // Refusing here keeps an uncorrected density from being returned where a corrected one was asked
  // for.
  if (postHF && correction.empty()) return kDensityInvalid;
  const float* coefficients = beta ? m.betaMO.data() : m.alphaMO.data();
  const float* corr = postHF ? correction.data() : nullptr;
  if (weights) {
    // The factor is left out because the weights already carry the occupations, 2 or 1 per
    // orbital.
    density_from_weights(beta ? weights->beta.data() : weights->alpha.data(), m.orbitalCount,
                         m.basisCount, values, coefficients, postHF, corr);
  } else {
    density_from_orbitals(beta ? m.betaOccupied : m.alphaOccupied, m.basisCount, factor, values,
                          coefficients, postHF, corr);
  }
  return kDensityOk;
}

// The density named by one word ("total", "alpha_mp2", ...) into values.
// Restricted molecules know only "total"; unknown words of an unrestricted
// molecule leave the values zero.
int build_named(const ArchiveMolecule& m, const std::string& word, const Weights* weights,
                int postHF, bool strict, float* values) {
  if (!m.unrestricted) {
    // Strict applies to words from a definition. Without it, a restricted molecule builds its
    // total density whatever the name is.
    if (strict && !equal(word, "total") && !equal(word, "total_mp2")) return kDensityInvalid;
    return build_spin(m, kAlpha, 2.0f, weights, postHF, values);
  }
  // Either spelling selects the same spin combination; whether the correction is added depends on
  // postHF alone.
  const bool alpha = equal(word, "alpha") || equal(word, "alpha_mp2");
  const bool beta = equal(word, "beta") || equal(word, "beta_mp2");
  const bool total = equal(word, "total") || equal(word, "total_mp2");
  const bool spin = equal(word, "spin") || equal(word, "spin_mp2");
  if (alpha) return build_spin(m, kAlpha, 1.0f, weights, postHF, values);
  if (beta) return build_spin(m, kBeta, 1.0f, weights, postHF, values);
  if (!total && !spin) return kDensityOk;
  int status = build_spin(m, kAlpha, 1.0f, weights, postHF, values);
  if (status != kDensityOk) return status;
  // Beta is built apart because the spin density subtracts it. With alpha 0.9 and beta 0.4, an
  // entry becomes 1.3 for total and 0.5 for spin.
  std::vector<float> scratch(static_cast<size_t>(packed_triangle_size(m.basisCount)), 0.0f);
  status = build_spin(m, kBeta, 1.0f, weights, postHF, scratch.data());
  if (status != kDensityOk) return status;
  for (size_t i = 0; i < scratch.size(); ++i) values[i] += total ? scratch[i] : -scratch[i];
  return kDensityOk;
}

// Words 1, 3, 5 ... name densities of the molecule, words 2, 4 ... operators.
int combine_densities(const ArchiveMolecule& m, const std::vector<std::string>& words,
                      std::vector<float>* values) {
  auto find = [&](const std::string& word) {
    return static_cast<DensityMatrix*>(lookup_graphic_by_name(1, word.c_str(), &m));
  };
  const DensityMatrix* first = find(words[0]);
  // Equal lengths are what keep the flat element loops below within bounds.
  if (!first || first->values.size() != values->size()) return kDensityInvalid;
  *values = first->values;
  // Operators apply strictly from left to right without precedence: elements 1 + 2 * 3 give 9, not
  // 7. Every operation works element by element, so * is no matrix product.
  for (size_t w = 1; w + 1 < words.size(); w += 2) {
    const DensityMatrix* operand = find(words[w + 1]);
    if (!operand || operand->values.size() != values->size()) return kDensityInvalid;
    float* v = values->data();
    const float* o = operand->values.data();
    for (size_t i = 0; i < values->size(); ++i) {
      // Only the first character of the operator word counts.
      switch (words[w][0]) {
        case '+': v[i] += o[i]; break;
        case '-': v[i] -= o[i]; break;
        case '*': v[i] *= o[i]; break;
        // A zero divisor gives 0, which keeps infinities and NaN out of the matrix.
        case '/': v[i] = o[i] != 0.0f ? v[i] / o[i] : 0.0f; break;
        default: break;  // any other operator passes the density over
      }
    }
  }
  return kDensityOk;
}

int build_density(const char* name, const char* definition, ArchiveMolecule* m, int postHF,
                  int transitions, const int* alphaAdd, const int* alphaRemove, const int* betaAdd,
                  const int* betaRemove) {
  // The record belongs to this pointer until it is appended, so each early return discards it.
  auto record = std::make_unique<DensityMatrix>();
  record->name = name ? name : "";
  // Without basis functions the record is a single zero, and neither the definition nor the
  // transitions are looked at.
  if (m->basisCount == 0) {
    record->values.assign(1, 0.0f);
    m->densities.push_back(std::move(record));
    return kDensityOk;
  }
  record->values.assign(static_cast<size_t>(packed_triangle_size(m->basisCount)), 0.0f);

  Weights weights;
  if (transitions) {
    const int status =
        transition_weights(*m, alphaAdd, alphaRemove, betaAdd, betaRemove, &weights);
    if (status != kDensityOk) return status;
  }

  int status = kDensityOk;
  if (definition) {
    std::string word = "total";
    if (std::strchr(definition, '=')) {
      std::vector<std::string> words;
      status = split_operands(definition, &words);
      if (status != kDensityOk) return status == 2 ? kDensityNoMemory : kDensityInvalid;
      // Operands and operators alternate, so a well-formed list has an odd count: "a + b" is 3
      // words, "a +" is 2. The test also refuses an empty list, which words[0] below depends on.
      if (words.size() % 2 == 0) return kDensityInvalid;
      // A combination reads finished densities, so the transition weights and postHF play no part
      // in it.
      if (words.size() > 1) {
        status = combine_densities(*m, words, &record->values);
        if (status != kDensityOk) return status;
        m->densities.push_back(std::move(record));
        return kDensityOk;
      }
      word = words[0];
    }
    const int switchInForce = contains_mp2(word) ? 0 : postHF;
    status = build_named(*m, word, transitions ? &weights : nullptr, switchInForce, true,
                         record->values.data());
  } else {
    // the archive reader's standard densities; transitions are checked only
    status = build_named(*m, record->name, nullptr, postHF, false, record->values.data());
    // The new name is set after the build, which still needed the old one, so "alpha" becomes
    // "alpha_mp2".
    if (status == kDensityOk && postHF) {
      record->name = m->unrestricted ? record->name + "_mp2" : "total_mp2";
    }
  }
  if (status != kDensityOk) return status;
  m->densities.push_back(std::move(record));
  return kDensityOk;
}

}  // namespace

void density_from_orbitals(int occupied, int basisCount, float factor, float* values,
                           const float* coefficients, int postHF, const float* correction) {
  weighted_density_kernel(occupied, nullptr, factor, basisCount, values, coefficients);
  add_correction(postHF, correction, basisCount, values);
}

void density_from_weights(const float* weights, int orbitalCount, int basisCount, float* values,
                          const float* coefficients, int postHF, const float* correction) {
  weighted_density_kernel(orbitalCount, weights, 1.0f, basisCount, values, coefficients);
  add_correction(postHF, correction, basisCount, values);
}

int select_density_matrix(const char* name, const char* definition, ArchiveMolecule* molecule,
                          int postHF, int transitions, const int* alphaAdd, const int* alphaRemove,
                          const int* betaAdd, const int* betaRemove) {
  // Allocation failures anywhere in the build end here as a code. The record is appended last, so
  // the molecule's list is then unchanged.
  try {
    return build_density(name, definition, molecule, postHF, transitions, alphaAdd, alphaRemove,
                         betaAdd, betaRemove);
  } catch (const std::bad_alloc&) {
    return kDensityNoMemory;
  }
}
