// Reports of the MMFF94 typing: rule listings, the X types made, type names
// by number, and the typing code of a fragment (a compact line notation
// written with the assigned types).
#include "kx/KXOutput.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTyping.h"
#include "mechanics/forcefield/XTypes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A name may fill all 8 characters with no terminator after it, so the length search must stop at
// 8.
std::string nameOf(const TypeTemplate& row) { return std::string(row.name, strnlen(row.name, 8)); }

// Prints the count as it stands, sign included, then one five-character column per slot. At least
// `minimum` columns are written, so short rows still line up: a count of 2 with a minimum of 4
// gives two codes and two blanks. A count of -3 prints as -3 and lists three slots. A slot holding
// 0 is blank too.
void printClass(int count, const int32_t* slots, int capacity, int minimum) {
    KX_printf("%1d: ", count);
    const int shown = std::max(std::min(std::abs(count), capacity), minimum);
    for (int k = 0; k < shown; ++k) {
        const int code = k < capacity && k < std::abs(count) ? slots[k] : 0;
        if (code == 0) KX_printf("     ");
        else KX_printf("%4d ", code);
    }
}

// The running rule number goes on from table to table, so both dump functions must set it to 0
// before their first listRows call.
int gRunning = 0;
// Holds back the line break after block-end dots until a rule row follows. It outlives a listRows
// call, so a table that ends in a block end puts the break before the first rule of the next
// table.
bool gAfterBlockEnd = false;

// The element field doubles as a row marker. From -499 up the row is a rule, -500 ends a block and
// prints a dot, -32768 down to -39999 prints an empty line, and anything lower ends the table. The
// values between -501 and -32767 print nothing.
void listRows(const TypeTemplate* rows, int capacity) {
    for (int r = 0; r < capacity && r < 400; ++r) {
        const int e = rows[r].pattern.element;
        if (e < -39999) break;
        if (e >= -499) {
            if (gAfterBlockEnd) KX_printf("\n");
            gAfterBlockEnd = false;
            KX_printf("%3d) ", ++gRunning);
            printTM(&rows[r]);
        } else if (e == -500) {
            KX_printf(".");
            gAfterBlockEnd = true;
        } else if (e <= -32768) {
            KX_printf("\n");
        }
    }
}

// An empty vector means that the names have not been collected yet; getMMFFtypeName fills it on
// demand.
std::vector<std::string>& nameTable() {
    static std::vector<std::string> names;
    return names;
}

// The first name found for a type stays, because only empty entries are written. The order in
// which the tables are passed in therefore decides which name a type gets when several rows share
// it.
void fillNames(const TypeTemplate* rows, int capacity) {
    std::vector<std::string>& names = nameTable();
    for (int r = 0; r < capacity && r < 400; ++r) {
        const int e = rows[r].pattern.element;
        if (e < -39999) break;
        if (e < -499) continue;
        const int t = rows[r].type;
        if (t >= 0 && t < static_cast<int>(names.size()) && names[t].empty()) names[t] = nameOf(rows[r]);
    }
}

// ---------------------------------------------------------------------------
// Typing code

struct CodeWriter {
    const AtomSignature* sig;
    int n;
    int32_t* visited;       // 1 once written, 2 while on the path being written
    // Bit s is set while pairA[s] and pairB[s] hold an open ring bond; with the bit clear their
    // contents mean nothing.
    uint32_t used = 0;      // closure slots in use
    int pairA[32], pairB[32];

    std::string elementLabel(int z) const {
        if (z < 0 || z >= 115) return "?";
        return std::string(MM_at_label[z]);
    }

    // Entries of element 0 are not written as atoms when met along a bond, but as a group of their
    // members.
    bool isLigandPoint(int a) const { return sig[a].element == 0; }

