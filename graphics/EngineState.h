// Run-wide state of ov_graphics. The engine is single-threaded: only the
// main thread reads or writes these.
#pragma once

#include <vector>

struct ArchiveMolecule;

// Print level of the run: 1 by default; PRINTLEV= of the job input raises it.
extern int g_graphicsPrintLevel;

// 0: not a density-functional archive; 1: it is (set by the archive
// reader); 2: the density-functional set-up is done.
extern int g_dftFlag;
// Basis word of a density-functional archive, at most 7 characters.
extern char g_dftBasisName[8];

// The molecules of the run (exactly the one loaded molecule), searched by
// name by the request parser. The main flow owns the molecule.
extern std::vector<ArchiveMolecule*> g_moleculeList;
