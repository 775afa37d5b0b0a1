// Surface requests of a molecule: the info strings and keyword string that
// one choice of kind, property, isovalue and resolution makes, and the
// pending records and entity that stand for the request until the graphics
// engine has computed it.
#pragma once

#include <string>
#include <vector>

struct _Molecule;
struct _IsoEntity;

// One request as a person chooses it. Kind and property are items of the
// request lists ("HOMO-", "density (bond)", "potential", "Slice"); the
// property is empty when it does not apply (orbital kinds).
struct SurfaceRequestChoice {
    std::string kind;
    std::string property;        // "none" for no mapped property
    int kindOffset = 1;          // 1..999, used by items ending in '+' or '-'
    int propertyOffset = 1;
    bool fixedIsovalue = false;  // the engine makes the mesh at `isovalue`
    double isovalue = 0.002;
    std::string resolution = "Medium";
    bool openShell = false;      // orbital names take a spin letter
    bool beta = false;           // with openShell: "b" orbitals, else "a"
};

// The name a request gives an item: "density" for every density item, the
// offset after an item ending in '+' or '-' ("HOMO-" 2 gives "HOMO-2"), and
// for open-shell molecules the spin letter before orbital names.
std::string SurfaceRequestItemName(const std::string& item, int offset, bool openShell, bool beta);
// The info strings of the request, in the order the entity's hosts take.
std::vector<std::string> SurfaceRequestInfos(const SurfaceRequestChoice& choice);
// "slice", "surface" (fixed isovalue) or "volume".
const char* SurfaceRequestEntityName(const SurfaceRequestChoice& choice);
// The entity's keyword string for the request; empty when none results.
std::string SurfaceRequestKeywords(const SurfaceRequestChoice& choice);

// 1 when the molecule's wave function has unpaired electrons: multiplicity
// above 1 or an unrestricted SCF in its keywords.
int MoleculeIsOpenShell(const _Molecule* molecule);
// 1 when the molecule's result holds orbitals (density, orbital, spin and
// ionization surfaces need them).
int MoleculeHasOrbitals(const _Molecule* molecule);
// 1 when the molecule has a calculation's results (its archive was read):
// every surface, volume and slice is computed from them.
int MoleculeHasResults(const _Molecule* molecule);

// Adds a request to one molecule: pending records for its info strings (an
// existing record of the same info string is shared) and an entity with the
// keyword string. A request equal to an existing entity of the molecule is
// not added again (slices excepted): null then, as when memory runs out.
// Marks the molecule's document changed.
_IsoEntity* makeSurfaceEntry(_Molecule* molecule, const char* keywords, const std::vector<std::string>& infos);