    // The tests run from special to general. An untyped atom gives "?", then aromatic C, N, O and
    // S become lower-case letters; other aromatic elements fall through. An O or S whose total is
    // 1 is written with "=" whatever bond led to it. The bond sign is added only for '=' and '#',
    // so single and aromatic bonds leave no mark.
    std::string atomText(int a, char via, bool fromLigand) const {
        const TypeTemplate* t = sig[a].assigned;
        if (t == nullptr) return "?";
        const MerckTypeProps* p = typeProps(t->type);
        const int z = sig[a].element;
        if (p != nullptr && p->arom != 0) {
            if (z == 6) return "c";
            if (z == 7) return "n";
            if (z == 8) return "o";
            if (z == 16) return "s";
        }
        if (z == 8 && sig[a].total == 1) return "=O";
        if (z == 16 && sig[a].total == 1) return "=S";
        std::string label = elementLabel(z);
        if (fromLigand) {
            for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return label;
        }
        if (via == '=') return "=" + label;
        if (via == '#') return "#" + label;
        return label;
    }

    // Looks the bond up in either direction, since the two ends are met in opposite order, and
    // frees the slot so that its number can serve a later ring. A bond that never got a slot, as
    // when a ligand point lists an atom already written, yields %99.
    std::string closeRing(int a, int from) {
        for (int s = 0; s < 32; ++s) {
            if ((used & (1u << s)) == 0) continue;
            if ((pairA[s] == a && pairB[s] == from) || (pairA[s] == from && pairB[s] == a)) {
                used &= ~(1u << s);
                return "%" + std::to_string(s + 1);
            }
        }
        return "%99";
    }

    // Takes the lowest free slot and numbers it from 1. With all 32 in use nothing is recorded, so
    // the other end finds no pair and gets %99 as well.
    std::string openRing(int a, int to) {
        for (int s = 0; s < 32; ++s) {
            if ((used & (1u << s)) != 0) continue;
            used |= 1u << s;
            pairA[s] = a;
            pairB[s] = to;
            return "%" + std::to_string(s + 1);
        }
        return "%99";
    }

    // The percent sign tells a closure from a branch, whose text begins with an atom or a group.
    // It has to stay until write has sorted the branches, and is dropped when they are joined.
    static bool isClosure(const std::string& b) {
        size_t i = 0;
        if (!b.empty() && std::strchr("#-.:=", b[0]) != nullptr) i = 1;
        return b.size() > i + 1 && b[i] == '%' && std::isdigit(static_cast<unsigned char>(b[i + 1]));
    }
    // Reads the 5 out of a group such as "e5{...}"; -1 marks text that is no ligand group.
    static int ligandCount(const std::string& b) {
        if (b.size() > 1 && b[0] == 'e' && std::isdigit(static_cast<unsigned char>(b[1]))) return std::atoi(b.c_str() + 1);
        return -1;
    }

