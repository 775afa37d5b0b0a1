// The library molecule: records, kernel operations, the entry points the
// application calls, the text output and the scratch registry.
#include "CLMacGUI/builder/tslib/CMol.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/model/VectorMath.h"
#include "kx/KXOutput.h"

namespace {

// The one output buffer behind C_getOutput, C_setOutput and the print functions. Each of them
// overwrites it, so text obtained from C_getOutput lasts only until the next message.
char C_outstr[kCMolOutputSize];

// size is the largest size requested for the block so far, which lets staticMalloc answer smaller
// requests without reallocating.
struct ScratchBlock {
    void* block;
    long size;
};
// The registry grows as needed: a fixed 1000 entries would fail silently.
std::vector<ScratchBlock> gScratch;
// Raised by every staticFree: holders of blocks know theirs are gone.
int gScratchGeneration = 0;

// The copy belongs to the caller and is released with free. Null stays null, and a failed
// allocation also gives null.
char* copyText(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// count must be the number of lists allocated, which is the atom capacity and not the atom count,
// or the arrays of the spare slots would leak.
void freeLists(CMolBondList** lists, int count) {
    if (!*lists) return;
    for (int i = 0; i < count; ++i) std::free((*lists)[i].bonds);
    std::free(*lists);
    *lists = nullptr;
}

void dropSpareBondlink(CMol* mol) { freeLists(&mol->spareBondlink, mol->atomCapacity); }

// Grows the atom array to n atoms, new ones initialised; slots are
// allocated only beyond the capacity.
int growAtoms(CMol* mol, int n) {
    // Never shrinks. On success the atoms may have moved, so references into mol->atoms taken
    // before the call are invalid; on failure the atom count is unchanged.
    if (n <= mol->atomCount) return 1;
    if (n > mol->atomCapacity) {
        auto* atoms = static_cast<CMolAtom*>(std::realloc(mol->atoms, sizeof(CMolAtom) * n));
        if (!atoms) return 0;
        mol->atoms = atoms;
        dropSpareBondlink(mol);  // sized for the old capacity
        if (mol->bondlink) {
            // Active lists must cover the new capacity too, because later growth within the
            // capacity does not touch them. If that fails they are dropped, not the atoms: the
            // lists can be rebuilt from the bonds.
            auto* lists = static_cast<CMolBondList*>(std::realloc(mol->bondlink, sizeof(CMolBondList) * n));
            if (!lists) {
                freeLists(&mol->bondlink, mol->atomCapacity);
            } else {
                for (int i = mol->atomCapacity; i < n; ++i) lists[i] = CMolBondList{nullptr, 0, 0};
                mol->bondlink = lists;
            }
        }
        mol->atomCapacity = n;
    }
    // Slots below the capacity may hold data from before a reset, so they are cleared here even
    // when nothing was allocated.
    for (int i = mol->atomCount; i < n; ++i) initAtom(&mol->atoms[i]);
    mol->atomCount = n;
    return 1;
}

// Grows the bond array to n bonds, new ones initialised; records are
// allocated only beyond the capacity.
int growBonds(CMol* mol, int n) {
    // Each bond is a separate allocation and only the pointer array moves, so the CMolBond
    // pointers held in the atom lists and the bond selection survive growth.
    if (n <= mol->bondCount) return 1;
    if (n > mol->bondCapacity) {
        auto* bonds = static_cast<CMolBond**>(std::realloc(mol->bonds, sizeof(CMolBond*) * n));
        if (!bonds) return 0;
        mol->bonds = bonds;
        for (int i = mol->bondCapacity; i < n; ++i) {
            bonds[i] = static_cast<CMolBond*>(std::malloc(sizeof(CMolBond)));
            if (!bonds[i]) return 0;
            // Counted one by one, so that after a failure halfway the capacity still equals the
            // number of records allocated and cleanMol frees exactly those.
            ++mol->bondCapacity;
        }
    }
    for (int i = mol->bondCount; i < n; ++i) initBond(mol->bonds[i]);
    mol->bondCount = n;
    return 1;
}

// For arrays without spare capacity: count is also the allocated length. Any n up to count,
// negative ones included, succeeds without change. Setting index 3 of an empty array creates four
// entries, of which 0 to 2 hold the blank value.
template <class T>
int growArray(T** array, int32_t* count, int n, T blank) {
    if (n <= *count) return 1;
    T* grown = static_cast<T*>(std::realloc(*array, sizeof(T) * n));
    if (!grown) return 0;
    for (int i = *count; i < n; ++i) grown[i] = blank;
    *array = grown;
    *count = n;
    return 1;
}

// Capacity goes from 0 to 4, then doubles to 8, 16 and so on. If growing fails the list is
// unchanged.
int listAppend(CMolBondList* list, CMolBond* bond) {
    if (list->count == list->capacity) {
        const int capacity = list->capacity ? 2 * list->capacity : 4;
        auto* grown = static_cast<CMolBond**>(std::realloc(list->bonds, sizeof(CMolBond*) * capacity));
        if (!grown) return 0;
        list->bonds = grown;
        list->capacity = capacity;
    }
    list->bonds[list->count++] = bond;
    return 1;
}

// Closes the gap and keeps the order of the rest. A bond that is not in the list is ignored.
void listRemove(CMolBondList* list, const CMolBond* bond) {
    for (int i = 0; i < list->count; ++i)
        if (list->bonds[i] == bond) {
            std::memmove(list->bonds + i, list->bonds + i + 1, sizeof(CMolBond*) * (list->count - i - 1));
            --list->count;
            return;
        }
}

// Atom indices start at 0, so an entry made only to fill a gap carries -1, which cannot pass for
// an atom.
const CMolConstraint kBlankConstraint = {-1, -1, -1, -1, 0, 0};
const CMolTransition kBlankTransition = {-1, -1, -1, -1};

// frame must contain a single %s. The message is formatted first and passed as an argument, so a
// percent sign in it is not interpreted again. It is cut at 255 characters. The caller starts and
// ends the va_list.
void vprintInto(const char* frame, const char* format, va_list args) {
    char message[256];
    std::vsnprintf(message, sizeof message, format, args);
    std::snprintf(C_outstr, sizeof C_outstr, frame, message);
    KXGenericStdout(C_outstr);
}

}  // namespace

// ============================================================ entry points

void C_startAlloc() {}
void C_endAlloc() {}

// Allocates everything up front, so that setting entries below these counts needs no further
// growth. Negative counts act as zero. If a step fails, freeMol can release the partly built
// molecule because the record started out zeroed.
CMol* C_createMolecule(int atoms, int bonds, int constraints, int transitions) {
    CMol* mol = createMol();
    if (!mol) return nullptr;
    if (!growAtoms(mol, atoms < 0 ? 0 : atoms) || !growBonds(mol, bonds < 0 ? 0 : bonds) ||
        !growArray(&mol->constraints, &mol->constraintCount, constraints, kBlankConstraint) ||
        !growArray(&mol->transitions, &mol->transitionCount, transitions, kBlankTransition)) {
        freeMol(mol);
        return nullptr;
    }
    return mol;
}

int C_setName(CMol* mol, const char* name) {
    std::free(mol->name);
    mol->name = copyText(name);
    return 1;
}

// An index past the end extends the molecule: index 5 in an empty one creates six atoms, with 0 to
// 4 zeroed. The label is copied, and null clears it.
int C_setAtom(CMol* mol, int index, int element, int frozen, const char* label, double x, double y, double z) {
    if (index < 0 || !growAtoms(mol, index + 1)) return 0;
    // Taken after growAtoms, which may move the array.
    CMolAtom& atom = mol->atoms[index];
    atom.element = element;
    atom.frozen = frozen;
    std::free(atom.label);
    atom.label = copyText(label);
    atom.x = x, atom.y = y, atom.z = z;
    return 1;
}

// The atom numbers are stored unchecked, so bonds may be set before their atoms exist;
// createBondlink leaves out those that name no atom at the time it runs.
int C_setBond(CMol* mol, int index, int atom1, int atom2, int order) {
    if (index < 0 || !growBonds(mol, index + 1)) return 0;
    CMolBond* bond = mol->bonds[index];
    bond->atom1 = atom1, bond->atom2 = atom2, bond->order = order;
    // The lists index bonds by their atoms: rebuild them on next need.
    freeBondlink(mol);
    return 1;
}

// Setting an index past the end fills the gap with blank entries.
int C_setConstraint(CMol* mol, int index, int a1, int a2, int a3, int a4, double value, double value2) {
    if (index < 0 || !growArray(&mol->constraints, &mol->constraintCount, index + 1, kBlankConstraint)) return 0;
    mol->constraints[index] = CMolConstraint{a1, a2, a3, a4, value, value2};
    return 1;
}

int C_setTransition(CMol* mol, int index, int a1, int a2, int a3, int a4) {
    if (index < 0 || !growArray(&mol->transitions, &mol->transitionCount, index + 1, kBlankTransition)) return 0;
    mol->transitions[index] = CMolTransition{a1, a2, a3, a4};
    return 1;
}

// Hands out the molecule's own string, valid until the name is set again or the molecule is reset;
// the caller must not free it.
int C_getName(const CMol* mol, const char** name) {
    *name = mol->name;
    return 1;
}

// Returns 0 for an index out of range and leaves the outputs untouched. The label still belongs to
// the atom.
int C_getAtom(const CMol* mol, int index, int* element, int* frozen, const char** label, double* x, double* y,
              double* z) {
    if (index < 0 || index >= mol->atomCount) return 0;
    const CMolAtom& atom = mol->atoms[index];
    *element = atom.element, *frozen = atom.frozen, *label = atom.label;
    *x = atom.x, *y = atom.y, *z = atom.z;
    return 1;
}

int C_getBond(const CMol* mol, int index, int* atom1, int* atom2, int* order) {
    if (index < 0 || index >= mol->bondCount) return 0;
    *atom1 = mol->bonds[index]->atom1, *atom2 = mol->bonds[index]->atom2, *order = mol->bonds[index]->order;
    return 1;
}

int C_getConstraint(const CMol* mol, int index, int* a1, int* a2, int* a3, int* a4, double* value, double* value2) {
    if (index < 0 || index >= mol->constraintCount) return 0;
    const CMolConstraint& c = mol->constraints[index];
    *a1 = c.atom1, *a2 = c.atom2, *a3 = c.atom3, *a4 = c.atom4, *value = c.value, *value2 = c.value2;
    return 1;
}

int C_getTransition(const CMol* mol, int index, int* a1, int* a2, int* a3, int* a4) {
    if (index < 0 || index >= mol->transitionCount) return 0;
    const CMolTransition& t = mol->transitions[index];
    *a1 = t.atom1, *a2 = t.atom2, *a3 = t.atom3, *a4 = t.atom4;
    return 1;
}

char* C_getOutput() { return C_outstr; }

// The text goes through "%s", so percent signs are kept literally. Null empties the buffer, and
// text that is too long is cut.
void C_setOutput(const char* text) { std::snprintf(C_outstr, sizeof C_outstr, "%s", text ? text : ""); }

void C_flushOutput() { KXGenericStdout(C_outstr); }

void C_printError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintInto("ERROR\n%s\n", format, args);
    va_end(args);
}

