// The surface palette ('Surf'): a floating window listing the surfaces,
// volumes and slices of one molecule, one table row each, where a person
// shows and hides them, deletes them, adds new ones (the add dialog) and
// makes surface changes apply to every molecule of the list.
#pragma once

#include <string>

#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/windows/MacWindows.h"

struct _DocInfo;
struct _Molecule;
struct _IsoEntity;

// Table controls ({'OvPr', id}): 1000 the plain table, 1004 the expert one
// (with the resolution column).
constexpr SInt32 kSurfPaletteTable = 1000;
constexpr SInt32 kSurfPaletteExpertTable = 1004;
constexpr SInt32 kSurfPaletteApplyToAll = 1010;

// Column properties.
enum : DataBrowserPropertyID {
    kSurfColumnShown = 'sfCk',
    kSurfColumnType = 'sfTy',
    kSurfColumnProperty = 'sfPp',
    kSurfColumnStatus = 'sfSt',
    kSurfColumnIsovalue = 'sfIv',
    kSurfColumnResolution = 'sfRz',
    kSurfColumnStyle = 'sfDs',  // display style
};

// One table row; its address is the row's item id.
struct SurfPaletteRow {
    _Molecule* molecule;
    _IsoEntity* entity;
    std::string type;        // "TYPE=", "vdw" shown as "van der Waals"
    std::string property;    // "PROP=", orbitals of surfaces as "|HOMO|"
    std::string status;      // the first host's status word
    std::string isovalue;    // "ISOVAL="
    std::string resolution;  // "REZ="
    std::string style;       // "Dots", "Mesh", "Solid", "Transparent" (slices: "Contours")
};
// The texts of a row for one entity.
void SurfPaletteFillRow(SurfPaletteRow* row);

// The molecule's entities changed (added, dropped, restyled, read anew):
// when the palette lists the molecule its rows are refreshed, or listed
// anew when they no longer match, and the view's pick is selected.
void SurfPaletteMoleculeChanged(_Molecule* molecule);
// Opens the palette (or brings it to the front with the current molecule).
void ShowSurfacePalette();
OSStatus SurfacePaletteInitDocument(_DocInfo* doc, const void* data);
// Lists the molecule's entities (null: closes the palette); a molecule
// already listed keeps its rows and selection, refreshed.
void SwapSurfacePalette(_Molecule* molecule);
// Lists the molecule's entities anew (null: closes the palette).
void SurfPaletteForceReload(_Molecule* molecule);
// The molecule goes away (its list closes, it leaves its list): a palette
// listing it drops its rows and lists nothing until the next molecule.
void SurfPaletteMoleculeGone(_Molecule* molecule);
// The palette's window when it exists and is shown, else null.
WindowRef IsSurfacePaletteVisible();
// Adds the entity's row when the palette is shown.
void SurfPaletteAddRow(_Molecule* molecule, _IsoEntity* entity);
// The palette's table, or null.
ControlRef SurfPaletteTable();
// The molecule the palette lists, or null.
_Molecule* SurfPaletteMolecule();

// Shows or hides one entity (and its like on the molecules the surface
// change range covers); an entity whose data are not there yet beeps.
void SurfPaletteToggleEntity(_Molecule* molecule, _IsoEntity* entity);
// An entity whose data were just loaded is shown with its property map, if
// it has one: switched on in the view, its "DISP=" and "PDISP=" items
// written.
void ShowLoadedEntity(_Molecule* molecule, _IsoEntity* entity);
// Area and enclosed volume of a surface entity, shown or hidden: the mesh
// of a hidden one (given back when it was hidden) is read again for the
// measure and given back after. False for slices and for entities whose
// data are not there yet or cannot be read.
bool SurfEntityMeasure(_Molecule* molecule, _IsoEntity* entity, double* area, double* volume);
// Deletes the entities of the selected rows (over the change range).
void SurfPaletteDBTableDeleteRows(ControlRef table);
// Shows or hides the entities of the selected rows.
void SurfPaletteDBTableToggleSelectedItems(ControlRef table);
// Column widths from the table's width: three or four shares for the text
// columns (four when it has the resolution column).
void SurfPaletteDBTableDistributeColumns(ControlRef table);
// The ordering of two isovalue texts: by their numbers.
bool SurfPaletteIsovalueLess(const std::string& a, const std::string& b);