    // Depth-first walk that returns the text of the atom and of all that is first reached through
    // it. In a three-ring 1-2-3 of atoms written C, atom 3 finds atom 1 still on the path and
    // opens slot 1, giving "C1"; atom 2 gives "CC1"; atom 1 then finds atom 3 finished, closes
    // slot 1 and returns "C1CC1".
    std::string write(int a, int from, char via, bool fromLigand, int mode) {
        if (visited[a]) return closeRing(a, from);
        visited[a] = 2;
        std::string head = atomText(a, via, fromLigand);
        if (sig[a].assigned == nullptr) head = "?";
        std::vector<std::string> branches;
        const AtomSignature& s = sig[a];
        // The two arrays run in parallel: index c picks both the bond class and the sign handed on
        // to atomText.
        const BondClass order[] = {kSigma, kDouble, kTriple, kQuadruple, kAromatic};
        const char vias[] = {'-', '=', '#', '#', ':'};
        // Ligand points first, then the bond classes.
        for (int pass = 0; pass < 2; ++pass) {
            for (int c = 0; c < 5; ++c) {
                const ClassView v = bondClass(&s, order[c]);
                // This local count hides the closure mask of the same name. It is cut to the slots
                // that exist, and a negative count lists nothing.
                const int used = std::min(*v.count, v.capacity);
                for (int k = 0; k < used; ++k) {
                    // Slots hold atom numbers from 1, so an empty slot becomes -1 and is skipped.
                    // Skipping `from` keeps the bond just walked from being taken for a ring.
                    const int p = v.slots[k] - 1;
                    if (p < 0 || p >= n || p == from) continue;
                    const bool point = isLigandPoint(p);
                    // The pass order settles which atoms are claimed by a ligand group before the
                    // ordinary bonds reach them; the order in the text comes from the sort below.
                    if ((pass == 0) != point) continue;
                    // A hydrogen with a total of 1 is left out, while one with a higher total is
                    // written like other atoms.
                    if (sig[p].element == 1 && sig[p].total == 1) continue;
                    if (point) {
                        if (visited[p]) continue;
                        // Marked as finished at once, so the group is written only by the first
                        // atom that reaches it and its members do not write it again.
                        visited[p] = 1;
                        const AtomSignature& ps = sig[p];
                        std::string group = "e" + std::to_string(ps.ligandCount) + "{";
                        // The quad array is shared: quadruple-bond partners come first and the
                        // ligand members follow. With quadCount 1 and ligandCount 5 the members
                        // start at quad[1]. The number after "e" stays the full ligandCount even
                        // when the slots cut the list short.
                        const int first = std::min(ps.quadCount, kQuadSlots);
                        const int count = std::min(ps.ligandCount, kQuadSlots - first);
                        for (int m = 0; m < count; ++m) {
                            const int member = ps.quad[first + m] - 1;
                            if (member < 0 || member >= n) continue;
                            // The comma between members is the one thing that mode changes in the
                            // text.
                            if (mode != 1 && m > 0) group += ",";
                            group += write(member, p, '-', true, mode);
                        }
                        branches.push_back(group + "}");
                    } else if (visited[p] == 2) {
                        // The neighbour is still being written, so this is the far end of a ring
                        // bond. Its own loop comes to this bond later and closes the slot through
                        // write.
                        branches.push_back(openRing(a, p));
                    } else {
                        branches.push_back(write(p, a, vias[c], false, mode));
                    }
                }
            }
        }
        // Closures come first in the order found, then ligand groups by rising member count, then
        // the other branches by length and alphabet. The longest branch thus ends up last and
        // needs no parentheses: head C with "CCC", "O" and "%1" becomes "C1(O)CCC".
        std::stable_sort(branches.begin(), branches.end(), [](const std::string& x, const std::string& y) {
            const bool cx = isClosure(x), cy = isClosure(y);
            if (cx != cy) return cx;
            if (cx) return false;
            const int lx = ligandCount(x), ly = ligandCount(y);
            if ((lx >= 0) != (ly >= 0)) return lx >= 0;
            if (lx >= 0) return lx < ly;
            if (x.size() != y.size()) return x.size() < y.size();
            return x < y;
        });
        // Must be set before returning: an atom further up the path that still has a bond to this
        // one then closes the ring instead of opening a second slot.
        visited[a] = 1;
        std::string out = head;
        for (size_t b = 0; b < branches.size(); ++b) {
            const std::string& text = branches[b];
            if (isClosure(text)) {
                for (char ch : text)
                    if (ch != '%') out += ch;
            } else if (b + 1 < branches.size()) {
                out += "(" + text + ")";
            } else {
                out += text;
            }
        }
        return out;
    }
};

}  // namespace

// The minimum widths passed to printClass keep the bond classes in the same columns from row to
// row.
void printTM(const TypeTemplate* row) {
    const std::string name = nameOf(*row);
    KX_printf("%-6s %3d %3d %3d ", name.c_str(), row->type, row->pattern.element, row->pattern.total);
    const AtomSignature& p = row->pattern;
    printClass(p.sigmaCount, p.sigma, kSigmaSlots, 4);
    printClass(p.doubleCount, p.doubles, kDoubleSlots, 2);
    printClass(p.tripleCount, p.triple, kTripleSlots, 1);
    printClass(p.quadCount, p.quad, kQuadSlots, 1);
    printClass(p.aromaticCount, p.aromatic, kAromaticSlots, 2);
    KX_printf("\n");
}

