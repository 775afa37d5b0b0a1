// Structure text reader and writer.
//
// Layout (8-bit text; lines end in LF, CR or CR LF when read, LF written;
// a line holds at most 1023 characters, longer ones are cut and the rest
// skipped, except the keyword lines of an input text, which are read
// whole; any line containing "ENDINPUT" ends the text):
//
//   Z x y z                 "%2d %13.9f %13.9f %13.9f", one per atom that is
//   ...                     not a ligand point, then "ENDCART"
//   EMPTYVAL ... ENDEMPTYVAL          " %4d " serials of free valences
//   PLANE ... ENDPLANE                "\"label\"   " then "%d   " per anchor
//   POINT ... ENDPOINT                as PLANE
//   ISOTOPE ... ENDISOTOPE            " WT=%d~%d" serial, mass number
//   FROZEN ... ENDFROZEN              " %4d" serials, twelve a line
//   TRANSITION ... ENDTRANSITION      " %4d" x 7: source serials (0 none),
//                                     source kind, destination serials,
//                                     destination kind, complete; "\"label\""
//   ATOMALIGN ... ENDATOMALIGN        "%d %d " pairs, six a line
//   ATOMLABELS ... ENDATOMLABELS      "\"label\"" per atom
//   MOLFONT ... ENDMOLFONT, LABELTYPE ... ENDLABELTYPE   (display only)
//   SEARCHCENTER ... ENDSEARCHCENTER  " %4d " serials
//   BEGINFORMALCHARGE ... ENDFORMALCHARGE   " %d %s" serial, fraction
//   BEGINRES ... ENDRES
//   HESSIAN ... ENDHESS               negated geometry codes " %4d", twelve a
//                                     line; then " %4d %4d %4d" bonds
//   SEARCHLINK ... ENDSEARCHLINK      (only with bonds)
//   CONFORMER method ... ENDCONFORMER " %4d %4d %4d" bond folds, " %4d %4d"
//                                     ring-atom folds (only with folds)
//   LIGAND ... ENDLIGAND              POINT and BOND lines of ligand points
//   BEGINCONSTRAINTS ... ENDCONSTRAINTS, DYNCON ... ENDDYNCON
//   STRUCTMODEL ... ENDSTRUCTMODEL    structure line, then differing centres
//   ALIGN ... ENDALIGN                view matrix (display only)
//   BEGINGROUPS ... ENDGROUPS         " %d 0 0" kind, " %d" count, members
//                                     (16777216 + index for a group), label
//   BEGINPROPIN ... ENDPROPIN
//   ENDINPUT
//
// Serials: atoms 1..n in structure order, ligand points -1, -2, ... Reading
// appends; serial k is the k-th atom made from the text being read. Every
// number that names an atom is checked against the atoms made so far, and
// every scan is bounded by the 1024-character line.
#include "CLMacGUI/model/StructureText.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/DocumentRecords.h"
#include "CLMacGUI/model/SybylTypes.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/InputText.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/Propin.h"
#include "kx/KXRuntime.h"
#include "platform/carbon/qd/QDFonts.h"

namespace {

// Counts the terminating zero, so a line keeps 1023 characters. Writer::put builds its stack
// buffer from the same size plus 64 bytes.
constexpr int kLineSize = 1024;
// Counts the terminating zero too: getLabel cuts a longer quoted label to 79 bytes but still reads
// past its closing quote.
constexpr int kLabelSize = 80;
// The HESSIAN reader takes -1 to -50 as geometry codes. A lower value sets nothing, yet it still
// uses up its atom's turn.
constexpr int kMaxGeometryCode = 50;
// Both bond readers, HESSIAN and LIGAND, accept orders 0 to 7 and skip a line with any other
// order.
constexpr int kMaxBondOrder = 7;
// Dynamic constraint groups run from 0 to 199. Group 0 holds the constraints that stand outside a
// GROUP line.
constexpr int kDynamicGroups = 200;
constexpr double kBohr = 0.529177210903;
constexpr int kGroupMemberAtom = 1;
constexpr int kGroupMemberGroup = 3;
// The low 16 bits of this base are zero, so adding a group's index leaves that index readable in
// them: 16777216 + 3 gives 3 under the mask 0xffff.
constexpr int kGroupReferenceBase = 16777216;  // written for a group member
// Any member number from here on is taken as a group and any lower positive one as an atom serial,
// so the two ranges must stay apart.
constexpr int kGroupReferenceFrom = 65536;     // read: a group, low 16 bits its position

// The position in this table is the labelKind value, and both writer and reader rely on it. A new
// kind also needs the bounds 8 and 9 in those two places changed.
const char* const kLabelTypes[9] = {"LABELATOM",     "LABELELEMENT",  "LABELISOTOPE",
                                    "LABELCHIRALITY", "LABELELECTRO", "LABELMULLIKEN",
                                    "LABELNBO",       "LABELSRESATOM", "LABELSSMILESHASH"};

// Compares without regard to case and only over the key's length, so "ENDFROZ" also accepts
// "ENDFROZEN". A line shorter than the key does not match, because the comparison meets its
// terminating zero.
bool startsWith(const char* line, const char* key) {
    return strncasecmp(line, key, std::strlen(key)) == 0;
}

// ------------------------------------------------------------ line reading

struct LineReader {
    // The next unread character. dispatch also sets it directly, to resume after a property block
    // that was read from the text itself.
    const char* cur;
    const char* end;
    char line[kLineSize];
    const char* lineStart = nullptr;  // where `line` begins in the text

    // The next line into `line`; false at the end of the text or at a line
    // holding "ENDINPUT".
    bool next() {
        // Emptied before the end test, so at the end of the text callers find an empty line and
        // not the previous one.
        line[0] = 0;
        lineStart = cur;
        if (cur >= end) return false;
        size_t n = 0;
        while (cur < end && *cur != '\n' && *cur != '\r') {
            // Characters past the limit are still stepped over, so the rest of a long line is
            // dropped and does not come back as a line of its own.
            if (n + 1 < sizeof line) line[n++] = *cur;
            ++cur;
        }
        line[n] = 0;
        // CR, LF or CR LF ends the line.
        if (cur < end && *cur == '\r') ++cur;
        // Taken after an optional CR, so CR LF counts as one line end. Two equal line ends in a
        // row give an empty line, which is returned like any other.
        if (cur < end && *cur == '\n') ++cur;
        return std::strstr(line, "ENDINPUT") == nullptr;
    }
};

// Reads up to max integers separated by blanks (or, with `separators`, by
// any non-numeric character); stops at the first word that is not a whole
// number. Values outside the int range count as no number.
int readInts(const char* text, int* out, int max) {
    // Returns how many numbers were stored; the entries of `out` beyond that stay untouched, so
    // callers must test the count before using them. From "12 3.5 7" it stores 12 and returns 1.
    int n = 0;
    const char* p = text;
    while (n < max) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        char* after;
        errno = 0;
        long v = std::strtol(p, &after, 10);
        if (after == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) break;
        // A number must be followed by a blank or the end. This makes "3.5" no number at all,
        // where strtol alone would give 3.
        if (*after && *after != ' ' && *after != '\t') break;
        out[n++] = static_cast<int>(v);
        p = after;
    }
    return n;
}

// Moves *p and sets *out only on success. Callers can therefore try an optional number and go on
// from the same place with their default if it is not there.
bool readDouble(const char** p, double* out) {
    char* after;
    double v = std::strtod(*p, &after);
    // strtod also accepts words such as "inf" and "nan" and returns infinity on overflow; the
    // finite test turns all of these away.
    if (after == *p || !std::isfinite(v)) return false;
    *out = v;
    *p = after;
    return true;
}

// A quoted label (or else the first word) at p, at most size - 1 bytes;
// returns the position after it.
const char* getLabel(const char* p, char* out, size_t size) {
    // `out` is terminated in every case, so `size` must be at least 1. An empty result stands for
    // no label, whether the text held two quotes or nothing.
    out[0] = 0;
    while (*p == ' ' || *p == '\t') ++p;
    size_t n = 0;
    if (*p == '"') {
        ++p;
        // Runs to the closing quote or the end of the line, so an unclosed label takes the rest of
        // the line. Bytes that do not fit are skipped, which keeps the returned position right.
        while (*p && *p != '"') {
            if (n + 1 < size) out[n++] = *p;
            ++p;
        }
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') {
            if (n + 1 < size) out[n++] = *p;
            ++p;
        }
    }
    out[n] = 0;
    return p;
}

// ------------------------------------------------------------------ writer

struct Writer {
    // The text built so far. SaveStructure copies it to its caller's string and disposes of it.
    OVString* text = nullptr;
    // Holds the first failure. Every later put does nothing, so the write functions need no checks
    // of their own and SaveStructure looks at the status once at the end.
    int status = 0;
    void put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (status) return;
        char buf[kLineSize + 64];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        if (n < 0) {
            status = -50;
            return;
        }
        // vsnprintf returns the length the whole text needs, not the length it stored, so a result
        // that reaches the buffer size means the text was cut. The exact size is then known for a
        // second pass.
        if (static_cast<size_t>(n) >= sizeof buf) {
            std::vector<char> big(static_cast<size_t>(n) + 1);
            // The first vsnprintf used up the argument list, so it has to be started again before
            // the second pass.
            va_start(args, format);
            std::vsnprintf(big.data(), big.size(), format, args);
            va_end(args);
            status = AddToOVString(&text, big.data());
            return;
        }
        status = AddToOVString(&text, buf);
    }
};

