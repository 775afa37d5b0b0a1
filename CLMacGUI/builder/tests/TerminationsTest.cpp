// Peptide terminations: end groups on a template-built dipeptide, their
// geometry, a second termination that changes nothing, and the 'Tpep'
// dialog driven through its controls and keys.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/PeptideBuild.h"
#include "CLMacGUI/builder/PeptideTemplates.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/builder/Terminations.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/windows/Appearance.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"
#include "platform/presenter/Compositor.h"

namespace {

class Terminations : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        ASSERT_EQ(LoadPeptides(molecule), 0);
        ASSERT_EQ(addMolecule(&built, pools), 0);
        ASSERT_EQ(initMolecule(built, 1), 0);
        ResetModelKitState();
        OVClearAlerts();
        // The main view shows the built molecule.
        ASSERT_EQ(addMoleculeView(&view, pools), 0);
        ASSERT_EQ(initMoleculeView(view, pools), 0);
        view->molecule = built;
        built->view = view;
        glx.pools = pools;
        glx.isMain = 1;
        glx.current = view;
        gGLXArray[0] = &glx;
        const double at[3] = {0, 0, 0};
        ASSERT_NE(addPeptideSequence(built, nullptr, at, "ala-gly", nullptr, nullptr, nullptr), nullptr);
        ASSERT_EQ(built->peptideCount, 2);
    }
    void TearDown() override {
        gGLXArray[0] = nullptr;
        built->view = nullptr;
        freeMolecule(built, pools);
        FreePeptideTemplates();
        MoleculeFixture::TearDown();
    }
    // Element counts of the real atoms, and the free valences as "open".
    std::map<std::string, int> formula() const {
        std::map<std::string, int> f;
        for (int32_t i = 0; i < built->main->centreCount; ++i) {
            const _Center* c = built->main->centres[i];
            if (c->flags & kCenterFreeValence) ++f["open"];
            else ++f[c->atomicNumber == 1 ? "H" : c->atomicNumber == 6 ? "C" : c->atomicNumber == 7 ? "N" : "O"];
        }
        return f;
    }
    static _Center* otherEnd(const _Link* l, const _Center* a) { return l->a == a ? l->b : l->a; }
    // Neighbours of an atom by element, with the orders of their bonds.
    static std::multimap<int, int> neighbours(const _Center* a) {
        std::multimap<int, int> out;
        for (int32_t i = 0; i < a->linkCount; ++i) out.emplace(otherEnd(a->links[i], a)->atomicNumber, a->links[i]->order);
        return out;
    }
    _pepRec* first() const { return built->peptides[0]; }
    _pepRec* last() const { return built->peptides[1]; }

    _Molecule* built = nullptr;
    _MoleculeView* view = nullptr;
    _glx glx{};
};

double angle(const _Center* a, const _Center* b, const _Center* c) {
    const double p[3] = {a->x, a->y, a->z}, q[3] = {b->x, b->y, b->z}, r[3] = {c->x, c->y, c->z};
    return V_Angle3d(p, q, r) * 180 / M_PI;
}

TEST_F(Terminations, ChargedEndsGainOneAtomInAll) {
    const int atoms = built->main->centreCount;
    TerminatePeptides(built, 1, 1);
    EXPECT_EQ(built->main->centreCount, atoms + 1);
    EXPECT_EQ(formula().count("open"), 0u);
    // Carboxylate: two delocalised C-O bonds; ammonium: four bonds on N.
    const auto c = neighbours(last()->c);
    EXPECT_EQ(c.count(8), 2u);
    for (auto [element, order] : c) {
        if (element == 8) {
            EXPECT_EQ(order, 5);
        }
    }
    EXPECT_EQ(first()->n->linkCount, 4);
    EXPECT_EQ(neighbours(first()->n).count(1), 3u);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Terminate Peptide");
}

TEST_F(Terminations, NeutralEndsGiveTheFormulaOfAlaGly) {
    TerminatePeptides(built, 2, 2);
    // C5H10N2O3, as RDKit gives for the sequence "AG".
    EXPECT_EQ(formula(), (std::map<std::string, int>{{"C", 5}, {"H", 10}, {"N", 2}, {"O", 3}}));
    // The acid: C-O single, carbonyl kept, hydrogen syn at the tetrahedral angle.
    _Center* carbon = last()->c;
    _Center *hydroxyl = nullptr, *carbonyl = last()->o;
    for (int32_t i = 0; i < carbon->linkCount; ++i) {
        _Center* o = otherEnd(carbon->links[i], carbon);
        if (o->atomicNumber == 8 && o != carbonyl) {
            hydroxyl = o;
            EXPECT_EQ(carbon->links[i]->order, 1);
        }
    }
    ASSERT_NE(hydroxyl, nullptr);
    ASSERT_EQ(hydroxyl->linkCount, 2);
    _Center* h = otherEnd(hydroxyl->links[0], hydroxyl) == carbon ? otherEnd(hydroxyl->links[1], hydroxyl)
                                                                 : otherEnd(hydroxyl->links[0], hydroxyl);
    EXPECT_NEAR(angle(carbon, hydroxyl, h), 109.4712, 1e-3);
    const double p[3] = {carbonyl->x, carbonyl->y, carbonyl->z}, q[3] = {carbon->x, carbon->y, carbon->z};
    const double r[3] = {hydroxyl->x, hydroxyl->y, hydroxyl->z}, s[3] = {h->x, h->y, h->z};
    EXPECT_NEAR(V_Dihedrald(p, q, r, s) * 180 / M_PI, 0, 1e-3) << "syn to the carbonyl oxygen";
    for (auto [element, order] : neighbours(carbon)) {
        if (element == 8 && order != 1) {
            EXPECT_EQ(order, 2);
        }
    }
    // The amine: the new hydrogen at the same angle to both other N bonds
    // is not asked of an asymmetric nitrogen, but N is tetrahedral now.
    EXPECT_EQ(first()->n->geometry, kGeometryTetrahedral);
    EXPECT_EQ(first()->n->linkCount, 3);
}