void dumpTypes() {
    gRunning = 0;
    gAfterBlockEnd = false;
    KX_printf("\n Rules used in typing merck atoms:\n");
    KX_printf("Generic:\n");
    listRows(genTypeMap, kGenTypeMapRows);
    KX_printf("\n");
    struct Named {
        const char* heading;
        const TypeTemplate* rows;
        int capacity;
    };
    // The row counts are written out by hand and appear again in getMMFFtypeName, so a table that
    // changes size needs both places changed.
    const Named tables[] = {
        {"\n st1    :\n", st1, 5},   {"\n st2    :\n", st2, 15}, {"\n st3    :\n", st3, 11},
        {"\n st4    :\n", st4, 4},   {"\n st5    :\n", st5, 13}, {"\n st6    :\n", st6, 3},
        {"\n st7    :\n", st7, 18},  {"\n st8    :\n", st8, 13}, {"\ncRings :\n", stCrings, 7},
        {"\nhTypes :\n", hTypeMap, kHTypeMapRows}, {"\nhoTypes:\n", hoTypeMap, kHoTypeMapRows},
    };
    for (const Named& t : tables) {
        KX_printf("%s", t.heading);
        listRows(t.rows, t.capacity);
    }
    KX_printf("\nAromatic:\n");
    // A ring size of 0 or less ends the list, so rules appended from the parameter file are
    // printed too, and the numbering goes on from the tables above.
    for (int k = 0; k < kAromDRows && aromD[k].ringSize > 0; ++k) {
        const AromTypeRule& r = aromD[k];
        const std::string target = nameOf(r.target);
        KX_printf("%3d) %-6s %3d %3d   (%-6s)   < %2d %2d %2d %2d %2d >\n", ++gRunning, target.c_str(), r.target.type,
                  r.target.pattern.element, r.pattern, r.element, r.ringSize, r.position, r.cationic, r.anionic);
    }
    KX_printf("\n");
    for (int t = 1; t <= lastMerckType(); ++t) {
        const char* name = getMMFFtypeName(t);
        if (name[0] != '\0' && std::strcmp(name, "?") != 0) KX_printf(" %3d)  %5s      ", t, name);
        // The break depends on the type number, not on how many names were printed, so a line
        // holds fewer than five where types have no name.
        if (t % 5 == 0) KX_printf("\n");
    }
    KX_printf("\n");
}

// The count only decides whether anything is printed; the rows to list are found from the tables
// themselves.
void dumpXtypes(int count, const MerckTypeProps* props) {
    if (count == 0) return;
    gRunning = 0;
    gAfterBlockEnd = false;
    KX_printf("\nDumping X-Types created:\n");
    KX_printf(" ..Type Patterns\n");
    listRows(xTypeMap, kXTypeMapRows);
    KX_printf("\n");
    KX_printf(" ..Default Params\n");
    KX_printf("  PROP %29s VDW %28s PBCI %11sX DEF\n", "", "", "");
    KX_printf("* type anum c v p m a l s d   chrg   alpha   N-i    A-i    G-i  A/D   pbci   fcadj    x   1   2   3   4   5\n");
    // X types are numbered in sequence from the type of the first xTypeMap row. A filled property
    // row carries its own type number in equiv[0], so the first row that does not match ends the
    // listing.
    for (int t = xTypeMap[0].type; t >= kMinMerckType && t <= kMaxMerckType; ++t) {
        const MerckTypeProps& p = props[t - kMinMerckType];
        if (p.equiv[0] != t) break;
        KX_printf("  %3d  %3d %2d %1d %1d %1d %1d %1d %1d ", t, p.atomicNumber, p.crd, p.val, p.pilp, p.mltb, p.arom,
                  p.lin, p.sbmb);
        if (p.dativeMark == 1) KX_printf(" + ");
        else if (p.dativeMark == -1) KX_printf(" - ");
        else if (p.dativeMark != 0) KX_printf(" %1d ", p.dativeMark);
        else KX_printf("   ");
        // 990 is not a charge but marks a type whose charge the formal-charge step works out from
        // the neighbourhood, so the column stays blank.
        if (p.formalCharge == 990.0) KX_printf("      ");
        else KX_printf("%+6.3f", p.formalCharge);
        // A zero character is replaced by a space, as %c would otherwise put a null byte into the
        // output.
        KX_printf("  %6.3f %6.3f %6.3f %6.3f %c ", p.alpha, p.N, p.A, p.G, p.donorAcceptor != '\0' ? p.donorAcceptor : ' ');
        KX_printf(" %7.3f %7.3f  %2d", p.pbci, p.pbciAdjust, p.geometry);
        KX_printf(" %3d %3d %3d %3d %3d", p.equiv[0], p.equiv[1], p.equiv[2], p.equiv[3], p.unused);
        KX_printf("\n");
    }
    KX_printf("\n");
}

