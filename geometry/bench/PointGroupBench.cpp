// checkSymmetry runs the point-group search after every edit: time it on
// molecules of 20, 50 and 100 atoms.
#include "geometry/PointGroup.h"
#include "geometry/tests/MoleculeFixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// n atoms: benzene-like rings stacked along z (D6h), or the same with one
// atom moved (a low group found only after all tests fail).
FixtureMolecule stackedRings(int atoms, bool distorted) {
  FixtureMolecule m;
  for (int a = 0; a < atoms; ++a) {
    int ring = a / 6, k = a % 6;
    m.kinds.push_back(ring % 2 ? 1 : 6);
    double r = 1.4 + 0.3 * (ring % 3);
    m.xyz.insert(m.xyz.end(), {r * std::cos(k * M_PI / 3), r * std::sin(k * M_PI / 3), 1.5 * (ring - atoms / 12.0)});
  }
  if (distorted) m.xyz[0] += 0.3;
  return m;
}

// The label as the application asks for it after an edit.
void labelLoop(benchmark::State& state, const FixtureMolecule& m) {
  const int n = m.atoms(), one = 1, zero = 0;
  std::vector<double> out(3 * size_t(n));
  double rot[9];
  for (auto _ : state) {
    double tol = 0.08;
    char code[8] = {0};  // room for any label (tools/geometry/compare_point_group_commits.py builds old searches too)
    int order;
    symaxs_(&n, m.kinds.data(), m.xyz.data(), out.data(), rot, code, &order, &tol, &one, &zero);
    prettygroup_(code, order);
    benchmark::DoNotOptimize(code);
  }
}

void BM_PointGroupLabel(benchmark::State& state) {
  labelLoop(state, stackedRings(int(state.range(0)), state.range(1) != 0));
}
BENCHMARK(BM_PointGroupLabel)->ArgsProduct({{20, 50, 100}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A large structure without symmetry: every test fails, and the cost is
// that of the candidate directions.
void BM_PointGroupLabelNoSymmetry(benchmark::State& state) {
  FixtureMolecule m;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> position(-15.0, 15.0);
  const int kinds[4] = {6, 6, 1, 8};
  for (int a = 0; a < int(state.range(0)); ++a) {
    m.kinds.push_back(kinds[a % 4]);
    for (int i = 0; i < 3; ++i) m.xyz.push_back(position(random));
  }
  labelLoop(state, m);
}
BENCHMARK(BM_PointGroupLabelNoSymmetry)->Arg(2000)->Unit(benchmark::kMillisecond);

// Fixture structures as stored and turned: a spherical top with no atom on
// any axis, a cubic cage, a sandwich, and drug-like molecules without
// symmetry (every test fails; the cost is that of the candidates).
const char* const kFixtureNames[] = {"C60",         "cubane",        "ferrocene staggered", "drug-like",
                                     "paracetamol", "diphenhydramine", "biphenyl acid"};

FixtureMolecule fixtureNamed(const std::string& name) {
  for (const FixtureMolecule& m : readPointGroupFixtures(std::string(OV_TEST_DATA_DIR) + "/symmetry_cases.txt"))
    if (m.name == name) return m;
  return {};
}

FixtureMolecule turned(const FixtureMolecule& m) {
  FixtureMolecule t = m;
  const double c = std::cos(0.7), s = std::sin(0.7);
  for (int a = 0; a < m.atoms(); ++a) {
    const double x = m.xyz[3 * size_t(a)], y = m.xyz[3 * size_t(a) + 1], z = m.xyz[3 * size_t(a) + 2];
    const double x1 = c * x + s * z, z1 = -s * x + c * z;  // about y, then about x
    t.xyz[3 * size_t(a)] = x1;
    t.xyz[3 * size_t(a) + 1] = c * y - s * z1;
    t.xyz[3 * size_t(a) + 2] = s * y + c * z1;
  }
  return t;
}

void BM_PointGroupLabelFixture(benchmark::State& state) {
  const std::string name = kFixtureNames[state.range(0)];
  const FixtureMolecule m = fixtureNamed(name);
  state.SetLabel(name);
  labelLoop(state, m);
}
BENCHMARK(BM_PointGroupLabelFixture)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

void BM_PointGroupLabelTurned(benchmark::State& state) {
  const std::string name = kFixtureNames[state.range(0)];
  const FixtureMolecule m = turned(fixtureNamed(name));
  state.SetLabel(name);
  labelLoop(state, m);
}
BENCHMARK(BM_PointGroupLabelTurned)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
