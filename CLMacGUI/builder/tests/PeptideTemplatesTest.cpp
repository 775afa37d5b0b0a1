// The amino-acid templates: slots, atom and bond counts, the shared
// backbone, GLY's and ALA's given coordinates and the L alpha carbon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/builder/PeptideTemplates.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// Loads the templates into the inherited molecule for each test. They are reached through the
// global slot table, so tests must not change them, and the fixtures below copy from them instead.
class PeptideTemplates : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        ASSERT_EQ(LoadPeptides(molecule), 0);
    }
    // The templates are released before the base fixture takes down the molecule they were loaded
    // into.
    void TearDown() override {
        FreePeptideTemplates();
        MoleculeFixture::TearDown();
    }
    // Adding up links per atom meets every bond twice, once from each end, so the sum is halved:
    // GLY's 8 bonds show up as 16. This holds as long as no atom is bonded outside its slot.
    static int bondsOf(const PeptideTemplateSlot& slot) {
        int twice = 0;
        for (int32_t i = 0; i < slot.atomCount; ++i) twice += slot.atoms[i]->linkCount;
        return twice / 2;
    }
    static double signedVolume(const _pepRec* p, const _Center* cb) {
        const double a[3] = {p->n->x - p->ca->x, p->n->y - p->ca->y, p->n->z - p->ca->z};
        const double b[3] = {p->c->x - p->ca->x, p->c->y - p->ca->y, p->c->z - p->ca->z};
        const double c[3] = {cb->x - p->ca->x, cb->y - p->ca->y, cb->z - p->ca->z};
        // The triple product of CB with N x C, all taken from CA. Its sign tells the hand of the
        // alpha carbon, and a mirror image would have the opposite sign.
        return c[0] * (a[1] * b[2] - a[2] * b[1]) + c[1] * (a[2] * b[0] - a[0] * b[2]) + c[2] * (a[0] * b[1] - a[1] * b[0]);
    }
};