bool isLigandPoint(const _Center* c) { return c->geometry == kGeometryLigandPoint; }

// Gives centres, links and groups the numbers that all the write functions put in the text, so it
// must run before them. Centres C, ligand point, H get 1, -1, 2: ligand points do not use up atom
// serials, which matches a reader that makes them after all atoms.
void numberSerials(_Structure* s) {
    _Molecule* m = s->molecule;
    for (int32_t g = 0; g < m->groupCount; ++g) m->groups[g]->index = g;
    int atom = 0, ligand = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        c->serial = isLigandPoint(c) ? -(++ligand) : ++atom;
    }
    int positive = 0, negative = 0;
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* l = s->links[i];
        bool touchesLigand = (l->a && isLigandPoint(l->a)) || (l->b && isLigandPoint(l->b));
        // The sign sorts the links for writeBonds: 0 for order 0, negative for a real bond to a
        // ligand point, positive for the rest. Only the negative ones become BOND lines.
        l->serial = l->order == 0 ? 0 : (touchesLigand ? -(++negative) : ++positive);
    }
}

// Twelve a line is also the most that readFrozen, readHessian and readGroups take from one line,
// so the two sides must change together.
void writeSerialRows(Writer& w, const std::vector<int>& serials) {
    for (size_t i = 0; i < serials.size(); ++i) {
        w.put(" %4d", serials[i]);
        // One test covers both the full row and the last number, so 12 serials give one line end,
        // 13 give two and an empty list gives none.
        if (i % 12 == 11 || i + 1 == serials.size()) w.put("\n");
    }
}

void writeAtoms(Writer& w, _Structure* s) {
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        // The order of these lines defines the serials when the text is read, so it has to be the
        // order in which numberSerials counted the atoms.
        if (!isLigandPoint(c)) w.put("%2d %13.9f %13.9f %13.9f\n", c->atomicNumber, c->x, c->y, c->z);
    }
    w.put("ENDCART\n");
    // Written even with no entries, since the block itself carries meaning: without it the reader
    // marks every atom of number 0 or 1, apart from ligand points, as a free valence.
    w.put("EMPTYVAL\n");
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->flags & kCenterFreeValence) w.put(" %4d \n", s->centres[i]->serial);
    w.put("ENDEMPTYVAL\n");
}

// Serves planes and points alike, as both records have a label and anchors. Anchors are written by
// serial, so numberSerials must have run.
template <typename Record>
void writeAnchored(Writer& w, const char* begin, const char* end, Record** records, int32_t count) {
    w.put("%s\n", begin);
    for (int32_t i = 0; i < count; ++i) {
        // The quotes stay even around an empty label. The reader takes the first item as the label
        // and would otherwise swallow the first anchor's serial.
        w.put("\"%s\"   ", records[i]->label);
        for (int32_t k = 0; k < records[i]->anchorCount; ++k) w.put("%d   ", records[i]->anchors[k]->serial);
        w.put("\n");
    }
    w.put("%s\n", end);
}

// One residue: name and chain, numbers, kind line, member serials.
void writeResidue(Writer& w, _resRec* r) {
    // Marks the residue as written. writeResidues uses this to write each one once and to stop on
    // a chain that runs back into itself.
    r->writerMark = 1;
    w.put("\"%s\" \"%s\"\n", r->name ? r->name : "", r->chain ? r->chain->label : "");
    // readResidues scans these six numbers in the same order. The last one tells it how many
    // member serials to take before the next residue begins.
    w.put("%d %d %d %d %d %d\n", r->sequence, r->chain ? r->chain->number : 0, r->secondary, 0,
          static_cast<int>(r->display2), r->centreCount);
    // The same record is cast to both types here, but the tests below check the residue kind
    // first, so only the pointer that fits the kind is followed.
    const auto* p = static_cast<const _pepRec*>(r->record);
    const auto* n = static_cast<const _NucleotideRec*>(r->record);
    // An absent atom becomes 0, which the reader turns back into no atom. A peptide or nucleotide
    // lacking one of its required atoms, or with a code out of range, gets no PEP or NUC line and
    // falls through to HOH or HET. Base 3 picks index 2 of "AGTCU", a T.
    auto serialOf = [](const _Center* c) { return c ? c->serial : 0; };
    if (r->kind == kResidueNucleotide && n && n->o3 && n->o5 && n->base >= 1 && n->base <= 5)
        w.put("NUC %c %d %d %d %d %d\n", "AGTCU"[n->base - 1], n->o3->serial, n->o5->serial, serialOf(n->phosphorus),
              serialOf(n->o1p), serialOf(n->o2p));
    else if (r->kind == kResiduePeptide && p && p->n && p->ca && p->c && p->o && p->aminoAcid >= 1 &&
             p->aminoAcid <= 20)
        w.put("PEP %s %d %d %d %d\n", PepCodeToName(p->aminoAcid), p->n->serial, p->ca->serial, p->c->serial,
              p->o->serial);
    else if ((r->kind == kResiduePeptide || r->kind == kResidueNucleotide || r->kind == kResidueDropped) && r->name &&
             std::strcmp(r->name, "HOH") == 0)
        w.put("HOH HOH 0 0 0 0 0\n");
    else
        w.put("HET %s 0 0 0 0 0\n", r->name && r->name[0] ? r->name : "UNK");
    for (int32_t i = 0; i < r->centreCount; ++i)
        w.put(i % 12 == 11 || i == r->centreCount - 1 ? " %d\n" : " %d", r->centres[i]->serial);
}

// The residues with atoms: each chain's run from its head, then the rest in
// array order.
void writeResidues(Writer& w, _Molecule* m) {
    w.put("BEGINRES\n");
    // The marks are cleared before the pass so that old values cannot hide a residue, and cleared
    // again after it.
    for (int32_t i = 0; i < m->residueCount; ++i) m->residues[i]->writerMark = 0;
    for (int32_t c = 0; c < m->chainCount; ++c) {
        _resRec* r = m->chains[c]->head;
        // The walk ends at the end of the chain, at a residue already written, or after as many
        // steps as there are residues. The step count is needed because residues without atoms are
        // never marked.
        for (int32_t steps = 0; r && !r->writerMark && steps < m->residueCount; ++steps, r = GetNextResidue(r))
            if (r->centreCount > 0) writeResidue(w, r);
    }
    // Picks up residues that no chain reaches from its head, such as those without a chain.
    for (int32_t i = 0; i < m->residueCount; ++i)
        if (!m->residues[i]->writerMark && m->residues[i]->centreCount > 0) writeResidue(w, m->residues[i]);
    for (int32_t i = 0; i < m->residueCount; ++i) m->residues[i]->writerMark = 0;
    w.put("ENDRES\n");
}

void writeCentreBlocks(Writer& w, _Molecule* m, _Structure* s, int display) {
    w.put("ISOTOPE\n");
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        int z = c->atomicNumber;
        // The first entry of the element's row counts as the default isotope and is not written.
        // The range test has to come first, as the atomic number is the row index.
        if (z >= 0 && z < kAtomLUTRows && c->isotope != gAtomIsotopes[z][0])
            w.put(" WT=%d~%d\n", c->serial, c->isotope);
    }
    w.put("ENDISOTOPE\n");
    w.put("FROZEN\n");
    std::vector<int> frozen;
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->flags & kCenterFrozen) frozen.push_back(s->centres[i]->serial);
    writeSerialRows(w, frozen);
    w.put("ENDFROZEN\n");
    // An arrow still being drawn is not kept.
    freeIncompleteTransition(m);
    w.put("TRANSITION\n");
    for (const _Transition* t = m->transitions; t; t = t->next) {
        // 0 stands for no centre. On reading, the second source and second destination may be 0,
        // but the first of each must name an atom or the arrow is dropped.
        const auto serial = [](const _Center* c) { return c ? c->serial : 0; };
        w.put(" %4d %4d %4d %4d %4d %4d %4d", serial(t->centres[0]), serial(t->centres[1]), t->sourceKind,
              serial(t->centres[2]), serial(t->centres[3]), t->targetKind, t->shown);
        // The quote follows the seventh number without a blank, so the reader of this line cannot
        // use readInts, which refuses a number that runs into another character.
        if (t->label) w.put("\"%s\"", t->label);
        w.put("\n");
    }
    w.put("ENDTRANSITION\n");
    w.put("ATOMALIGN\n");
    // Six pairs make twelve numbers, the most readAlignMarks takes from a line.
    int pairs = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        if (!c->alignMark) continue;
        w.put("%d %d ", c->serial, c->alignMark);
        if (++pairs % 6 == 0) w.put("\n");
    }
    // Ends a partly filled last line only: after 6 pairs the loop has already done so, and with no
    // pairs there is nothing to end.
    if (pairs % 6) w.put("\n");
    w.put("ENDATOMALIGN\n");
    w.put("ATOMLABELS\n");
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        if (isLigandPoint(c)) continue;
        // These lines carry no serial and are matched to atoms by position, so every atom needs
        // one. The short label comes first, then the full label, then the element's, and finally
        // an empty string.
        const char* label = c->shortLabel ? c->shortLabel : c->label;
        if (!label) label = (c->atomicNumber >= 0 && c->atomicNumber < kAtomLUTRows) ? atomLUT[c->atomicNumber].label : "";
        w.put("\"%s\"\n", label);
    }
    w.put("ENDATOMLABELS\n");
    if (display) {
        w.put("MOLFONT\n%s\n%d\nENDMOLFONT\n", m->labelFont.name, m->labelFont.size);
        if (m->labelKind >= 0 && m->labelKind <= 8) w.put("LABELTYPE\n%s\nENDLABELTYPE\n", kLabelTypes[m->labelKind]);
    }
    w.put("SEARCHCENTER\n");
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->flags & kCenterSearchMatch) w.put(" %4d \n", s->centres[i]->serial);
    w.put("ENDSEARCHCENTER\n");
    w.put("BEGINFORMALCHARGE\n");
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        // This numerator marks a charge that is left out of the text; the atom then gets no line
        // at all.
        if (c->formalCharge.numerator == 0x7fff) continue;
        std::string text;
        c->formalCharge.PutToString(text);
        w.put(" %d %s\n", c->serial, text.c_str());
    }
    w.put("ENDFORMALCHARGE\n");
    writeResidues(w, m);
}

