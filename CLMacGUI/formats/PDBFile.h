// Protein Data Bank files: reading with models, chains, residues,
// secondary structure, hetero groups and CONECT bonds (readPDBFull, which
// then completes every molecule read; PDBComplete.h), and writing a
// molecule as hetero atoms of one residue with its bonds (writePDB).
//
// Records read (columns counted from 0; a line is at most 254 characters;
// every "<...>" stretch is removed first, so a file wrapped in markup reads
// like the plain one; a byte-order mark before the first record is
// skipped; record names compared case ignored):
//
//   record   columns  meaning
//   ATOM     6-10     serial number          HETATM: the same columns
//            12-15    atom name (blanks dropped); element from it when
//                     columns 76-77 give none
//            16       alternate location: only blank and "A" are read
//            17-19    residue name, as read (its blanks kept for matching)
//            21       chain label ("~" for a chain-less HOH)
//            22-25    residue sequence number
//            30-37, 38-45, 46-53   x, y, z (angstrom)
//            54-59    occupancy (checked to be a number when not blank)
//            76-77    element symbol
//   CONECT   6-10     atom; 11-15, 16-20, ... up to ten partners. A file
//                     some record of which lists a partner two or three
//                     times states its bond orders, as ligand writers
//                     give double and triple bonds: each bond then has
//                     the count of its partner in one record and the
//                     records of the same atom right after it that
//                     continue it past four partners (a bond may stand
//                     in one or both atoms' records), once being single. Otherwise the first four partners get the
//                     order from the distance and the others are single.
//                     Serials that no atom or several atoms carry make
//                     no bond; the file's count of such records is shown
//                     in one note.
//
// Serials past 99,999: five columns hold hybrid-36 numbers ("A0000" is
// 100,000, as the PDB's own tools write them; we write them so too). A
// decimal serial that outgrew its columns ("HETATM100000", as "%5d"
// writes it) moves the rest of its record right by its extra digits, and
// a residue number that outgrew its columns likewise when the
// coordinates are found only so; CONECT records whose numbers run
// together ("CONECT100000100001") are split into five-column fields and
// runs of six or more digits, the one reading whose serials name atoms.
//   MODEL    10-      model number: each model after the first goes into a
//                     new molecule of the list named "<file>.<number>"
//   DBREF    12, 14-17           chain, first sequence number
//   SEQRES   8-9, 11, 13-16, 19+4k   serial, chain, residue count, names
//   HET      7-9, 12, 13-16      residue name, chain, sequence number
//   HELIX    19, 21-24, 33-36    chain, first and last residue (mark 1)
//   SHEET    21, 22-25, 33-36    (mark 2)
//   TURN     19, 20-23, 31-34    (mark 3)
//
// Written (writePDB), each line ending in "\n":
//   HEADER
//   REMARK OrvantaModel exported <long date> <time>
//   HETATM%5s %-4s UNK  0001    %8.3f%8.3f%8.3f  1.00  0.00          %2s%-2s
//                        one per atom, serials 1..n (hybrid-36 past 99,999;
//                        a structure past its last, 87,440,031, is refused
//                        before anything is written): atom name (element and
//                        its count, " C12", "CL3"), x, y, z, occupancy,
//                        temperature factor, element (columns 76-77, upper
//                        case, right-aligned) and charge ("1+", "2-")
//   CONECT%5s%5s...      four partners a line, each bond from both ends,
//                        its partner named once per order (double twice,
//                        triple three times; aromatic bonds in a Kekule
//                        form), as ligand writers state orders
//   END
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

struct _Center;
struct _Chain;
struct _DocInfo;
struct _Link;
struct _Molecule;
struct _MoleculeList;
struct _resRec;

// Reads the open file into molecule (a member of a list; further models
// become new members) and completes every molecule read, asking the
// file's questions once. 0: lines it does not understand are passed over,
// and so are CONECT serials that no atom or several atoms carry (one note
// counts the records); -39, with nothing of the file kept and why naming
// the line and the cause, for an atom record whose coordinates or
// occupancy are not numbers, a CONECT record whose serials are no whole
// numbers, and for a file that could not be read to its end; -50 for a
// molecule outside a list or no file.
int readPDBFull(_Molecule* molecule, FILE* file, std::string* why = nullptr);

