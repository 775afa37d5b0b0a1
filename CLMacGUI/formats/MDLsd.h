// CMDLsd: MDL connection tables. Reads one record of an SD file (a molfile
// with a V2000 or V3000 table, then data items up to "$$$$") into a
// molecule, and writes every molecule of a list as an SD file.
//
// Header (three lines): name; program line, whose characters 20-21 hold
// the dimension ("2D", "3D"); comment.
//
// V2000 counts line, columns from 0:
//   0-2 atoms   3-5 bonds   ...   34-38 "V2000" or "V3000"
// V2000 atom line:
//   0-9 x   10-19 y   20-29 z   31-33 symbol   34-35 mass difference
//   36-38 charge code (1 +3, 2 +2, 3 +1, 5 -1, 6 -2, 7 -3; 0 and 4 none)
//   48-50 valence (written for atoms outside H B C N O F P S Cl Br I: the
//   sum of their bond orders, 15 for none, so that other readers grow no
//   hydrogens on a bare "[Li]" or "[Si]"; V3000 "VAL=", -1 for none; not read)
// V2000 bond line:
//   0-2 first atom   3-5 second atom   6-8 type   9-11 stereo (1 wedge, 6 hash)
// Property lines "M  CHG", "M  ISO" and "M  RAD": count at 6-8, then per
//   entry i atom at 10+8i..12+8i and value at 14+8i..16+8i, at most 8
//   entries. Radicals (RAD, V3000 "RAD="): 2 a doublet, 3 a triplet (one
//   and two unpaired electrons), written for the atoms that carry the
//   molecule's unpaired electrons (RadicalElectronsByAtom); read into the
//   molecule's multiplicity.
// V3000 lines begin "M  V30 "; a line ending in "-" continues on the next.
// A table whose atom or bond lines differ from its "COUNTS" (V3000) or
// whose bond block is followed by one more bond line (V2000) is refused, as
// is any record with a coordinate that is not a finite number, a numeric
// field that does not parse whole ("3Z.306", "0x1A"), a bond to an atom the
// table does not hold or from an atom to itself, a pair of atoms bonded by
// two lines, a charge outside -15 to 15, a property entry whose atom number
// leaves its columns, or a line shorter than the columns it must hold; the
// message (`error`) names the line number in the file and the field. Lines
// are read whole, however long. A file
// that ends early fails with what was read kept. A V2000 table of z all 0
// with wedged bonds is a drawing even without "2D". A byte-order mark
// before the file's first line is skipped.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CStream;
struct _Molecule;
struct _MoleculeList;
struct __OVCell;
struct RecordArena;

class CMDLsd {
  public:
    CMDLsd() = default;

    // Writing. Each returns 0, or -36 when a write of the stream failed.
    int WriteSDList(CStream* stream, _MoleculeList* list);
    int WriteSDfile(CStream* stream, _Molecule* molecule);
    void WriteMolfile(CStream* stream, _Molecule* molecule, const std::string& name);

    // Reading: 1 when the record was read, 0 on failure (`error` says where).
    // name is kept when the header's first line is empty.
    int ReadSDfile(CStream* stream, _Molecule* molecule, std::string& name);
    int ReadMolfile(CStream* stream, _Molecule* molecule, std::string& name);
    // Data items of an SD record up to "$$$$" into cells; always 1.
    int ReadMolfileData(CStream* stream, __OVCell** cells);

    // The cell rule of a literal text: ='text' with ' and \ escaped.
    static std::string MakeRule(const std::string& text);
    // The literal text of such a rule; false for a rule of any other shape.
    static bool DecodeRule(const char* rule, std::string* text);

    int dimension = 3;      // 2 once a header said "2D"; never raised again
    int lineNumber = 0;     // lines read from the stream so far
    bool atEnd = false;     // the stream ended before the last read began
    bool blankOnly = true;  // the last molfile read met nothing but blank lines
    bool refused = false;   // the last record is damaged (a field that is not a number, a
                            // bond to no atom, V3000 counts that do not fit): nothing of it is kept
    std::string error;      // why the last read failed, with its line
    // Where the atom and bond blocks of the molecules read come from: a
    // list read that keeps thousands of molecules sets its arena; null, the
    // heap. Not owned.
    RecordArena* arena = nullptr;

  private:
    friend int MolfileText(_Molecule* molecule, std::string* text);

    // V3000 lexer and parser.
    void ParseInit();
    void LexicalInit();
    int Lexical(const std::string& line);
    void Parse(_Molecule* molecule);

