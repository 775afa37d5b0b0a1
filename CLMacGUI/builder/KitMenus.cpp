// The model kit's button and menu tables (see KitMenus.h).
#include "CLMacGUI/builder/KitMenus.h"

#include <initializer_list>

namespace {

// Turns what the user picks in the kit into numbers and strings through lookup tables. A popup
// position goes through KitMenuTableItem to an item, and KitMenuItemOfFragment goes back from a
// fragment number to the position. The state that changes here is each item's current variant,
// which KitMenuNextVariant steps and ResetKitMenuVariants sets to 0. Positions and indices arrive
// counted from 1, so the look-ups check the range and then subtract 1.
KitMenuItem gGroupItems[] = {
    {"Vinyl", 1, 0, {{4160, 15}}},
    {"Alkyne", 1, 0, {{4050, 1}}},
    {"Allene", 1, 0, {{4060, 2}}},
    {"Amide", 3, 0, {{4070, 3}, {4170, 4}, {4180, 5}}},
    {"Carbonyl", 1, 0, {{4080, 6}}},
    {"Nitrile", 1, 0, {{4090, 7}}},
    {"Carboxyl", 2, 0, {{4100, 8}, {4190, 9}}},
    {"Nitro", 1, 0, {{4110, 10}}},
    {"Nitroso", 1, 0, {{4120, 11}}},
    {"Phosphoryl", 1, 0, {{4130, 12}}},
    {"Sulfonyl", 1, 0, {{4140, 13}}},
    {"Sulfinyl", 1, 0, {{4150, 14}}},
};

// The separator row has no variants but still takes a position, so Phenyl is item 6 while its
// fragment is 7. Removing the row would shift the items below it against the popup.
KitMenuItem gRingItems[] = {
    {"Cyclopropyl", 1, 0, {{4200, 1}}},
    {"Cyclobutyl", 1, 0, {{4210, 2}}},
    {"Cyclopentyl", 1, 0, {{4220, 3}}},
    {"Cyclohexyl", 2, 0, {{4230, 4}, {4290, 5}}},
    {"-", 0, 0, {}},
    {"Phenyl", 1, 0, {{4250, 7}}},
    {"Naphthyl", 2, 0, {{4260, 8}, {4300, 9}}},
    {"Anthracenyl", 3, 0, {{4270, 10}, {4310, 11}, {4320, 12}}},
    {"Phenanthrenyl", 5, 0, {{4280, 13}, {4330, 14}, {4340, 15}, {4350, 16}, {4360, 17}}},
};

KitMenuItem gLigandItems[] = {
    {"Acetylene", 1, 0, {{4400, 1}}},
    {"Ethylene", 1, 0, {{4410, 2}}},
    {"Allyl", 1, 0, {{4420, 3}}},
    {"Butadiene", 1, 0, {{4430, 4}}},
    {"Cyclopentadienyl", 1, 0, {{4440, 5}}},
    {"Benzene", 1, 0, {{4450, 6}}},
    {"-", 0, 0, {}},
    {"Carbonyl", 1, 0, {{4470, 8}}},
    {"Nitrosyl", 1, 0, {{4480, 9}}},
    {"Ammine", 1, 0, {{4490, 10}}},
    {"Aqua", 1, 0, {{4500, 11}}},
    {"Phosphine", 1, 0, {{4510, 12}}},
};

struct SybylButton {
    int32_t type;
    const char* title;
};
// The position in this array is the control ID less kKitFirstAtomButton, so reordering rows
// changes what a button means: button 3002 gives type 4 (C.1) and 3003 gives type 3 (C.ar).
const SybylButton kSybylButtons[kKitAtomButtons] = {
    {1, "C.3"},  {2, "C.2"},  {4, "C.1"},   {3, "C.ar"},   {27, "Si"}, {5, "N.3"},  {6, "N.2"},
    {7, "N.1"},  {11, "N.ar"}, {19, "N.pl3"}, {12, "P.3"}, {8, "O.3"},  {9, "O.2"},  {10, "S.3"},
    {18, "S.2"}, {13, "H"},   {16, "F"},    {15, "Cl"},   {14, "Br"}, {17, "I"},
};

const char* const kResidues[20] = {"GLY", "ALA", "VAL", "LEU", "ILE", "SER", "THR", "CYS", "MET", "PHE",
                                   "TYR", "TRP", "ASP", "ASN", "GLU", "GLN", "ARG", "HIS", "LYS", "PRO"};
const char* const kBaseCodes[5] = {"A", "G", "T", "C", "U"};
const char* const kBaseNames[5] = {"Adenine", "Guanine", "Thymine", "Cytosine", "Uracil"};

}  // namespace

KitMenuTable gKitGroups = {gGroupItems, int32_t(sizeof gGroupItems / sizeof gGroupItems[0])};
KitMenuTable gKitRings = {gRingItems, int32_t(sizeof gRingItems / sizeof gRingItems[0])};
KitMenuTable gKitLigands = {gLigandItems, int32_t(sizeof gLigandItems / sizeof gLigandItems[0])};

KitMenuItem* KitMenuTableItem(const KitMenuTable& table, int item) {
    return item >= 1 && item <= table.count ? &table.items[item - 1] : nullptr;
}

// The first match wins. In the ring table, fragment 5 is the second variant of the fourth row, so
// the result is 4. The variant itself is not reported, and current is left alone.
int KitMenuItemOfFragment(const KitMenuTable& table, int fragment) {
    for (int i = 0; i < table.count; ++i)
        for (int v = 0; v < table.items[i].variantCount; ++v)
            if (table.items[i].variants[v].fragment == fragment) return i + 1;
    return 0;
}

bool KitMenuNextVariant(KitMenuItem* item) {
    // The count test also keeps the modulo below from dividing by zero on a separator. With three
    // variants current runs 0, 1, 2, 0; with one it stays 0 and the result is still true.
    if (!item || item->variantCount <= 0) return false;
    item->current = (item->current + 1) % item->variantCount;
    return true;
}

void ResetKitMenuVariants() {
    for (const KitMenuTable* t : {&gKitGroups, &gKitRings, &gKitLigands})
        for (int i = 0; i < t->count; ++i) t->items[i].current = 0;
}

int KitSybylTypeOfButton(int controlID) {
    int k = controlID - kKitFirstAtomButton;
    return k >= 0 && k < kKitAtomButtons ? kSybylButtons[k].type : 0;
}

const char* KitSybylButtonTitle(int controlID) {
    int k = controlID - kKitFirstAtomButton;
    return k >= 0 && k < kKitAtomButtons ? kSybylButtons[k].title : nullptr;
}

const char* KitResidueCode(int index) { return index >= 1 && index <= 20 ? kResidues[index - 1] : nullptr; }
const char* KitBaseCode(int index) { return index >= 1 && index <= 5 ? kBaseCodes[index - 1] : nullptr; }
const char* KitBaseName(int index) { return index >= 1 && index <= 5 ? kBaseNames[index - 1] : nullptr; }

// Both outputs are written only when the result is true; for another command the caller's values
// stay as they were. KitHelixForm follows the same rule.
bool KitConformationAngles(uint32_t command, double* first, double* second) {
    switch (command) {
    case 'Palp': *first = -57; *second = -48; return true;
    case 'Pbta': *first = 135; *second = -140; return true;
    default: return false;
    }
}

bool KitHelixForm(uint32_t command, int* form, double* rise, double* twist) {
    switch (command) {
    case 'Nalp': *form = 1; *rise = 2.548; *twist = 32.7; return true;
    case 'Nbta': *form = 2; *rise = 3.375; *twist = 36.0; return true;
    default: return false;
    }
}
