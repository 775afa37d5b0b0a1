// How the wave-function drivers walk the points of a grid: in compact
// blocks (so each batch of 128 points sees few basis functions and the
// functions far from all of them are skipped) and on several threads, each
// with its own scratch and a single-threaded BLAS. The objects' point order,
// and so the files, stay x fastest.
#pragma once

#include <functional>
#include <vector>

struct GraphicObject;

// Threads the drivers use: the processors of the machine (at most 64)
// unless set; 1 keeps everything on the calling thread.
int kernel_thread_count();
// n >= 1 sets the count; 0 goes back to the machine's.
void set_kernel_thread_count(int n);

// The object's points in blocks of 8 x 4 x 4 grid points when it is a
// regular grid; empty (the points as they are) otherwise. False out of
// memory.
bool compact_point_order(const GraphicObject* grid, std::vector<int>* order);

// Threads for_point_ranges uses for n points (at least 1).
int point_range_threads(int n);
// Calls work(first, count, thread) over [0, n) in ranges of whole batches
// of 128, one range per thread, thread < point_range_threads(n) (thread 0
// is the caller; a range whose thread cannot start runs on the caller).
void for_point_ranges(int n, const std::function<void(int first, int count, int thread)>& work);

// Limits the BLAS library to one thread (its batches are too small to gain
// from more, and the drivers run one BLAS per thread of their own).
void use_single_threaded_blas();
