// Analytic volume and surface area of a union of atomic spheres (the
// van der Waals or "CPK" body of a molecule), in total and per atom.
// Lengths in Angstrom, areas in Angstrom^2, volumes in Angstrom^3.
//
// Not reentrant: the work storage is process-wide (one evaluation at a time).
#pragma once

// Status codes of getvolume_.
constexpr int kVolumeOK = 0;
constexpr int kVolumeNoMemory = 1;       // work storage could not be allocated
constexpr int kVolumeBadElement = 2;     // an atomic number lies outside the radius table
constexpr int kVolumeBadCentre = 3;      // a centre coordinate is not a finite number

// Number of entries of the radius table that getvolume_ reads (elements 1..103).
constexpr int kVolumeRadiusTableSize = 103;

// IN  n           atom count
// IN  centres     n records of x, y, z (Angstrom), consecutive
// IN  atomicNum   n atomic numbers, 1..103
// IN  radiusTable van der Waals radius by atomic number - 1 (103 entries)
// OUT totalVolume, totalArea   sums of the per-atom values in atom order
// OUT atomArea, atomVolume     n values each, owned by the caller
// Returns kVolumeOK, or kVolumeNoMemory ("Memory error: ..." printed; the
// outputs untouched when the work storage fails, totals 0.0 when the working
// copies fail), or kVolumeBadElement / kVolumeBadCentre (message printed,
// outputs untouched). A sphere whose circles stay degenerate (points on
// three circles even after symmetric offsets of the caps) is retried with its
// radius grown by 0.001 Angstrom, up to six times, and then adds nothing;
// any growth prints the warning "Possible inaccuracies" once.
int getvolume_(const int* n, const double* centres, const int* atomicNum, const double* radiusTable,
               double* totalVolume, double* totalArea, double* atomArea, double* atomVolume);

// Allocates the work storage for n spheres: 0 on success, 1 (after printing
// "malloc failed for <array>\n") when an allocation fails.
int InitRWD(int n);
// Frees all work storage; safe when nothing or only part is allocated.
void FreeRWD();

// Test hooks. OVVolumeFailAllocation: the n-th allocation of a call
// (1-based, counting InitRWD's and then the working copies) fails.
// OVVolumeFailSphere: the next `evaluations` evaluations of that sphere
// (1-based) report a configuration that stays degenerate. 0 turns either off.
void OVVolumeFailAllocation(int nth);
void OVVolumeFailSphere(int sphere, int evaluations = 1 << 30);
