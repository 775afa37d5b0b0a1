// Adding amino-acid residues from the templates (see PeptideBuild.h).
#include "CLMacGUI/builder/PeptideBuild.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/builder/FragmentTables.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/PeptideTemplates.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/shell/Alerts.h"

namespace {

// AddPeptide gives the new bond this length when it recognises an amide; for any other join it
// asks findBondLength.
constexpr double kAmideLength = 1.32;

_Center* otherEndOf(const _Link* link, const _Center* c) { return link->a == c ? link->b : link->a; }

// The open valences of the templates pass this test too, since they are built as terminal atoms of
// element 1. Code that must tell them from real hydrogens looks at kCenterFreeValence.
bool isHydrogenLike(const _Center* c) { return c->geometry == kGeometryTerminal && c->atomicNumber == 1; }

// The chain a new residue joins; null when every chain number is taken.
_Chain* chainForNewResidue(_Molecule* m, const _Center* valence) {
    if (valence && valence->residue && valence->residue->chain) return valence->residue->chain;
    ModelKitState& kit = gModelKit;
    // Chain 0 stands for "no chain" in stored files: never build into it.
    if (kit.strand < 1 || (m->chainCount > 0 && FindChainByIDNoCreate(m, kit.strand))) {
        // A strand number already in use gives way to an unused chain, and the kit keeps the new
        // number. With strand 1 and an existing chain 1, a free-standing residue starts another
        // chain instead of running into the first.
        _Chain* chain = GetNextUnusedChain(m);
        if (chain) kit.strand = chain->number;
        return chain;
    }
    return FindChainByID(m, kit.strand);
}

// Takes an atom out of its residue and the molecule (its links gone).
void dropAtom(_Molecule* m, _Center* c) {
    // The residue lets go first; otherwise its centres array would still name an atom that has
    // left the molecule.
    if (c->residue) removeCenterFromResidue(c->residue, c);
    removeAtom(m, c);
}

}  // namespace

