// Residues added one by one and from typed sequences: chains, numbering,
// amide bonds, backbone angles and mirrored residues.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/PeptideBuild.h"
#include "CLMacGUI/builder/PeptideTemplates.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// V_Dihedrald works in radians, so the result is scaled to degrees. The sign is kept: callers
// compare it with values such as -57, and take the absolute value only where 180 and -180 mean the
// same twist.
double dihedral(const _Center* a, const _Center* b, const _Center* c, const _Center* d) {
    const double p[3] = {a->x, a->y, a->z}, q[3] = {b->x, b->y, b->z};
    const double r[3] = {c->x, c->y, c->z}, s[3] = {d->x, d->y, d->z};
    return V_Dihedrald(p, q, r, s) * 180 / M_PI;
}

double distance(const _Center* a, const _Center* b) {
    return std::sqrt((a->x - b->x) * (a->x - b->x) + (a->y - b->y) * (a->y - b->y) + (a->z - b->z) * (a->z - b->z));
}

// Signed volume at CA of N, C and the first other heavy neighbour (CB).
double chirality(const _pepRec* p) {
    const _Center* cb = nullptr;
    // The scan stops at the first match, so the link order at CA decides which atom is taken if
    // several would qualify.
    for (int32_t i = 0; i < p->ca->linkCount && !cb; ++i) {
        const _Link* l = p->ca->links[i];
        const _Center* o = l->a == p->ca ? l->b : l->a;
        if (o != p->n && o != p->c && o->atomicNumber > 1) cb = o;
    }
    // Glycine has no heavy side-chain atom and yields 0. A product with it is neither below nor
    // above zero, so the handedness checks can only compare residues that have a CB.
    if (!cb) return 0;
    const double a[3] = {p->n->x - p->ca->x, p->n->y - p->ca->y, p->n->z - p->ca->z};
    const double b[3] = {p->c->x - p->ca->x, p->c->y - p->ca->y, p->c->z - p->ca->z};
    const double c[3] = {cb->x - p->ca->x, cb->y - p->ca->y, cb->z - p->ca->z};
    // This is the triple product c . (a x b), which changes sign under reflection. With a =
    // (1,0,0) and b = (0,1,0), a CB at (0,0,1) gives 1 and one at (0,0,-1) gives -1. Two residues
    // of opposite hand therefore have a negative product.
    return c[0] * (a[1] * b[2] - a[2] * b[1]) + c[1] * (a[2] * b[0] - a[0] * b[2]) + c[2] * (a[0] * b[1] - a[1] * b[0]);
}

// The H on a peptide's N, or null (proline).
_Center* amideHydrogen(const _pepRec* p) {
    for (int32_t i = 0; i < p->n->linkCount; ++i) {
        const _Link* l = p->n->links[i];
        _Center* o = l->a == p->n ? l->b : l->a;
        // An open valence on N is passed over even if its atomic number is 1, so what comes back
        // is a real hydrogen that can be used to measure the amide angle.
        if (o->atomicNumber == 1 && !(o->flags & kCenterFreeValence)) return o;
    }
    return nullptr;
}

