// Van der Waals radii from the radii preference domain.
#include "graphics/VdwRadii.h"

#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"
#include "platform/cf/CFString.h"

namespace {

// Supplies one radius per atomic number, from a fixed table indexed by that number or from the
// user's preferences. The bulk fill calls the single read for each element, which takes the
// element's table name as its preference key and falls back on the table radius when the stored
// value is not a 64-bit float. No radius is cached here, so a fill goes to the preferences once
// per element.
struct VdwElement {
  const char* key;  // English element name: the preference key
  double radius;    // built-in radius, Angstrom
};

// The position is the atomic number, so entries must stay in order: Carbon is entry 6 and gives
// 1.92. A missing entry would shift the later elements and leave a null key and radius 0 at the
// end. Respelling a name loses the radius stored under it.
const VdwElement kElements[kVdwElementCount] = {
    {"Dummy", 0.5},         {"Hydrogen", 1.2},      {"Helium", 1.17},       {"Lithium", 1.1025},
    {"Beryllium", 1.2348},  {"Boron", 2.0},         {"Carbon", 1.92},       {"Nitrogen", 1.55},
    {"Oxygen", 1.52},       {"Fluorine", 1.5138},   {"Neon", 1.4598},       {"Sodium", 1.3428},
    {"Magnesium", 1.359},   {"Aluminum", 2.025},    {"Silicon", 2.1},       {"Phosphorus", 1.8657},
    {"Sulfur", 1.8153},     {"Chlorine", 1.782},    {"Argon", 1.7406},      {"Potassium", 1.7154},
    {"Calcium", 1.5291},    {"Scandium", 1.4832},   {"Titanium", 1.4283},   {"Vanadium", 1.4148},
    {"Chromium", 1.3608},   {"Manganese", 1.332},   {"Iron", 1.3104},       {"Cobalt", 1.2924},
    {"Nickel", 1.2753},     {"Copper", 1.5723},     {"Zinc", 1.2438},       {"Gallium", 1.9719},
    {"Germanium", 1.926},   {"Arsenic", 1.9035},    {"Selenium", 1.8918},   {"Bromine", 1.8855},
    {"Krypton", 1.863},     {"Rubidium", 1.8513},   {"Strontium", 1.5291},  {"Yttrium", 1.6389},
    {"Zirconium", 1.5057},  {"Niobium", 1.4058},    {"Molybdenum", 1.4238}, {"Technetium", 1.3734},
    {"Ruthenium", 1.3491},  {"Rhodium", 1.3338},    {"Palladium", 1.3041},  {"Silver", 1.4166},
    {"Cadmium", 1.2816},    {"Indium", 2.0079},     {"Tin", 1.9764},        {"Antimony", 1.989},
    {"Tellurium", 2.0115},  {"Iodine", 2.025},      {"Xenon", 1.9818},      {"Cesium", 2.0331},
    {"Barium", 1.6668},     {"Lanthanum", 1.5849},  {"Cerium", 1.6002},     {"Praseodymium", 1.6227},
    {"Neodymium", 1.6092},  {"Promethium", 1.5957}, {"Samarium", 1.584},    {"Europium", 1.5723},
    {"Gadolinium", 1.5156}, {"Terbium", 1.5525},    {"Dysprosium", 1.5426}, {"Holmium", 1.5336},
    {"Erbium", 1.5264},     {"Thulium", 1.5183},    {"Ytterbium", 1.5102},  {"Lutetium", 1.638},
    {"Hafnium", 1.4139},    {"Tantalum", 1.4265},   {"Tungsten", 1.3815},   {"Rhenium", 1.3293},
    {"Osmium", 1.404},      {"Iridium", 1.278},     {"Platinum", 1.2393},   {"Gold", 1.4814},
    {"Mercury", 1.2168},    {"Thallium", 1.9566},   {"Lead", 1.9332},       {"Bismuth", 1.9665},
    {"Polonium", 2.1195},   {"Astatine", 2.1375},   {"Radon", 2.1438},      {"Francium", 2.205},
    {"Radium", 1.6551},     {"Actinium", 1.5651},   {"Thorium", 1.5282},    {"Protactinium", 1.5408},
    {"Uranium", 1.5273},    {"Neptunium", 1.5408},  {"Plutonium", 1.5408},  {"Americium", 1.5219},
    {"Curium", 1.4967},     {"Berkelium", 1.5021},  {"Californium", 1.4904}, {"Einsteinium", 1.485},
    {"Fermium", 1.4787},    {"Mendelevium", 1.4733}, {"Nobelium", 1.4616},  {"Lawrencium", 1.4562},
};

}  // namespace

double default_vdw_radius(int z) {
  // Numbers outside the table get the dummy radius, so -1 and 104 both give 0.5.
  return z >= 0 && z < kVdwElementCount ? kElements[z].radius : kElements[0].radius;
}

const char* vdw_radius_key(int z) {
  return z >= 0 && z < kVdwElementCount ? kElements[z].key : nullptr;
}

int read_vdw_radius_pref(int z, double* radius) {
  const char* name = vdw_radius_key(z);
  // A null name, from a number outside the table, skips the string creation and takes the early
  // return below without touching the preferences.
  CFStringRef key = name ? CFStringCreateWithCString(nullptr, name, kCFStringEncodingMacRoman) : nullptr;
  if (!key) {
    *radius = default_vdw_radius(z);
    return 1;
  }
  // Other processes (the application's radius editor) write the domain:
  // read the file again so every grid sees the radii of the moment.
  CFPreferencesAppSynchronize(kOVVanDerWaalsRadiiDomain);
  CFTypeRef value = CFPreferencesCopyAppValue(key, kOVVanDerWaalsRadiiDomain);
  int status = 1;
  // The type ID is tested before the cast, since a preference can hold any property list type. An
  // integer is passed over too: a radius stored as integer 2 yields the default and status 1.
  if (value && CFGetTypeID(value) == CFNumberGetTypeID() &&
      CFNumberGetType(static_cast<CFNumberRef>(value)) == kCFNumberFloat64Type) {
    double stored = 0;
    if (CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &stored)) {
      *radius = stored;
      status = 0;
    }
  }
  CFRelease(value);
  // The key came from a Create call, so this function owns it.
  CFRelease(key);
  // Status is still 1 here if the type test or the conversion failed.
  if (status != 0) *radius = default_vdw_radius(z);
  return status;
}

void fill_vdw_radii(double* radii, const int* count) {
  // A count of 200 fills 104 entries and leaves the rest untouched; zero or less fills none.
  const int n = *count < kVdwElementCount ? *count : kVdwElementCount;
  // The status is dropped, so the caller cannot tell stored radii from defaults.
  for (int z = 0; z < n; ++z) read_vdw_radius_pref(z, &radii[z]);
}
