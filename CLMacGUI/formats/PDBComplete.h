// Completing the molecules read from a PDB file: residues without atoms
// removed, bonds of known residues from a built-in dictionary, tentative
// bond orders settled (or every missing bond perceived when the user
// agrees), missing hydrogens grown, display settings, a summary of the
// changes, and hetero groups shown as balls and spokes among ribbons.
//
// The three questions (bonds, hydrogens, water hydrogens) are asked at
// most once per file; their answers hold for every model. The summary
// shows the counts of the last molecule completed.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

struct ChargesPlaced;

struct _Center;
struct _Link;
struct _Molecule;
struct _MoleculeList;
struct _resRec;
struct PDBReadState;

// Answers to the file's questions.
constexpr int kPDBNotAsked = 0;
constexpr int kPDBDecline = -1;     // "Don't Add Bonds", "Don't Add Hydrogens"
constexpr int kPDBAccept = 1;       // "Add Bonds", "Add Hydrogens"
constexpr int kPDBDeleteWaters = 2; // "Delete Waters"

// Counters and answers of one file.
struct PDBCompletion {
    std::string fileName;        // names the questions and the summary
    int bondsAdded = 0;          // counters of the molecule last completed
    int hydrogensAdded = 0;
    int sulphurHydrogens = 0;
    int watersAdjusted = 0;
    int seqresWithoutAtoms = 0;  // SEQRES residues no residue with atoms stands for
    int addBonds = kPDBNotAsked; // answers, for the whole file
    int addHydrogens = kPDBNotAsked;
    int waterHydrogens = kPDBNotAsked;
    bool ordersStated = false;   // the CONECT records state the bond orders
    int multipleGuessed = 0;     // double and triple bonds the last molecule's valences placed
    int cationsMade = 0;         // its metal atoms made cations of salts (the file states no charges)
    int chargesPlaced = 0;       // its other atoms given the charges the file does not state
    const std::unordered_set<const _Link*>* conectGuessed = nullptr;  // CONECT bonds of unstated order
};

// Every molecule of the read, in model order, then the summary alert and
// the hetero display. Frees nothing the state owns.
void CompletePDBMolecules(PDBReadState* state);

// The steps, in the order they run for each molecule.
// Residues without atoms (logged, taken out of hetero too); the number.
int removeEmptyResidues(_Molecule* molecule, std::vector<_resRec*>* hetero);
// A file whose CONECT records state the bond orders keeps them: the
// terminal carboxylate is then not made delocalised.
// The bonds it made of an order the residue leaves to the distances go
// into guessed when given.
void addPDBDictBonds(_Molecule* molecule, bool ordersStated = false,
                     std::unordered_set<const _Link*>* guessed = nullptr);
// A carbon, a nitrogen, an oxygen and an atom labelled CA.
bool isAminoAcidLike(const _resRec* residue);
// 0 when no atom is bondless (or a sulphur with one bond) but those whose
// bonds fit their charge (a Cl- or Na+ without bonds), else the answer:
// kPDBDecline or kPDBAccept.
int askAddMissingBonds(_Molecule* molecule, const char* fileName);
void resolvePDBBondOrders(_Molecule* molecule);
// The orders of bonds the file does not state (CONECT bonds of a file
// that lists no partner twice, bonds "Add Bonds" made), in a structure
// whose carbons carry their hydrogens: every atom as near its valence as
// a Kekule placement of double and triple bonds over them allows
// (OrdersFromValence), the other bonds and the file's charges as they
// are. The number of bonds made double or triple. Without hydrogens on
// carbons (none, or a docking program's polar ones) the valences' orders
// are kept only where they fill every atom with no triple bond bent (CO2,
// CS2); otherwise the distances' orders stay. The charges the file does
// not state are then placed over the whole molecule (PlaceCharges: a
// salt's metal atoms, the N+ of four bonds, the anions' charges), also
// where every order is stated; what was placed in *charges when given.
int SettleGuessedOrders(_Molecule* molecule, const std::unordered_set<const _Link*>& open,
                        ChargesPlaced* charges = nullptr);
// Grows the hydrogens each atom's geometry asks for, asking first; waters
// (bondless oxygens) have their own question. A water residue that
// "Delete Waters" empties is removed (and taken out of hetero).
void addPDBHydrogens(_Molecule* molecule, PDBCompletion* completion, std::vector<_resRec*>* hetero);

// Item index of the residue's dictionary list: its type character, flag
// (' ', '!', '-', '+') and two atom names (buffers of at least 5 bytes).
// 1, or 0 past the end of the list or for a residue the table lacks.
int GetPDBDictBondItem(const char* residue, int index, char* type, char* flag, char* first, char* second);

// With hetero groups: hydrogens and hydrogen bonds hidden, ribbons on, the
// molecules' main structures hidden and the hetero atoms as balls and
// spokes. Empties hetero.
void showPDBHetGroups(_MoleculeList* list, const std::vector<_Molecule*>& molecules, std::vector<_resRec*>* hetero);
