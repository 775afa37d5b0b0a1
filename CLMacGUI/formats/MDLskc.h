// CMDLskc: MDL sketch files. SKC is a sequence of byte-coded records, TGF
// the same records as text lines ("$KEYWORD: values"). A sketch is a flat
// drawing: what is read is rescaled to real bond lengths (AutoScale), and
// what is written is each molecule as its view shows it, projected onto
// the drawing plane (CreateISISTransform).
//
// SKC record (little-endian):
//   OFFSET SIZE MEANING
//   0      1    code (table below)
//   1      2    L: length of the record counting these two bytes and the data
//   3      L-2  data: 32-bit IEEE floats, 16-bit unsigned integers, bytes
// Codes read, with their TGF keywords:
//   1 $VERSION:   3 $OBJ: (data byte 0x21 atom, 0x20 bond)   19 $BEGSKETCH:
//   20 $ENDSKETCH:   22 $ATOM_COORDS: (x, y floats; L 10)   78 $ATOM_ZCOORDS:
//   (z; L 6)   27 $ATOM_CHG: (charge + 16; L 3)   29 $ATOM_MSDIF: (mass
//   difference + 19, 0 none; L 3)   232 $ATOM_SYMBOL: (count byte, symbol)
//   39 $BOND_ATOMS: (two object indices, 16 bits; L 6)   40 $BOND_TYPE: (2
//   double, 3 triple, 4 aromatic, 7 double; L 3)   41 $BOND_STEREO_TYPE: (1
//   wedge, 6 hash; L 3)
// Objects of a sketch (atoms, bonds) are numbered from 0 in order; bonds
// name their atoms by these numbers.
//
// Every sketch of a file becomes a molecule of the list. Records before a
// begin-sketch are skipped; a file that ends inside a sketch finishes it.
// A sketch with a bond to an object that is no atom, or (TGF) a number
// that does not parse whole, is refused: it adds nothing, the sketches
// before it stay and the read ends there.
// TGF files of older versions of this program spelled "$Atom_zcoord:" and
// "$Atom_msdif"; both are read.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CStream;
struct _Link;
struct _Center;
struct _Molecule;
struct _MoleculeList;
struct _Structure;

class CMDLskc {
  public:
    // Code of an exactly equal keyword of the record table (upper case);
    // 0 when none.
    static int GetCode(const std::string& keyword);

    // Reading: every sketch into a molecule of list, the first into first
    // when it has no atoms yet. 1 when a sketch with atoms was read, 0
    // otherwise (`error` says why, with the line or byte offset).
    int ReadTGFfile(CStream* stream, _MoleculeList* list, _Molecule* first);
    int ReadSKCfile(CStream* stream, _MoleculeList* list, _Molecule* first);

    // Scales a flat drawing to real bond lengths: the first link at a
    // carbon or of order 2 (else the first link) gets its standard length.
    static void AutoScale(_Structure* structure);
    // The drawing transform of a molecule as its view shows it.
    static double* CreateISISTransform(_Molecule* molecule, double* matrix);

    // Writing; 0, or -36 when a write of the stream failed.
    int WriteSKCList(CStream* stream, _MoleculeList* list);
    int WriteTGFList(CStream* stream, _MoleculeList* list);
    void WriteSKCMol(CStream* stream, _Molecule* molecule, const double* matrix, bool writeAll);
    void WriteTGFMol(CStream* stream, _Molecule* molecule, const double* matrix, bool writeAll);

    int dimension = 2;   // 3 once a z coordinate was read
    std::string error;   // why the read ended early

  private:
    struct PendingBond {
        _Link* link;
        int first, second;  // object indices
        std::string where;  // "line 12", "byte 340": its record, for messages
    };
    // One sketch being read.
    struct Sketch {
        _Molecule* molecule = nullptr;
        _MoleculeList* list = nullptr;  // the list that holds molecule
        bool made = false;              // molecule was made for this sketch (not the caller's first)
        int counter = -1;
        _Center* atom = nullptr;
        _Link* bond = nullptr;
        std::vector<PendingBond> bonds;
        std::unordered_map<int, _Center*> atoms;  // object index -> atom
    };
    bool BeginSketch(Sketch& sketch, _MoleculeList* list, _Molecule* first);
    void NewAtom(Sketch& sketch, double x, double y);
    void NewBond(Sketch& sketch, int first, int second, const std::string& where);
    // false when the sketch was refused (a bond to an object that is no atom).
    bool FinishSketch(Sketch& sketch);
    // A damaged sketch adds nothing: its molecule is emptied, or removed
    // from the list when it was made for it; `error` says where.
    void RefuseSketch(Sketch& sketch, const std::string& why);
    void Put(CStream* stream, const void* bytes, size_t count);
    void PutText(CStream* stream, const std::string& text);
    // Atoms and links written for a molecule, numbered from 0.
    void Select(_Molecule* molecule, bool writeAll, std::vector<_Center*>* atoms, std::vector<_Link*>* links);

    bool writeFailed_ = false;
    int sketchesWithAtoms_ = 0;
};
