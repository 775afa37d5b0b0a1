// How the wave-function drivers walk the points of an object: in batches of
// at most 128 points that lie close together (so each batch sees few basis
// functions and the functions far from all of them are skipped), handed out
// to several threads, each with its own scratch and a single-threaded BLAS.
// The objects' point order, and so the files, stay as they are: a batch
// carries the indices of its points.
#pragma once

#include <cstdint>
#include <functional>

#include "graphics/numerics/BasisBatch.h"

struct GraphicObject;

// Environment variable that sets the drivers' thread count: a positive
// count (at most 64); unset, empty, 0 or unreadable: every processor the
// process may run on.
constexpr const char* kGraphicsThreadsEnv = "ORVA_GRAPHICS_THREADS";

// Threads the drivers use: the count given to set_kernel_thread_count, else
// ORVA_GRAPHICS_THREADS, else the processors of the process's CPU affinity
// (taskset, cgroups' cpusets), at most 64; 1 keeps everything on the
// calling thread.
int kernel_thread_count();
// n >= 1 sets the count; 0 goes back to the environment and the affinity.
void set_kernel_thread_count(int n);

// Up to kBatchSize points of an object: their indices in the object and
// their coordinates.
struct PointBatch {
  int count = 0;
  int32_t index[kBatchSize];
  float x[kBatchSize], y[kBatchSize], z[kBatchSize];
};

// Threads for_point_batches should use on the object for the value kernels
// (at least 1): the kernel threads, fewer when the object's work is too
// small to pay for them (each thread gets at least 4 pieces of 1,024
// points).
int point_batch_threads(const GraphicObject* object);
// Calls work(batch, thread) once for every batch of the object's points on
// up to `threads` threads, thread < threads (thread 0 is the caller, the
// others come from a pool kept for the run; work whose thread cannot start
// is done by the others). A regular grid (kind 1 with nx ny nz points) goes
// in blocks of 8 x 4 x 4 nodes, its coordinates formed from the node
// indices as make_grid_points forms them (the grid needs no coordinate
// arrays); any other object goes in runs of consecutive points of its
// arrays. Which points share a batch depends
// on the object alone, never on the thread count, so the results do not
// either. The batches are handed out a few at a time, so threads that meet
// cheap regions (far from the atoms) take more. The pool's threads keep
// watching for work for about a millisecond after a call before they
// block, so calls that follow each other start every thread at once. One
// call runs at a time.
// False when some batch's work threw std::bad_alloc (its thread takes no
// more; the others finish theirs).
bool for_point_batches(const GraphicObject* object, int threads,
                       const std::function<void(const PointBatch&, int thread)>& work);
// The same with start(thread) called on each thread before it takes its
// first batch, so a thread sizes (and first touches) its own scratch while
// the others already work. A thread whose start returns false takes no
// batches and the call returns false.
bool for_point_batches(const GraphicObject* object, int threads, const std::function<bool(int thread)>& start,
                       const std::function<void(const PointBatch&, int thread)>& work);

// Starts the pool's workers for `threads` threads (the caller being one)
// ahead of the first batch, so they are up and waiting while the caller
// prepares the job; later jobs find them started.
void start_kernel_threads(int threads);

// The same for the count points of plain coordinate arrays, in runs of
// consecutive points; point_list_threads gives every run of 1,024 points a
// thread (the potential's points are costly).
int point_list_threads(int count);
bool for_point_list_batches(int count, const float* x, const float* y, const float* z, int threads,
                            const std::function<void(const PointBatch&, int thread)>& work);

// Limits the BLAS library to one thread (its batches are too small to gain
// from more, and the drivers run one BLAS per thread of their own).
void use_single_threaded_blas();
