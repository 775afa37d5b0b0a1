// Reading a molecule's computed results again after a structure undo: the
// undo rebuilds the molecule from its structure text, which holds no
// results, so the archive (energies, job state) and the property archive
// (properties, charges, dipole, vibrations) that are still valid for the
// state brought back are read anew.
//
// Where each text comes from, first found wins:
//   1. the molecule's cached section text (results of a job not yet saved,
//      or those a compound document was read with);
//   2. the compound document's stream ('PCss');
//   3. the document's own file: the section of a single-file document
//      ('Omol', whose section table is parsed again) or the section file of
//      a molecule folder ('OINP').
// A document without the section is no failure. The application installs
// this as the model's `reloadResults` hook (OVInstallIoHooks).
#pragma once

struct _Molecule;

// archive / properties: which of the two to read (the caller passes what
// is valid). 0, or the first failure of a reader (the other is still read).
int ReloadValidResults(_Molecule* molecule, int archive, int properties);