// Also empties the scratch registry, which the molecules share: freeing one molecule invalidates
// every staticMalloc block, whichever molecule it was used for.
void C_freeMolecule(CMol* mol) {
    freeMol(mol);
    staticFree();
}

// Empties the molecule but keeps the atom array, the bond records and the spare lists for reuse.
// The capacities therefore stay as they are while the counts go to zero.
void C_resetMolecule(CMol* mol) {
    freeRings(mol);
    freeBondlink(mol);
    std::free(mol->name);
    mol->name = nullptr;
    // Labels must go before the count is zeroed: initAtom later overwrites the slots without
    // freeing anything.
    for (int i = 0; i < mol->atomCount; ++i) freeAtom(&mol->atoms[i]);
    mol->atomCount = 0;
    mol->bondCount = 0;
    std::free(mol->constraints);
    std::free(mol->transitions);
    std::free(mol->selectedBonds);
    std::free(mol->selectedRings);
    mol->constraints = nullptr, mol->constraintCount = 0;
    mol->transitions = nullptr, mol->transitionCount = 0;
    mol->selectedBonds = nullptr, mol->selectedBondCount = 0;
    mol->selectedRings = nullptr, mol->selectedRingCount = 0;
}

// ================================================================== kernel

CMol* createMol() { return static_cast<CMol*>(std::calloc(1, sizeof(CMol))); }

