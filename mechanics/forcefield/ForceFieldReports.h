// Small services of the force-field set-up around a run: the summary of
// term counts, the formula text and the release of a work record.
#pragma once

#include <cstdint>

struct MerckPars;

// Term and pair counts of a work record (printed from job print level 2).
void print_numOterms(const MerckPars* pars);
// The formula text ("C6 H6 Cl N") of the atoms, into text (at most
// width - 2 characters and a terminator); a text longer than width - 3
// ends in "..." at its cut. length receives the text's length.
void stoich_(const int* atomCount, const int32_t* atomicNumbers, char* text, int* length, int width);
// The geometry table of a job: mobility, number, label, element, symbolic
// and numeric type, formal charge, coordinates, partial charge, vector
// length and fragment (the last four arrays may be null). flags: the job's
// first flag word (low three bits the print level, 0x2000 mobility in use).
void p_geomMerck(const int* atomCount, const char* labels, int labelStride, const int32_t* typeNumbers,
                 const int32_t* atomicNumbers, const double* coordinates, const uint32_t* flags,
                 const int32_t* mobility, const char* symbolicTypes, const double* formalCharges,
                 const double* partialCharges, const double* vectors, const int32_t* fragments);
// Releases every array and pair list the record owns and nulls it; the
// record itself and the pointers it borrows from the job stay. Null and a
// second call are harmless.
void freeMerckPars(MerckPars* pars);