TEST_F(Terminations, OneEndAtATimeAndNothingTheSecondTime) {
    struct Case {
        int c, n;
        int cOxygens, nBonds;
    } cases[] = {{0, 1, 1, 4}, {1, 0, 2, 3}};
    for (const Case& k : cases) {
        // A fresh dipeptide for each case.
        freeMolecule(built, pools);
        ASSERT_EQ(addMolecule(&built, pools), 0);
        ASSERT_EQ(initMolecule(built, 1), 0);
        built->view = view;
        view->molecule = built;
        const double at[3] = {0, 0, 0};
        ASSERT_NE(addPeptideSequence(built, nullptr, at, "ala-gly", nullptr, nullptr, nullptr), nullptr);
        TerminatePeptides(built, k.c, k.n);
        EXPECT_EQ(neighbours(last()->c).count(8), size_t(k.cOxygens)) << k.c << k.n;
        EXPECT_EQ(first()->n->linkCount, k.nBonds) << k.c << k.n;
        EXPECT_EQ(formula().count("open"), 1u) << "the other end stays open";
    }
    const int atoms = built->main->centreCount;
    TerminatePeptides(built, 1, 1);
    const int once = built->main->centreCount;
    EXPECT_GT(once, atoms);
    TerminateFragment(1, 1);  // through the main view's molecule
    EXPECT_EQ(built->main->centreCount, once);
    EXPECT_STREQ(GetUndoMenuState()->title, "Undo Terminate Peptide");
}

// The dialog: its popups choose the ends, Return applies them, Command-period
// leaves the molecule alone.
TEST_F(Terminations, DialogAppliesItsChoicesOrNothing) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    SetDocumentInitProc('Tpep', TermPepDialogInitDocument);
    // As the application does: a closed window's document goes with it.
    EventHandlerRef closedHandler = nullptr;
    const EventTypeSpec closed = {kEventClassWindow, kEventWindowClosed};
    InstallApplicationEventHandler(WindowFreeWindow, 1, &closed, nullptr, &closedHandler);
    const int atoms = built->main->centreCount;
    WindowRef window = nullptr;
    ASSERT_EQ(NewDocumentWindow('Tpep', &window, true), noErr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(OVPressKey(47, '.', cmdKey), noErr);
    EXPECT_EQ(built->main->centreCount, atoms) << "Command-period changes nothing";
    EXPECT_EQ(GetFrontWindowOfDocType('Tpep'), nullptr) << "and closes the dialog";

    ASSERT_EQ(NewDocumentWindow('Tpep', &window, true), noErr);
    WindowRef front = GetFrontWindowOfDocType('Tpep');
    ASSERT_EQ(front, window);
    // A dialog's background, and OK the default button.
    ControlRef defaultButton = nullptr;
    ASSERT_EQ(GetWindowDefaultButton(window, &defaultButton), noErr);
    ASSERT_NE(defaultButton, nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(GetControlReference(defaultButton)), 3920);
    const OVImage* image = OVComposeWindow(window);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->rgba[(size_t(2) * image->width + 2) * 4], 0xEE) << "the dialog background";
    // Choose CO2H and NH2 in the popups, then press Return.
    ControlRef root = nullptr;
    ASSERT_EQ(GetRootControl(window, &root), noErr);
    UInt16 count = 0;
    CountSubControls(root, &count);
    int set = 0;
    for (UInt16 k = 1; k <= count; ++k) {
        ControlRef sub = nullptr;
        GetIndexedSubControl(root, k, &sub);
        const intptr_t id = reinterpret_cast<intptr_t>(GetControlReference(sub));
        if (id == 3900 || id == 3910) {
            SetControl32BitValue(sub, 2);
            ++set;
        }
    }
    ASSERT_EQ(set, 2);
    EXPECT_EQ(OVPressKey(kOVKeyCodeReturn, '\r', 0), noErr);
    EXPECT_EQ(formula(), (std::map<std::string, int>{{"C", 5}, {"H", 10}, {"N", 2}, {"O", 3}}));
    EXPECT_EQ(GetFrontWindowOfDocType('Tpep'), nullptr);
    // The add mode the builder may have switched to shows the model kit; it
    // goes as well.
    WindowRef kit = nullptr;
    IsModelKitVisible(&kit);
    if (kit) DisposeDocumentWindow(kit);
    FreeLibraryList(&gModelKitLibrary);  // the kit's library, a list document of its own
    EXPECT_EQ(CountDocuments(), 0);
    RemoveEventHandler(closedHandler);
}

}  // namespace