// The order of work matters: pick the joining atoms, copy the template, set valence lengths,
// handedness and backbone angles, move the copy into place, then rewire the picked bond and turn
// about it. Each null return comes before a copy exists. Codes stop at 20 although the table goes
// on, because slots 21 to 23 hold charged forms that serve perception.
_Center* AddPeptide(_Molecule* m, _Center* valence, const double* point, int code, int isL, _Center** centres,
                    _Link** links, _Link** bond, int inSequence) {
    (void)centres;
    (void)links;
    const bool hadAtoms = m->main->centreCount > 0;
    noBondRotate(m);
    if (bond) *bond = nullptr;
    if (code <= 0 || code > 20) {
        OVringbell();
        return nullptr;
    }
    const _pepRec* templ = PeptideTemplate(code);
    // Positions 4, 5 and 6 of the copy are read below, so a template needs at least seven atoms.
    if (!templ || !templ->residue || templ->residue->centreCount < 7) return nullptr;
    _Link* picked = valence && valence->linkCount > 0 ? valence->links[0] : nullptr;
    _Center* a = picked ? otherEndOf(picked, valence) : nullptr;
    _Chain* chain = chainForNewResidue(m, valence);
    if (!chain) {
        OVringbell();
        return nullptr;
    }
    _Structure* s = m->main;
    _pepRec* pep = PeptideCopy(m, templ);
    if (!pep) return nullptr;
    _resRec* res = pep->residue;
    _Center** r = res->centres;
    const int32_t n = res->centreCount;

    // By default the chain grows from N towards C: the N joins, its open atom r[4] is used up, and
    // the open atom r[5] on C is handed back for the next residue.
    _Center* attach = pep->n;
    _Center* used = r[4];
    _Center* result = r[5];
    _Center* dihedral[4] = {nullptr, nullptr, nullptr, nullptr};
    bool amide = false;
    if (a) {
        _Center* x = nullptr;
        _Center* y = nullptr;
        // An existing nitrogen takes the new residue by its C, so the chain grows backwards and
        // the open atom on the new N is returned.
        if (a->atomicNumber == 7) {
            attach = pep->c;
            used = r[5];
            result = r[4];
            if (a->geometry == kGeometryTrigonal) {
                int hydrogens = 0;
                for (int32_t i = 0; i < a->linkCount; ++i) {
                    _Link* l = a->links[i];
                    _Center* o = otherEndOf(l, a);
                    if (l == picked || l->order != 1 || !isHydrogenLike(o)) continue;
                    ++hydrogens;
                    x = o;
                }
                // One hydrogen besides the picked valence marks an amide nitrogen, and that
                // hydrogen fixes the dihedral. With two or more, x is cleared and the bond is
                // merely staggered.
                if (hydrogens == 1) {
                    amide = true;
                } else if (hydrogens == 0) {
                    x = nullptr;
                    const _resRec* owner = a->residue;
                    const _pepRec* p = owner && owner->kind == kResiduePeptide
                                           ? static_cast<const _pepRec*>(owner->record) : nullptr;
                    if (p && IsValidPeptide(p)) {
                        // Proline: its ring carbon stands where the hydrogen would.
                        for (int32_t i = 0; i < a->linkCount && !x; ++i) {
                            _Center* o = otherEndOf(a->links[i], a);
                            if (o != valence && o != p->ca) x = o;
                        }
                        amide = x != nullptr;
                    }
                } else {
                    x = nullptr;
                }
            }
            dihedral[0] = x, dihedral[1] = a, dihedral[2] = pep->c, dihedral[3] = pep->o;
        } else {
            if (a->atomicNumber == 6 && a->geometry == kGeometryTrigonal) {
                for (int32_t i = 0; i < a->linkCount; ++i) {
                    _Link* l = a->links[i];
                    _Center* o = otherEndOf(l, a);
                    if (l != picked && l->order == 2 && o->atomicNumber == 8) {
                        y = o;
                        amide = true;
                    }
                }
            }
            dihedral[0] = r[6], dihedral[1] = pep->n, dihedral[2] = a, dihedral[3] = y;
        }
    }
    double length = 0;
    if (a) {
        if (amide) length = kAmideLength;
        else findBondLength(a->atomicNumber, a->geometry, attach->atomicNumber, attach->geometry, picked->order, &length);
    }

    res->chain = chain;
    // A residue joined on the nitrogen side comes before the old first residue, so the stored head
    // can no longer be relied on.
    chain->head = nullptr;

    // Open valences to the joining length, hydrogens to their own.
    for (int32_t i = 0; i < n; ++i) {
        // This has to happen before the move: the used open atom is later laid on A, so its
        // distance from the attach atom becomes the length of the new bond. Without A the length
        // stays 0 and open valences are treated like hydrogens.
        _Center* c = r[i];
        if (!isHydrogenLike(c) || c->linkCount == 0) continue;
        adjustUnfilledValence(c->links[0], c, (c->flags & kCenterFreeValence) ? length : 0);
    }
    // Negating z mirrors the residue. It comes before the angles are set, because mirroring
    // afterwards would flip their signs and turn -57 into 57.
    if (!isL)
        for (int32_t i = 0; i < n; ++i) r[i]->z = -r[i]->z;

    const ModelKitState& kit = gModelKit;
    const double psi = kit.firstPeptideAngle, phi = kit.secondPeptideAngle;
    if (psi == -57 && phi == -48) res->secondary = 1;
    else if (psi == 135 && phi == -140) res->secondary = 2;
    PeptideSetPsiPhi(pep, psi, phi);

    double shift[16];
    V_EmLoadIdentityd(shift);
    // A valence that has no link still serves as a target: the used open atom is laid on it, but
    // nothing is bonded.
    const _Center* to = a ? a : valence;
    if (to) {
        shift[12] = to->x - used->x, shift[13] = to->y - used->y, shift[14] = to->z - used->z;
    } else if (point) {
        shift[12] = point[0] - pep->ca->x, shift[13] = point[1] - pep->ca->y, shift[14] = point[2] - pep->ca->z;
    }
    CenterArrayTransform(r, n, shift);

    if (a) {
        // The copy's atoms are the last n of the structure.
        orientFragment(valence, a, used, attach, n, s);
        // The picked bond now joins A and the attach atom, in place of the
        // attach atom's link to the used open atom.
        _Link* old = GetLink(attach, used);
        // The picked link object is kept and A's own link list stays as it is; only the far end
        // changes from the valence to the attach atom. The attach atom swaps one entry, so its
        // link count is unchanged.
        for (int32_t i = 0; i < attach->linkCount; ++i)
            if (attach->links[i] == old) attach->links[i] = picked;
        if (picked->a == valence) picked->a = attach;
        else picked->b = attach;
        removeLink(m, old);
        used->linkCount = 0;
        dropAtom(m, used);
        // The picked link now belongs to A and the attach atom, so the valence must give it up
        // before it is removed.
        valence->linkCount = 0;
        dropAtom(m, valence);
    }
    orientLinks(s);
    verifyFragments(m);
    if (a) {
        BondRotation& rot = m->bondRotation;
        if (amide && dihedral[0] && dihedral[3]) {
            createRotatableList(picked, s, &rot.centres, &rot.links);
            staggerAmideCenters(rot.centres, rot.links, dihedral, kit.amideAngle);
        } else {
            staggerCenters(m, s, picked);
        }
        orientLink(picked);
        noBondRotate(m);
        orientLinks(s);
        if (bond) *bond = picked;
    }
    // For the last of several residues hadAtoms is true even if the sequence began in an empty
    // molecule, which is why addPeptideSequence makes its own test.
    if (inSequence)
        boundMolecule(m);
    else
        RefitMoleculeView(m, hadAtoms || point);
    return result;
}

