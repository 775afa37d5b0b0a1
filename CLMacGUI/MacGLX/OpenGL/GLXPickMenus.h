// The choices of the atom's contextual menu in the main view: its isotope
// (submenu 180), its element (submenu 181) and freezing (item 3 of menu
// 1001), each one undoable edit; and the isotope list of an atom's element.
// TODO(view): DoPickContextualMenu, the menus 1000-1004 of the resources
// and the bond, surface and slice menus.
#pragma once

#include <cstdint>

struct _glx;
struct _Molecule;
struct _Center;
struct _Structure;
struct OVString;

constexpr int16_t kIsotopeMenuID = 180;
constexpr int16_t kElementMenuID = 181;
constexpr int16_t kAtomMenuID = 1001;

// The element's mass numbers, each written "%d~", into *text (emptied
// first); index receives the 1-based place of the atom's mass number, 0
// when it is not among them. Returns 0 or -108.
int BuildIsotopeMenuString(OVString** text, const _Center* atom, int* index);
// Carries out the atom menu's choice; 1 when the molecule changed.
int DoAtomMenuItem(_glx* glx, _Molecule* m, _Center* atom, int16_t menuID, int item);
// Puts every atom of the fragment that is not yet picked on the view's
// pick stack, marked.
void SelectSegment(_glx* glx, _Structure* fragment);
