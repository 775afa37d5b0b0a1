// Element table, colour settings and element-symbol look-ups.
#include "CLMacGUI/model/Elements.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "CLMacGUI/model/Preferences.h"

namespace {

// Keeps the element and named colours and passes them to and from the preferences. Before main
// runs, atomLUT is filled from elementColor, kNames and kMasses, and colorSettings is copied from
// the default arrays. getColors then overlays the stored colours and setColors writes the current
// ones back, both entry by entry with the entry's name as the key. kNames, kMasses, atomLUT and
// gAtomIsotopes are indexed by atomic number, so their rows must stay in the same order.
const char* const kNames[kAtomLUTRows] = {
    "Dummy",        "Hydrogen",  "Helium",     "Lithium",      "Beryllium",  "Boron",      "Carbon",
    "Nitrogen",     "Oxygen",    "Fluorine",   "Neon",         "Sodium",     "Magnesium",  "Aluminum",
    "Silicon",      "Phosphorus", "Sulfur",    "Chlorine",     "Argon",      "Potassium",  "Calcium",
    "Scandium",     "Titanium",  "Vanadium",   "Chromium",     "Manganese",  "Iron",       "Cobalt",
    "Nickel",       "Copper",    "Zinc",       "Gallium",      "Germanium",  "Arsenic",    "Selenium",
    "Bromine",      "Krypton",   "Rubidium",   "Strontium",    "Yttrium",    "Zirconium",  "Niobium",
    "Molybdenum",   "Technetium", "Ruthenium", "Rhodium",      "Palladium",  "Silver",     "Cadmium",
    "Indium",       "Tin",       "Antimony",   "Tellurium",    "Iodine",     "Xenon",      "Cesium",
    "Barium",       "Lanthanum", "Cerium",     "Praseodymium", "Neodymium",  "Promethium", "Samarium",
    "Europium",     "Gadolinium", "Terbium",   "Dysprosium",   "Holmium",    "Erbium",     "Thulium",
    "Ytterbium",    "Lutetium",  "Hafnium",    "Tantalum",     "Tungsten",   "Rhenium",    "Osmium",
    "Iridium",      "Platinum",  "Gold",       "Mercury",      "Thallium",   "Lead",       "Bismuth",
    "Polonium",     "Astatine",  "Radon",      "Francium",     "Radium",     "Actinium",   "Thorium",
    "Protactinium", "Uranium",   "Neptunium",  "Plutonium",    "Americium",  "Curium",     "Berkelium",
    "Californium",  "Einsteinium", "Fermium",  "Mendelevium",  "Nobelium",   "Lawrencium"};

// Standard atomic weights. Ti, Sb, W, Os, Ra, Ac, Np and Lr follow the
// current IUPAC values (the older table differed by more than 0.01).
const float kMasses[kAtomLUTRows] = {
    0,       1.008,   4.003,   6.941,   9.012,   10.811,  12.011,  14.007,  15.999,  18.998,  20.18,
    22.99,   24.305,  26.982,  28.086,  30.974,  32.066,  35.453,  39.948,  39.098,  40.078,  44.956,
    47.867,  50.942,  51.996,  54.938,  55.847,  58.933,  58.69,   63.546,  65.39,   69.723,  72.61,
    74.922,  78.96,   79.904,  83.8,    85.468,  87.62,   88.906,  91.224,  92.906,  95.94,   98,
    101.07,  102.906, 106.42,  107.868, 112.411, 114.82,  118.71,  121.76,  127.6,   126.904, 131.29,
    132.905, 137.327, 138.906, 140.115, 140.908, 144.24,  145,     150.36,  151.965, 157.25,  158.925,
    162.5,   164.93,  167.26,  168.934, 173.04,  174.967, 178.49,  180.948, 183.84,  186.207, 190.23,
    192.22,  195.08,  196.966, 200.59,  204.383, 207.2,   208.98,  209,     210,     222,     223,
    226,     227,     232.038, 231.036, 238.029, 237,     244,     243,     247,     247,     251,
    252,     257,     258,     259,     262};

// Picks single elements in the switch first, then whole ranges for what is left. Red is the lowest
// byte, so oxygen's 0xff2323e6 means red e6, green 23, blue 23 and full alpha.
uint32_t elementColor(int z) {
    auto in = [z](int from, int to) { return z >= from && z <= to; };
    switch (z) {
    case 0: return 0xff00ffff;
    case 1: return 0xffffffff;
    case 2: case 10: case 18: case 31: case 33: case 34: case 36: return 0xff003bff;
    case 3: return 0xff0077ff;
    case 4: case 9: case 57: return 0xff00ff00;
    case 5: case 15: return 0xff00b3ff;
    case 6: return 0xff646464;
    case 7: return 0xffc88c8c;
    case 8: return 0xff2323e6;
    case 11: return 0xff00fffc;
    case 12: return 0xffff0047;
    case 13: return 0xfffc00ff;
    case 14: return 0xff7d7d7d;
    case 16: return 0xffd1ff00;
    case 17: return 0xff0089ff;
    case 19: case 20: case 37: case 38: case 55: case 56: return 0xff0000ff;
    case 32: return 0xff969696;
    case 35: return 0xff004bff;
    case 49: case 51: case 52: case 53: case 54: return 0xff0095ff;
    case 50: return 0xffafafaf;
    default: break;
    }
    // The switch has already returned for 0 to 20, 31 to 38 and 49 to 57, so the ranges only cover
    // the gaps. Lanthanum (57) gets its green there and does not join the 58 to 71 group.
    if (in(21, 30) || in(39, 48) || in(72, 80)) return 0xff00ff00;
    if (in(58, 71)) return 0xffff00b3;
    return 0xffff0005;  // Tl to Lr
}

// snprintf cuts label and name to 19 characters plus the terminator. The name doubles as the
// preference key, so two names alike in their first 19 characters would share one stored colour.
ColorEntry makeEntry(uint32_t color, const char* label, const char* name, float mass = 0) {
    ColorEntry entry{};
    entry.color = entry.defaultColor = color;
    std::snprintf(entry.label, sizeof entry.label, "%s", label);
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.mass = mass;
    return entry;
}

struct AtomLUTBuilder {
    AtomLUTBuilder() {
        for (int z = 0; z < kAtomLUTRows; ++z) atomLUT[z] = makeEntry(elementColor(z), z == 0 ? "?" : getAtomLabel(z, nullptr), kNames[z], kMasses[z]);
        // Only defaultColor changes; lead's colour in use stays 0xffff0005 from elementColor until
        // something sets it.
        atomLUT[82].defaultColor = 0xffff000f;  // lead keeps its own default
    }
};

}  // namespace

