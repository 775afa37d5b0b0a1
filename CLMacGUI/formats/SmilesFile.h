// SMILES files: one structure per record, the SMILES up to the first tab,
// blank or line end and the name after it (the SMILES itself when empty); a
// record starting "smiles" (any case) is a header. At most 1000 records.
#pragma once

#include <cstdio>
#include <string>

struct _MoleculeList;
struct _Molecule;

constexpr int kSmilesFileMaxRecords = 1000;

// Reads the file into the list (`first`, by default the list's first
// molecule, then new ones), asking whether to optimise and how to treat bad
// entries. 0 when entries were read, 412 when none was, -128 cancelled or
// too many records, -108 when a molecule could not be made.
int ReadSmilesFile(_MoleculeList* list, FILE* file, _Molecule* first = nullptr);
void SplitSmilesRecord(const char* record, std::string* smiles, std::string* name);
bool IsSmilesHeader(const std::string& smiles);