// Leaves a zeroed record, the same state createMol returns, so the molecule can be filled again.
// The record itself stays allocated; freeMol releases it as well.
void cleanMol(CMol* mol) {
    if (!mol) return;
    C_resetMolecule(mol);
    // The reset has just moved any active lists to the spare slot, so this frees both kinds.
    dropSpareBondlink(mol);
    std::free(mol->atoms);
    // Runs to the capacity because records past bondCount are allocated too.
    for (int i = 0; i < mol->bondCapacity; ++i) {
        freeBond(mol->bonds[i]);
        std::free(mol->bonds[i]);
    }
    std::free(mol->bonds);
    std::memset(mol, 0, sizeof *mol);
}

void freeMol(CMol* mol) {
    if (!mol) return;
    cleanMol(mol);
    std::free(mol);
}

void initAtom(CMolAtom* atom) { std::memset(atom, 0, sizeof *atom); }

void freeAtom(CMolAtom* atom) {
    std::free(atom->label);
    atom->label = nullptr;
}

int addAtom(CMol* mol, double x, double y, double z, int element) {
    if (!growAtoms(mol, mol->atomCount + 1)) return 0;
    CMolAtom& atom = mol->atoms[mol->atomCount - 1];
    atom.x = x, atom.y = y, atom.z = z, atom.element = element;
    return 1;
}

