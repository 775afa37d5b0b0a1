// Reading a computational archive into its molecule: the level of theory,
// the job state, the geometry the job ended with, whether orbitals and a
// Hessian are held, and the energies. Every other line of the archive is
// the engines' and the graphics engine's business and is skipped.
#pragma once

#include <string>

#include <cstdio>

struct OVString;
struct _Molecule;

constexpr double kBohrPerAngstrom = 1.889726878;
constexpr double kHartreePerKcal = 0.0015936001;
constexpr int kArchiveNullText = 415;

// Reads the archive section of an open single-file molecule document and
// passes it to readArchive. -38 for a null file; 0 when the document holds
// no archive; a read error as it is; else readArchive's result. A discarded
// archive is also dropped from the file's header when the molecule's
// document may be written.
int loadArchive(_Molecule* molecule, FILE* file);

// The same for a molecule folder, given the path of its input file; a
// missing or empty archive file is no error.
int loadORVANTAArchive(_Molecule* molecule, const char* inputPath);

// Reads an archive text into the molecule. structureText receives the
// molecule's structure text as it was before (the caller disposes it).
// fromDatabase marks an archive of a name-database entry (state -88).
// 0; -128 when the user keeps a damaged archive; 415 for a null text; or
// the error of a failing step. A damaged archive asks the user whether to
// discard it; discarding gives the molecule back as it was, without archive.
int readArchive(_Molecule* molecule, const char* text, OVString** structureText, int fromDatabase);

// The label of a level's energy: its method in the basis ("MP2/6-31G*",
// "RI-MP2/6-31G*", "CCSD(T)/6-31G*"), without a spin prefix (UMP2 is
// MP2); the basis alone for Hartree-Fock; the method alone where the basis
// is empty or repeats it ("RM1"). Words that are no method are named by the
// readable level of the engines (prettyprintmethod_).
std::string EnergyLevelLabel(const char* method, const char* basis);

// The integer in length characters of text from offset (atoi); characters
// past the end of text count as blanks.
int archiveField(const char* text, int offset, int length);

// Reads a job's return-code text into the molecule: the first of the two
// integers of line 1 is the return code, line 2 (at most 131 characters)
// the message. 0, 415 for a null text, or the line reader's status.
int GetJobRetCode(_Molecule* molecule, const char* text);
// The whole message line of a job's return-code text ("" for none): the
// molecule's field holds its first 131 characters, the user reads all.
std::string JobRetCodeMessage(const char* text);
// The job's return code and whole message from the return-code section of
// a single-file molecule document. False, with code 0 and no message, when
// the document or the section cannot be read (a molecule never run).
bool DocumentJobReturn(const char* path, int* code, std::string* message);