ColorEntry atomLUT[kAtomLUTRows];
// Fills the table during static initialisation. atomLUT has no initialiser of its own, so nothing
// overwrites these rows afterwards. Static initialisers in other source files have no fixed order
// relative to this one and cannot count on filled rows.
static AtomLUTBuilder gAtomLUTBuilder;

// The order has to match the groups and ColorIndex in the header: chains start at 10 + 6 + 21 + 4
// = 41, so D Chain is entry 45. One row too few would still compile and leave a last entry with an
// empty key. After a change of name, the colour stored under the old name is no longer found.
const ColorEntry kDefaultColorEntries[kColorSettingsCount] = {
    // special
    makeEntry(0xff555555, "", "Plane"), makeEntry(0xff8b8b86, "", "Spoke"),
    makeEntry(0xffff7d1b, "", "Positive MO"), makeEntry(0xff0000ff, "", "Negative MO"),
    makeEntry(0xffcccccc, "", "Surface"), makeEntry(0xffff7d1b, "", "Transition"),
    makeEntry(0xff00dd00, "", "Ribbon"), makeEntry(0xff00ffff, "", "Valence"),
    makeEntry(0xff3166ff, "", "Search"), makeEntry(0xff00ffff, "", "H Bond"),
    // nucleotides
    makeEntry(0xff000000, "", "Generic Nucleotide"), makeEntry(0xffb08080, "A", "Adenine"),
    makeEntry(0xffb0b080, "G", "Guanine"), makeEntry(0xff8080b0, "T", "Thymine"),
    makeEntry(0xff80b080, "C", "Cytosine"), makeEntry(0xffb080b0, "U", "Uracil"),
    // amino acids
    makeEntry(0xff000000, "", "Generic Peptide"), makeEntry(0xffffc000, "", "Glycine"),
    makeEntry(0xff008000, "", "Alanine"), makeEntry(0xff808000, "", "Valine"),
    makeEntry(0xff000080, "", "Leucine"), makeEntry(0xff800080, "", "Isoleucine"),
    makeEntry(0xff0080ff, "", "Serine"), makeEntry(0xff808080, "", "Threonine"),
    makeEntry(0xffff8080, "", "Cysteine"), makeEntry(0xff80ff80, "", "Methionine"),
    makeEntry(0xffffffc0, "", "Phenylalanine"), makeEntry(0xff8080ff, "", "Tyrosine"),
    makeEntry(0xffffc0ff, "", "Tryptophan"), makeEntry(0xff80ffff, "", "Aspartic Acid"),
    makeEntry(0xffffffff, "", "Asparagine"), makeEntry(0xffff0000, "", "Glutamic Acid"),
    makeEntry(0xff00ff00, "", "Glutamine"), makeEntry(0xffffff00, "", "Arginine"),
    makeEntry(0xff0000ff, "", "Histidine"), makeEntry(0xffff00ff, "", "Lysine"),
    makeEntry(0xff00c0ff, "", "Proline"),
    // secondary structure
    makeEntry(0xff00dd00, "", "Null Structure"), makeEntry(0xff0000dd, "", "Helix"),
    makeEntry(0xffdd0000, "", "Beta Sheet"), makeEntry(0xff00dddd, "", "Turn"),
    // chains
    makeEntry(0xff000000, "", "Unknown Chain"), makeEntry(0xff0000dd, "", "A Chain"),
    makeEntry(0xffdd0000, "", "B Chain"), makeEntry(0xff00dddd, "", "C Chain"),
    makeEntry(0xffdd00dd, "", "D Chain"), makeEntry(0xffdddd00, "", "E Chain"),
    makeEntry(0xff00dd00, "", "F Chain"), makeEntry(0xff888888, "", "G Chain"),
    makeEntry(0xffbbbbff, "", "H Chain"), makeEntry(0xffffbbbb, "", "I Chain"),
    makeEntry(0xffbbffff, "", "J Chain"), makeEntry(0xffffbbff, "", "K Chain"),
    makeEntry(0xffffffbb, "", "L Chain"), makeEntry(0xffbbffbb, "", "M Chain"),
    makeEntry(0xffffffff, "", "N Chain"), makeEntry(0xff888800, "", "O Chain"),
    makeEntry(0xff008888, "", "P Chain"), makeEntry(0xff880000, "", "Q Chain"),
    makeEntry(0xff008800, "", "R Chain"), makeEntry(0xff000088, "", "S Chain"),
    makeEntry(0xff880088, "", "T Chain"), makeEntry(0xff000000, "", "U Chain"),
    makeEntry(0xff666622, "", "V Chain"), makeEntry(0xff226666, "", "W Chain"),
    makeEntry(0xff662222, "", "X Chain"), makeEntry(0xff226622, "", "Y Chain"),
    makeEntry(0xff222266, "", "Z Chain"),
    // backgrounds
    makeEntry(0xff424200, "", "Main"), makeEntry(0xff000000, "", "Build"),
    makeEntry(0xffffffff, "", "MDBBrowser"), makeEntry(0xff000000, "", "DBBrowser"),
};