    void WriteHeader(CStream* stream, _Molecule* molecule, const std::string& name);
    void WriteCTABV2(CStream* stream, _Molecule* molecule);
    void WriteCTABV3(CStream* stream, _Molecule* molecule);
    // The radical code of the atom at a main-structure index (2 doublet, 3
    // triplet: one or two unpaired electrons), 0 for none.
    int RadicalCode(int32_t atom) const;
    void LineInit(const char* name, int limit);
    void LineAddField(CStream* stream, int atom, int value);
    void LineEnd(CStream* stream);
    void Put(CStream* stream, const std::string& text);

    bool NextLine(CStream* stream, std::string& line);
    // Whether the lines after the one just read close the record before
    // them: nothing but blank lines up to the end of the file, or the
    // header and counts line of the next record. The stream is left where
    // it was.
    bool RecordFollows(CStream* stream);
    int Fail(const char* what);
    int Refuse(const char* what);  // Fail, and the record is refused
    int ReadHeader(CStream* stream, _Molecule* molecule, std::string& name);
    int ReadCTABV2(CStream* stream, _Molecule* molecule, const std::string& counts);
    int ReadCTABV3(CStream* stream, _Molecule* molecule);
    enum class Property { kCharge, kIsotope, kRadical };
    int ReadProperty(_Molecule* molecule, const std::string& line, Property kind);
    // The bond of a table's atoms first and second (positions from 1) on
    // the current line; false after refusing a pair bonded by an earlier
    // line, whatever its order.
    bool NoteBond(int first, int second);
    // A formal charge of -15 to 15; false after refusing any other.
    bool ChargeInRange(int charge);
    // Whole-field numbers: false after refusing the record with the field
    // named (`what`, and its columns or its text). A blank column field is
    // the integer 0 but no real number.
    bool ColumnInteger(const std::string& line, size_t from, size_t width, const char* what, int* value);
    bool ColumnReal(const std::string& line, size_t from, size_t width, const char* what, double* value);
    bool TokenInteger(size_t index, const char* what, int* value);
    bool TokenReal(size_t index, const char* what, double* value);
    // What an atom symbol names: an element (D and T hydrogen of mass 2
    // and 3), a query or pseudo atom of the format (atomic number 0), or
    // nothing known (`known` false).
    struct AtomSymbol {
        int atomicNumber = 0;
        int mass = 0;  // 0: the element's default
        bool known = false;
    };
    static AtomSymbol ReadAtomSymbol(const std::string& symbol);
    // The symbol of a V2000 atom line (columns 31-33 as written),
    // remembered by its three bytes: a file names a handful of elements.
    AtomSymbol ElementOfField(const std::string& line);

    // ElementOfField's memo: the field's bytes (packed) and what they name,
    // direct-mapped; a zero key is empty.
    struct ElementMemo {
        uint32_t key = 0;
        AtomSymbol symbol;
    };
    ElementMemo elementMemo_[32];

    std::vector<std::string> tokens_;  // tokens of the V3000 line being parsed
    std::string token_;                // token under construction
    int lexState_ = 0;                 // 0 between tokens, 1 in quotes, 2 after a quote in quotes
    int lineCount_ = 0;                // entries of the pending property line
    int lineLimit_ = 0;                // entries per property line
    std::string linePrefix_;           // "M  CHG", "M  ISO"
    std::string lineFields_;           // " %3d %3d" per entry
    bool inAtomBlock_ = false;
    bool inBondBlock_ = false;
    int declaredAtoms_ = -1;  // V3000 COUNTS of the table being read; -1 without the line
    int declaredBonds_ = -1;
    int atomLines_ = 0;       // atom and bond lines of that table
    int bondLines_ = 0;
    std::set<long> atomNumbers_;  // the atoms' own numbers of that table
    std::map<std::pair<int, int>, int> bondLinesByPair_;  // the line of each bonded pair of the table
    int radicalElectrons_ = 0;    // unpaired electrons of the record's radicals (M  RAD, RAD=)
    bool writeFailed_ = false;
    int atomsWritten_ = 0;  // numbered atoms of the molfile being written
    int linksWritten_ = 0;  // links between them
    std::vector<int> radicals_;  // unpaired electrons of each atom of the molfile being written
};

// The molecule as the text of one molfile (its name on the first line, LF
// line ends, no "$$$$"), as other programs take it from the clipboard.
// 0, or -108 when the text could not be made.
int MolfileText(_Molecule* molecule, std::string* text);