void initBond(CMolBond* bond) { *bond = CMolBond{0, 0, 0, 0}; }

void freeBond(CMolBond*) {}

// Unlike C_setBond this keeps active lists up to date, since a new bond only has to be appended.
// The conditions match those of createBondlink, so both ways give the same lists.
int addBond(CMol* mol, int atom1, int atom2, int order) {
    if (!growBonds(mol, mol->bondCount + 1)) return 0;
    CMolBond* bond = mol->bonds[mol->bondCount - 1];
    bond->atom1 = atom1, bond->atom2 = atom2, bond->order = order;
    if (mol->bondlink && atom1 != atom2 && atom1 >= 0 && atom2 >= 0 && atom1 < mol->atomCount &&
        atom2 < mol->atomCount) {
        // If one append fails the lists could be lopsided, so they are dropped as a whole. The
        // bond itself stands and the call still succeeds.
        if (!listAppend(&mol->bondlink[atom1], bond) || !listAppend(&mol->bondlink[atom2], bond)) freeBondlink(mol);
    }
    return 1;
}

// Frees the record, so other pointers to this bond become invalid, and later bonds move down by
// one index.
int removeBond(CMol* mol, int index) {
    if (index < 0 || index >= mol->bondCount) return 0;
    CMolBond* bond = mol->bonds[index];
    // Must come before the record is freed, since its atom numbers say which lists to search.
    if (mol->bondlink)
        for (int a : {bond->atom1, bond->atom2})
            if (a >= 0 && a < mol->atomCount) listRemove(&mol->bondlink[a], bond);
    // A selection must not keep a pointer to the released bond.
    for (int i = 0; i < mol->selectedBondCount; ++i)
        if (mol->selectedBonds[i] == bond) {
            std::memmove(mol->selectedBonds + i, mol->selectedBonds + i + 1,
                         sizeof(CMolBond*) * (mol->selectedBondCount - i - 1));
            --mol->selectedBondCount;
            break;
        }
    freeBond(bond);
    std::free(bond);
    // The spare records past bondCount move down with the used ones.
    std::memmove(mol->bonds + index, mol->bonds + index + 1, sizeof(CMolBond*) * (mol->bondCapacity - index - 1));
    // The freed record leaves the capacity as well. With 5 bonds in 8 records, removing one leaves
    // 4 in 7.
    --mol->bondCount;
    --mol->bondCapacity;
    return 1;
}