// Keeps two molecules apart: the inherited one holds the loaded templates, while `built` receives
// the residues under test. Counts taken on `built` thus start at zero and never include template
// atoms.
class PeptideBuild : public MoleculeFixture {
  protected:
    // The base fixture goes first because it supplies the molecule and pools used here. The kit
    // state and the alert list are global, so they are reset to keep one test's angles, checkbox
    // or alerts from reaching the next.
    void SetUp() override {
        MoleculeFixture::SetUp();
        ASSERT_EQ(LoadPeptides(molecule), 0);
        ASSERT_EQ(addMolecule(&built, pools), 0);
        ASSERT_EQ(initMolecule(built, 1), 0);
        ResetModelKitState();
        OVClearAlerts();
    }
    // Undoes SetUp in reverse: `built` goes back to the pools while the base fixture still has
    // them, and the base is torn down last.
    void TearDown() override {
        freeMolecule(built, pools);
        FreePeptideTemplates();
        MoleculeFixture::TearDown();
    }
    // The peptides of the built molecule in the order they were added.
    std::vector<_pepRec*> peptides() const {
        std::vector<_pepRec*> out;
        for (int32_t i = 0; i < built->residueCount; ++i)
            if (built->residues[i]->kind == kResiduePeptide)
                out.push_back(static_cast<_pepRec*>(built->residues[i]->record));
        return out;
    }
    // Every residue in one chain numbered 1.., with valid records, 1.32 A
    // amide bonds, H-N-C-O at the amide angle and psi/phi as asked.
    void expectBackbone(const std::vector<int>& codes, double psi, double phi, int secondary) {
        // Labels are filled before any sequence number is read, as the other numbering tests here
        // also do.
        fillLabels(built->main);
        std::vector<_pepRec*> p = peptides();
        // A size mismatch must stop the helper, since codes[i] is read for each peptide below. A
        // fatal assertion leaves only this function; the calling test carries on.
        ASSERT_EQ(p.size(), codes.size());
        for (size_t i = 0; i < p.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(IsValidPeptide(p[i]));
            EXPECT_EQ(p[i]->aminoAcid, codes[i]);
            EXPECT_EQ(p[i]->residue->chain, p[0]->residue->chain);
            // Compares position in order of adding with position in the chain, so the helper suits
            // chains grown at the carbonyl end. A chain grown at the nitrogen end numbers the
            // other way round.
            EXPECT_EQ(p[i]->residue->sequence, static_cast<int32_t>(i + 1));
            EXPECT_EQ(p[i]->residue->secondary, secondary);
            if (i + 1 < p.size()) {
                EXPECT_TRUE(isBonded(p[i]->c, p[i + 1]->n));
                EXPECT_NEAR(distance(p[i]->c, p[i + 1]->n), 1.32, 1e-6);
                // Psi is the twist about CA-C and needs the next residue's N as its fourth atom,
                // so the last residue has none to check.
                EXPECT_NEAR(dihedral(p[i]->n, p[i]->ca, p[i]->c, p[i + 1]->n), psi, 0.01);
                _Center* h = amideHydrogen(p[i + 1]);
                // Code 20 is proline, whose N has no hydrogen. The check works both ways: a
                // hydrogen missing elsewhere fails, and so does one present on proline.
                EXPECT_EQ(h != nullptr, codes[i + 1] != 20);
                if (h) {
                    // A flat amide may measure 179.9 or -179.9, so the absolute value is compared.
                    // The helper therefore fits only chains built with a kit amide angle of 180.
                    EXPECT_NEAR(std::fabs(dihedral(h, p[i + 1]->n, p[i]->c, p[i]->o)), 180, 0.5);
                }
            }
            // Phi needs the previous residue's C, which the first residue lacks. Proline is left
            // out because its ring fixes the angle and the requested value is not applied.
            if (i > 0 && codes[i] != 20) {
                EXPECT_NEAR(dihedral(p[i - 1]->c, p[i]->n, p[i]->ca, p[i]->c), phi, 0.01);
            }
        }
        EXPECT_EQ(p.front()->residue->chain->head, p.front()->residue);
    }
    _Molecule* built = nullptr;
};