TEST_F(PeptideTemplates, SlotsHoldTheTwentyThreeResidues) {
    // Indexed by slot, so the blank first row keeps row and slot number equal. Without rings there
    // is one bond fewer than atoms, as in GLY with 9 and 8; each ring adds one, so PHE has 22 and
    // 22, and TRP with two fused rings has 26 and 27.
    struct Case {
        const char* name;
        int code, atoms, bonds;
    } cases[] = {{"", 0, 0, 0},       {"GLY", 1, 9, 8},   {"ALA", 2, 12, 11}, {"VAL", 3, 18, 17}, {"LEU", 4, 21, 20},
                 {"ILE", 5, 21, 20},  {"SER", 6, 13, 12}, {"THR", 7, 16, 15}, {"CYS", 8, 13, 12}, {"MET", 9, 19, 18},
                 {"PHE", 10, 22, 22}, {"TYR", 11, 23, 23}, {"TRP", 12, 26, 27}, {"ASP", 13, 15, 14},
                 {"ASN", 14, 16, 15}, {"GLU", 15, 18, 17}, {"GLN", 16, 19, 18}, {"ARG", 17, 25, 24},
                 {"HIS", 18, 19, 19}, {"LYS", 19, 23, 22}, {"PRO", 20, 16, 16}, {"ASP", 13, 14, 13},
                 {"GLU", 15, 17, 16}, {"ARG", 17, 26, 25}};
    // Slot 0 is left empty so that residue codes can serve directly as slot numbers; asking for it
    // gives null.
    EXPECT_EQ(PeptideTemplate(0), nullptr);
    EXPECT_EQ(peptideTemplates[0].objects.count, 0);
    for (int slot = 1; slot < kPeptideTemplateSlots; ++slot) {
        SCOPED_TRACE(slot);
        const PeptideTemplateSlot& s = peptideTemplates[slot];
        const _pepRec* p = PeptideTemplate(slot);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(s.objects.count, 1);
        EXPECT_STREQ(p->residue->name, cases[slot].name);
        // Code and slot agree up to 20. Slots 21 to 23 repeat codes 13, 15 and 17 with another
        // hydrogen count, so a slot number must not be taken for a code there.
        EXPECT_EQ(p->aminoAcid, cases[slot].code);
        EXPECT_EQ(s.atomCount, cases[slot].atoms);
        EXPECT_EQ(s.atomCount2, cases[slot].atoms);
        EXPECT_EQ(bondsOf(s), cases[slot].bonds);
        EXPECT_EQ(p->residue->centreCount, s.atomCount);
        // Atoms 0 to 3 are N, CA, C and O in every slot, and the record's pointers must lead to
        // those same atoms. Other tests rely on this order when they index atoms directly.
        EXPECT_EQ(p->n, s.atoms[0]);
        EXPECT_EQ(p->ca, s.atoms[1]);
        EXPECT_EQ(p->c, s.atoms[2]);
        EXPECT_EQ(p->o, s.atoms[3]);
        EXPECT_TRUE(IsValidPeptide(p));
        for (int32_t i = 0; i < s.atomCount; ++i) {
            const _Center* a = s.atoms[i];
            EXPECT_EQ(p->residue->centres[i], a);
            // Exactly atoms 4 and 5 are open valences, on the nitrogen and carbonyl sides. Code
            // that joins residues depends on these fixed places, above all for proline.
            EXPECT_EQ((a->flags & kCenterFreeValence) != 0, i == 4 || i == 5) << a->shortLabel;
            if (a->atomicNumber == 1) {
                EXPECT_EQ(a->linkCount, 1) << a->shortLabel;
                EXPECT_EQ(a->geometry, kGeometryTerminal);
            }
        }
        EXPECT_STREQ(s.atoms[4]->shortLabel, "2H");
        EXPECT_STREQ(s.atoms[5]->shortLabel, "HC");
        // Slot 1 is glycine, which has no CB and hence no hand to check.
        if (slot != 1) {
            // L: CB on the side of N-CA-C that makes the given ALA S.
            const _Center* cb = nullptr;
            for (int32_t i = 0; i < s.atomCount; ++i)
                if (!std::strcmp(s.atoms[i]->shortLabel, "CB")) cb = s.atoms[i];
            // Stops before signedVolume reads the atom, in case a template has none labelled CB.
            ASSERT_NE(cb, nullptr);
            EXPECT_GT(signedVolume(p, cb), 0);
        }
    }
    EXPECT_EQ(molecule->peptideCount, 23);
    EXPECT_EQ(molecule->residueCount, 23);
}

TEST_F(PeptideTemplates, GivenCoordinatesAndTheProlineRing) {
    const PeptideTemplateSlot& gly = peptideTemplates[1];
    EXPECT_DOUBLE_EQ(gly.atoms[0]->x, -0.899931669);
    EXPECT_DOUBLE_EQ(gly.atoms[8]->z, 0.547072315);
    const PeptideTemplateSlot& ala = peptideTemplates[2];
    EXPECT_DOUBLE_EQ(ala.atoms[8]->x, -1.059485132);
    EXPECT_DOUBLE_EQ(ala.atoms[11]->y, -1.646023235);
    // Every template but GLY shares ALA's backbone.
    for (int slot = 3; slot < kPeptideTemplateSlots; ++slot)
        for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(peptideTemplates[slot].atoms[i]->x, ala.atoms[i]->x);
    const PeptideTemplateSlot& pro = peptideTemplates[20];
    EXPECT_STREQ(pro.atoms[6]->shortLabel, "CD");
    int heavy = 0;
    for (int32_t i = 0; i < pro.atoms[6]->linkCount; ++i) {
        const _Link* l = pro.atoms[6]->links[i];
        const _Center* other = l->a == pro.atoms[6] ? l->b : l->a;
        // Counts only N and CG among CD's neighbours and ignores its hydrogens. Both must be there
        // for the ring to be closed, hence 2.
        if (other == pro.atoms[0] || !std::strcmp(other->shortLabel, "CG")) ++heavy;
    }
    EXPECT_EQ(heavy, 2) << "CD closes the ring on N and CG";
    // Trigonal side-chain atoms, aromatic and double bonds.
    const PeptideTemplateSlot& phe = peptideTemplates[10];
    EXPECT_EQ(phe.atoms[9]->geometry, kGeometryTrigonal);  // CG
    EXPECT_EQ(phe.atoms[8]->geometry, kGeometryTetrahedral);  // CB
    const PeptideTemplateSlot& asp = peptideTemplates[21];
    int doubles = 0;
    // Each comparison adds 0 or 1, so the sum is the number of double bonds at this atom. Slot 21
    // is the ASP form without the acid proton, and both of its carboxylate oxygens are held by
    // double bonds.
    for (int32_t i = 0; i < asp.atoms[9]->linkCount; ++i) doubles += asp.atoms[9]->links[i]->order == 2;
    EXPECT_EQ(doubles, 2) << "the carboxylate carries two double bonds";
}