void writeBonds(Writer& w, _Structure* s) {
    w.put("HESSIAN\n");
    // Codes are negated because the reader takes negative values as geometry codes and the others
    // as Sybyl atom types: geometry 4 is written as -4 and read back as 4. There is one code per
    // atom, and the reader finds the end of the codes by counting.
    std::vector<int> codes;
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (!isLigandPoint(s->centres[i])) codes.push_back(-s->centres[i]->geometry);
    writeSerialRows(w, codes);
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* l = s->links[i];
        // A positive serial at both ends means two ordinary atoms. Links with a ligand point at
        // one end go into the LIGAND block.
        if (l->a && l->b && l->a->serial > 0 && l->b->serial > 0)
            w.put(" %4d %4d %4d\n", l->a->serial, l->b->serial, l->order);
    }
    w.put("ENDHESS\n");
    if (s->linkCount > 0) {
        w.put("SEARCHLINK\n");
        for (int32_t i = 0; i < s->linkCount; ++i) {
            const _Link* l = s->links[i];
            if (l->search && l->a && l->b && l->a->serial > 0 && l->b->serial > 0)
                w.put(" %4d %4d %4d\n", l->a->serial, l->b->serial, l->search);
        }
        w.put("ENDSEARCHLINK\n");
    }
    _Molecule* m = s->molecule;
    if (m->folds) {
        // The method name must start at the eleventh character, right after "CONFORMER ", because
        // readFolds takes it from that fixed place.
        w.put("CONFORMER %s\n", m->calc.conformerMethod);
        for (const _Fold* f = m->folds; f; f = f->next) {
            if (!f->a) continue;
            // The reader tells the two kinds of fold apart by the count of numbers alone: three
            // for a bond, two for a ring atom.
            if (f->b) w.put(" %4d %4d %4u\n", f->a->serial, f->b->serial, f->count);
            else w.put(" %4d %4u\n", f->a->serial, f->count);
        }
        w.put("ENDCONFORMER\n");
    }
    // The POINT lines come before the BOND lines because a bond names ligand points by negative
    // serials, and the reader must have made those points by then.
    w.put("LIGAND\n");
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        if (!isLigandPoint(c)) continue;
        w.put("POINT \"%s\"   ", c->label ? c->label : "");
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Link* l = c->links[k];
            const _Center* other = l->a == c ? l->b : l->a;
            // Only links of order 0 are anchors of the point. Its real bonds have a higher order
            // and follow as BOND lines.
            if (l->order == 0 && other) w.put("%d   ", other->serial);
        }
        w.put("\n");
    }
    // Labels are written whole (older texts cut them to 7 characters).
    for (int32_t i = 0; i < s->linkCount; ++i) {
        // A negative serial was given only to links of nonzero order that touch a ligand point, so
        // this one test picks the right links.
        const _Link* l = s->links[i];
        if (l->serial < 0 && l->a && l->b)
            w.put("BOND \"%s\" %4d %4d %4d\n", l->label, l->a->serial, l->b->serial, l->order);
    }
    w.put("ENDLIGAND\n");
}

void writeConstraints(Writer& w, _Molecule* m) {
    auto serial = [](const _Center* c) { return c ? c->serial : 0; };
    int dynamic = 0, fixed = 0;
    // The bits of `kind` as used here: 0x100 marks a dynamic constraint, 0x200 an NOE1 distance,
    // and the low byte is 1 for a distance, 2 for an angle and 4 for a torsion.
    for (int32_t i = 0; i < m->constraintCount; ++i) (m->constraints[i]->kind & 0x100) ? ++dynamic : ++fixed;
    if (fixed) {
        w.put("BEGINCONSTRAINTS\n");
        for (int32_t i = 0; i < m->constraintCount; ++i) {
            const _Constraint* k = m->constraints[i];
            if (k->kind & 0x100) continue;
            _Center* const* c = k->centres;
            switch (k->kind & 0xff) {
            case 1:
                w.put(k->kind & 0x200 ? " NOE1 %4d %4d %10.6f\n" : " DIST %4d %4d %10.6f\n", serial(c[0]), serial(c[1]),
                      k->value);
                break;
            case 2: w.put(" ANGL %4d %4d %4d %10.6f\n", serial(c[0]), serial(c[1]), serial(c[2]), k->value); break;
            case 4:
                w.put(" TORS %4d %4d %4d %4d %10.6f\n", serial(c[0]), serial(c[1]), serial(c[2]), serial(c[3]),
                      k->value);
                break;
            default: break;
            }
        }
        w.put("ENDCONSTRAINTS\n");
    }
    if (dynamic) {
        w.put("DYNCON\n");
        int written = 0;
        // Group 0 has to come first, as the reader never returns to it after a GROUP line. The
        // text holds no group numbers: the reader counts GROUP lines, so groups 3 and 7 come back
        // as 1 and 2. The scan stops early once every dynamic constraint is written.
        for (int g = 0; g < kDynamicGroups && written < dynamic; ++g) {
            bool any = false;
            for (int32_t i = 0; i < m->constraintCount; ++i) {
                const _Constraint* k = m->constraints[i];
                if (!(k->kind & 0x100) || k->group != g) continue;
                if (!any && g > 0) w.put("GROUP\n");
                any = true;
                // Unused places hold 0, and the reader counts the atoms up to the first 0 to find
                // the kind. The weight keeps two decimals.
                w.put(" %4d %4d %4d %4d %10.6f %8.2f %10.6f %4d\n", serial(k->centres[0]), serial(k->centres[1]),
                      serial(k->centres[2]), serial(k->centres[3]), k->value, k->weight, k->endValue, k->steps);
                ++written;
            }
            if (any && g > 0) w.put("ENDGROUP\n");
        }
        w.put("ENDDYNCON\n");
    }
}

void writeModels(Writer& w, _Molecule* m, _Structure* s, int display) {
    // The text's display-flags value is the word that carries the ribbon
    // style and its shown bit, so ribbons survive a save in four values.
    w.put("STRUCTMODEL\n%d %d %d %d\n", s->model, s->labels, static_cast<int>(s->ribbonWord), s->hBondDisplay);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        bool drawn = c->flags & kCenterNew;
        bool shown = c->flags & kCenterLabelShown;
        bool hasLabel = (c->displayLabel && c->displayLabel[0]) || (c->label && c->label[0]);
        // A centre gets a line only where it departs from what the structure line implies: a model
        // of its own, not drawn, or a label shown or hidden against the structure's setting. With
        // labels on, a labelled atom whose label is hidden gets a line ending in 0.
        if (c->model != -1 || (!drawn && s->model != 5) || (shown != (s->labels == 1) && hasLabel))
            w.put("%d %d %d %d\n", c->serial, GetCenterModel(c), drawn ? 1 : 0, shown ? 1 : 0);
    }
    w.put("ENDSTRUCTMODEL\n");
    if (display) {
        const float* v = m->viewMatrix;
        w.put("ALIGN\n");
        // Four rows of four give the 16 values readAlign insists on; with any other count it
        // resets the matrix.
        for (int r = 0; r < 4; ++r) w.put("  %f %f %f %f\n", v[4 * r], v[4 * r + 1], v[4 * r + 2], v[4 * r + 3]);
        w.put("ENDALIGN\n");
    }
    if (m->groupCount > 0) {
        w.put("BEGINGROUPS\n");
        for (int32_t g = 0; g < m->groupCount; ++g) {
            const _ObjectGroup* group = m->groups[g];
            // The reader sets the group's flag from the lowest bit of the third number, inverted,
            // so the 0 written here gives a flag of 1.
            w.put(" %d 0 0\n %d\n", group->kind, group->memberCount);
            std::vector<int> numbers;
            for (int32_t k = 0; k < group->memberCount; ++k) {
                // A member without an object, or of another kind, is written as 0 so that the
                // numbers still match the count above. resolveGroups drops such zeros.
                const GroupMember& member = group->members[k];
                if (member.kind == kGroupMemberGroup && member.object)
                    numbers.push_back(kGroupReferenceBase + static_cast<const _ObjectGroup*>(member.object)->index);
                else if (member.kind == kGroupMemberAtom && member.object)
                    numbers.push_back(static_cast<const _Center*>(member.object)->serial);
                else
                    numbers.push_back(0);
            }
            writeSerialRows(w, numbers);
            // Written even when the group has no label, because after the members the reader takes
            // the next line as the label.
            w.put("\"%s\"\n", group->label ? group->label : "");
        }
        w.put("ENDGROUPS\n");
    }
}

