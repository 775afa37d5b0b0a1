// The element table `atomLUT` (symbol, name, colour, atomic mass), the
// application's named colours `colorSettings` with their preference keys,
// the isotope table `gAtomIsotopes` and the element-symbol look-ups.
//
// Packed colours hold red in bits 0-7, green 8-15, blue 16-23 and alpha
// 24-31. Every colour entry is stored under its name as a preference key,
// the value in lower-case hexadecimal ("%lx").
#pragma once

#include <cstdint>

struct ColorEntry {
    uint32_t color;         // packed colour in use
    uint32_t defaultColor;  // restored by the palette's default button
    char label[20];         // element symbol, a residue's one-letter code, or blank
    char name[20];          // shown in the palette; the preference key
    float mass;             // atomic mass in atomLUT; 0 elsewhere
};

// 104 rows by atomic number; row 0 is the dummy atom "?".
constexpr int kAtomLUTRows = 104;
extern ColorEntry atomLUT[kAtomLUTRows];

// Groups of colorSettings, in order.
constexpr int kSpecialColors = 10;
constexpr int kNucleotideColors = 6;
constexpr int kAminoAcidColors = 21;
constexpr int kSecondaryColors = 4;
constexpr int kChainColors = 27;
constexpr int kBackgroundColors = 4;
constexpr int kColorSettingsCount = kSpecialColors + kNucleotideColors + kAminoAcidColors +
                                    kSecondaryColors + kChainColors + kBackgroundColors;
// Material records of the view's lighting, six floats each: ambient factor,
// diffuse factor, specular level, emission factor, shininess, alpha.
enum MaterialRecord : int {
    kMaterialElement, kMaterialPositiveLobe, kMaterialNegativeLobe, kMaterialSurface,
    kMaterialTransition, kMaterialResidue, kMaterialSearch, kMaterialRecordCount
};
enum MaterialParameter : int {
    kMatAmbient, kMatDiffuse, kMatSpecular, kMatEmission, kMatShininess, kMatAlpha, kMatParameterCount
};
struct ColorSettings {
    ColorEntry entries[kColorSettingsCount];
    float materials[kMaterialRecordCount][kMatParameterCount];  // reset by getColors
};
extern const float kDefaultMaterials[kMaterialRecordCount][kMatParameterCount];
extern ColorSettings colorSettings;
// Indices of the named colours in colorSettings.
enum ColorIndex : int {
    kColorPlane = 0, kColorSpoke, kColorPositiveMO, kColorNegativeMO, kColorSurface, kColorTransition,
    kColorRibbon, kColorValence, kColorSearch, kColorHBond,
    kColorFirstNucleotide = kSpecialColors,
    kColorFirstPeptide = kColorFirstNucleotide + kNucleotideColors,
    kColorFirstSecondary = kColorFirstPeptide + kAminoAcidColors,
    kColorFirstChain = kColorFirstSecondary + kSecondaryColors,
    kColorFirstBackground = kColorFirstChain + kChainColors
};
// The defaults, in the same order.
extern const ColorEntry kDefaultColorEntries[kColorSettingsCount];

// Up to nine mass numbers per atomic number 0..103, the first the default
// isotope; 0 ends a row; row 0 (and a row without isotopes) is all zero.
constexpr int kIsotopesPerElement = 9;
extern const int32_t gAtomIsotopes[kAtomLUTRows][kIsotopesPerElement];

// Resets colorSettings to the defaults, then reads every entry and every
// atomLUT row from the preferences (writing the ones that are missing).
void getColors();
// Sets the entry's colour from its key, or stores the current colour when
// the key is missing.
void GetColorPref(ColorEntry* entry);
void SetColorPref(const ColorEntry* entry);
// Stores every entry of colorSettings and atomLUT.
void setColors();

// Index of the first atomLUT row whose symbol equals the text (any case);
// 0 when none does.
int CenterElementToAtomicNumber(const char* symbol);
// atomName2Num and getAtomLabel live with the geometry library.
#include "geometry/ElementSymbols.h"