TEST_F(PeptideTemplates, SideChainBondsHaveSoundLengths) {
    for (int slot = 3; slot < kPeptideTemplateSlots; ++slot) {
        const PeptideTemplateSlot& s = peptideTemplates[slot];
        // Starting at atom 6 skips the shared backbone, yet the CA-CB bond is still measured
        // because CB links back to CA. Bonds inside the side chain are met from both ends, which
        // does no harm.
        for (int32_t i = 6; i < s.atomCount; ++i)
            for (int32_t k = 0; k < s.atoms[i]->linkCount; ++k) {
                const _Link* l = s.atoms[i]->links[k];
                const double d = std::sqrt((l->a->x - l->b->x) * (l->a->x - l->b->x) +
                                           (l->a->y - l->b->y) * (l->a->y - l->b->y) +
                                           (l->a->z - l->b->z) * (l->a->z - l->b->z));
                // The limits are wide enough for the shortest bonds to hydrogen, a little under 1
                // A for O-H, and for C-S at about 1.8 A. They catch misplaced atoms and not small
                // errors of geometry.
                EXPECT_GT(d, 0.9) << slot << " " << l->a->shortLabel << "-" << l->b->shortLabel;
                EXPECT_LT(d, 1.9) << slot << " " << l->a->shortLabel << "-" << l->b->shortLabel;
            }
    }
}

}  // namespace