void writePropin(Writer& w, _Molecule* m) {
    w.put("BEGINPROPIN\n");
    OVString* body = nullptr;
    int status = composePropin(m, &m->calc, &body);
    // This adds to w.text directly and not through put, so its result has to be carried into
    // w.status by hand below. An earlier failure keeps its own code.
    if (status == 0 && body && GetOVStringLen(body) > 0)
        status = BuftoContinuatedOVString(GetOVStringBuffer(body), 79, &w.text);
    DisposeOVString(&body);
    if (status) {
        // A property input that cannot be composed fails the whole text:
        // a text without ENDPROPIN could not be read back.
        if (!w.status) w.status = status;
        return;
    }
    w.put("ENDPROPIN\n");
}

// ------------------------------------------------------------------ reader

struct ReadState {
    _Molecule* molecule;
    _Structure* structure;
    LineReader lines;
    std::vector<_Center*> created;  // CART atoms, then ligand points
    std::vector<_ObjectGroup*> groups;  // atom groups made from the text
    // How many centres the structure had before this text. With 10 centres present, serial 1 of
    // the text is the centre at index 10.
    int32_t baseCentres = 0;
    bool freeValencesGiven = false;
    // Set as soon as a HESSIAN block begins, even one without bonds. readInput works out the bonds
    // itself only when this stayed false.
    bool bondsGiven = false;
    // Number of entries in `created` when the LIGAND block begins. Ligand points follow from
    // there, so serial -1 is entry ligandBase + 1.
    int ligandBase = 0;
    bool propertyBlockRead = false;  // the text held a property block
    std::string propertyBlock;       // its lines

    // The atom a positive serial names, or null.
    _Center* atom(int serial) const {
        if (serial < 1 || static_cast<size_t>(serial) > created.size()) return nullptr;
        return created[static_cast<size_t>(serial) - 1];
    }
    // A serial where negative ones name ligand points of the text.
    _Center* atomOrLigand(int serial) const {
        if (serial >= 0) return atom(serial);
        // Refused first because subtracting it below would overflow where long has 32 bits.
        if (serial == INT_MIN) return nullptr;
        // With two atoms and ligandBase 2, serial -1 gives 2 + 1 = 3, the third entry of `created`
        // and so the first ligand point.
        long k = static_cast<long>(ligandBase) - serial;
        if (k > static_cast<long>(created.size()) || k > INT_MAX) return nullptr;
        return atom(static_cast<int>(k));
    }
    bool atEnd(const char* key) const { return startsWith(lines.line, key); }
};

int readCart(ReadState& st) {
    // The caller has already read the first line, so the body runs before next() is called.
    do {
        if (st.atEnd("ENDCART")) return 0;
        int z = 0;
        const char* p = st.lines.line;
        // readInts does not return a position, so the two loops below step over the same word
        // again to reach the coordinates.
        int got = readInts(p, &z, 1);
        // Reading is strict here, unlike in the later blocks: a blank or broken line fails the
        // whole text, because a skipped atom would shift every serial after it.
        if (got != 1) return kStructBadLine;
        while (*p == ' ' || *p == '\t') ++p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        double xyz[3];
        for (double& v : xyz)
            if (!readDouble(&p, &v)) return kStructBadLine;
        // The atomic number serves as a row index into the element tables, so values outside them
        // must not get into the structure.
        if (z < 0 || z >= kAtomLUTRows) return kStructBadLine;
        _Center* c = insertAtom(st.molecule, nullptr, z, kGeometryNone, 0, xyz[0], xyz[1], xyz[2]);
        if (!c) return -108;
        // The position in this list is the atom's serial, less one. Nothing may be added out of
        // turn.
        st.created.push_back(c);
        // The ranges 21-29, 39-47 and 57-79 set the molecule's flag: iron, 26, does so and zinc,
        // 30, does not.
        if (st.molecule && ((z >= 21 && z <= 29) || (z >= 39 && z <= 47) || (z >= 57 && z <= 79)))
            st.molecule->transitionMetal = 1;
    } while (st.lines.next());
    // The text ended before ENDCART, which is an error even if every atom line was good.
    return kStructEndOfText;
}

// Runs `line` on every line of a block up to its end keyword.
template <typename Line>
int readBlock(ReadState& st, const char* endKey, Line line) {
    // The end keyword is tested before the line is handed on, so `line` never sees it. A return
    // inside the callback skips just that line; only a missing end keyword makes the block fail.
    while (st.lines.next()) {
        if (st.atEnd(endKey)) return 0;
        line(st.lines.line);
    }
    return kStructEndOfText;
}

// Reads one serial a line and sets the flag on that atom; serials that name no atom are passed
// over. For the free valences it also sets the isotope to 1.
int readSerialFlags(ReadState& st, const char* endKey, uint32_t flag, bool isotopeOne) {
    return readBlock(st, endKey, [&](const char* line) {
        int serial;
        if (readInts(line, &serial, 1) != 1) return;
        if (_Center* c = st.atom(serial)) {
            c->flags |= flag;
            if (isotopeOne) c->isotope = 1;
        }
    });
}

template <typename Insert>
int readAnchored(ReadState& st, const char* endKey, Insert insert) {
    return readBlock(st, endKey, [&](const char* line) {
        char label[kLabelSize];
        const char* p = getLabel(line, label, sizeof label);
        std::vector<int> indices;
        while (*p) {
            while (*p == ' ' || *p == '\t') ++p;
            char* after;
            double v = std::strtod(p, &after);
            // A zero or an unreadable word ends the list. The size test has to come before the
            // cast below, as converting a double outside the int range is undefined.
            if (after == p || !std::isfinite(v) || v == 0 || std::fabs(v) > INT_MAX) break;
            int serial = static_cast<int>(v);
            if (_Center* c = st.atom(serial)) {
                (void)c;
                // The insert functions take indices into the structure's centre array, not
                // serials, hence the offset and the minus 1.
                indices.push_back(st.baseCentres + serial - 1);
            }
            p = after;
            // Stepping over one character lets a comma separate the numbers as well as a blank:
            // "1,2,3" gives three anchors.
            if (*p) ++p;  // one separator character
        }
        if (!indices.empty()) insert(indices);
    });
}

int readIsotopes(ReadState& st) {
    return readBlock(st, "ENDISOTOPE", [&](const char* line) {
        // The match is exact, with the leading blank and in capitals, just as writeCentreBlocks
        // writes it: " WT=5~13" gives atom 5 the mass 13.
        if (std::strncmp(line, " WT=", 4) != 0) return;
        const char* tilde = std::strchr(line, '~');
        if (!tilde) return;
        int serial, mass;
        char* after;
        long s = std::strtol(line + 4, &after, 10);
        if (after == line + 4 || s < INT_MIN || s > INT_MAX) return;
        serial = static_cast<int>(s);
        // readInts refuses a mass with something attached, such as "13.0". The second attempt then
        // takes the leading digits, 13, and refuses a negative value.
        if (readInts(tilde + 1, &mass, 1) != 1) {
            char* end2;
            long m = std::strtol(tilde + 1, &end2, 10);
            if (end2 == tilde + 1 || m < 0 || m > INT_MAX) return;
            mass = static_cast<int>(m);
        }
        if (_Center* c = st.atom(serial)) c->isotope = mass;
    });
}

int readFrozen(ReadState& st) {
    return readBlock(st, "ENDFROZ", [&](const char* line) {
        int v[12];
        int n = readInts(line, v, 12);
        for (int i = 0; i < n; ++i)
            if (_Center* c = st.atom(v[i])) c->flags |= kCenterFrozen;
    });
}

int readAlignMarks(ReadState& st) {
    return readBlock(st, "ENDATOMALIGN", [&](const char* line) {
        int v[12];
        int n = readInts(line, v, 12);
        // The numbers are taken in pairs, and a last one without a partner is ignored.
        for (int i = 0; i + 1 < n; i += 2)
            if (_Center* c = st.atom(v[i])) c->alignMark = v[i + 1];
    });
}

int readAtomLabels(ReadState& st) {
    size_t index = 0;
    return readBlock(st, "ENDATOMLABELS", [&](const char* line) {
        char label[kLabelSize];
        getLabel(line, label, sizeof label);
        // An empty label leaves the atom's present one alone. The index still moves on, so the
        // next line stays with its own atom.
        if (index < st.created.size() && label[0]) SetCenterShortLabel(st.created[index], label);
        ++index;
    });
}

int readFormalCharges(ReadState& st) {
    return readBlock(st, "ENDFORMALCHARGE", [&](const char* line) {
        // "%d %s": the serial, then the fraction's word.
        char* after;
        // strtol is used for the position it returns, since the fraction's word follows the serial
        // on the same line.
        long serial = std::strtol(line, &after, 10);
        if (after == line || serial < 1 || serial > INT_MAX) return;
        char word[64];
        getLabel(after, word, sizeof word);
        if (_Center* c = st.atom(static_cast<int>(serial))) c->formalCharge.GetFromString(word);
    });
}

