// The structure records shared with the Windows version: a molecule's
// Geometry stream in its documents and the geometry section of the name
// database's entries. Little-endian card records (readers take both
// orders); references are a kind byte and a 32-bit index.
//
//   0xBD000090 display     integer low word, integer high word
//   0xBD000350 name        text
//   0xBD000010 atom        text label, integer flags (1 free valence,
//                          2 frozen, 4 search centre), short atomic number,
//                          short atom type, short geometry, short fragment,
//                          short fold settings, 3 doubles x y z; tail:
//                          integer 0, 64-bit model bit, short charge
//                          numerator, short denominator
//   0xBD000030 ligand pt.  text label, short n, n atom references; tail:
//                          integer 0, 64-bit model bit
//   0xBD000020 bond        text label, 2 atom references, short order,
//                          short fold settings, short 0; tail when marked:
//                          integer 0, 64-bit 0, short marker
//   0xBD000330 H bond      text, 2 references, integer, 64-bit (read only)
//   0xBD000040/50/60       text label, double first, double second, 2/3/4
//     constraints          atom references, double third, integer steps,
//                          integer fragment, integer, 64-bit
//   0xBD000400 NOE         text label, double value, 2 atom references,
//                          integer, 64-bit
//   0xBD000070/80          text label, short n, n atom references
//     point, plane
//   0xBD000180 peptide     text name, short chain, text name, short third
//                          residue number, integer sequence, short code,
//                          short n, n atom references, 4 references CA C O
//                          N, integer 0, 64-bit ribbon word, character
//   0xBD000170 nucleotide  as the peptide, with the base code and five
//                          references O3* O5* O1P O2P P
// Atoms are numbered as they are read (atom and ligand-point records);
// the writer numbers the atoms that are not ligand points first.
#pragma once

#include <cstdint>

struct CardRec;
struct MemFileRec;
struct _Molecule;
class CStream;

enum GeometryRecordsMode {
    kGeometryOfEntry = 1,     // name-database entry: orients bonds at the end
    kGeometryOfDocument = 2,  // Windows-version document
};

constexpr uint32_t kPCGeometryEnd = 0xBD0002A0;

// Reads the records until the end record or the end of the data. Entries:
// 0 (an invalid record also ends with 0), or -108. Documents: the result of
// the last record handled (0, -108, -2009, -2010).
int ReadGeometryRecords(_Molecule* molecule, CardRec* card, MemFileRec* memFile, GeometryRecordsMode mode);
// Writes every record of the molecule into the stream; 10001.
int WritePCGeometry(_Molecule* molecule, CStream& stream);

// The 64-bit display word of a molecule (low word in the low 32 bits).
uint64_t PCDisplayWord(const _Molecule* molecule);
// A ribbon word (style high, shown low) as the display word's ribbon bits,
// and back from a low and high word; a style the records have no bits for
// is not written, and a word without ribbon bits reads as 0.
uint64_t PCEncodeRibbonWord(uint32_t ribbonWord);
uint32_t PCDecodeRibbonWord(uint32_t low, uint32_t high);