// Rows follow MaterialRecord and columns MaterialParameter, so the surface row reads ambient 0.05,
// diffuse 1.0, specular 0.3, emission 0, shininess 127, alpha 0.5.
const float kDefaultMaterials[kMaterialRecordCount][kMatParameterCount] = {
    {0.25f, 0.6f, 0.35f, 0, 127, 1.0f},  // element
    {0.05f, 0.6f, 0.35f, 0, 127, 0.5f},  // positive lobe
    {0.05f, 0.6f, 0.35f, 0, 127, 0.5f},  // negative lobe
    {0.05f, 1.0f, 0.3f, 0, 127, 0.5f},   // surface
    {0.05f, 0.6f, 0.35f, 0, 127, 0.5f},  // transition
    {0.25f, 0.6f, 0.35f, 0, 60, 1.0f},   // residue
    {0.25f, 0.6f, 0.35f, 0, 60, 1.0f},   // search
};

// Must stay below kDefaultColorEntries: makeEntry builds that array at run time, and initialisers
// in one source file run from top to bottom, so a copy taken earlier would hold zeros.
ColorSettings colorSettings = [] {
    ColorSettings settings;
    std::memcpy(settings.entries, kDefaultColorEntries, sizeof settings.entries);
    std::memcpy(settings.materials, kDefaultMaterials, sizeof settings.materials);
    return settings;
}();