namespace {

// Gives the signed angle in degrees, converted from the radians of V_Dihedrald, so that it can be
// compared directly with the requested psi and phi.
double dihedral(const _Center* a, const _Center* b, const _Center* c, const _Center* d) {
    const double p[3] = {a->x, a->y, a->z}, q[3] = {b->x, b->y, b->z};
    const double r[3] = {c->x, c->y, c->z}, s[3] = {d->x, d->y, d->z};
    return V_Dihedrald(p, q, r, s) * 180 / M_PI;
}

// Adds a second molecule for copies, so the one holding the templates can be checked for side
// effects.
class PeptideCopies : public PeptideTemplates {
  protected:
    // The copy lives in a molecule of its own.
    _Molecule* target() {
        // The molecule is made on first use and then shared by later calls in the test. EXPECT is
        // used because gtest's fatal assertions need a function that returns void.
        if (!other) {
            EXPECT_EQ(addMolecule(&other, pools), 0);
            EXPECT_EQ(initMolecule(other, 1), 0);
        }
        return other;
    }
    void TearDown() override {
        // Tests that never ask for the molecule leave it null. It must go before the base
        // TearDown, while the pools still exist.
        if (other) freeMolecule(other, pools);
        PeptideTemplates::TearDown();
    }
    _Molecule* other = nullptr;
};

TEST_F(PeptideCopies, CopyMatchesItsTemplate) {
    struct Case {
        int slot;
        const char* name;
        int code, atoms;
    } cases[] = {{1, "GLY", 1, 9}, {21, "ASP", 13, 14}, {12, "TRP", 12, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        _pepRec* p = PeptideCopy(target(), PeptideTemplate(c.slot));
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->residue->name, c.name);
        EXPECT_EQ(p->aminoAcid, c.code);
        EXPECT_EQ(p->residue->centreCount, c.atoms);
        EXPECT_TRUE(IsValidPeptide(p));
        EXPECT_EQ(p->n, p->residue->centres[0]);
        // Each copied atom must point back to the copy's residue; a pointer carried over from the
        // template would tie the two molecules together.
        for (int32_t i = 0; i < p->residue->centreCount; ++i) EXPECT_EQ(p->residue->centres[i]->residue, p->residue);
        // The bonds of the copy are recounted in the same way as bondsOf does it, but over the
        // residue's member list, because a copy has no template slot.
        EXPECT_EQ(bondsOf(peptideTemplates[c.slot]), [&] {
            int twice = 0;
            for (int32_t i = 0; i < p->residue->centreCount; ++i) twice += p->residue->centres[i]->linkCount;
            return twice / 2;
        }());
    }
    EXPECT_EQ(PeptideCopy(target(), nullptr), nullptr);
    EXPECT_EQ(molecule->peptideCount, 23) << "the templates are untouched";
}

TEST_F(PeptideCopies, PsiAndPhiAreSetOnTheOpenEnds) {
    struct Case {
        int slot;
        double psi, phi;
    } cases[] = {{2, -57, -48}, {2, 135, -140}, {10, 170, 60}, {1, -10, 179}};
    for (const Case& c : cases) {
        _pepRec* p = PeptideCopy(target(), PeptideTemplate(c.slot));
        PeptideSetPsiPhi(p, c.psi, c.phi);
        // A lone residue has no neighbours, so the open valences act for them: the carbonyl one
        // for the next N when psi is measured, the nitrogen one for the previous C when phi is.
        EXPECT_NEAR(dihedral(p->n, p->ca, p->c, GetCarbonValence(p)), c.psi, 1e-6);
        EXPECT_NEAR(dihedral(GetNitrogenValence(p), p->n, p->ca, p->c), c.phi, 1e-6);
    }
    _pepRec* pro = PeptideCopy(target(), PeptideTemplate(20));
    EXPECT_EQ(GetNitrogenValence(pro), nullptr) << "CD is a second heavy neighbour";
    // The valence atom does exist on proline even though GetNitrogenValence returns null, so it is
    // taken by its fixed place in the member list.
    const _Center* xn = pro->residue->centres[4];  // the N free valence
    // Measured before the angles are set, because the later check is that phi has not moved from
    // this value. Psi must still change to -57.
    const double phi = dihedral(xn, pro->n, pro->ca, pro->c);
    PeptideSetPsiPhi(pro, -57, -48);
    EXPECT_NEAR(dihedral(pro->n, pro->ca, pro->c, GetCarbonValence(pro)), -57, 1e-6);
    EXPECT_NEAR(dihedral(xn, pro->n, pro->ca, pro->c), phi, 1e-9) << "proline keeps phi";
}

}  // namespace

