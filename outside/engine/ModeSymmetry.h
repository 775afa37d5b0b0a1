// Symmetry species of vibrational modes in the molecule's point group, for
// the engines' mode labels ("A1", "B2", "A''").
//
// The group is found by the geometry's point-group search; each mode's
// characters under the group's operations pick its species. Axes follow
// Mulliken's rules: z the principal C2 axis (for D2 and D2h the one through
// the most atoms), x perpendicular to the plane of the most atoms, so
// water's antisymmetric stretch is B2.
#pragma once

#include <string>
#include <vector>

// One species per mode, or an empty list when the group has degenerate
// species or is linear (those are not named here) or the input is unusable.
// atomicNumbers: one per atom; xyz: 3 per atom, angstrom; modes: modeCount
// displacement vectors of 3 per atom, in xyz's frame. group (optional)
// receives the group's label ("C2v").
std::vector<std::string> ModeSymmetrySpecies(const std::vector<int>& atomicNumbers, const std::vector<double>& xyz,
                                             const std::vector<double>& modes, size_t modeCount,
                                             std::string* group = nullptr);