int readHessian(ReadState& st) {
    st.bondsGiven = true;
    size_t next = 0;
    // Codes are read until each atom has had one, over as many lines as that takes. Anything after
    // the last code on its line is ignored, and bonds start on the next line.
    while (next < st.created.size()) {
        if (!st.lines.next()) return kStructEndOfText;
        // The block may end before every atom has a code; the remaining atoms keep the geometry
        // they were made with.
        if (st.atEnd("ENDHESS")) return 0;
        int v[12];
        int n = readInts(st.lines.line, v, 12);
        for (int i = 0; i < n && next < st.created.size(); ++i, ++next) {
            // A negative value is minus the geometry code; 0 and above a
            // Sybyl atom type.
            if (v[i] < 0 && v[i] >= -kMaxGeometryCode) st.created[next]->geometry = -v[i];
            else if (v[i] >= 0) st.created[next]->geometry = sybyl2Xat(v[i]);
        }
    }
    return readBlock(st, "ENDHESS", [&](const char* line) {
        int v[3];
        if (readInts(line, v, 3) != 3) return;
        _Center* a = st.atom(v[0]);
        _Center* b = st.atom(v[1]);
        // Skips a bond to an unknown atom, from an atom to itself, between a pair already bonded,
        // or of an order outside 0 to 7. A repeated line thus adds no second link.
        if (!a || !b || a == b || isBonded(a, b) || v[2] < 0 || v[2] > kMaxBondOrder) return;
        insertLink(st.molecule, a, b, v[2]);
    });
}

int readSearchLinks(ReadState& st) {
    return readBlock(st, "ENDSEARCHLINK", [&](const char* line) {
        int v[3];
        if (readInts(line, v, 3) < 2) return;
        // Looks up a link that exists already, so the bonds of the HESSIAN block must come earlier
        // in the text. The line's third number is not used; the mark is set to 1 in every case.
        _Link* l = GetCenterNeighborLink(st.atom(v[0]), st.atom(v[1]));
        if (l) l->search = 1;
    });
}

int readLigands(ReadState& st) {
    // Must be fixed before the first point is added, as atomOrLigand counts negative serials from
    // here.
    st.ligandBase = static_cast<int>(st.created.size());
    int status = readBlock(st, "ENDLIGAND", [&](const char* line) {
        char word[16], label[kLabelSize];
        const char* p = getLabel(line, word, sizeof word);
        p = getLabel(p, label, sizeof label);
        int v[12];
        int n = readInts(p, v, 12);
        if (std::strcmp(word, "POINT") == 0) {
            // The list's size before this point joins it. Anchors must lie within it, so a point
            // cannot be its own anchor.
            size_t before = st.created.size();
            _Center* point = insertAtom(st.molecule, nullptr, 0, kGeometryLigandPoint, 0, 0, 0, 0);
            if (!point) return;
            st.created.push_back(point);
            if (label[0]) SetCenterLabel(st.molecule, point, label);
            std::vector<_Center*> anchors;
            for (int i = 0; i < n; ++i) {
                if (v[i] < 1 || static_cast<size_t>(v[i]) > before) continue;
                _Center* a = st.created[static_cast<size_t>(v[i]) - 1];
                if (isBonded(point, a)) continue;
                if (insertLink(st.molecule, point, a, 0)) anchors.push_back(a);
            }
            // The text gives no coordinates for a ligand point. It is made at the origin and then
            // moved to the centroid of the anchors that were really linked.
            double centre[3];
            calcCentroid(anchors.data(), static_cast<int>(anchors.size()), centre);
            point->x = centre[0];
            point->y = centre[1];
            point->z = centre[2];
        } else if (std::strcmp(word, "BOND") == 0 && n == 3) {
            _Center* a = st.atomOrLigand(v[0]);
            _Center* b = st.atomOrLigand(v[1]);
            if (!a || !b || a == b || isBonded(a, b) || v[2] < 0 || v[2] > kMaxBondOrder) return;
            _Link* l = insertLink(st.molecule, a, b, v[2]);
            // The label is taken only if it fits the link's own buffer and can be reserved in the
            // molecule's set; otherwise the link keeps the label it was made with.
            if (l && label[0] && std::strlen(label) < kLinkLabelSize && reserveLabel(&st.molecule->labels, label)) {
                // The replaced label goes back to the set first, while the link still holds it;
                // SetLinkLabel then writes over it.
                releaseLabel(&st.molecule->labels, l->label);
                SetLinkLabel(l, label);
            }
        }
    });
    if (status == 0) orientLinks(st.structure);
    return status;
}

// Reaction arrows; a line whose serials name no atom is skipped.
int readTransitions(ReadState& st) {
    return readBlock(st, "ENDTRANSITION", [&](const char* line) {
        // Seven numbers; the label's quote follows the last one directly.
        int v[7];
        const char* p = line;
        for (int& x : v) {
            char* after;
            errno = 0;
            const long n = std::strtol(p, &after, 10);
            if (after == p || errno == ERANGE || n < INT_MIN || n > INT_MAX) return;
            x = static_cast<int>(n);
            p = after;
        }
        if (!st.molecule) return;
        _Center* s1 = st.atom(v[0]);
        _Center* d1 = st.atom(v[3]);
        _Center* s2 = v[1] > 0 ? st.atom(v[1]) : nullptr;
        _Center* d2 = v[4] > 0 ? st.atom(v[4]) : nullptr;
        // An arrow is dropped whole when an atom it names is missing. A second source or
        // destination of 0 or less counts as not given and is allowed.
        if (!s1 || !d1 || (v[1] > 0 && !s2) || (v[4] > 0 && !d2)) return;
        // Made only after every check has passed, so a bad line leaves no half-filled arrow in the
        // molecule's list.
        _Transition* t = NewTransition(st.molecule);
        if (!t) return;
        t->centres[0] = s1, t->centres[1] = s2, t->centres[2] = d1, t->centres[3] = d2;
        t->sourceKind = v[2], t->targetKind = v[5], t->shown = v[6];
        if (const char* open = std::strchr(p, '"')) {
            char label[80];
            size_t n = 0;
            for (const char* p = open + 1; *p && *p != '"' && n + 1 < sizeof label; ++p) label[n++] = *p;
            label[n] = 0;
            if (n) {
                // The name is reserved in the molecule's label set, and the arrow also gets a
                // malloc'd copy of its own.
                reserveLabel(&st.molecule->labels, label);
                t->label = static_cast<char*>(std::malloc(n + 1));
                if (t->label) std::memcpy(t->label, label, n + 1);
            }
        }
    });
}

// Serves two blocks: STRUCTMODEL starts with a line for the whole structure, ATOMMODEL has centre
// lines only.
int readModels(ReadState& st, const char* endKey, bool structureLine) {
    if (structureLine) {
        if (!st.lines.next()) return kStructEndOfText;
        if (st.atEnd(endKey)) return 0;
        int v[4];
        int n = readInts(st.lines.line, v, 4);
        // The structure's label setting goes to every atom of the text first; the centre lines
        // that follow then correct single ones. An unreadable structure line turns the labels off.
        for (_Center* c : st.created) {
            if (n >= 2 && v[1]) c->flags |= kCenterLabelShown;
            else c->flags &= ~kCenterLabelShown;
        }
        // Settings of the whole structure are taken only if it was empty before. A text appended
        // to existing atoms must not change how those are shown.
        if (st.baseCentres == 0 && n >= 2) {
            st.structure->model = v[0];
            st.structure->labels = v[1];
            // The display-flags value carries the ribbon word.
            if (n >= 3) st.structure->displayFlags = st.structure->ribbonWord = static_cast<uint32_t>(v[2]);
            if (n >= 4) st.structure->hBondDisplay = v[3];
        }
    }
    return readBlock(st, endKey, [&](const char* line) {
        int v[4];
        if (readInts(line, v, 4) != 4) return;
        // Ligand points are written with negative serials here, and the block follows LIGAND in
        // the text, so they exist by now.
        _Center* c = st.atomOrLigand(v[0]);
        if (!c) return;
        c->model = v[1];
        if (v[2]) c->flags |= kCenterNew;
        else c->flags &= ~kCenterNew;
        if (v[3]) c->flags |= kCenterLabelShown;
        else c->flags &= ~kCenterLabelShown;
    });
}

// The codes match the low byte that writeConstraints switches on: 2 atoms give 1, 3 give 2 and 4
// give 4.
int kindFromAtoms(int atoms) { return atoms <= 2 ? 1 : (atoms == 3 ? 2 : 4); }

int readConstraints(ReadState& st) {
    return readBlock(st, "ENDCONSTRAINTS", [&](const char* line) {
        char word[16];
        const char* p = getLabel(line, word, sizeof word);
        int atoms = 0;
        bool noe = false;
        if (!strcasecmp(word, "DIST")) atoms = 2;
        else if (!strcasecmp(word, "NOE1")) atoms = 2, noe = true;
        else if (!strcasecmp(word, "ANGL")) atoms = 3;
        else if (!strcasecmp(word, "TORS")) atoms = 4;
        else return;
        int v[4] = {0, 0, 0, 0};
        // strtol wants a pointer to non-const for its end position; nothing is written through it.
        char* after = const_cast<char*>(p);
        for (int i = 0; i < atoms; ++i) {
            const char* from = after;
            long s = std::strtol(from, &after, 10);
            if (after == from || s < 0 || s > INT_MAX) return;
            v[i] = static_cast<int>(s);
        }
        const char* q = after;
        double value;
        if (!readDouble(&q, &value) || v[0] == 0) return;
        _Center* c[4] = {nullptr, nullptr, nullptr, nullptr};
        // One unknown serial drops the whole constraint, since one with fewer atoms would be of
        // another kind.
        for (int i = 0; i < atoms; ++i)
            if (!(c[i] = st.atom(v[i]))) return;
        int kind = kindFromAtoms(atoms);
        // Distance kind 1 together with the NOE bit 0x200, the combination writeConstraints writes
        // as NOE1.
        if (noe) kind = 0x201;
        // These lines carry no weight, so a distance gets 10 and an angle or torsion 100.
        insertConstraint(st.molecule, 0, kind, c[0], c[1], c[2], c[3], value, 0, noe ? 1 : 0,
                         atoms == 2 ? 10.0 : 100.0);
    });
}

