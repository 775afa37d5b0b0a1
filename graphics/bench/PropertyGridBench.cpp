// Benzene RHF/6-31G* (102 functions) on psi4's 72 x 78 x 31 grid, as a
// request fills it: the total density through grid_density (compact blocks
// of points on 1 to 8 threads; "first" empties the engine's caches before
// every call, as the first request of a run finds them), the electrostatic
// potential through grid_elpot at 2,048 of those points and at the vertices
// of the density surface at 0.002 (each distinct vertex once, 1 or 8
// threads), and both surface builders on the density grid at 0.002, with
// the enclosed volume of the wound triangles and the share of triangles
// that face the way the file's normals point. Caffeine's density grid on 1
// and 8 threads, and an OpenBLAS product on 1 and 8 threads as the yardstick
// of what the machine gives at the time; how soon each of 8 threads takes
// its first batch of a walk.
// tools/graphics/bench_grids.py runs these beside psi4 and prints the
// ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "graphics/ArchiveReader.h"
#include "graphics/DriverSupport.h"
#include "graphics/ElpotGrids.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsFiles.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/GridNormals.h"
#include "graphics/MarchingCubes.h"
#include "graphics/PointBatches.h"
#include "graphics/PropertyGrids.h"
#include "graphics/numerics/BoysTables.h"
#include "graphics/tests/TestObjects.h"

// OpenBLAS's thread switch (the yardstick below) and its double product.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));
extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                       const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                       const double* beta, double* c, const int* ldc, int transaLength, int transbLength);