namespace {

// Joins `first`'s carbonyl to `second`'s amide N: both open valences go and
// a bond takes their place.
void join(_Molecule* m, _pepRec* first, _pepRec* second) {
    _Center* xc = GetCarbonValence(first);
    // Taken by index and not through GetNitrogenValence, which returns null for proline, and
    // proline is one of the residues joined below.
    _Center* xn = second->residue->centres[4];
    deleteAtom(m, xc);
    deleteAtom(m, xn);
    // Only the bonding changes. Neither residue is moved, so the bond is as long as the copies'
    // coordinates happen to make it.
    insertLink(m, first->c, second->n, 1);
}

// Forgets every residue record, as a file without residues reads.
void forgetResidues(_Molecule* m) {
    // Takes the first residue each time until the count reaches zero, so it relies on
    // removeResidue closing up the list.
    while (m->residueCount) {
        _resRec* r = m->residues[0];
        // The atoms stay in the molecule, so their back pointers are cleared before the record
        // goes; otherwise they would still seem to belong to a residue.
        for (int32_t i = 0; i < r->centreCount; ++i) r->centres[i]->residue = nullptr;
        r->centreCount = 0;
        removeResidue(m, r);
    }
    while (m->chainCount) removeChain(m, m->chains[0]);
}

TEST_F(PeptideCopies, PerceptionFindsTheResiduesAndNumbersTheChain) {
    _Molecule* m = target();
    // ALA, GLY, PHE and PRO bring together a plain side chain, none at all, an aromatic ring, and
    // a ring closed on the backbone N.
    const int slots[] = {2, 1, 10, 20};
    std::vector<_pepRec*> run;
    for (int slot : slots) {
        run.push_back(PeptideCopy(m, PeptideTemplate(slot)));
        // The first copy has nothing before it. Each later one is joined to its predecessor, so
        // four residues end up with three amide bonds.
        if (run.size() > 1) join(m, run[run.size() - 2], run.back());
    }
    forgetResidues(m);
    EXPECT_EQ(m->peptideCount, 0);
    EXPECT_EQ(FindPeptides(m), 4);
    ASSERT_EQ(m->residueCount, 4);
    ASSERT_EQ(m->chainCount, 1);
    const char* names[] = {"ALA", "GLY", "PHE", "PRO"};
    _resRec* walk = m->chains[0]->head;
    // Walking from the head proves the order along the bonds, whatever order the residues were
    // recorded in. The null after the fourth step shows that the chain ends there.
    for (int i = 0; i < 4; ++i, walk = GetNextResidue(walk)) {
        ASSERT_NE(walk, nullptr);
        EXPECT_STREQ(walk->name, names[i]);
        EXPECT_EQ(walk->sequence, i + 1);
        EXPECT_EQ(walk->chain, m->chains[0]);
        EXPECT_TRUE(IsValidPeptide(static_cast<_pepRec*>(walk->record)));
    }
    EXPECT_EQ(walk, nullptr);
    // Every atom is claimed, the chain-end valences too.
    for (int32_t i = 0; i < m->main->centreCount; ++i) {
        // Open valences are passed over, as one of them may be a residue's member without pointing
        // back to it.
        if (!(m->main->centres[i]->flags & kCenterFreeValence)) {
            EXPECT_NE(m->main->centres[i]->residue, nullptr) << i;
        }
    }
    // Perceiving again adds nothing.
    EXPECT_EQ(FindPeptides(m), 0);
    EXPECT_EQ(m->residueCount, 4);
    EXPECT_EQ(m->peptideCount, 4);
}

}  // namespace