// Reads "%d %d %d %d" and up to `doubles` numbers, then optional ints.
int readOldConstraints(ReadState& st) {
    return readBlock(st, "ENDCON", [&](const char* line) {
        int v[4];
        const char* p = line;
        for (int& x : v) {
            char* after;
            long s = std::strtol(p, &after, 10);
            if (after == p || s < 0 || s > INT_MAX) return;
            x = static_cast<int>(s);
            p = after;
        }
        double value = 0.0, weight = 0.0;
        if (!readDouble(&p, &value)) return;
        // The weight is optional. Without it the defaults of readConstraints apply, 10 for two
        // atoms and 100 for more.
        bool hasWeight = readDouble(&p, &weight);
        _Center* c[4] = {nullptr, nullptr, nullptr, nullptr};
        int atoms = 0;
        // The first 0 ends the atoms, and their number decides the kind: "3 7 0 0" has two and is
        // a distance.
        for (int i = 0; i < 4 && v[i]; ++i, ++atoms)
            if (!(c[i] = st.atom(v[i]))) return;
        if (atoms < 2) return;
        insertConstraint(st.molecule, 0, kindFromAtoms(atoms), c[0], c[1], c[2], c[3], value, 0, 0,
                         hasWeight ? weight : (atoms == 2 ? 10.0 : 100.0));
    });
}

int readDynamicConstraints(ReadState& st) {
    // Counts the GROUP lines met so far; constraints before the first one belong to group 0.
    // ENDGROUP does not change it.
    int group = 0;
    return readBlock(st, "ENDDYNCON", [&](const char* line) {
        if (startsWith(line, "ENDGROUP")) return;
        if (startsWith(line, "GROUP")) {
            // Groups past the last number all join group 199, so none gets a number that
            // writeConstraints would not visit.
            if (group < kDynamicGroups - 1) ++group;
            return;
        }
        int v[4];
        const char* p = line;
        for (int& x : v) {
            char* after;
            long s = std::strtol(p, &after, 10);
            if (after == p || s < 0 || s > INT_MAX) return;
            x = static_cast<int>(s);
            p = after;
        }
        double value, weight, endValue;
        // Value, weight and end value are all required; only the step count after them may be
        // missing and is then 0.
        if (!readDouble(&p, &value) || !readDouble(&p, &weight) || !readDouble(&p, &endValue)) return;
        int steps = 0;
        readInts(p, &steps, 1);
        _Center* c[4] = {nullptr, nullptr, nullptr, nullptr};
        int atoms = 0;
        for (int i = 0; i < 4 && v[i]; ++i, ++atoms)
            if (!(c[i] = st.atom(v[i]))) return;
        if (atoms < 2) return;
        insertConstraint(st.molecule, group, 0x100 | kindFromAtoms(atoms), c[0], c[1], c[2], c[3], value, endValue,
                         steps, weight);
    });
}

int readFont(ReadState& st) {
    int index = 0;
    return readBlock(st, "ENDMOLFONT", [&](const char* line) {
        if (index == 0) {
            // The labels are drawn by the font number: it follows the name.
            GLXFontPrefs& font = st.molecule->labelFont;
            std::snprintf(font.name, sizeof font.name, "%.49s", line);
            Str255 name;
            // GetFNum takes a Pascal string, with the length in the first byte and no terminating
            // zero. The name was cut to 49 characters, so the length fits.
            name[0] = static_cast<unsigned char>(strnlen(font.name, sizeof font.name));
            std::memcpy(name + 1, font.name, name[0]);
            short number = 0;
            GetFNum(name, &number);
            font.fontNumber = number;
        } else if (index == 1) {
            // A size outside 9 to 144, or an unreadable one, leaves the present size.
            int size;
            if (readInts(line, &size, 1) == 1 && size >= 9 && size <= 144) st.molecule->labelFont.size = size;
        }
        ++index;
    });
}

int readLabelType(ReadState& st) {
    bool first = true;
    return readBlock(st, "ENDLABELTYPE", [&](const char* line) {
        if (!first) return;
        // Only the first line of the block counts, even if it names no known type; the kind then
        // stays as it was.
        first = false;
        for (int k = 0; k < 9; ++k)
            if (std::strcmp(line, kLabelTypes[k]) == 0) st.molecule->labelKind = k;
    });
}

int readAlign(ReadState& st) {
    float values[16];
    int count = 0;
    bool stopped = false;
    int status = readBlock(st, "ENDALIGN", [&](const char* line) {
        if (stopped) return;
        const char* p = line;
        float row[16];
        int n = 0;
        double v;
        while (n < 16 && readDouble(&p, &v)) row[n++] = static_cast<float>(v);
        // A line that would go past 16 values is dropped whole and ends the collecting. The 16 may
        // be spread over the lines in any way.
        if (count + n > 16) {
            stopped = true;
            return;
        }
        for (int i = 0; i < n; ++i) values[count++] = row[i];
    });
    // The matrix is replaced only by a complete set of 16 values. With fewer, Ident sets it, so a
    // partly read view is never used.
    if (count == 16) std::memcpy(st.molecule->viewMatrix, values, sizeof values);
    else Ident(st.molecule->viewMatrix);
    return status;
}

int readUnitCell(ReadState& st) {
    double edges[3] = {0, 0, 0};
    int row = 0;
    int status = readBlock(st, "ENDUNITCELL", [&](const char* line) {
        if (row >= 3) return;
        const char* p = line;
        double v[3] = {0, 0, 0};
        for (double& x : v) readDouble(&p, &x);
        // Row k supplies only its k-th number, the diagonal of the 3 by 3 cell. Rows "10 0 0", "0
        // 12 0" and "0 0 8" give the edges 10, 12 and 8.
        edges[row] = v[row];
        ++row;
    });
    // The unit cell is the second box: the first is the boundary box, which
    // the bounds recompute.
    DisplayBox& box = st.molecule->boxes[1];
    // The box is centred on the origin: an edge of 10 runs from -5 to 5.
    for (int k = 0; k < 3; ++k) {
        box.minimum[k] = static_cast<float>(-edges[k] / 2);
        box.maximum[k] = static_cast<float>(edges[k] / 2);
    }
    box.show = 1;
    return status;
}

int readFolds(ReadState& st) {
    const char* line = st.lines.line;
    // "CONFORMER " is 10 characters long, so a longer line has a method name. Without one the
    // present method stays.
    if (std::strlen(line) > 10) {
        // Has the exact size of the field it is copied to, so getLabel's cut also keeps the copy
        // within bounds and terminated.
        char word[sizeof st.molecule->calc.conformerMethod];
        getLabel(line + 10, word, sizeof word);
        if (word[0]) std::memcpy(st.molecule->calc.conformerMethod, word, sizeof word);
    }
    return readBlock(st, "ENDCONFORMER", [&](const char* text) {
        int v[3];
        int n = readInts(text, v, 3);
        // Two numbers are a ring atom and its fold, three a bond's two ends and its fold. Negative
        // folds are refused, as the value is passed on as unsigned.
        if (n == 2 && v[1] >= 0) {
            if (_Center* c = st.atomOrLigand(v[0])) newFold(st.molecule, c, nullptr, static_cast<uint32_t>(v[1]));
        } else if (n == 3 && v[2] >= 0) {
            _Center* a = st.atomOrLigand(v[0]);
            _Center* b = st.atomOrLigand(v[1]);
            if (a && b && a != b) newFold(st.molecule, a, b, static_cast<uint32_t>(v[2]));
        }
    });
}

// Group members hold the numbers read until the end of the text resolves
// them (an atom serial, or a group of this text from 65536 on). The member
// array is made from the numbers actually read, so a member count in the
// text allocates nothing by itself.
int readGroups(ReadState& st) {
    // What the next line should be. Each group runs through header, count, members and label, and
    // the count decides whether the members are passed over.
    enum { kHeader, kCount, kMembers, kLabel } expect = kHeader;
    _ObjectGroup* group = nullptr;
    long wanted = 0;
    std::vector<int> numbers;
    auto finishMembers = [&]() {
        // Until resolveGroups runs, `object` holds a plain number and not an address, so nothing
        // may follow it before then. The wait is needed because a member can name a group further
        // down the text.
        if (group && !numbers.empty() && AddGroupArray(group, static_cast<int32_t>(numbers.size())) == 0)
            for (size_t i = 0; i < numbers.size(); ++i)
                group->members[i].object = reinterpret_cast<void*>(static_cast<intptr_t>(numbers[i]));
        numbers.clear();
        expect = kLabel;
    };
    return readBlock(st, "ENDGROUPS", [&](const char* line) {
        int v[12];
        switch (expect) {
        case kHeader:
            if (readInts(line, v, 3) != 3) return;  // not a header: skipped
            group = AddGroup(st.molecule);
            if (group) {
                group->kind = v[0];
                group->flag = (v[2] & 1) ? 0 : 1;
                st.groups.push_back(group);
            }
            // Moves on even if no group could be made, so that its remaining lines are still
            // consumed in step and not taken for a new header.
            expect = kCount;
            return;
        case kCount: {
            int n = readInts(line, v, 1);
            if (n == 1 && v[0] > 0) {
                wanted = v[0];
                expect = kMembers;
                return;
            }
            expect = kLabel;
            // A count of 0 or less means no member lines, so the label is on the next line.
            if (n == 1) return;
            break;  // no count: this line is the label
        }
        case kMembers: {
            int n = readInts(line, v, 12);
            if (static_cast<long>(numbers.size()) + n > wanted) {
                finishMembers();
                break;  // a line past the count ends the members; it is the label
            }
            // For 14 members the first line brings 12 and the second 2; reaching the count exactly
            // ends the members.
            numbers.insert(numbers.end(), v, v + n);
            if (static_cast<long>(numbers.size()) == wanted) finishMembers();
            return;
        }
        case kLabel: break;
        }
        // Reached through the breaks above, when the current line turned out to be the label, as
        // well as in the label state itself.
        char label[kLabelSize];
        getLabel(line, label, sizeof label);
        if (group && label[0]) group->label = strdup(label);
        expect = kHeader;
    });
}

