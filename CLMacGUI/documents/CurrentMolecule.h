// What follows a molecule being read, built or made current: its fragments,
// its name-database entry and display name, the scale of its view; and the
// molecular weight.
#pragma once

#include <string>

#include <mutex>

struct _Molecule;

// The name database as the lookups see it: published once it is loaded,
// and used only under its lock.
struct NameDatabaseSeam {
    std::mutex lock;
    // The name of the entry holding the canonical SMILES (a new string,
    // the caller frees it), or null; cluster receives the entry.
    char* (*lookupSmiles)(NameDatabaseSeam* database, const char* smiles, void** cluster);
    void* owner;  // the database behind the seam
};
// Publishes the database (null withdraws it); the main window's 'nmDB'.
void PublishNameDatabase(NameDatabaseSeam* database);
NameDatabaseSeam* PublishedNameDatabase();

// The title of the molecule's window: "<list>:<name>", the tag of the
// format it came from, " [Hidden]", and " [Read-only]" or " [Running]".
std::string MoleculeWindowTitle(const _Molecule* molecule);
// Rebuilds the molecule's window title (molecule->windowTitle) from it.
void SetMoleculeWindowName(_Molecule* molecule);
// After a rename: the window title, and (through the application) the
// main window's title, the list's popup item and output window. Nothing
// without a list or without a current view.
void MoleculeUpdateNameAliases(_Molecule* molecule);
// Fragments, window title and name lookup of a molecule that was just read.
void SetMainMoleculeProperties(_Molecule* molecule, int expertMode);
// SMILES, database name and display name (with " {SMILES}" in expert mode).
void LookupMoleculeInNameDatabase(_Molecule* molecule, int expertMode);
// Fits the view's scale to the molecule: half of initialScale over the
// bounding radius; without force only zooms out. A radius of 0 or less
// leaves the scale alone.
void SetScaleForMolecule(_Molecule* molecule, int force, float initialScale);
// Sum of the element masses of the main structure's atoms.
double MolecularWeight(const _Molecule* molecule);