TEST_F(PeptideBuild, TypedTripeptideIsOneNumberedChain) {
    const double at[3] = {1, 2, 3};
    // The text mixes a hyphen, a comma with a space, and both letter cases, so one call covers the
    // separators and case folding as well as the .d suffix.
    _Center* end = addPeptideSequence(built, nullptr, at, "ala-ser.d, GLY", nullptr, nullptr, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->flags & kCenterFreeValence);
    expectBackbone({2, 6, 1}, -57, -48, 1);
    std::vector<_pepRec*> p = peptides();
    // The returned centre is the open valence on the last residue's carbonyl, which is the place
    // where a further residue would be attached.
    EXPECT_EQ(end, GetCarbonValence(p[2]));
    EXPECT_LT(chirality(p[0]) * chirality(p[1]), 0) << "ser.d is mirrored";
    EXPECT_EQ(p[0]->residue->chain->number, 1);
    // A second chain started apart takes the lowest unused number, which
    // becomes the kit's strand.
    const double apart[3] = {20, 0, 0};
    ASSERT_NE(AddPeptide(built, nullptr, apart, 2, 1, nullptr, nullptr, nullptr, 0), nullptr);
    // Index 3 is the new residue, because the three from the typed sequence were added before it.
    EXPECT_EQ(peptides()[3]->residue->chain->number, 2);
    EXPECT_EQ(gModelKit.strand, 2);
}

TEST_F(PeptideBuild, AmideAngleOfTheKitIsKept) {
    // Set before building, because the builder takes the amide angle from the kit while it places
    // each residue.
    gModelKit.amideAngle = 150;
    const double at[3] = {0, 0, 0};
    ASSERT_NE(addPeptideSequence(built, nullptr, at, "ala gly", nullptr, nullptr, nullptr), nullptr);
    std::vector<_pepRec*> p = peptides();
    ASSERT_EQ(p.size(), 2u);
    _Center* h = amideHydrogen(p[1]);
    ASSERT_NE(h, nullptr);
    // 150 is compared with its sign, unlike the flat case, so a twist of -150 would fail. The psi
    // and phi checks that follow show that bending the amide leaves the backbone angles alone.
    EXPECT_NEAR(dihedral(h, p[1]->n, p[0]->c, p[0]->o), 150, 0.5);
    EXPECT_NEAR(dihedral(p[0]->n, p[0]->ca, p[0]->c, p[1]->n), -57, 0.5);
    EXPECT_NEAR(dihedral(p[0]->c, p[1]->n, p[1]->ca, p[1]->c), -48, 0.5);
    EXPECT_TRUE(OVShownAlerts().empty());
}

TEST_F(PeptideBuild, HelixAndSheetOfTenKeepTheirMarks) {
    struct Case {
        double psi, phi;
        // The mark follows from the angles: -57/-48 is expected to give 1, 135/-140 to give 2, and
        // a pair matching neither, -60/150, to give 0.
        int secondary;
    } cases[] = {{-57, -48, 1}, {135, -140, 2}, {-60, 150, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondary);
        // The fixture is rebuilt by hand so that each case starts with an empty molecule. The
        // angles must be set after SetUp, which resets the kit; the last case is torn down by
        // gtest itself.
        TearDown();
        SetUp();
        gModelKit.firstPeptideAngle = c.psi;
        gModelKit.secondPeptideAngle = c.phi;
        const double at[3] = {0, 0, 0};
        ASSERT_NE(addPeptideSequence(built, nullptr, at, "ala leu val ile phe trp met thr tyr lys", nullptr, nullptr,
                                     nullptr),
                  nullptr);
        expectBackbone({2, 4, 3, 5, 10, 12, 9, 7, 11, 19}, c.psi, c.phi, c.secondary);
        // Nothing left open between the residues: two free valences in all.
        int open = 0;
        for (int32_t i = 0; i < built->main->centreCount; ++i) open += (built->main->centres[i]->flags & kCenterFreeValence) != 0;
        // Each template has two open valences, so ten residues bring 20. Each of the nine amide
        // bonds uses up two, leaving 20 - 18 = 2, one at either end of the chain.
        EXPECT_EQ(open, 2);
    }
}

TEST_F(PeptideBuild, DResidueIsTheMirrorImage) {
    const double at[3] = {0, 0, 0};
    ASSERT_NE(addPeptideSequence(built, nullptr, at, "ala ala.D ala.l", nullptr, nullptr, nullptr), nullptr);
    std::vector<_pepRec*> p = peptides();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_LT(chirality(p[0]) * chirality(p[1]), 0);
    // The third residue has the same hand as the first, so .l means the same as no suffix, and the
    // mirrored residue in between does not affect the one after it.
    EXPECT_GT(chirality(p[0]) * chirality(p[2]), 0);
}