void resolveGroups(ReadState& st) {
    for (_ObjectGroup* g : st.groups) {
        // Members are moved down over dropped ones within the same array. `kept` never passes k,
        // so no number is overwritten before it has been read.
        int32_t kept = 0;
        for (int32_t k = 0; k < g->memberCount; ++k) {
            intptr_t number = reinterpret_cast<intptr_t>(g->members[k].object);
            GroupMember member{0, nullptr};
            if (number >= kGroupReferenceFrom) {
                // The low 16 bits give the position among the groups of this text: 16777219 gives
                // 3, the fourth one.
                size_t position = static_cast<size_t>(number & 0xffff);
                if (position < st.groups.size()) member = {kGroupMemberGroup, st.groups[position]};
            } else if (number > 0 && number <= INT_MAX) {
                if (_Center* c = st.atom(static_cast<int>(number))) member = {kGroupMemberAtom, c};
            }
            // Members that name nothing of the text are dropped.
            if (member.object) g->members[kept++] = member;
        }
        g->memberCount = kept;
    }
}

// The next token of a residue's first line: a quoted string or a word,
// at most `size` - 1 characters kept.
const char* residueToken(const char* p, char* out, size_t size) {
    while (*p == ' ' || *p == '\t') ++p;
    size_t n = 0;
    // Fixes the stop character once: a quoted token may hold blanks, while a plain word ends at
    // the first one.
    const bool quoted = *p == '"';
    if (quoted) ++p;
    while (*p && (quoted ? *p != '"' : (*p != ' ' && *p != '\t'))) {
        if (n + 1 < size) out[n++] = *p;
        ++p;
    }
    if (quoted && *p == '"') ++p;
    out[n] = 0;
    return p;
}

int readResidues(ReadState& st) {
    _Molecule* m = st.molecule;
    while (st.lines.next()) {
        // The whole line is compared, not just its beginning as for the other blocks.
        if (strcasecmp(st.lines.line, "ENDRES") == 0) return 0;
        char name[64], label[16];
        const char* rest = residueToken(st.lines.line, name, sizeof name);
        residueToken(rest, label, sizeof label);
        // The name is cut at its first digit, so "ALA12" becomes "ALA" before the residue is made.
        for (char* d = name; *d; ++d)
            if (std::isdigit(static_cast<unsigned char>(*d))) *d = 0;
        _resRec* r = insertResidue(m, name);
        if (!r) return -108;
        if (!st.lines.next()) return kStructEndOfText;
        int sequence = 0, chainNumber = 0, secondary = 0, ignored = 0, further = 0, count = 0;
        // Numbers missing at the end of the line keep the 0 they were set to. The fourth is read
        // only to reach the ones after it.
        std::sscanf(st.lines.line, "%d %d %d %d %d %d", &sequence, &chainNumber, &secondary, &ignored, &further, &count);
        r->sequence = sequence, r->secondary = secondary, r->display2 = static_cast<uint32_t>(further);
        // A residue written without a chain (no label, number 0) stays without one.
        _Chain* chain = label[0] ? FindChainByLabel(m, label)
                        : chainNumber > 0 ? FindChainByID(m, chainNumber)
                                          : nullptr;
        if (chain) {
            if (chain->number != chainNumber) chain->number = chainNumber;
            r->chain = chain;
            // Keeps the chain's next number above every residue read: sequence 41 raises it to at
            // least 42.
            if (chain->nextSequence < sequence + 1) chain->nextSequence = sequence + 1;
            // The head becomes the residue with the lowest positive sequence number, in whatever
            // order the lines come. A residue numbered 0 becomes head only if there is none yet.
            if (!chain->head || (sequence > 0 && sequence < chain->head->sequence)) chain->head = r;
        }
        if (!st.lines.next()) return kStructEndOfText;
        char kind[4] = {0}, code[16] = {0};
        std::memcpy(kind, st.lines.line, std::min<size_t>(3, std::strlen(st.lines.line)));
        int ids[5] = {0, 0, 0, 0, 0};
        // A peptide record needs its code and all four atom serials on the line, hence at least 5
        // items.
        if (std::strcmp(kind, "PEP") == 0 &&
            std::sscanf(st.lines.line + 3, "%15s %d %d %d %d %d", code, &ids[0], &ids[1], &ids[2], &ids[3], &ids[4]) >= 5) {
            if (_pepRec* p = insertPeptide(m, PepNameToCode(code), r)) {
                p->n = st.atom(ids[0]), p->ca = st.atom(ids[1]), p->c = st.atom(ids[2]), p->o = st.atom(ids[3]);
            }
        }
        // For a nucleotide the code is enough. Serials that are missing stay 0, and st.atom turns
        // those into null.
        if (std::strcmp(kind, "NUC") == 0 &&
            std::sscanf(st.lines.line + 3, "%15s %d %d %d %d %d", code, &ids[0], &ids[1], &ids[2], &ids[3], &ids[4]) >= 1) {
            if (_NucleotideRec* n = insertNucleotide(m, code, r)) {
                n->o3 = st.atom(ids[0]), n->o5 = st.atom(ids[1]), n->phosphorus = st.atom(ids[2]);
                n->o1p = st.atom(ids[3]), n->o2p = st.atom(ids[4]);
            }
        }
        std::vector<_Center*> members;
        // Counts every serial read, also those that name no atom, so that the loop ends where the
        // next residue begins. The serials may be spread over lines of any length.
        for (int seen = 0; seen < count;) {
            if (!st.lines.next()) return kStructEndOfText;
            const char* q = st.lines.line;
            char* end = nullptr;
            const int before = seen;
            for (long v = std::strtol(q, &end, 10); end != q && seen < count; q = end, v = std::strtol(q, &end, 10)) {
                ++seen;
                // A serial that names no atom is discarded.
                if (_Center* a = v > 0 && v <= INT_MAX ? st.atom(static_cast<int>(v)) : nullptr) members.push_back(a);
            }
            // A line without any number ends the members early. Otherwise a count that is too high
            // would read on through the rest of the text.
            if (seen == before) break;
        }
        if (!members.empty()) addResidueCenters(r, members.data(), static_cast<int32_t>(members.size()));
    }
    return kStructEndOfText;
}

// Picks the reader for a block from its first line; that reader then consumes everything up to its
// end keyword. The tests match prefixes, so a new keyword that begins with an existing one has to
// be tested before it.
int dispatch(ReadState& st) {
    const char* line = st.lines.line;
    if (startsWith(line, "EMPTYVAL")) {
        st.freeValencesGiven = true;
        return readSerialFlags(st, "ENDEMPTYVAL", kCenterFreeValence, true);
    }
    if (startsWith(line, "POINT"))
        return readAnchored(st, "ENDPOINT", [&](const std::vector<int>& a) {
            insertPointWithAnchorIndexVector(st.molecule, a, nullptr);
        });
    if (startsWith(line, "PLANE"))
        return readAnchored(st, "ENDPLANE", [&](const std::vector<int>& a) {
            insertPlaneWithAnchorIndexVector(st.molecule, a, nullptr);
        });
    if (startsWith(line, "ATOMLABELS")) return readAtomLabels(st);
    if (startsWith(line, "STRUCTMODEL")) return readModels(st, "ENDSTRUCTMODEL", true);
    if (startsWith(line, "MOLFONT")) return readFont(st);
    if (startsWith(line, "SEARCHCENTER")) return readSerialFlags(st, "ENDSEARCHCENTER", kCenterSearchMatch, false);
    if (startsWith(line, "BEGINFORMALCHARGE")) return readFormalCharges(st);
    if (startsWith(line, "LABELTY")) return readLabelType(st);
    if (startsWith(line, "ISOTOPE")) return readIsotopes(st);
    if (startsWith(line, "FROZEN")) return readFrozen(st);
    if (startsWith(line, "TRANSITION")) return readTransitions(st);
    if (startsWith(line, "ATOMALIGN")) return readAlignMarks(st);
    if (startsWith(line, "HESSIAN")) return readHessian(st);
    if (startsWith(line, "SEARCHLINK")) return readSearchLinks(st);
    if (strcasecmp(line, "BEGINRES") == 0) return readResidues(st);
    if (startsWith(line, "LIGAND")) return readLigands(st);
    if (startsWith(line, "BEGINCONSTRAINTS")) return readConstraints(st);
    if (startsWith(line, "CONSTRAINT")) return readOldConstraints(st);
    if (startsWith(line, "DYNCON")) return readDynamicConstraints(st);
    if (startsWith(line, "ATOMMODEL")) return readModels(st, "ENDATOMMODEL", false);
    if (startsWith(line, "CONFORMER")) return readFolds(st);
    if (startsWith(line, "ALIGN")) return readAlign(st);
    if (startsWith(line, "BEGINGROUPS")) return readGroups(st);
    if (startsWith(line, "UNITCELL")) return readUnitCell(st);
    if (PropertyMarkerLine(line, "BEGINPROPIN", nullptr)) {
        // Whole lines, read as every reader of a job's input reads them
        // (InputText.h); the text ends at its ENDINPUT line.
        const char* begin = st.lines.lineStart;
        const char* stop = std::strstr(begin, "ENDINPUT");
        while (stop && stop > begin && stop[-1] != '\n' && stop[-1] != '\r') --stop;
        size_t at = 0;
        std::string block, refusal;
        const bool closed = ReadPropertyBlock(begin, size_t((stop ? stop : st.lines.end) - begin), &at, &block, &refusal);
        // Moves the line reader past the block, which was read directly from the text.
        st.lines.cur = begin + at;
        if (!closed) return kStructEndOfText;
        st.propertyBlock = block;
        st.propertyBlockRead = true;
        return 0;
    }
    // An unknown keyword is no error. Its line is passed over, and the lines after it come through
    // here one by one.
    return 0;
}