// Rebuilds from scratch. The call to freeBondlink first turns active lists into the spare set,
// which is then taken back with its arrays already allocated, so repeated rebuilds rarely
// allocate.
int createBondlink(CMol* mol) {
    freeBondlink(mol);
    if (mol->atomCount == 0) return 1;
    if (mol->spareBondlink) {
        mol->bondlink = mol->spareBondlink;
        mol->spareBondlink = nullptr;
    } else {
        // Sized by capacity, so that atoms added within it already have an empty list.
        mol->bondlink = static_cast<CMolBondList*>(std::calloc(mol->atomCapacity, sizeof(CMolBondList)));
        if (!mol->bondlink) return kCMolError;
    }
    for (int i = 0; i < mol->bondCount; ++i) {
        CMolBond* bond = mol->bonds[i];
        const int a = bond->atom1, b = bond->atom2;
        // A bond never set (both ends equal) or naming no atom stays out.
        if (a == b || a < 0 || b < 0 || a >= mol->atomCount || b >= mol->atomCount) continue;
        if (!listAppend(&mol->bondlink[a], bond) || !listAppend(&mol->bondlink[b], bond)) {
            freeBondlink(mol);
            return kCMolError;
        }
    }
    return 1;
}

// Retires the lists instead of freeing them: the counts drop to zero while the arrays stay for
// createBondlink. A null bondlink is what tells the other functions that there are no current
// lists.
void freeBondlink(CMol* mol) {
    if (!mol->bondlink) return;
    dropSpareBondlink(mol);
    for (int i = 0; i < mol->atomCapacity; ++i) mol->bondlink[i].count = 0;
    mol->spareBondlink = mol->bondlink;
    mol->bondlink = nullptr;
}

// To be called before code that needs the lists. For a molecule without atoms it returns 1 and
// bondlink may still be null.
int ensureBondlink(CMol* mol) {
    if (mol->bondlink || mol->atomCount == 0) return 1;
    return createBondlink(mol);
}

// Uses the list of atom a when there is one and scans all bonds otherwise, so it works in either
// state. The order of the two atoms does not matter.
CMolBond* getBond(const CMol* mol, int a, int b) {
    if (mol->bondlink) {
        if (a < 0 || a >= mol->atomCount) return nullptr;
        const CMolBondList& list = mol->bondlink[a];
        for (int i = 0; i < list.count; ++i)
            if (otherAtom(list.bonds[i], a) == b) return list.bonds[i];
        return nullptr;
    }
    for (int i = 0; i < mol->bondCount; ++i) {
        const CMolBond* bond = mol->bonds[i];
        if ((bond->atom1 == a && bond->atom2 == b) || (bond->atom1 == b && bond->atom2 == a)) return mol->bonds[i];
    }
    return nullptr;
}

// Always scans the bond array, because the lists hold pointers and not positions.
int getBondNumber(const CMol* mol, int a, int b) {
    for (int i = 0; i < mol->bondCount; ++i) {
        const CMolBond* bond = mol->bonds[i];
        if ((bond->atom1 == a && bond->atom2 == b) || (bond->atom1 == b && bond->atom2 == a)) return i;
    }
    return kCMolError;
}