const int32_t gAtomIsotopes[kAtomLUTRows][kIsotopesPerElement] = {
#include "CLMacGUI/model/IsotopeTable.inc"
};

// ========================================================= colour preferences

void SetColorPref(const ColorEntry* entry) {
    char text[20];
    // A 32-bit colour needs at most eight hex digits. The cast matches %lx where unsigned long is
    // wider than uint32_t. Carbon's 0xff646464 is stored as "ff646464".
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(entry->color));
    SetMainPrefString(text, entry->name);
}

void GetColorPref(ColorEntry* entry) {
    // Starts empty: a value that is no text leaves the buffer as it is and
    // is then replaced like a missing one.
    char text[kMainPrefStringSize] = "";
    GetMainPrefString(text, nullptr, entry->name);
    if (text[0] == 0) {
        SetColorPref(entry);
        return;
    }
    text[19] = 0;  // a colour is at most 19 characters of text
    // strtoul reads up to the first character that is no hex digit. defaultColor is left alone, so
    // the palette can still go back to it.
    entry->color = static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
}

void getColors() {
    // The reset comes first because GetColorPref stores the current colour for a missing key, so
    // the default is written and not an earlier edit. atomLUT is not reset: a missing element key
    // stores whatever colour the row holds now. Materials have no preference key.
    std::memcpy(colorSettings.entries, kDefaultColorEntries, sizeof colorSettings.entries);
    std::memcpy(colorSettings.materials, kDefaultMaterials, sizeof colorSettings.materials);
    for (ColorEntry& entry : colorSettings.entries) GetColorPref(&entry);
    for (ColorEntry& row : atomLUT) GetColorPref(&row);
    // Reading may have written missing keys, so the sync follows both loops.
    SyncMainPrefs();
}

void setColors() {
    for (const ColorEntry& entry : colorSettings.entries) SetColorPref(&entry);
    for (const ColorEntry& row : atomLUT) SetColorPref(&row);
    SyncMainPrefs();
}

// =========================================================== element symbols

int CenterElementToAtomicNumber(const char* symbol) {
    // Whole symbols are compared, so a symbol's first letter alone does not match it. The result 0
    // means either no match or the dummy row "?"; a caller who must tell them apart has to look at
    // the text. symbol must not be null.
    for (int z = 0; z < kAtomLUTRows; ++z)
        if (strcasecmp(atomLUT[z].label, symbol) == 0) return z;
    return 0;
}

