// Van der Waals radii of the surface grids: the user's radii from the
// application's radii preference domain, read again at every call, with
// built-in defaults for elements that have no stored value.
#pragma once

constexpr int kVdwElementCount = 104;  // atomic numbers 0 (dummy) to 103

// Fills radii[0 .. min(*count, 104) - 1] (Angstrom); *count is not changed.
void fill_vdw_radii(double* radii, const int* count);
// Stores the radius of atomic number z: 0 when the preferences supplied a
// 64-bit float under the element's name, 1 when the default was stored.
int read_vdw_radius_pref(int z, double* radius);
// The built-in radius and the preference key of atomic number z (0..103).
double default_vdw_radius(int z);
const char* vdw_radius_key(int z);