// Picks the neighbour of atom with the highest element number, leaving out the given bond. Among
// H, O and C it takes O; on a tie the one listed first stays. Gives -1 if there is no other
// neighbour or the lists have not been built.
int getBondAdjAtom(const CMol* mol, const CMolBond* bond, int atom) {
    if (!mol->bondlink || atom < 0 || atom >= mol->atomCount) return -1;
    int best = -1;
    const CMolBondList& list = mol->bondlink[atom];
    for (int i = 0; i < list.count; ++i) {
        if (list.bonds[i] == bond) continue;
        const int other = otherAtom(list.bonds[i], atom);
        if (best < 0 || mol->atoms[other].element > mol->atoms[best].element) best = other;
    }
    return best;
}

void calcVector(const CMolAtom* atom, double* out) { out[0] = atom->x, out[1] = atom->y, out[2] = atom->z; }

double calcDist(const CMolAtom* a, const CMolAtom* b) {
    return std::sqrt((a->x - b->x) * (a->x - b->x) + (a->y - b->y) * (a->y - b->y) + (a->z - b->z) * (a->z - b->z));
}

// In radians, with b at the vertex.
double calcAngle(const CMolAtom* a, const CMolAtom* b, const CMolAtom* c) {
    double p[3], q[3], r[3];
    calcVector(a, p), calcVector(b, q), calcVector(c, r);
    return V_Angle3d(p, q, r);
}

double calcDihedral(const CMolAtom* a, const CMolAtom* b, const CMolAtom* c, const CMolAtom* d) {
    double p[3], q[3], r[3], s[3];
    calcVector(a, p), calcVector(b, q), calcVector(c, r), calcVector(d, s);
    return V_Dihedrald(p, q, r, s);
}

// Shifts the atoms so that their unweighted mean lies at the origin and returns the old mean: x
// values 1 and 3 give centre 2 and become -1 and 1. Adding centre back restores the positions.
// With no atoms the centre is zero.
void calcCenter(CMolAtom* atoms, int n, double* centre) {
    centre[0] = centre[1] = centre[2] = 0;
    if (n < 1) return;
    for (int i = 0; i < n; ++i) centre[0] += atoms[i].x, centre[1] += atoms[i].y, centre[2] += atoms[i].z;
    for (int k = 0; k < 3; ++k) centre[k] /= n;
    for (int i = 0; i < n; ++i) atoms[i].x -= centre[0], atoms[i].y -= centre[1], atoms[i].z -= centre[2];
}

// Formats straight into the shared buffer, so its length is limited by the buffer and not by the
// 256 bytes of the framed messages.
void printOV(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(C_outstr, sizeof C_outstr, format, args);
    va_end(args);
    KXGenericStdout(C_outstr);
}

void printOVWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintInto("WARNING\n%s\n", format, args);
    va_end(args);
}

void printOVError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintInto("ERROR\n%s\n", format, args);
    va_end(args);
}

// Pass null for a new block, or an earlier block to reuse it: after 100 bytes, a request for 60
// returns the same block and one for 200 reallocates it, so the result must replace the old
// pointer. A pointer unknown to the registry gets a fresh block and is not freed. Contents are not
// initialised.
void* staticMalloc(void* block, long size) {
    if (size < 1) size = 1;
    if (block)
        for (ScratchBlock& entry : gScratch)
            if (entry.block == block) {
                if (entry.size >= size) return block;
                // If this fails the old block stays registered at its old size and is still valid.
                void* grown = std::realloc(block, size);
                if (!grown) return nullptr;
                entry.block = grown, entry.size = size;
                return grown;
            }
    void* fresh = std::malloc(size);
    if (!fresh) return nullptr;
    gScratch.push_back({fresh, size});
    return fresh;
}

// The generation rises even if the registry was empty. Code that keeps a block between calls
// should store staticGeneration() with it and drop the pointer once the number differs.
void staticFree() {
    for (ScratchBlock& entry : gScratch) std::free(entry.block);
    gScratch.clear();
    ++gScratchGeneration;
}

int staticGeneration() { return gScratchGeneration; }

int staticBlockCount() { return static_cast<int>(gScratch.size()); }
