// Compact point order and the threads of the wave-function drivers.
#include "graphics/PointBatches.h"

#include <algorithm>
#include <new>
#include <thread>

#include "graphics/GraphicObject.h"
#include "graphics/numerics/BasisBatch.h"

// OpenBLAS's thread switch; absent from other BLAS libraries.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

namespace {

int g_threadCount = 0;  // 0: the machine's
constexpr int kMaxThreads = 64;
constexpr int kBlockX = 8, kBlockY = 4, kBlockZ = 4;

}  // namespace

int kernel_thread_count() {
  if (g_threadCount > 0) return g_threadCount;
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? 1 : static_cast<int>(std::min<unsigned>(machine, kMaxThreads));
}

void set_kernel_thread_count(int n) { g_threadCount = std::min(std::max(n, 0), kMaxThreads); }

bool compact_point_order(const GraphicObject* g, std::vector<int>* order) {
  order->clear();
  if (g->kind != kObjectGrid || g->nx < 1 || g->ny < 1 || g->nz < 1 ||
      int64_t{g->nx} * g->ny * g->nz != g->pointCount) {
    return true;
  }
  try {
    order->reserve(static_cast<size_t>(g->pointCount));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int k0 = 0; k0 < g->nz; k0 += kBlockZ) {
    for (int j0 = 0; j0 < g->ny; j0 += kBlockY) {
      for (int i0 = 0; i0 < g->nx; i0 += kBlockX) {
        for (int k = k0; k < std::min(k0 + kBlockZ, g->nz); ++k) {
          for (int j = j0; j < std::min(j0 + kBlockY, g->ny); ++j) {
            for (int i = i0; i < std::min(i0 + kBlockX, g->nx); ++i) {
              order->push_back(i + g->nx * (j + g->ny * k));
            }
          }
        }
      }
    }
  }
  return true;
}

int point_range_threads(int n) {
  const int batches = (std::max(n, 1) + kBatchSize - 1) / kBatchSize;
  return std::max(1, std::min(kernel_thread_count(), batches));
}

void for_point_ranges(int n, const std::function<void(int, int, int)>& work) {
  if (n < 1) return;
  const int threads = point_range_threads(n);
  const int batches = (n + kBatchSize - 1) / kBatchSize;
  const int span = (batches + threads - 1) / threads * kBatchSize;
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    const int first = t * span;
    if (first >= n) break;
    const int count = std::min(n - first, span);
    try {
      pool.emplace_back(work, first, count, t);
    } catch (const std::exception&) {
      work(first, count, t);  // no thread: its range runs here
    }
  }
  work(0, std::min(n, span), 0);
  for (std::thread& th : pool) th.join();
}

void use_single_threaded_blas() {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
}
