// Point batches and the threads of the wave-function drivers.
#include "graphics/PointBatches.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "graphics/GraphicObject.h"

// OpenBLAS's thread switch; absent from other BLAS libraries.
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

namespace {

int g_threadCount = 0;  // 0: the environment's, else the affinity's
constexpr int kMaxThreads = 64;
constexpr int kBlockX = 8, kBlockY = 4, kBlockZ = 4;
// Points in one piece of work handed to a thread: enough batches that
// taking a piece costs nothing beside it, few enough that every thread gets
// many pieces and the slow regions spread out.
constexpr int kPiecePoints = 8 * kBatchSize;
// Pieces of an object's value kernels (densities, orbitals, gradients) each
// thread takes at the least: a piece of theirs costs 0.1-1 ms, so a thread
// with fewer spends as much on waking, sizing its scratch and the uneven
// end as it saves. The potential's pieces cost far more and are shared
// one apiece.
constexpr int kMinObjectPiecesPerThread = 4;

// The count ORVA_GRAPHICS_THREADS asks for, 0 when it asks for none.
int environment_threads() {
  const char* text = std::getenv(kGraphicsThreadsEnv);
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 1) return 0;
  return static_cast<int>(std::min<long>(n, kMaxThreads));
}

// The processors this process may run on.
int affinity_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? 1 : static_cast<int>(machine);
}

bool walks_as_grid(const GraphicObject* o) {
  return o->kind == kObjectGrid && o->nx > 0 && o->ny > 0 && o->nz > 0 &&
         int64_t{o->nx} * o->ny * o->nz == o->pointCount;
}

// The points to walk and their pieces of work. A grid's pieces are runs of
// block rows (the blocks of one j range and one k range side by side along
// x), its coordinates those of make_grid_points made from the node indices;
// a list's pieces are runs of kPiecePoints points of its arrays.
struct PointSource {
  const float* x = nullptr;  // lists
  const float* y = nullptr;
  const float* z = nullptr;
  int count = 0;
  const GraphicObject* grid = nullptr;  // null: a plain list
  std::vector<float> nodeX, nodeY, nodeZ;  // grids: the coordinates along each axis
  int pieces = 0;
  int rowsPerPiece = 0;  // grids
  int rowCount = 0;      // grids: block rows in all
};

PointSource list_source(int count, const float* x, const float* y, const float* z) {
  PointSource s;
  s.x = x;
  s.y = y;
  s.z = z;
  s.count = std::max(count, 0);
  s.pieces = (s.count + kPiecePoints - 1) / kPiecePoints;
  return s;
}

// Node coordinates along one axis, origin + index x step in double as
// make_grid_points forms them.
std::vector<float> node_line(int n, float origin, float step) {
  std::vector<float> line(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) line[static_cast<size_t>(i)] = float(double(origin) + double(i) * step);
  return line;
}

PointSource object_source(const GraphicObject* o) {
  if (!walks_as_grid(o)) {
    const int n = std::min({o->pointCount, static_cast<int>(o->x.size()), static_cast<int>(o->y.size()),
                            static_cast<int>(o->z.size())});
    return list_source(n, o->x.data(), o->y.data(), o->z.data());
  }
  PointSource s = list_source(o->pointCount, nullptr, nullptr, nullptr);
  s.grid = o;
  const int rowsY = (o->ny + kBlockY - 1) / kBlockY, rowsZ = (o->nz + kBlockZ - 1) / kBlockZ;
  const int rowPoints = o->nx * kBlockY * kBlockZ;
  s.rowCount = rowsY * rowsZ;
  s.rowsPerPiece = std::max(1, (kPiecePoints + rowPoints - 1) / rowPoints);
  s.pieces = (s.rowCount + s.rowsPerPiece - 1) / s.rowsPerPiece;
  return s;
}

// Fills batches from the points given to add() and hands each full one,
// and the last, to the work.
struct BatchFiller {
  const std::function<void(const PointBatch&, int)>* work;
  int thread;
  PointBatch batch;

  void add(int32_t i, float x, float y, float z) {
    batch.index[batch.count] = i;
    batch.x[batch.count] = x;
    batch.y[batch.count] = y;
    batch.z[batch.count] = z;
    if (++batch.count == kBatchSize) flush();
  }
  void flush() {
    if (batch.count > 0) (*work)(batch, thread);
    batch.count = 0;
  }
};