// Writes the molecule of doc into name in folder through a temporary
// file. 0, -37 for a bad name, -38 when the file cannot be made, or -36
// when a line could not be written (the old file then stays).
int writePDB(_DocInfo* doc, CFStringRef name, const FSRef* folder);
// The lines themselves; 0, -36, or -50 (nothing written) for a structure
// of more atoms than five columns can number.
int WritePDBText(FILE* file, _Molecule* molecule);

// Serial numbers of five columns: decimal up to 99,999, then hybrid-36
// ("A0000" to "ZZZZZ", then "a0000" to "zzzzz"), up to kPDBLastSerial.
constexpr long kPDBLastSerial = 87440031;
std::string PDBSerialText(long serial);  // empty past kPDBLastSerial
// The value of a five-column hybrid-36 field; false when it is not one.
bool ReadPDBHybrid36(const char* field, long* value);

// A sequence-number field: leading blanks skipped, digits up to width,
// no sign. Whether digits were found; *number is -1 when not.
bool parsePDBNumber(const char* field, int width, int* number);

// Bonds a pair of atoms by a type character: " ", "*" and "?" the order
// from the distance (tentatively aromatic for C-N and C-C pairs in
// between), "1", "H", "S" single, "2", "3", "4", "5"/"A" (aromatic);
// anything else makes no bond. An existing bond is kept.
void makePDBBond(_Molecule* molecule, _Center* a, _Center* b, char type);

// The residues of one molecule that the sequence count compares: those its
// SEQRES records named, in record order, and those that received atoms, in
// the order of their first atom. The numbers SEQRES residues take (from
// DBREF) need not be the numbers of the atom records, so a residue with
// atoms may stand for a SEQRES residue that never got any.
struct PDBSequenceRecords {
    std::vector<_resRec*> seqres;
    std::vector<_resRec*> filled;
};

// The reading state of one file (one call of readPDBFull).
struct PDBReadState {
    std::string fileName;                 // the document molecule's name at the start
    _MoleculeList* list = nullptr;
    _Molecule* current = nullptr;         // receives the records
    std::vector<_Molecule*> molecules;    // every molecule read, in model order
    std::vector<std::string> headerLines; // DBREF, SEQRES, HELIX, SHEET, TURN, HET, in file order
    bool modelSeen = false;
    bool ended = false;                   // an END or ENDMDL record closed the current molecule's atoms
    int seqresCount = 0;                  // residues taken from SEQRES for the current chain
    std::vector<_resRec*> hetero;         // non-polymer residues of HET records
    bool alternateWarned = false;
    int lineNumber = 0;                   // lines read so far
    std::string refusal;                  // why the file is refused, with its line; empty while sound
    // Indexes of the current molecule: atoms by serial number (the first
    // atom of a serial counts) and residues by chain, name as read and
    // number, so CONECT and atom records find theirs in constant time and
    // serial numbers need not rise through the file.
    std::unordered_map<int, _Center*> atomsBySerial;
    // Serials that a later atom record of the current molecule repeats,
    // and those of the alternate locations left out: a CONECT serial that
    // is repeated (which atom it means is unknown) or that no atom record
    // holds makes no bond; one of an alternate location passes unseen.
    std::unordered_set<int> repeatedSerials;
    std::unordered_set<int> alternateSerials;
    std::unordered_map<std::string, _resRec*> residuesByKey;
    // Per molecule read, for the count of SEQRES residues without atoms.
    std::unordered_map<const _Molecule*, PDBSequenceRecords> sequences;
    // CONECT records, their serials matched to atoms as they were read
    // (null where a serial names no atom or several), bonded when the file
    // has been read: whether any record lists a partner twice decides how
    // the bonds get their orders.
    struct Conect {
        _Molecule* molecule;
        _Center* atom;
        std::vector<_Center*> partners;  // in record order
        size_t first;                    // index of the record this one continues, or its own
    };
    std::vector<Conect> conects;
    int conectLine = 0;        // line of the last CONECT record
    bool conectFull = false;   // whether it listed four partners
    bool conectOrders = false;   // some record lists a partner more than once
    // The CONECT bonds of a file that states no orders: CompletePDBMolecules
    // settles their orders from the atoms' valences.
    std::unordered_set<const _Link*> guessedLinks;
    int conectUnmatched = 0;     // records naming serials no atom or several atoms carry
};

// One line (its line end included) dispatched by record name.
void readPDBLine(PDBReadState* state, char* line);