// propertySection (may be null): the lines of a property input kept beside
// the text (a document's PROPIN section), read after the text's own block.
int readStructureText(const char* text, _Structure* structure, int* hessianGiven,
                      const std::string* propertySection = nullptr) {
    // Set before the first return, so the caller has a defined value even when nothing is read.
    if (hessianGiven) *hessianGiven = 0;
    if (!text || !structure || !structure->molecule || !structure->molecule->main) return kStructEndOfText;
    // Atoms always join the molecule's main structure; fragments are views.
    structure = structure->molecule->main;
    // The values are matched to the fields of ReadState and LineReader by position, so adding or
    // moving a field there means changing this line too.
    ReadState st{structure->molecule, structure, {text, text + std::strlen(text), {0}}, {}, {}, 0, false, false, 0,
                 false, {}};
    st.baseCentres = structure->centreCount;
    // An empty text, or one that starts with ENDINPUT, adds nothing and counts as success.
    if (!st.lines.next()) return 0;
    int status = readCart(st);
    if (status) return status;
    // An error ends the reading, but atoms made up to then stay in the molecule.
    while (st.lines.next()) {
        status = dispatch(st);
        if (status) return status;
    }
    // The property input: its one text, applied once.
    if (st.propertyBlockRead || propertySection)
        readFEPropin(st.molecule,
                     JoinedPropertyInput(st.propertyBlock, propertySection ? *propertySection : "").c_str());
    // Runs once all blocks are read, when every atom and group that a member may name has been
    // made.
    resolveGroups(st);
    if (!st.freeValencesGiven)
        for (_Center* c : st.created)
            if (c->atomicNumber == 0 || c->atomicNumber == 1) {
                // A ligand point (atomic number 0, geometry 7) stays a point.
                if (c->geometry == kGeometryLigandPoint) continue;
                c->flags |= kCenterFreeValence;
                if (c->atomicNumber == 1) c->isotope = 1;
            }
    if (hessianGiven) *hessianGiven = st.bondsGiven ? 1 : 0;
    return 0;
}

}  // namespace

// Writes the whole text into a buffer of its own and adds it to *out only if every step succeeded,
// so a failure leaves the caller's string as it was. A null structure writes nothing and returns
// 0.
int SaveStructure(OVString** out, _Structure* s, int display) {
    if (!s) return 0;
    _Molecule* m = s->molecule;
    // Has to come first: every block below refers to atoms and groups by the numbers set here.
    numberSerials(s);
    Writer w;
    writeAtoms(w, s);
    writeAnchored(w, "PLANE", "ENDPLANE", m->planes, m->planeCount);
    writeAnchored(w, "POINT", "ENDPOINT", m->points, m->pointCount);
    writeCentreBlocks(w, m, s, display);
    writeBonds(w, s);
    writeConstraints(w, m);
    writeModels(w, m, s, display);
    writePropin(w, m);
    w.put("ENDINPUT\n");
    // Replaces the text's numbering with plain positions, so ligand points do not keep their
    // negative serials after the save.
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->serial = i + 1;
    int status = w.status;
    if (status == 0) status = AddToOVString(out, GetOVStringBuffer(w.text) ? GetOVStringBuffer(w.text) : "");
    DisposeOVString(&w.text);
    return status;
}

// Leaves out fillLabels, which ReadStructure runs after reading. The radii are loaded in both,
// even after an error, since some atoms may have been added by then.
int ReadStructureNoUniqueLabels(const char* text, _Structure* structure) {
    int status = readStructureText(text, structure, nullptr);
    if (structure) loadVDWRadius(structure);
    return status;
}

int ReadStructure(const char* text, _Structure* structure, int* hessianGiven) {
    int status = readStructureText(text, structure, hessianGiven);
    if (structure) {
        fillLabels(structure);
        loadVDWRadius(structure);
    }
    return status;
}

// Reads a complete input: keywords, then charge and multiplicity, then the structure text, scaled
// from bohr if asked. The property section is checked before anything is changed, so a bad one
// leaves the molecule untouched.
int readInput(_Molecule* molecule, const char* text, const char* propertySection) {
    if (!text || !molecule || !molecule->main) return kStructEndOfText;
    InputText input;
    if (ReadInputText(text, std::strlen(text), &input)) return kStructEndOfText;
    // What cannot be read as written is no document (ReadInputText says why).
    if (!input.chargeRead) return kStructBadLine;
    if (!input.unreadable.empty()) return kStructEndOfText;
    std::string sectionBlock, sectionRefusal;
    if (propertySection &&
        !ReadPropertySection(propertySection, std::strlen(propertySection), &sectionBlock, &sectionRefusal))
        return kStructEndOfText;
    const std::string& keywords = input.keywords;
    // The set-up follows the keywords; "UNITS=AU" or the word BOHR give
    // coordinates in bohr.
    double lengthFactor = 1.0;
    {
        // A copy with its own terminating zero, because the translation takes a line it may write
        // to.
        std::vector<char> line(keywords.begin(), keywords.end());
        line.push_back('\0');
        XlateORVANTAKeywordsLine(molecule, line.data(), &lengthFactor);
    }
    // Only the fact that the factor differs from 1 matters; the scaling below uses kBohr.
    bool bohr = lengthFactor != 1.0;
    {
        std::string word;
        // Runs one step past the end with a blank in place of a character, so the last word is
        // tested like the others. The last matching word wins, and ANGSTROM also overrides
        // UNITS=AU.
        for (size_t i = 0; i <= keywords.size(); ++i) {
            char ch = i < keywords.size() ? keywords[i] : ' ';
            if (ch == ' ' || ch == '\t') {
                if (strcasecmp(word.c_str(), "BOHR") == 0) bohr = true;
                if (strcasecmp(word.c_str(), "ANGSTROM") == 0) bohr = false;
                word.clear();
            } else {
                word += ch;
            }
        }
    }
    // Set after the keywords are translated, so the charge and multiplicity read from the input
    // are the ones that stand.
    molecule->calc.charge = input.charge;
    molecule->calc.multiplicity = input.multiplicity;
    // Marks where the new atoms begin. Only those are scaled, since the ones already present are
    // in angstrom.
    int32_t before = molecule->main->centreCount;
    int hessian = 0;
    int status = readStructureText(text + input.structureAt, molecule->main, &hessian,
                                   propertySection ? &sectionBlock : nullptr);
    fillLabels(molecule->main);
    loadVDWRadius(molecule->main);
    if (status) return status;
    if (bohr)
        for (int32_t i = before; i < molecule->main->centreCount; ++i) {
            _Center* c = molecule->main->centres[i];
            c->x *= kBohr;
            c->y *= kBohr;
            c->z *= kBohr;
        }
    // Points and planes were made from the unscaled anchors while the text was read, so their
    // positions and equations have to be worked out again.
    if (bohr) {
        for (int32_t i = 0; i < molecule->pointCount; ++i) {
            _Point* p = molecule->points[i];
            calcCentroid(p->anchors, p->anchorCount, p->position);
        }
        for (int32_t i = 0; i < molecule->planeCount; ++i) {
            _Plane* p = molecule->planes[i];
            calcPlane(p->anchors, p->anchorCount, &p->centre[0], &p->centre[1], &p->centre[2], p->equation);
            orientPlane(p, p->equation);
        }
    }
    // Without a HESSIAN block the text says nothing about bonds, so they are made here, after the
    // scaling, when the coordinates are final.
    if (!hessian && molecule->main->centreCount > 0) {
        int count;
        linkSet2(molecule->main, &count);
    }
    if (molecule->main->hBondDisplay) AddHydrogenBonds(molecule);
    orientLinks(molecule->main);
    return 0;
}

// Appends to the file, so earlier dumps are kept; the date above and below shows where each begins
// and ends. A file that cannot be opened is passed over silently.
void DumpStructureString(const char* text, const char* path) {
    if (!text || !path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    char date[64] = {0};
    int count = 0;
    // The length given is one less than the buffer, which was filled with zeros, so the date stays
    // terminated.
    datestr_(date, &count, static_cast<int>(sizeof date - 1));
    std::fprintf(f, "%s\n%s\n%s\n", date, text, date);
    std::fclose(f);
}

// Returns the keywords gathered by ReadInputText and ignores its status, so a caller cannot tell a
// failed reading from an input without keywords. A null text gives an empty string.
std::string JoinedInputKeywords(const char* text) {
    InputText input;
    if (text) ReadInputText(text, std::strlen(text), &input);
    return input.keywords;
}