// Collects the names on the first call and keeps them, so rows added to the tables later show up
// only after resetMmffTypeNames. The returned pointer belongs to the table and is good only until
// that reset. X types are not collected from xTypeMap.
const char* getMMFFtypeName(int type) {
    std::vector<std::string>& names = nameTable();
    if (names.empty()) {
        // The 200 spare entries guarantee room for the fixed names set below, even when
        // lastMerckType gives 0 or less.
        names.assign(static_cast<size_t>(std::max(lastMerckType(), 0) + 200), std::string());
        fillNames(genTypeMap, kGenTypeMapRows);
        fillNames(stCrings, 7);
        fillNames(hTypeMap, kHTypeMapRows);
        fillNames(hoTypeMap, kHoTypeMapRows);
        for (int k = 0; k < kAromDRows && aromD[k].ringSize > 0; ++k) {
            const int t = aromD[k].target.type;
            if (t >= 0 && t < static_cast<int>(names.size()) && names[t].empty()) names[t] = nameOf(aromD[k].target);
        }
        fillNames(st1, 5);
        fillNames(st2, 15);
        fillNames(st3, 11);
        fillNames(st4, 4);
        fillNames(st5, 13);
        fillNames(st6, 3);
        fillNames(st7, 18);
        fillNames(st8, 13);
        // Set after the tables and without the test for an empty entry, so these names replace
        // whatever the rules supplied.
        names[5] = "HC";
        names[37] = "CB";
        names[40] = "NC=";
        names[54] = "N+=";
    }
    if (type < 0 || type >= static_cast<int>(names.size()) || names[type].empty()) {
        return "?";
    }
    return names[type].c_str();
}

// Ends the life of each pointer that getMMFFtypeName has handed out; the next call collects the
// names afresh.
void resetMmffTypeNames() { nameTable().clear(); }

// Writes what can be reached from the given atom, so the text depends on where the walk starts. An
// atom out of range gives an empty string, and a capacity of 0 or less leaves the buffer
// untouched.
void getTypeDesc(const AtomSignature* signatures, int atom, char* buffer, int /*depth*/, int mode, int atomCount,
                 int32_t* workPath, int32_t* /*workClosure*/, int bufferCapacity) {
    if (bufferCapacity <= 0) return;
    // The array holds the visited marks of the walk, and a value left from an earlier call would
    // make an atom look already written.
    for (int a = 0; a < atomCount; ++a) workPath[a] = 0;
    CodeWriter w{signatures, atomCount, workPath, 0, {}, {}};
    const std::string code = atom >= 0 && atom < atomCount ? w.write(atom, -1, '-', false, mode) : std::string();
    // One byte is kept for the terminator: a code of 10 characters in a buffer of 8 is cut to 7.
    const size_t n = std::min(code.size(), static_cast<size_t>(bufferCapacity - 1));
    std::memcpy(buffer, code.data(), n);
    buffer[n] = '\0';
}