namespace {

// What RDKit says of one atom. The entries run parallel to the inserted centres, so the same index
// serves both lists.
struct RdkitAtom {
    std::string residue, name;
    int number;
};

// Perception of peptides RDKit built from sequences: every atom a template
// covers gets RDKit's residue and number; the C-terminal OXT and its
// hydrogen, which no template has, stay outside any residue. The second set
// has charged ASP, GLU and ARG, which only the charged templates (slots
// 21-23: no acid proton, a fifth guanidinium hydrogen 2HH2) take, and HIS
// and PHE, TYR or TRP with RDKit's Kekule rings.
TEST_F(PeptideCopies, PerceptionAgreesWithRdkitResidues) {
    for (const char* file : {"peptides_rdkit.txt", "peptides_charged_rdkit.txt"}) {
        SCOPED_TRACE(file);
        // The file name decides which form every ASP, GLU and ARG in it must take.
        const bool charged = std::string(file).find("charged") != std::string::npos;
        std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/" + file);
        ASSERT_TRUE(in) << file;
        std::string line;
        // Drops the heading line, so that the loop starts at the first peptide.
        std::getline(in, line);
        int peptides = 0;
        while (std::getline(in, line)) {
            std::istringstream head(line);
            std::string word, sequence;
            int atoms = 0, bonds = 0;
            head >> word >> sequence >> atoms >> bonds;
            // If an atom or bond count did not fit its block, the next line read here would not
            // start with this word, and the test stops before it misreads the rest.
            ASSERT_EQ(word, "peptide");
            SCOPED_TRACE(sequence);
            // Each peptide gets a molecule of its own. Setting the pointer to null makes target()
            // create a new one, and the chain is then expected to be number 1 every time.
            if (other) freeMolecule(other, pools), other = nullptr;
            _Molecule* m = target();
            std::vector<RdkitAtom> expected;
            std::vector<_Center*> centres;
            // The count is tested before getline, so the loop does not swallow the first bond line
            // once the last atom is read.
            for (int i = 0; i < atoms && std::getline(in, line); ++i) {
                std::istringstream f(line);
                int z = 0;
                double x, y, zc;
                RdkitAtom a;
                f >> word >> z >> x >> y >> zc >> a.residue >> a.number >> a.name;
                // Heavy atoms are all entered as tetrahedral and without a residue, even carbonyl
                // and ring atoms, so perception gets no hint from the geometry given here.
                centres.push_back(insertAtom(m, nullptr, z, z == 1 ? kGeometryTerminal : kGeometryTetrahedral, 0, x, y, zc));
                expected.push_back(a);
            }
            for (int i = 0; i < bonds && std::getline(in, line); ++i) {
                std::istringstream f(line);
                int a = 0, b = 0, order = 0;
                f >> word >> a >> b >> order;
                insertLink(m, centres[static_cast<size_t>(a)], centres[static_cast<size_t>(b)], order);
            }
            // The sequence has one letter per residue, so its length is the number of residues to
            // be found.
            EXPECT_EQ(FindPeptides(m), static_cast<int>(sequence.size()));
            ASSERT_EQ(m->chainCount, 1);
            EXPECT_EQ(m->chains[0]->number, 1);
            int outside = 0;
            for (size_t i = 0; i < centres.size(); ++i) {
                const _resRec* r = centres[i]->residue;
                // The chain-end hydrogen on N becomes the residue's open valence,
                // a member without a back pointer.
                if (!r && (centres[i]->flags & kCenterFreeValence)) continue;
                if (!r) {
                    ++outside;
                    // RDKit names the OXT hydrogen generically: find it by its bond.
                    bool onOxt = false;
                    for (int32_t k = 0; k < centres[i]->linkCount; ++k) {
                        const _Link* l = centres[i]->links[k];
                        const _Center* o = l->a == centres[i] ? l->b : l->a;
                        // Looks up the neighbour's place among the centres to reach its RDKit
                        // name, since the centre itself was never given that name.
                        for (size_t j = 0; j < centres.size(); ++j)
                            onOxt = onOxt || (centres[j] == o && expected[j].name == "OXT");
                    }
                    EXPECT_TRUE(expected[i].name == "OXT" || onOxt) << i << " " << expected[i].name;
                    continue;
                }
                EXPECT_EQ(r->name, expected[i].residue) << i << " " << expected[i].name;
                EXPECT_EQ(r->sequence, expected[i].number) << i << " " << expected[i].name;
            }
            // The two atoms left over must be the terminal OXT and its hydrogen; any other
            // unclaimed atom already fails the name check above.
            EXPECT_EQ(outside, 2);
            int chargedResidues = 0;
            for (int32_t r = 0; r < m->residueCount; ++r) {
                const _resRec* res = m->residues[r];
                const std::string name = res->name;
                if (name != "ASP" && name != "GLU" && name != "ARG") continue;
                bool acidProton = false, fifthHydrogen = false;
                for (int32_t k = 0; k < res->centreCount; ++k) {
                    // A centre may have no label, and building a std::string from a null pointer
                    // is undefined, so an empty text stands in.
                    const std::string label = res->centres[k]->shortLabel ? res->centres[k]->shortLabel : "";
                    acidProton = acidProton || label == "HD1" || label == "HE";
                    fifthHydrogen = fifthHydrogen || label == "2HH2";
                }
                // ARG is charged when it has the extra hydrogen 2HH2, the acids when no proton
                // label was found. The proton flag is not consulted for ARG, so an HE label there
                // does not matter.
                const bool chargedForm = name == "ARG" ? fifthHydrogen : !acidProton;
                EXPECT_EQ(chargedForm, charged) << name << " " << res->sequence;
                chargedResidues += chargedForm;
            }
            if (charged) {
                // Guards against a charged file with few or none of these residues, where the
                // comparison above would pass without testing much.
                EXPECT_GE(chargedResidues, 3);
            }
            ++peptides;
        }
        // Each file holds three peptides, so an empty or cut-off file fails here instead of
        // passing with nothing checked.
        EXPECT_EQ(peptides, 3);
    }
}

}  // namespace
