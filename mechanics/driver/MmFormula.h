// Property formulas evaluated against a mechanics molecule.
#pragma once

struct MmMolecule;

// Evaluates formula ("=" is put in front when missing; at most 1022
// characters of it are used) against the molecule, or against a shared
// empty context when mol is null. The result text (at least 64 bytes)
// receives the value as "%#.9g" or an error text; value (may be null) the
// number. Returns the evaluator's result (0 success), or 1 with
// "Init Error" when no context can be had.
int BDformulaParse2(const char* formula, char* result, int evaluatorArg, double* value, MmMolecule* mol);
// The same through the interface.
int getMmProp(MmMolecule* mol, const char* formula, char* out, int n, double* values);