namespace {

// The benzene archive and psi4's grid (origin, steps, counts).
struct Benzene {
  std::unique_ptr<ArchiveMolecule> molecule;
  float lo[3], step[3];
  int n[3];
};

// A molecule of graphics/numerics/bench/data and its grid.
Benzene load_case(const std::string& name) {
  init_exp_table();
  init_boys_tables();
  Benzene b;
  const std::string base = std::string(OV_SOURCE_DIR) + "/graphics/numerics/bench/data/" + name;
  std::FILE* archive = std::fopen((base + ".archive").c_str(), "r");
  const std::string inputText = "RHF 6-31G*\nbench\n0 1\n";
  std::FILE* input = fmemopen(const_cast<char*>(inputText.data()), inputText.size(), "r");
  if (read_archive_streams("", archive, input, "input", &b.molecule) != kArchiveOk) std::abort();
  std::fclose(archive);
  std::fclose(input);
  std::ifstream grid(base + ".grid");
  std::string comment;
  std::getline(grid, comment);
  grid >> b.lo[0] >> b.lo[1] >> b.lo[2] >> b.step[0] >> b.step[1] >> b.step[2] >> b.n[0] >> b.n[1] >> b.n[2];
  return b;
}

Benzene load_benzene() { return load_case("benzene_631gs"); }

// A term on the benzene molecule, the request's first.
void add_benzene_term(const Benzene& b, GraphicsRequest* request) {
  auto term = std::make_unique<RequestTerm>();
  term->molecule = b.molecule.get();
  append_request_term(request, std::move(term));
}

// CPU seconds of the whole process (every thread) so far.
double process_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The CPU time of all threads per iteration, in ms: with n threads, n times
// the real time on an idle machine when no thread waits.
void count_process_cpu(benchmark::State& state, double startSeconds) {
  state.counters["all_threads_cpu_ms"] =
      1e3 * (process_seconds() - startSeconds) / std::max<double>(1, static_cast<double>(state.iterations()));
}

void density_grid_of(benchmark::State& state, const std::string& name) {
  Benzene b = load_case(name);
  GraphicsRequest request;
  add_benzene_term(b, &request);
  GraphicObject* g = test_objects::regular_grid(b.lo, b.n, b.step);
  set_kernel_thread_count(static_cast<int>(state.range(0)));
  if (grid_density(&request, 0, g, 0) != 0) std::abort();  // the pool's threads started
  const double start = process_seconds();
  for (auto _ : state) {
    if (grid_density(&request, 0, g, 0) != 0) std::abort();
    benchmark::DoNotOptimize(g->values.data());
  }
  count_process_cpu(state, start);
  set_kernel_thread_count(0);
  state.counters["points"] = g->pointCount;
  remove_graphic_object(g);
}

void density_grid(benchmark::State& state) { density_grid_of(state, "benzene_631gs"); }
// Caffeine RHF/6-31G* (230 functions) on an 80^3 grid.
void density_grid_caffeine(benchmark::State& state) { density_grid_of(state, "caffeine_631gs"); }

// the term names no matrix, so the total-density cache is never read
BENCHMARK(density_grid)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(density_grid_caffeine)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick of the thread counts: OpenBLAS's own threads on a double
// product of 1024 x 1024 matrices, about as long as the benzene grid on one
// thread. Its speed-up at 8 threads is what the machine gives at the time
// (other load, shared caches, clocks); run it beside density_grid.
void dgemm_yardstick(benchmark::State& state) {
  const int n = 1024, threads = static_cast<int>(state.range(0));
  std::vector<double> a(size_t(n) * n), b(size_t(n) * n), c(size_t(n) * n);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = 1.0 / double(1 + i % 97);
    b[i] = 1.0 / double(1 + i % 89);
  }
  if (openblas_set_num_threads) openblas_set_num_threads(threads);
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);  // threads started
  const double start = process_seconds();
  for (auto _ : state) {
    dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
    benchmark::DoNotOptimize(c.data());
  }
  count_process_cpu(state, start);
  use_single_threaded_blas();
}
BENCHMARK(dgemm_yardstick)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// When each thread of a walk takes its first batch, after the call began:
// the benzene grid walked on 8 threads, each batch busy for 20 us (about a
// density batch of benzene), the caller idle for arg 0 ms between walks
// (0: the next walk follows at once and finds the workers watching for it;
// 5: they have gone to sleep). Mean and slowest thread's start per walk, in
// ms, over the threads that took a batch, and how many did; the walk's real
// time beside them.
void first_batch_delay(benchmark::State& state) {
  const Benzene b = load_benzene();
  GraphicObject* g = test_objects::regular_grid(b.lo, b.n, b.step);
  constexpr int kThreads = 8;
  const auto gap = std::chrono::milliseconds(state.range(0));
  using Clock = std::chrono::steady_clock;
  std::array<std::atomic<int64_t>, kThreads> firstNs;
  double meanSum = 0, slowestSum = 0, startedSum = 0;
  for_point_batches(g, kThreads, [](const PointBatch&, int) {});  // the pool's threads started
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(gap);
    for (auto& f : firstNs) f = -1;
    state.ResumeTiming();
    const Clock::time_point begin = Clock::now();
    for_point_batches(g, kThreads, [&](const PointBatch&, int thread) {
      const Clock::time_point now = Clock::now();
      int64_t unset = -1;
      firstNs[size_t(thread)].compare_exchange_strong(
          unset, std::chrono::duration_cast<std::chrono::nanoseconds>(now - begin).count());
      while (Clock::now() - now < std::chrono::microseconds(20)) {
      }
    });
    double sum = 0, slowest = 0;
    int started = 0;
    for (const auto& f : firstNs) {
      if (f < 0) continue;  // the walk was over before this thread started
      const double ms = 1e-6 * double(f.load());
      sum += ms;
      slowest = std::max(slowest, ms);
      ++started;
    }
    meanSum += sum / started;
    slowestSum += slowest;
    startedSum += started;
  }
  const double walks = std::max<double>(1, static_cast<double>(state.iterations()));
  state.counters["first_batch_mean_ms"] = meanSum / walks;  // over the threads that took a batch
  state.counters["first_batch_slowest_ms"] = slowestSum / walks;
  state.counters["threads_with_batches"] = startedSum / walks;
  remove_graphic_object(g);
}
BENCHMARK(first_batch_delay)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void density_grid_first(benchmark::State& state) {
  Benzene b = load_benzene();
  GraphicsRequest request;
  add_benzene_term(b, &request);
  set_kernel_thread_count(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    reset_total_density_cache();
    GraphicObject* g = test_objects::regular_grid(b.lo, b.n, b.step);
    state.ResumeTiming();
    if (grid_density(&request, 0, g, 0) != 0) std::abort();
    benchmark::DoNotOptimize(g->values.data());
    state.PauseTiming();
    remove_graphic_object(g);
    state.ResumeTiming();
  }
  set_kernel_thread_count(0);
}
BENCHMARK(density_grid_first)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void potential_points(benchmark::State& state) {
  Benzene b = load_benzene();
  GraphicsRequest request;
  add_benzene_term(b, &request);
  request.terms[0]->b = 3;
  GraphicObject* grid = test_objects::regular_grid(b.lo, b.n, b.step);
  make_grid_points(grid, 0);
  std::vector<std::array<float, 3>> points;
  const size_t stride = grid->x.size() / 2048;
  for (size_t i = 0; i < 2048; ++i) points.push_back({grid->x[i * stride], grid->y[i * stride], grid->z[i * stride]});
  GraphicObject* o = test_objects::point_set(points);
  for (auto _ : state) {
    if (grid_elpot(&request, 0, o) != 0) std::abort();
    benchmark::DoNotOptimize(o->values.data());
  }
  state.counters["points_per_s"] =
      benchmark::Counter(2048.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  remove_graphic_object(o);
  remove_graphic_object(grid);
}
BENCHMARK(potential_points)->Unit(benchmark::kMillisecond);

// A request for the density surface at 0.002, its grid filled.
void density_surface_request(const Benzene& b, GraphicsRequest* request) {
  add_benzene_term(b, request);
  GraphicObject* grid = test_objects::regular_grid(b.lo, b.n, b.step);
  if (grid_density(request, 0, grid, 0) != 0) std::abort();
  request->result = grid;
  request->value = 0.002f;
}

// The density surface at 0.002 from the slice-wise builder.
GraphicObject* density_surface_of(const Benzene& b, GraphicsRequest* request) {
  density_surface_request(b, request);
  GraphicObject* surface = nullptr;
  if (make_surface(request, &surface) != 0) std::abort();
  return surface;
}

void surface_potential(benchmark::State& state) {
  Benzene b = load_benzene();
  GraphicsRequest request;
  GraphicObject* surface = density_surface_of(b, &request);
  request.terms[0]->b = 3;
  set_kernel_thread_count(static_cast<int>(state.range(0)));
  const double start = process_seconds();
  for (auto _ : state) {
    if (grid_elpot(&request, 0, surface) != 0) std::abort();
    benchmark::DoNotOptimize(surface->values.data());
  }
  count_process_cpu(state, start);
  set_kernel_thread_count(0);
  DistinctPoints distinct;
  find_distinct_points(surface->vertexCount, surface->x.data(), surface->y.data(), surface->z.data(), &distinct);
  state.counters["vertices"] = surface->vertexCount;
  state.counters["distinct"] = static_cast<double>(distinct.x.size());
  remove_graphic_object(surface);
  remove_graphic_object(request.result);
}
BENCHMARK(surface_potential)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// arg 0: slice-wise builder, 1: whole-grid builder
void density_surface(benchmark::State& state) {
  Benzene b = load_benzene();
  GraphicsRequest request;
  density_surface_request(b, &request);
  g_newMarchingCubes = static_cast<int>(state.range(0));
  int vertices = 0;
  for (auto _ : state) {
    GraphicObject* surface = nullptr;
    if (make_surface(&request, &surface) != 0) std::abort();
    vertices = surface->vertexCount;
    remove_graphic_object(surface);
  }
  // The builder's triangles against the normals a request writes (from the
  // grid, times the file's sign): the volume they enclose as wound and the
  // share of them that face along the normals.
  GraphicObject* surface = nullptr;
  if (make_surface(&request, &surface) != 0 || estimate_normals_from_grid(&request, surface) != 0) std::abort();
  const float sign = surface_file_normal_sign(&request, 0, kSingleSurface);
  double volume = 0;
  int along = 0, triangles = 0;
  for (int strip = 0, base = 0; strip < surface->stripCount; base += surface->stripLength[size_t(strip++)]) {
    for (int t = 0; t + 2 < surface->stripLength[size_t(strip)]; ++t) {
      size_t i[3] = {size_t(base + t), size_t(base + t + 1), size_t(base + t + 2)};
      if (t % 2) std::swap(i[0], i[1]);
      const double ax = surface->x[i[0]], ay = surface->y[i[0]], az = surface->z[i[0]];
      const double ux = surface->x[i[1]] - ax, uy = surface->y[i[1]] - ay, uz = surface->z[i[1]] - az;
      const double vx = surface->x[i[2]] - ax, vy = surface->y[i[2]] - ay, vz = surface->z[i[2]] - az;
      const double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
      volume += (ax * n[0] + ay * n[1] + az * n[2]) / 6.0;
      double dot = 0;
      for (size_t k : i)
        dot += sign * (n[0] * surface->normalX[k] + n[1] * surface->normalY[k] + n[2] * surface->normalZ[k]);
      along += dot > 0;
      ++triangles;
    }
  }
  g_newMarchingCubes = 0;
  state.counters["vertices"] = vertices;
  state.counters["volume_bohr3"] = volume;
  state.counters["along_normals_pct"] = 100.0 * along / std::max(triangles, 1);
  remove_graphic_object(surface);
  remove_graphic_object(request.result);
}
BENCHMARK(density_surface)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Caffeine's total density on a 119 x 113 x 68 grid of 0.2 bohr (psi4's
// cube grid with 5 bohr beyond the atoms) and its surface at 0.002 from
// each builder (arg 0: slice-wise, 1: whole-grid). With ORVA_BENCH_GRID_OUT
// set, the grid's values are written to that file first (float32 in the
// machine's order, x fastest) for the scikit-image peer in
// tools/surfaces/bench_caffeine_surface.py.
void caffeine_density_surface(benchmark::State& state) {
  Benzene c = load_case("caffeine_631gs");
  const float lo[3] = {-0.1710202f - 59 * 0.2f, -0.9155723f - 56 * 0.2f, -67 * 0.1f};
  const int n[3] = {119, 113, 68};
  const float step[3] = {0.2f, 0.2f, 0.2f};
  GraphicsRequest request;
  add_benzene_term(c, &request);
  GraphicObject* grid = test_objects::regular_grid(lo, n, step);
  set_kernel_thread_count(8);
  if (grid_density(&request, 0, grid, 0) != 0) std::abort();
  set_kernel_thread_count(0);
  request.result = grid;
  request.value = 0.002f;
  if (const char* out = std::getenv("ORVA_BENCH_GRID_OUT")) {
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(grid->values.data()),
               static_cast<std::streamsize>(grid->values.size() * sizeof(float)));
  }
  g_newMarchingCubes = static_cast<int>(state.range(0));
  int vertices = 0, triangles = 0;
  for (auto _ : state) {
    GraphicObject* surface = nullptr;
    if (make_surface(&request, &surface) != 0) std::abort();
    vertices = surface->vertexCount;
    triangles = 0;
    for (int32_t length : surface->stripLength) triangles += length - 2;
    remove_graphic_object(surface);
  }
  g_newMarchingCubes = 0;
  state.counters["vertices"] = vertices;
  state.counters["triangles"] = triangles;
  remove_graphic_object(grid);
}
BENCHMARK(caffeine_density_surface)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
