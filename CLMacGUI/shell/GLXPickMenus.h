// The contextual menu of a still press in the main view, chosen by what
// was picked: general (1000), atom (1001, with the isotope submenu 180 and
// the element submenu 181), surface (1002), slice (1003) and bond (1004),
// from the 'MENU' resources; the atom's isotope, element and freezing are
// each one undoable edit, as is a bond's order; and the isotope list of an
// atom's element.
#pragma once

#include <cstdint>

#include "platform/carbon/events/CarbonTypes.h"
#include "platform/carbon/qd/QDTypes.h"

struct _glx;
struct _Molecule;
struct _Center;
struct _Structure;
struct OVString;

constexpr int16_t kIsotopeMenuID = 180;
constexpr int16_t kElementMenuID = 181;
constexpr int16_t kAtomMenuID = 1001;
constexpr int16_t kGeneralMenuID = 1000;
constexpr int16_t kSurfaceMenuID = 1002;
constexpr int16_t kSliceMenuID = 1003;
constexpr int16_t kBondMenuID = 1004;

struct element;
struct _Link;
struct _resRec;

// Shows the menu of the pick at the global point and carries out the
// choice: 1 when an item was chosen and done, 0 when cancelled, nothing was
// chosen or the menus are missing, else the menu call's error.
int DoPickContextualMenu(_glx* glx, _Molecule* m, Point global, const element* e);
// Loads the menus once; false when the general menu is missing.
bool LoadPickContextualMenus();
// Bond orders of the bond menu's items 1 to 6 (0 zero-order, 1 to 4 single
// to quadruple, 5 aromatic), -1 for other items; and the item of an order
// (0 for an order without one). The properties palette's bond-type popup
// uses the same items.
int BondMenuItemOrder(int item);
int BondMenuOrderItem(int order);
// Sets the bond's order as one undoable edit ("Undo Bond Type Change"): the
// bond is oriented again, its view drawn again and the properties palette
// refilled.
void ChangeBondType(_Molecule* m, _Link* bond, int order);
// Carries out the bond menu's choice; 1 when the molecule changed.
int DoBondMenuItem(_glx* glx, _Molecule* m, _Link* bond, _resRec* residue, int item);
// The residue item's text ("Select \"A:ALA12\"", or "Select Residue"),
// set at item or appended when the menu is shorter.
void SetSelectResidueMenuItem(MenuRef menu, int item, const _resRec* residue);
// Fills the isotope submenu from the atom's element; marks the current
// mass number when showMark is set.
void AdjustIsotopeMenu(const _Center* atom, MenuRef menu, int showMark);
// Pushes every atom of the residue that is not yet picked.
void SelectResidue(_glx* glx, _resRec* residue);

// The element's mass numbers, each written "%d~", into *text (emptied
// first); index receives the 1-based place of the atom's mass number, 0
// when it is not among them. Returns 0 or -108.
int BuildIsotopeMenuString(OVString** text, const _Center* atom, int* index);
// Carries out the atom menu's choice (menuID the menu the item is in); 1
// when the molecule changed.
int DoAtomMenuItem(_glx* glx, _Molecule* m, _Center* atom, int16_t menuID, int item);
// Freezes a free atom or frees a frozen one: one undoable edit ("Unfreeze
// Atom" undoes a freeze, "Re-freeze Atom" an unfreeze).
void ToggleAtomFrozen(_Molecule* m, _Center* atom);
// Puts every atom of the fragment that is not yet picked on the view's
// pick stack, marked.
void SelectSegment(_glx* glx, _Structure* fragment);
