// The drivers' thread count (setting, environment, CPU affinity) and the
// batches of points handed to the threads.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "graphics/GraphicObject.h"
#include "graphics/PointBatches.h"
#include "graphics/tests/TestObjects.h"

namespace {

// Sets or clears ORVA_GRAPHICS_THREADS for one test and puts it back.
class ThreadEnvironment {
 public:
  ThreadEnvironment() {
    const char* old = std::getenv(kGraphicsThreadsEnv);
    if (old) saved_ = old;
    had_ = old != nullptr;
  }
  ~ThreadEnvironment() {
    if (had_) {
      setenv(kGraphicsThreadsEnv, saved_.c_str(), 1);
    } else {
      unsetenv(kGraphicsThreadsEnv);
    }
  }
  void set(const char* value) {
    if (value) {
      setenv(kGraphicsThreadsEnv, value, 1);
    } else {
      unsetenv(kGraphicsThreadsEnv);
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

int affinity_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

TEST(KernelThreads, SettingThenEnvironmentThenAffinity) {
  ThreadEnvironment env;
  set_kernel_thread_count(0);
  const int cpus = std::min(affinity_count(), 64);
  ASSERT_GT(cpus, 0);
  struct Case {
    const char* value;
    int expected;  // 0: the affinity's count
  } cases[] = {{nullptr, 0}, {"3", 3}, {"1", 1}, {"1000", 64}, {"", 0}, {"0", 0}, {"-2", 0}, {"4x", 0}, {"abc", 0}};
  for (const Case& c : cases) {
    env.set(c.value);
    EXPECT_EQ(kernel_thread_count(), c.expected ? c.expected : cpus) << (c.value ? c.value : "unset");
  }
  env.set("3");
  set_kernel_thread_count(5);  // the program's own setting wins
  EXPECT_EQ(kernel_thread_count(), 5);
  set_kernel_thread_count(0);
  EXPECT_EQ(kernel_thread_count(), 3);
}

TEST(KernelThreads, PinnedToOneProcessorRunsOneThread) {
  ThreadEnvironment env;
  env.set(nullptr);
  set_kernel_thread_count(0);
  cpu_set_t saved, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &saved)) ++cpu;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // as under taskset -c
  const int threads = kernel_thread_count();
  GraphicObject* list = test_objects::point_set(std::vector<std::array<float, 3>>(100000, {1, 2, 3}));
  const int batchThreads = point_batch_threads(list);
  sched_setaffinity(0, sizeof saved, &saved);
  remove_graphic_object(list);
  EXPECT_EQ(threads, 1);
  EXPECT_EQ(batchThreads, 1);
}

// A grid of nx x ny x nz nodes at the origin, 0.1 apart.
GraphicObject* grid_of(int nx, int ny, int nz) {
  const float lo[3] = {0, 0, 0}, step[3] = {0.1f, 0.1f, 0.1f};
  const int n[3] = {nx, ny, nz};
  return test_objects::regular_grid(lo, n, step);
}

// A grid too small to pay for threads runs on fewer; the potential's point
// lists keep a thread for every 1,024 points.
TEST(KernelThreads, SmallObjectsRunOnFewerThreads) {
  set_kernel_thread_count(8);
  struct Case {
    int ny;        // a 64 x ny x 4 grid: one piece of 1,024 points per 4 rows of y
    int expected;  // threads
  } cases[] = {{4, 1}, {12, 1}, {32, 2}, {52, 3}, {124, 7}, {128, 8}, {400, 8}};
  for (const Case& c : cases) {
    GraphicObject* g = grid_of(64, c.ny, 4);
    EXPECT_EQ(point_batch_threads(g), c.expected) << c.ny;
    remove_graphic_object(g);
  }
  // benzene's density grid takes every thread
  GraphicObject* benzene = grid_of(72, 78, 31);
  EXPECT_EQ(point_batch_threads(benzene), 8);
  remove_graphic_object(benzene);
  EXPECT_EQ(point_list_threads(0), 1);
  EXPECT_EQ(point_list_threads(2048), 2);
  EXPECT_EQ(point_list_threads(100000), 8);
  set_kernel_thread_count(0);
}

// Every thread of a call takes part, whether its worker is still watching
// for work after the call before or has gone to sleep: each thread's first
// batch waits until all threads have one, so a worker never woken fails the
// test (after a generous bound) rather than the caller doing its share.
TEST(PointBatches, EveryThreadTakesABatchWhetherAwakeOrAsleep) {
  constexpr int kThreads = 8;
  GraphicObject* g = grid_of(64, 4 * kThreads, 4);  // one piece per thread
  ASSERT_EQ(make_grid_points(g, 0), 0);
  std::vector<float> alone(static_cast<size_t>(g->pointCount), -1.0f);
  for_point_batches(g, 1, [&](const PointBatch& b, int) {
    for (int p = 0; p < b.count; ++p) alone[size_t(b.index[p])] = b.x[p] * 3 + b.y[p] - b.z[p];
  });
  for (int pauseMs : {0, 0, 30, 0, 30}) {  // 30 ms: the workers have blocked
    SCOPED_TRACE(testing::Message() << "after a pause of " << pauseMs << " ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    std::vector<std::atomic<int>> batchesOf(kThreads);
    std::atomic<int> arrived{0};
    std::vector<float> values(static_cast<size_t>(g->pointCount), -1.0f);
    const bool done = for_point_batches(g, kThreads, [&](const PointBatch& b, int thread) {
      if (batchesOf[size_t(thread)]++ == 0) {
        ++arrived;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived < kThreads && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
      }
      for (int p = 0; p < b.count; ++p) values[size_t(b.index[p])] = b.x[p] * 3 + b.y[p] - b.z[p];
    });
    EXPECT_TRUE(done);
    for (int t = 0; t < kThreads; ++t) EXPECT_GT(batchesOf[size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(values, alone);
  }
  remove_graphic_object(g);
}

// Visits of every point and the first point of its batch, for a thread
// count.
struct Walk {
  std::vector<int> visits, batchOf;
  int largestBatch = 0, badThread = 0, badCoordinate = 0;
};

Walk walk(const GraphicObject* o, int threads) {
  const size_t n = static_cast<size_t>(o->pointCount);
  std::vector<std::atomic<int>> visits(n), batchOf(n);
  std::atomic<int> largest{0}, badThread{0}, badCoordinate{0};
  for_point_batches(o, threads, [&](const PointBatch& b, int thread) {
    if (thread < 0 || thread >= threads) ++badThread;
    int seen = largest.load();
    while (b.count > seen && !largest.compare_exchange_weak(seen, b.count)) {
    }
    for (int p = 0; p < b.count; ++p) {
      const size_t i = static_cast<size_t>(b.index[p]);
      ++visits[i];
      batchOf[i] = b.index[0];
      badCoordinate += b.x[p] != o->x[i] || b.y[p] != o->y[i] || b.z[p] != o->z[i];
    }
  });
  Walk w;
  for (size_t i = 0; i < n; ++i) {
    w.visits.push_back(visits[i]);
    w.batchOf.push_back(batchOf[i]);
  }
  w.largestBatch = largest;
  w.badThread = badThread;
  w.badCoordinate = badCoordinate;
  return w;
}

TEST(PointBatches, EveryPointOnceInTheSameBatchesWhateverTheThreads) {
  std::vector<GraphicObject*> objects;
  const float lo[3] = {-1, -2, -3}, step[3] = {0.5f, 0.25f, 0.3f};
  for (const auto& n : {std::array<int, 3>{21, 23, 18}, {1, 1, 1}, {8, 4, 4}, {3, 100, 2}, {200, 1, 9}}) {
    GraphicObject* g = test_objects::regular_grid(lo, n.data(), step);
    ASSERT_EQ(make_grid_points(g, 0), 0);
    objects.push_back(g);
  }
  for (int count : {1, 127, 128, 129, 5000}) {
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < count; ++i) points.push_back({float(i), float(i % 7), -float(i)});
    objects.push_back(test_objects::point_set(points));
  }
  for (const GraphicObject* o : objects) {
    const Walk one = walk(o, 1);
    for (int threads : {1, 3, 8}) {
      const Walk w = walk(o, threads);
      EXPECT_EQ(w.visits, std::vector<int>(static_cast<size_t>(o->pointCount), 1)) << o->pointCount << " " << threads;
      EXPECT_EQ(w.batchOf, one.batchOf) << o->pointCount << " " << threads;
      EXPECT_LE(w.largestBatch, kBatchSize);
      EXPECT_EQ(w.badThread, 0);
      EXPECT_EQ(w.badCoordinate, 0);
    }
  }
  // a grid's batches are compact: the 8 x 4 x 4 blocks of a 16 x 8 x 8 grid
  const int n[3] = {16, 8, 8};
  GraphicObject* g = test_objects::regular_grid(lo, n, step);
  ASSERT_EQ(make_grid_points(g, 0), 0);
  const Walk w = walk(g, 4);
  for (int i = 0; i < g->pointCount; ++i) {
    const int x = i % 16, y = i / 16 % 8, z = i / 128;
    const int first = w.batchOf[static_cast<size_t>(i)];
    EXPECT_EQ(first, x / 8 * 8 + 16 * (y / 4 * 4 + 8 * (z / 4 * 4))) << i;
  }
  while (!g_graphicObjects.empty()) remove_graphic_object(g_graphicObjects.front());
}

// Each thread's start runs on that thread before its first batch; a thread
// whose start fails takes no batch and fails the call, the others finish.
TEST(PointBatches, EachThreadStartsBeforeItsBatchesOnItself) {
  const float lo[3] = {-1, -2, -3}, step[3] = {0.5f, 0.25f, 0.3f};
  const int n[3] = {21, 23, 18};
  GraphicObject* g = test_objects::regular_grid(lo, n, step);
  struct Case {
    int threads, failing;  // failing: the thread whose start fails, -1 none
  } cases[] = {{1, -1}, {4, -1}, {8, -1}, {1, 0}, {4, 0}, {4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, start of " << c.failing << " fails");
    std::vector<std::thread::id> startedOn(size_t(c.threads));
    std::vector<std::atomic<int>> starts(size_t(c.threads)), visits(size_t(g->pointCount));
    std::atomic<int> batchBeforeStart{0}, batchOnOtherThread{0}, batchOfFailed{0};
    const bool done = for_point_batches(
        g, c.threads,
        [&](int thread) {
          startedOn[size_t(thread)] = std::this_thread::get_id();
          ++starts[size_t(thread)];
          return thread != c.failing;
        },
        [&](const PointBatch& b, int thread) {
          batchBeforeStart += starts[size_t(thread)] != 1;
          batchOnOtherThread += startedOn[size_t(thread)] != std::this_thread::get_id();
          batchOfFailed += thread == c.failing;
          for (int p = 0; p < b.count; ++p) ++visits[size_t(b.index[p])];
        });
    EXPECT_EQ(done, c.failing < 0);
    for (const std::atomic<int>& s : starts) EXPECT_LE(s, 1);
    EXPECT_EQ(batchBeforeStart, 0);
    EXPECT_EQ(batchOnOtherThread, 0);
    EXPECT_EQ(batchOfFailed, 0);
    int once = 0, more = 0;
    for (const std::atomic<int>& v : visits) {
      once += v == 1;
      more += v > 1;
    }
    EXPECT_EQ(more, 0);
    if (c.threads > 1 || c.failing < 0) {
      EXPECT_EQ(once, g->pointCount);  // someone is left to do the work
    }
  }
  remove_graphic_object(g);
}

TEST(PointBatches, WorkOutOfMemoryIsReportedWhileTheOtherThreadsFinish) {
  std::vector<float> x(5000), y(5000, 1.0f), z(5000, 2.0f);
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(i);
  for (int threads : {1, 4}) {
    std::vector<std::atomic<int>> visits(x.size());
    const bool done = for_point_list_batches(int(x.size()), x.data(), y.data(), z.data(), threads,
                                             [&](const PointBatch& b, int) {
                                               if (b.index[0] == 1024) throw std::bad_alloc();
                                               for (int p = 0; p < b.count; ++p) ++visits[size_t(b.index[p])];
                                             });
    EXPECT_FALSE(done) << threads;
    int twice = 0, failedBatchDone = 0;
    for (size_t i = 0; i < visits.size(); ++i) {
      twice += visits[i] > 1;
      failedBatchDone += i >= 1024 && i < 1024 + kBatchSize && visits[i] != 0;
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(failedBatchDone, 0);
  }
  // the pool serves the next call in full
  std::atomic<int> points{0};
  EXPECT_TRUE(for_point_list_batches(int(x.size()), x.data(), y.data(), z.data(), 4,
                                     [&](const PointBatch& b, int) { points += b.count; }));
  EXPECT_EQ(points, 5000);
}

}  // namespace