TEST_F(PeptideBuild, ResidueAddedAtTheNitrogenEndGrowsTheChainBackwards) {
    const double at[3] = {1, 2, 3};
    // With no centre to attach to, the residue is placed by the given point, and its CA lands
    // there.
    _Center* c = AddPeptide(built, nullptr, at, 20, 1, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    _pepRec* pro = peptides()[0];
    EXPECT_EQ(c, GetCarbonValence(pro));
    EXPECT_NEAR(pro->ca->x, 1, 1e-9);
    EXPECT_NEAR(pro->ca->z, 3, 1e-9);
    // Proline's N carries no hydrogen: its open valence is the template's atom 4.
    _Center* nEnd = pro->residue->centres[4];
    ASSERT_NE(nEnd, nullptr);
    _Link* bond = nullptr;
    // Attaching to an open valence needs no position, hence the null point. The new bond comes
    // back through the last pointer.
    _Center* next = AddPeptide(built, nEnd, nullptr, 1, 1, nullptr, nullptr, &bond, 0);
    ASSERT_NE(next, nullptr);
    _pepRec* gly = peptides()[1];
    ASSERT_NE(bond, nullptr);
    EXPECT_TRUE(isBonded(gly->c, pro->n));
    EXPECT_NEAR(distance(gly->c, pro->n), 1.32, 1e-6);
    // Growing backwards returns the new residue's open nitrogen valence, so the result is again
    // the end at which the chain can go on growing.
    EXPECT_EQ(next, GetNitrogenValence(gly));
    // Proline's ring carbon stands in for the amide hydrogen.
    _Center* cd = nullptr;
    for (int32_t i = 0; i < pro->n->linkCount; ++i) {
        _Center* o = pro->n->links[i]->a == pro->n ? pro->n->links[i]->b : pro->n->links[i]->a;
        // Proline's N has three heavy neighbours here. Leaving out its own CA and the glycine
        // carbonyl just bonded leaves the ring carbon.
        if (o != pro->ca && o != gly->c) cd = o;
    }
    ASSERT_NE(cd, nullptr);
    EXPECT_NEAR(std::fabs(dihedral(cd, pro->n, gly->c, gly->o)), 180, 0.5);
    fillLabels(built->main);
    // Glycine was added second but now heads the chain, so numbering follows the bonds and not the
    // order of adding.
    EXPECT_EQ(gly->residue->sequence, 1);
    EXPECT_EQ(pro->residue->sequence, 2);
}

TEST_F(PeptideBuild, SequenceAtTheNitrogenEndIsAddedLastTokenFirst) {
    const double at[3] = {0, 0, 0};
    ASSERT_NE(AddPeptide(built, nullptr, at, 2, 1, nullptr, nullptr, nullptr, 0), nullptr);
    _Center* nEnd = GetNitrogenValence(peptides()[0]);
    ASSERT_NE(nEnd, nullptr);
    // Ser is joined to the alanine first and gly to the ser, so the finished chain reads
    // GLY-SER-ALA, with the typed part in the order it was typed.
    _Center* end = addPeptideSequence(built, nEnd, nullptr, "gly ser", nullptr, nullptr, nullptr);
    ASSERT_NE(end, nullptr);
    std::vector<_pepRec*> p = peptides();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1]->aminoAcid, 6);
    EXPECT_EQ(p[2]->aminoAcid, 1);
    EXPECT_EQ(end, GetNitrogenValence(p[2]));
    fillLabels(built->main);
    EXPECT_EQ(p[2]->residue->sequence, 1) << "GLY heads the chain";
    EXPECT_EQ(p[1]->residue->sequence, 2);
    EXPECT_EQ(p[0]->residue->sequence, 3);
}

