/* Per-atom Lee-Richards areas from the freesasa library, for the sphere-union
   fixtures. Reads "n probe slices" and then n lines "x y z r" on standard
   input; writes one area per atom (Angstrom^2), full precision.
   Built and run by make_fixtures.py; link with -lfreesasa -lm. */
#include <freesasa.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  int n, slices;
  double probe;
  if (scanf("%d %lf %d", &n, &probe, &slices) != 3 || n <= 0 || n > 1000000) return 2;
  double* xyz = malloc(sizeof(double) * 3 * n);
  double* r = malloc(sizeof(double) * n);
  if (!xyz || !r) return 3;
  for (int i = 0; i < n; ++i)
    if (scanf("%lf %lf %lf %lf", &xyz[3 * i], &xyz[3 * i + 1], &xyz[3 * i + 2], &r[i]) != 4) return 2;
  freesasa_parameters p = freesasa_default_parameters;
  p.alg = FREESASA_LEE_RICHARDS;
  p.probe_radius = probe;
  p.lee_richards_n_slices = slices;
  p.n_threads = 4;
  freesasa_result* res = freesasa_calc_coord(xyz, r, n, &p);
  if (!res) return 4;
  for (int i = 0; i < n; ++i) printf("%.10g\n", res->sasa[i]);
  freesasa_result_free(res);
  free(xyz);
  free(r);
  return 0;
}