// The whole text is parsed before the first residue is added. The residues then go on one by one,
// each at the open valence the previous AddPeptide call returned.
_Center* addPeptideSequence(_Molecule* m, _Center* valence, const double* point, const char* text,
                            _Center** centres, _Link** links, _Link** bond) {
    noBondRotate(m);
    if (bond) *bond = nullptr;
    if (!text || !*text) {
        OVringbell();
        return nullptr;
    }
    struct Entry {
        int code;
        int isL;
    };
    std::vector<Entry> entries;
    std::string token;
    auto finish = [&]() -> bool {
        if (token.empty()) return true;
        char name[4] = {0, 0, 0, 0};
        int code = -1;
        // The first three letters name the residue and the rest must be a suffix: "gly.D" gives
        // "gly" and ".d", hence isL 0, while "alanine" leaves "nine" and is refused.
        if (token.size() >= 3) {
            std::memcpy(name, token.data(), 3);
            code = PepNameToCode(name);
        }
        std::string rest = token.size() > 3 ? token.substr(3) : std::string();
        for (char& ch : rest) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (code < 1 || !(rest.empty() || rest == ".d" || rest == ".l")) {
            std::string message = "\"" + token + "\" isn't a valid peptide name.";
            NewCenteredAlert(kAlertPlainAlert, message.c_str(), "Please change this to a valid peptide name.",
                             nullptr, nullptr, nullptr, 8, 0);
            return false;
        }
        entries.push_back(Entry{code, rest == ".d" ? 0 : 1});
        token.clear();
        return true;
    };
    for (const char* p = text; *p; ++p) {
        // strchr would also find the terminating zero, but the loop ends before testing it.
        if (std::strchr(" -\n\r\t,", *p)) {
            if (!finish()) return nullptr;
        } else {
            token += *p;
        }
    }
    if (!finish()) return nullptr;
    if (entries.empty()) {
        OVringbell();
        return nullptr;
    }
    const bool wasEmpty = m->main->centreCount == 0;
    _Link* first = valence && valence->linkCount > 0 ? valence->links[0] : nullptr;
    _Center* owner = first ? otherEndOf(first, valence) : nullptr;
    // Growth from a nitrogen runs backwards, so the list is reversed to keep the typed order. For
    // "ala-gly" gly joins the nitrogen first and ala then joins gly's N, which reads ala, gly, old
    // residue.
    if (owner && owner->atomicNumber == 7) std::reverse(entries.begin(), entries.end());
    _Center* at = valence;
    _Center* last = nullptr;
    for (size_t i = 0; i < entries.size(); ++i) {
        _Center* next = AddPeptide(m, at, i == 0 ? point : nullptr, entries[i].code, entries[i].isL, centres, links,
                                   bond, i + 1 < entries.size());
        // Residues added before a failure stay, and last still names the open valence of the
        // latest one.
        if (!next) break;
        m->editFlags |= kEditStructure;
        last = at = next;
    }
    loadVDWRadius(m->main);
    // The last residue re-centred the molecule; a molecule that was empty
    // starts where the first residue was placed, else in the middle of the
    // view.
    _MoleculeView* view = m->view;
    if (wasEmpty && !point && view && view->record)
        view->record->translation[0] = view->record->translation[1] = view->record->translation[2] = 0;
    boundMolecule(m);
    if (view && view->record) view->record->radius = static_cast<float>(3 * m->main->radius);
    if (view && view->glx) setNearAndFar(m, view->glx);
    return last;
}