TEST_F(PeptideBuild, BadTokensAreNamedAndAddNothing) {
    const char* bad[] = {"ala-alx-gly", "ala gl", "ala.x", "gly.dd"};
    // Runs parallel to `bad`. A wrong suffix is reported with its whole token, such as ala.x,
    // while a wrong name is reported without its neighbours.
    const char* named[] = {"alx", "gl", "ala.x", "gly.dd"};
    for (size_t i = 0; i < std::size(bad); ++i) {
        OVClearAlerts();
        const double at[3] = {0, 0, 0};
        EXPECT_EQ(addPeptideSequence(built, nullptr, at, bad[i], nullptr, nullptr, nullptr), nullptr);
        // In the first case a valid ala comes before the bad token, yet no atom may appear: the
        // whole text must be accepted before anything is built.
        EXPECT_EQ(built->main->centreCount, 0);
        std::vector<OVAlertRecord> shown = OVShownAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, std::string("\"") + named[i] + "\" isn't a valid peptide name.");
        EXPECT_EQ(shown[0].explanation, "Please change this to a valid peptide name.");
    }
    // Code 0 has no template, so adding it must return null and leave the molecule empty.
    EXPECT_EQ(AddPeptide(built, nullptr, nullptr, 0, 1, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(built->main->centreCount, 0);
}

// The delete tool's pick of a residue removes its atoms and the residue, as
// one edit.
TEST_F(PeptideBuild, DeletingAPickedResidueRemovesItsAtoms) {
    _glx* mainView = newGLX();  // whose pick stack the delete tool pops
    ASSERT_NE(mainView, nullptr);
    mainView->isMain = 1;
    const double at[3] = {0, 0, 0};
    ASSERT_NE(addPeptideSequence(built, nullptr, at, "ala-gly", nullptr, nullptr, nullptr), nullptr);
    ASSERT_EQ(built->residueCount, 2);
    _resRec* gly = built->residues[1];
    const int32_t atoms = built->main->centreCount;
    const int32_t members = gly->centreCount;
    // Guards gly->centres[0] in the pick below, which needs at least one member atom.
    ASSERT_GT(members, 0);
    doStackAction(built, PickRecord{kPickResidue, gly, gly->centres[0]});
    EXPECT_EQ(handlePickDelete(built, 0, 0), 1);
    EXPECT_EQ(built->residueCount, 1);
    // Its atoms go; the alanine's carbonyl carbon gets its free valence back.
    EXPECT_EQ(built->main->centreCount, atoms - members + 1);
    EXPECT_STREQ(built->undo[0].title, "Undo Delete Reaction");
    FreeGLX(&mainView);
}

TEST_F(PeptideBuild, KitClicksAddResiduesAndSequences) {
    gModelKit.level = 3;
    gModelKit.residue = 2;
    const double place[3] = {0, 0, 0};
    // An empty pick with the Option key starts a new chain at `place`. The kit's residue 2 is
    // alanine, as the codes expected further down confirm.
    ASSERT_EQ(BuilderAdd(built, PickRecord{0, nullptr, nullptr}, place, kOptionKey), 1);
    ASSERT_EQ(peptides().size(), 1u);
    EXPECT_TRUE(built->editFlags & kEditStructure);
    // A click on the chain's C-terminal valence adds the typed sequence there.
    gModelKit.sequenceChecked = 1;
    std::snprintf(gModelKit.sequenceText, sizeof gModelKit.sequenceText, "gly-ser");
    _Center* end = GetCarbonValence(peptides()[0]);
    ASSERT_NE(end, nullptr);
    // The picked valence decides where the sequence goes, so no place is passed. The result must
    // continue the first click's alanine as one chain: 2, then 1 and 6.
    ASSERT_EQ(BuilderAdd(built, PickRecord{kPickAtom, end, nullptr}, nullptr, 0), 1);
    expectBackbone({2, 1, 6}, -57, -48, 1);
    // An empty box adds nothing.
    gModelKit.sequenceText[0] = 0;
    const int32_t atoms = built->main->centreCount;
    // The sequence box is still checked, so the click must return 0 and must not fall back to the
    // single residue chosen in the kit.
    EXPECT_EQ(BuilderAdd(built, PickRecord{0, nullptr, nullptr}, place, kOptionKey), 0);
    EXPECT_EQ(built->main->centreCount, atoms);
}

// One helical chain, checked once with RDKit's GetDihedralDeg
// (tools/residues/check_backbone_dihedrals.py): the committed chain must be
// the one the builder makes now, and RDKit must measure the requested psi
// and phi on it. OV_WRITE_GOLDENS=1 writes the chain anew.
TEST_F(PeptideBuild, HelixAnglesAgreeWithRdkit) {
    const double at[3] = {0, 0, 0};
    ASSERT_NE(addPeptideSequence(built, nullptr, at, "ala gly ser leu pro phe ala", nullptr, nullptr, nullptr), nullptr);
    fillLabels(built->main);
    const _Structure* s = built->main;
    // Maps each atom to its row, since bond and residue lines refer to atoms by number. It has to
    // be full before those lines are written: looking up an unknown atom would quietly give 0.
    std::map<const _Center*, int> index;
    std::ostringstream text;
    text << std::fixed;
    text.precision(6);
    text << "# Built by PeptideBuild.HelixAnglesAgreeWithRdkit: psi -57, phi -48\n";
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        index[c] = i;
        text << "atom " << c->atomicNumber << " " << c->x << " " << c->y << " " << c->z << "\n";
    }
    for (int32_t i = 0; i < s->linkCount; ++i) text << "bond " << index[s->links[i]->a] << " " << index[s->links[i]->b] << "\n";
    for (const _pepRec* p : peptides())
        text << "residue " << p->residue->name << " " << index[p->n] << " " << index[p->ca] << " " << index[p->c] << "\n";
    const std::string path = OV_TEST_DATA_DIR "/helix_chain.txt";
    // With the variable set, the comparison below reads back what was just written and so proves
    // little. The RDKit measurements are a separate file that this does not renew.
    if (std::getenv("OV_WRITE_GOLDENS")) std::ofstream(path) << text.str();
    // Word by word, numbers to the last written digit.
    std::ifstream committed(path);
    std::istringstream now(text.str());
    std::string a, b;
    int words = 0;
    // A missing file yields no words and skips the loop; the leftover-word and word-count checks
    // after it then fail.
    while (committed >> a) {
        ASSERT_TRUE(now >> b) << "the builder's chain changed: write it again and rerun the RDKit check";
        char* end = nullptr;
        const double x = std::strtod(a.c_str(), &end);
        // Only a word that is wholly a number and has a decimal point is compared with a
        // tolerance. Atomic numbers and row indices have no point and must match exactly, as must
        // names.
        if (*end == 0 && a.find('.') != std::string::npos)
            EXPECT_NEAR(std::strtod(b.c_str(), nullptr), x, 2e-6) << "word " << words;
        else
            EXPECT_EQ(a, b) << "word " << words;
        ++words;
    }
    EXPECT_FALSE(now >> b);
    EXPECT_GT(words, 500);

    std::ifstream in(OV_TEST_DATA_DIR "/helix_chain_rdkit.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int psi = 0, phi = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag, name;
        int residue = 0;
        double value = 0;
        // Lines that lack the four expected fields, such as remarks, are skipped; the totals at
        // the end catch a file in which too few rows were read.
        if (!(words >> tag >> residue >> name >> value)) continue;
        if (tag == "psi") {
            EXPECT_NEAR(value, -57, 0.01) << residue;
            ++psi;
        } else if (tag == "phi") {
            EXPECT_NEAR(value, -48, 0.01) << residue;
            ++phi;
        }
    }
    // Seven residues have six psi angles, as the last has no following N. Phi also has six places,
    // less the one at proline, which gives five.
    EXPECT_EQ(psi, 6);
    EXPECT_EQ(phi, 5);  // proline keeps its own
}

}  // namespace