// The points of block rows [first, last) of a grid, block after block along
// x, x fastest within a block.
void walk_grid_rows(const PointSource& s, int first, int last, BatchFiller* filler) {
  const GraphicObject* g = s.grid;
  const int rowsY = (g->ny + kBlockY - 1) / kBlockY;
  for (int row = first; row < last; ++row) {
    const int j0 = (row % rowsY) * kBlockY, k0 = (row / rowsY) * kBlockZ;
    const int j1 = std::min(j0 + kBlockY, g->ny), k1 = std::min(k0 + kBlockZ, g->nz);
    for (int i0 = 0; i0 < g->nx; i0 += kBlockX) {
      const int i1 = std::min(i0 + kBlockX, g->nx);
      for (int k = k0; k < k1; ++k) {
        for (int j = j0; j < j1; ++j) {
          const int32_t line = g->nx * (j + g->ny * k);
          const float y = s.nodeY[static_cast<size_t>(j)], z = s.nodeZ[static_cast<size_t>(k)];
          for (int i = i0; i < i1; ++i) filler->add(line + i, s.nodeX[static_cast<size_t>(i)], y, z);
        }
      }
    }
  }
}

void walk_piece(const PointSource& s, int piece, BatchFiller* filler) {
  if (s.grid) {
    const int first = piece * s.rowsPerPiece;
    walk_grid_rows(s, first, std::min(first + s.rowsPerPiece, s.rowCount), filler);
  } else {
    const int first = piece * kPiecePoints, last = std::min(first + kPiecePoints, s.count);
    for (int i = first; i < last; ++i) filler->add(i, s.x[i], s.y[i], s.z[i]);
  }
  filler->flush();
}

// Threads for up to `pieces` pieces of work, each taking at least
// minPieces of them.
int threads_for_pieces(int pieces, int minPieces) {
  return std::max(1, std::min(kernel_thread_count(), pieces / minPieces));
}

// Spins one pause instruction: a waiting thread's loop, kind to the other
// hyperthread of its core.
inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// How long an idle worker keeps watching for the next job before it blocks:
// long enough for a driver's next walk (or the job prepared after
// start_kernel_threads) to find it awake, short enough to give the
// processor back soon. A blocked thread can take milliseconds to wake on a
// busy machine, a third of a small grid's walk.
constexpr auto kSpinBeforeBlocking = std::chrono::microseconds(1000);

// The drivers' worker threads, started when a job first needs them and
// kept for the run, each waiting for the next job: starting and ending
// threads for every grid cost milliseconds here, as much as the grid's
// work. After a job (and when started) a worker spins briefly watching for
// the next one, then blocks, so jobs that follow each other find the
// workers awake. One job runs at a time. The pool is never destroyed: its
// idle workers end with the process.
class WorkerPool {
 public:
  // Starts workers until there are count - 1 (fewer when a worker cannot
  // start) and wakes those asleep: they watch for the next job while the
  // caller prepares it.
  void start(int count) {
    std::lock_guard<std::mutex> oneJob(jobMutex_);
    start_workers(count);
    publish(1);  // a job of the caller alone: no worker takes part
  }

  // Runs job(thread) on the caller as thread 0 and on workers 1 .. count-1
  // (fewer when a worker cannot start); returns when every part returned.
  void run(int count, const std::function<void(int)>& job) {
    std::lock_guard<std::mutex> oneJob(jobMutex_);
    start_workers(count);
    const int taking = std::min(count, workers_ + 1);
    job_ = &job;
    running_.store(taking - 1, std::memory_order_relaxed);
    publish(taking);
    job(0);
    wait_for_workers();
    job_ = nullptr;
  }

 private:
  // The job state packs the job's generation (one more for every job) above
  // the count of its threads, so a worker reads both at once.
  static constexpr int kTakingBits = 8;
  static uint64_t next_state(uint64_t state, int taking) {
    return ((state >> kTakingBits) + 1) << kTakingBits | static_cast<uint64_t>(taking);
  }
  static uint64_t generation_of(uint64_t state) { return state >> kTakingBits; }
  static int taking_of(uint64_t state) { return static_cast<int>(state & ((1u << kTakingBits) - 1)); }

  // Announces the next job, of `taking` threads, to the workers watching
  // and wakes those asleep. With jobMutex_ held.
  void publish(int taking) {
    std::lock_guard<std::mutex> lock(mutex_);  // a worker going to sleep sees the job or is woken
    state_.store(next_state(state_.load(std::memory_order_relaxed), taking), std::memory_order_release);
    if (sleeping_ > 0) wake_.notify_all();
  }

  // With jobMutex_ held.
  void start_workers(int count) {
    while (workers_ + 1 < count) {
      try {
        // the worker waits for the generation after this one: the next job
        std::thread(&WorkerPool::work, this, workers_ + 1, generation_of(state_.load(std::memory_order_relaxed)))
            .detach();
      } catch (const std::exception&) {
        break;  // the workers already there share the jobs
      }
      ++workers_;
    }
  }

