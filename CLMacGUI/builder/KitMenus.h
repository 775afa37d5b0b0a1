// The model kit's button and menu tables: the Sybyl type of each atom
// button, the group, ring and ligand popups with the variants of each item,
// the residue and base codes, and the peptide conformations and helix forms.
// Pure data and small look-ups; the kit window (ModelKit.h) uses them.
#pragma once

#include <cstdint>

// One variant of a popup item: the picture shown and the fragment number
// that becomes the kit's group, ring or ligand.
struct KitVariant {
    int32_t picture;
    int32_t fragment;
};

// One item of a fragment popup. Items without variants choose nothing.
struct KitMenuItem {
    const char* title;
    int32_t variantCount;
    int32_t current;  // the variant in use; starts at 0
    KitVariant variants[5];
};

struct KitMenuTable {
    KitMenuItem* items;
    int32_t count;
};

extern KitMenuTable gKitGroups;   // popups 3321 and 2601
extern KitMenuTable gKitRings;    // popups 3331 and 2611
extern KitMenuTable gKitLigands;  // popup 2621

// The item (from 1) of a table, or null out of range.
KitMenuItem* KitMenuTableItem(const KitMenuTable& table, int item);
// The item (from 1) whose variants include the fragment; 0 when none does.
int KitMenuItemOfFragment(const KitMenuTable& table, int fragment);
// Steps the item to its next variant, wrapping; false for an item without
// variants.
bool KitMenuNextVariant(KitMenuItem* item);
// Puts every item back to its first variant (start-up, tests).
void ResetKitMenuVariants();

// Level-1 atom buttons 3000-3019: Sybyl type number and title.
constexpr int kKitFirstAtomButton = 3000;
constexpr int kKitAtomButtons = 20;
int KitSybylTypeOfButton(int controlID);  // 0 for another control
const char* KitSybylButtonTitle(int controlID);

// Level-3 residues (index 1-20) and level-4 bases (index 1-5).
const char* KitResidueCode(int index);       // "GLY"... ; null out of range
const char* KitBaseCode(int index);          // "A"...; null out of range
const char* KitBaseName(int index);          // "Adenine"...

// Peptide conformations ('Palp', 'Pbta') and helix forms ('Nalp', 'Nbta'):
// false for a command without fixed values.
bool KitConformationAngles(uint32_t command, double* first, double* second);
bool KitHelixForm(uint32_t command, int* form, double* rise, double* twist);