  // The state of the first job after generation `seen`: spun for a while,
  // then waited for blocked.
  uint64_t next_job(uint64_t seen) {
    const auto spinUntil = std::chrono::steady_clock::now() + kSpinBeforeBlocking;
    for (int spins = 1;; ++spins) {
      const uint64_t state = state_.load(std::memory_order_acquire);
      if (generation_of(state) != seen) return state;
      cpu_pause();
      if (spins % 64 == 0 && std::chrono::steady_clock::now() > spinUntil) break;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleeping_;
    uint64_t state = 0;
    wake_.wait(lock, [&] {
      state = state_.load(std::memory_order_acquire);
      return generation_of(state) != seen;
    });
    --sleeping_;
    return state;
  }

  void work(int index, uint64_t seen) {
    for (;;) {
      const uint64_t state = next_job(seen);
      seen = generation_of(state);
      if (index >= taking_of(state)) continue;
      (*job_)(index);  // the job stays until this worker is counted out
      if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_one();
      }
    }
  }

  // Returns when every worker of the job has finished it: the workers
  // finish about when the caller does, so it spins a little first.
  void wait_for_workers() {
    const auto spinUntil = std::chrono::steady_clock::now() + kSpinBeforeBlocking;
    for (int spins = 1; running_.load(std::memory_order_acquire) != 0; ++spins) {
      cpu_pause();
      if (spins % 64 == 0 && std::chrono::steady_clock::now() > spinUntil) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return running_.load(std::memory_order_acquire) == 0; });
        return;
      }
    }
  }

  std::mutex jobMutex_;  // one job at a time; guards workers_ and job_'s writes
  std::mutex mutex_;     // for blocking: guards sleeping_, orders the wake-ups
  std::condition_variable wake_, done_;
  int workers_ = 0;  // started, numbered 1 .. workers_
  // The current job, written before the state that announces it.
  const std::function<void(int)>* job_ = nullptr;
  std::atomic<uint64_t> state_{0};  // generation and threads of the latest job
  std::atomic<int> running_{0};     // workers still in the current job
  int sleeping_ = 0;                // workers blocked on wake_
};

WorkerPool& worker_pool() {
  static WorkerPool* pool = new WorkerPool;
  return *pool;
}

// False when the work of some batch ran out of memory (that thread takes
// no more pieces; the others finish theirs).
bool run_pieces(PointSource& s, int threads, const std::function<bool(int)>* start,
                const std::function<void(const PointBatch&, int)>& work) {
  if (s.pieces == 0) return true;
  if (s.grid) {
    try {
      s.nodeX = node_line(s.grid->nx, s.grid->xmin, s.grid->stepX);
      s.nodeY = node_line(s.grid->ny, s.grid->ymin, s.grid->stepY);
      s.nodeZ = node_line(s.grid->nz, s.grid->zmin, s.grid->stepZ);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  const std::function<void(int)> job = [&](int thread) {
    try {
      if (start && !(*start)(thread)) {
        failed = true;
        return;
      }
      BatchFiller filler{&work, thread, {}};
      for (int piece = next++; piece < s.pieces; piece = next++) walk_piece(s, piece, &filler);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  };
  threads = std::min(threads, s.pieces);
  if (threads <= 1) {
    job(0);
  } else {
    worker_pool().run(threads, job);
  }
  return !failed;
}

}  // namespace

int kernel_thread_count() {
  if (g_threadCount > 0) return g_threadCount;
  const int asked = environment_threads();
  return asked > 0 ? asked : std::min(affinity_threads(), kMaxThreads);
}

void set_kernel_thread_count(int n) { g_threadCount = std::min(std::max(n, 0), kMaxThreads); }

int point_batch_threads(const GraphicObject* object) {
  return threads_for_pieces(object_source(object).pieces, kMinObjectPiecesPerThread);
}

int point_list_threads(int count) { return threads_for_pieces(list_source(count, nullptr, nullptr, nullptr).pieces, 1); }

bool for_point_batches(const GraphicObject* object, int threads,
                       const std::function<void(const PointBatch&, int)>& work) {
  PointSource source = object_source(object);
  return run_pieces(source, threads, nullptr, work);
}

bool for_point_batches(const GraphicObject* object, int threads, const std::function<bool(int)>& start,
                       const std::function<void(const PointBatch&, int)>& work) {
  PointSource source = object_source(object);
  return run_pieces(source, threads, &start, work);
}

void start_kernel_threads(int threads) {
  if (threads > 1) worker_pool().start(threads);
}

bool for_point_list_batches(int count, const float* x, const float* y, const float* z, int threads,
                            const std::function<void(const PointBatch&, int)>& work) {
  PointSource source = list_source(count, x, y, z);
  return run_pieces(source, threads, nullptr, work);
}

void use_single_threaded_blas() {
  if (openblas_set_num_threads) openblas_set_num_threads(1);
}
