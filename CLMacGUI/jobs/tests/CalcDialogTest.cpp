// The Calculations dialog's rules without a window: popup consistency,
// free keywords, the checks of charge, multiplicity and elements, and the
// apply of a set-up to one molecule or a whole list.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/CalcApply.h"
#include "CLMacGUI/jobs/Steps.h"
#include "CLMacGUI/jobs/CalcDialog.h"
#include "CLMacGUI/jobs/CalcDialogModel.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/jobs/CompactCalcDialog.h"
#include "CLMacGUI/model/FixedText.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/jobs/GraphicsRun.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/jobs/SubmitOptionsDialog.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/cf/CFBundle.h"
#include "platform/files/Files.h"
#include "platform/system/Processes.h"
#include "outside/engine/EngineJob.h"
#include "outside/engine/EngineRun.h"

namespace {

// What the popups show, as the dialog's window would.
class RecordingView : public CalcPopupView {
  public:
    void ShowMenu(CalcPopup popup, const std::string& list, const char* chosen) override {
        menus[popup] = list;
        chosenText[popup] = chosen;
    }
    void ShowPopup(CalcPopup popup, bool shown) override { this->shown[popup] = shown; }
    void PlaceBasis(bool inMethodsPlace) override { basisInMethodsPlace = inMethodsPlace; }
    void ClearHiddenChoices() override { ++cleared; }
    void SetPrestepActive(bool active) override { prestepActive = active; }
    void PlaceGeometryLabel(bool besidePreopt, bool visible) override {
        labelBesidePreopt = besidePreopt;
        labelShown = visible;
    }
    std::map<CalcPopup, std::string> menus, chosenText;
    std::map<CalcPopup, bool> shown;
    bool basisInMethodsPlace = false, prestepActive = false, labelBesidePreopt = false, labelShown = false;
    int cleared = 0;
};

CalcSetup setupOf(const char* task, const char* theory, const char* method, const char* basis,
                  const char* prestep = "Initial") {
    CalcSetup s;
    CalcSetupSetDefaults(&s);
    SetFixedText(s.task, task);
    SetFixedText(s.theory, theory);
    SetFixedText(s.method, method);
    SetFixedText(s.basis, basis);
    SetFixedText(s.preStep, prestep);
    return s;
}

TEST(CalcDialogModel, PopupsFollowTheSetUp) {
    const std::string hfSmall = "Initial~MMFF~AM1~PM3~MMFF Conformer~MMFFaq Conformer~";
    struct Case {
        CalcSetup in;
        const char *task, *theory, *method, *basis, *prestep, *preopt;
        std::string methodMenu, prestepMenu;  // "" when the popup is hidden
        bool prestepActive;
    } cases[] = {
        // An unsupported theory shows Hartree-Fock; its method becomes HF.
        {setupOf("Energy", "Density-Functional", "B3LYP", "6-31G*"), "Energy", "Hartree-Fock", "HF", "6-31G*",
         "Initial", "", "", "Initial~MMFF~AM1~PM3~3-21G~MMFF Conformer~MMFFaq Conformer~", true},
        {setupOf("Equilibrium Geometry", "Molecular Mechanics", "MMFF", "3-21G"), "Equilibrium Geometry",
         "Molecular Mechanics", "MMFF", "", "Initial", "", "MMFF~SYBYL~MMFFaq~",
         "Initial~MMFF Conformer~MMFFaq Conformer~", true},
        {setupOf("Energy", "Molecular Mechanics", "SYBYL", ""), "Energy", "Molecular Mechanics", "SYBYL", "",
         "Initial", "", "MMFF~SYBYL~MMFFaq~", "Initial~", true},
        // A method of the theory that the menu lacks goes first in it.
        {setupOf("Energy", "Molecular Mechanics", "MM3", ""), "Energy", "Molecular Mechanics", "MM3", "", "Initial",
         "", "MM3~MMFF~SYBYL~MMFFaq~", "Initial~", true},
        {setupOf("Energy", "Semi-Empirical", "", ""), "Energy", "Semi-Empirical", "AM1", "", "Initial", "",
         "AM1~PM3~MNDO~", "Initial~MMFF~MMFF Conformer~MMFFaq Conformer~", true},
        {setupOf("Energy", "Hartree-Fock", "HF", "6-311+G**"), "Energy", "Hartree-Fock", "HF", "6-311+G**",
         "Initial", "", "", "Initial~MMFF~AM1~PM3~3-21G~6-31G*~MMFF Conformer~MMFFaq Conformer~", true},
        // A basis that is no basis becomes 3-21G.
        {setupOf("Energy", "Hartree-Fock", "HF", "NOPE"), "Energy", "Hartree-Fock", "HF", "3-21G", "Initial", "",
         "", hfSmall, true},
        // A conformer pre-step of a quantum level gets the pre-optimisation.
        {setupOf("Energy", "Hartree-Fock", "HF", "3-21G", "MMFF Conformer"), "Energy", "Hartree-Fock", "HF",
         "3-21G", "MMFF Conformer", "MMFF", "", hfSmall, true},
        // Transition states take no pre-step.
        {setupOf("Transition State Geometry", "Hartree-Fock", "HF", "3-21G", "MMFF Conformer"),
         "Transition State Geometry", "Hartree-Fock", "HF", "3-21G", "MMFF Conformer", "", "", "", false},
        {setupOf("Nothing", "Hartree-Fock", "HF", "3-21G", "AM1"), "Energy", "Hartree-Fock", "HF", "3-21G", "AM1", "",
         "", hfSmall, true},
    };
    for (Case& c : cases) {
        RecordingView view;
        CalcDialogModel model(&c.in, &view);
        model.RefreshTask();
        const std::string where = std::string(c.theory) + "/" + c.method + "/" + c.basis;
        EXPECT_STREQ(c.in.task, c.task) << where;
        EXPECT_STREQ(c.in.theory, c.theory) << where;
        EXPECT_STREQ(c.in.method, c.method) << where;
        EXPECT_STREQ(c.in.basis, c.basis) << where;
        EXPECT_STREQ(c.in.preStep, c.prestep) << where;
        EXPECT_STREQ(c.in.preOptMethod, c.preopt) << where;
        EXPECT_STREQ(c.in.state, "Ground");
        EXPECT_EQ(view.shown[CalcPopup::kMethod], !c.methodMenu.empty()) << where;
        if (!c.methodMenu.empty()) {
            EXPECT_EQ(view.menus[CalcPopup::kMethod], c.methodMenu) << where;
        }
        EXPECT_EQ(view.shown[CalcPopup::kBasis], c.basis[0] != 0) << where;
        EXPECT_EQ(view.prestepActive, c.prestepActive) << where;
        if (c.prestepActive) {
            EXPECT_EQ(view.menus[CalcPopup::kPrestep], c.prestepMenu) << where;
        }
        EXPECT_EQ(view.shown[CalcPopup::kPreopt], c.preopt[0] != 0) << where;
    }
}

TEST(CalcDialogModel, PreoptimisationMenuAndLabel) {
    CalcSetup s = setupOf("Energy", "Hartree-Fock", "HF", "6-31G*", "MMFFaq Conformer");
    SetFixedText(s.preOptMethod, "3-21G");
    RecordingView view;
    CalcDialogModel model(&s, &view);
    model.RefreshTask();
    EXPECT_EQ(view.menus[CalcPopup::kPreopt], "MMFF~MMFFaq~AM1~PM3~3-21G~");
    EXPECT_STREQ(s.preOptMethod, "3-21G") << "6-31G* keeps a 3-21G pre-optimisation";
    EXPECT_TRUE(view.labelBesidePreopt && view.labelShown);
    EXPECT_TRUE(view.basisInMethodsPlace);
    // Semi-empirical: the conformer search stands alone, the label hidden.
    SetFixedText(s.theory, "Semi-Empirical");  // as the theory popup chooses it
    s.method[0] = s.basis[0] = '\0';
    model.RefreshTheory();
    EXPECT_STREQ(s.method, "AM1");
    EXPECT_STREQ(s.preOptMethod, "");
    EXPECT_FALSE(view.shown[CalcPopup::kPreopt]);
    EXPECT_FALSE(view.labelShown);
}

TEST(CalcDialogModel, EnergyProfileOnlyWithAProfileConstraint) {
    CalcSetup s = setupOf("Energy Profile", "Hartree-Fock", "HF", "3-21G");
    RecordingView view;
    CalcDialogModel model(&s, &view);
    model.SetProfileAllowed(true);
    model.RefreshTask();
    EXPECT_STREQ(s.task, "Energy Profile");
    model.SetProfileAllowed(false);
    model.RefreshTask();
    EXPECT_STREQ(s.task, "Energy");
}

TEST(CalcDialogModel, CleaningTheOptionsText) {
    const struct {
        const char *in, *out;
    } cases[] = {{"  SCFTOL = 7  ", "SCFTOL=7"}, {"A==B", "A=B"}, {"=A B=", "A B"},    {"A$ ;B", "A$ ;B"},
                 {"a\tb", "a b"},           {"X=(1,2)", "X=(1,2)"}, {"", ""}, {"#P  TIGHT", "#P TIGHT"},
                 // Kept as typed, to be judged as a saved list's words are
                 // (WT=2~2 became WT=22, MAXCYCLE="5" became MAXCYCLE=5).
                 {"WT=2~2", "WT=2~2"}, {"MAXCYCLE=\"5\"", "MAXCYCLE=\"5\""}, {"A\x01" "B", "AB"}};
    for (const auto& c : cases) EXPECT_EQ(CleanOptionsText(c.in), c.out) << c.in;
    EXPECT_EQ(CleanOptionsText(std::string(600, 'A')).size(), kInputKeywordsMax) << "what a job's keywords hold";
}

TEST(CalcDialogModel, FreeKeywordsSetTheDialog) {
    struct Case {
        CalcSetup in;
        const char* typed;
        const char *task, *theory, *method, *basis, *rest;
    } cases[] = {
        // A density functional is no theory of the menu: Hartree-Fock stays
        // shown and the word stays, to be the job's method (it was dropped).
        {setupOf("Energy", "Hartree-Fock", "HF", "3-21G"), "B3LYP", "Energy", "Hartree-Fock", "HF", "3-21G", "B3LYP"},
        {setupOf("Energy", "Semi-Empirical", "AM1", ""), "MP2", "Energy", "Hartree-Fock", "HF", "3-21G", "MP2"},
        {setupOf("Energy", "Semi-Empirical", "PM3", ""), "6-31G**", "Energy", "Hartree-Fock", "HF", "6-31G**", ""},
        {setupOf("Energy", "Hartree-Fock", "HF", "3-21G"), "OPT AM1", "Equilibrium Geometry", "Semi-Empirical", "AM1",
         "", ""},
        {setupOf("Energy", "Hartree-Fock", "HF", "3-21G"), "6-311G* SCFTOL=7 FOO", "Energy", "Hartree-Fock", "HF",
         "6-311G*", "SCFTOL=7 FOO"},
        {setupOf("Energy", "Molecular Mechanics", "MMFF", ""), "MM3", "Energy", "Molecular Mechanics", "MM3", "", ""},
        // The mechanics engine's own name of a force field is the level
        // shown: MERCK over MMFF stayed among the options and ran MMFF94
        // while MMFF (MMFF94s) was shown.
        {setupOf("Energy", "Molecular Mechanics", "MMFF", ""), "MERCK", "Energy", "Molecular Mechanics", "MERCK", "",
         ""},
        {setupOf("Energy", "Semi-Empirical", "AM1", ""), "SBYLX", "Energy", "Molecular Mechanics", "SBYLX", "", ""},
        {setupOf("Energy", "Hartree-Fock", "HF", "3-21G"), "TSOPT QMMMSOLVENT=WATER", "Transition State Geometry",
         "Hartree-Fock", "HF", "3-21G", "QMMMSOLVENT=WATER"},
        // A level written as one word is that method in that basis, over
        // what the popups held; anything else stays as typed, for the
        // checks to refuse by name (its slash was dropped).
        {setupOf("Energy", "Hartree-Fock", "HF", "3-21G"), "HF/6-31G*", "Energy", "Hartree-Fock", "HF", "6-31G*", ""},
        {setupOf("Energy", "Semi-Empirical", "AM1", ""), "SOPT HF/6-311G*", "Energy", "Hartree-Fock", "HF", "6-311G*",
         ""},
        {setupOf("Energy", "Hartree-Fock", "HF", "3-21G"), "FOO/6-31G*", "Energy", "Hartree-Fock", "HF", "3-21G",
         "FOO/6-31G*"},
    };
    for (Case& c : cases) {
        RecordingView view;
        CalcDialogModel model(&c.in, &view);
        model.RefreshTask();
        CalcOptionWords words = model.TakeOptionsApart(c.typed);
        EXPECT_STREQ(c.in.task, c.task) << c.typed;
        EXPECT_STREQ(c.in.theory, c.theory) << c.typed;
        EXPECT_STREQ(c.in.method, c.method) << c.typed;
        EXPECT_STREQ(c.in.basis, c.basis) << c.typed;
        EXPECT_STREQ(c.in.options, c.rest) << c.typed;
        if (std::string(c.typed).find("SOLVENT") != std::string::npos) {
            EXPECT_EQ(words.solvent, "WATER");
        }
    }
    CalcSetup s = setupOf("Energy", "Hartree-Fock", "HF", "3-21G");
    RecordingView view;
    CalcDialogModel model(&s, &view);
    CalcOptionWords w = model.TakeOptionsApart(
        "CONSTRAIN PARTIAL CONVERGE NOSYMTRY FREQ PRINTMO THERMO PRINTFREQ MULPOP UVVIS NMR LOCALIZED STDECP "
        "ONLYENERGY");
    EXPECT_TRUE(w.constrain && w.partial && w.converge && w.noSymmetry && w.frequencies && w.printOrbitals &&
                w.printThermo && w.printVibrations && w.printCharges && w.uvVis && w.nmr && w.localized);
    // No step takes STDECP or ONLYENERGY: they stay to be refused by name,
    // as in lower case (their boxes are never shown).
    EXPECT_STREQ(s.options, "STDECP ONLYENERGY") << "every switch word is taken out";
}

// ------------------------------------------------------------ checks

class CalcChecks : public testing::Test {
  protected:
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        ASSERT_EQ(addMoleculeList(&list, doc, pools), 0);
        OVClearAlerts();
    }
    void TearDown() override {
        DisposeDocument(&doc);
        freeMolEntityPools(pools);
    }
    _Molecule* molecule(const char* name, const std::vector<int>& elements) {
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        EXPECT_EQ(MoleculeSetName(m, list, name), 0);
        double x = 0;
        for (int z : elements) insertAtom(m, nullptr, z, kGeometryTetrahedral, 0, x += 1.5, 0, 0);
        list->current = 0;
        return m;
    }
    std::string lastAlert() const {
        std::vector<OVAlertRecord> shown = OVShownAlerts();
        return shown.empty() ? "" : shown.back().message;
    }
    MolEntityPools* pools = nullptr;
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
};

TEST_F(CalcChecks, ChargeAndMultiplicityTexts) {
    _Molecule* methane = molecule("methane", {6, 1, 1, 1, 1});
    EXPECT_EQ(ValenceElectronCount(methane), 8);
    const struct {
        const char* text;
        int accepted, charge;
    } charges[] = {{"Cation", 1, 1}, {"Dianion", 1, -2}, {"CATION", 1, 1}, {"+1", 1, 1},  {"XYZ", 1, 0},
                   {"16", 1, 16},    {"17", 0, 0},       {"-40", 1, -40},
                   // Numbers beyond the 32-bit range are refused, not wrapped.
                   {"-2147483648", 1, INT32_MIN}, {"-4294967295", 0, 0}, {"-2147483649", 0, 0},
                   {"4294967312", 0, 0}, {"-99999999999999999999", 0, 0}};
    for (const auto& c : charges) {
        CalcSetup s = {};
        EXPECT_EQ(validateChargeText(methane, c.text, &s), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(s.charge, c.charge) << c.text;
        }
    }
    EXPECT_EQ(lastAlert(), "\"-99999999999999999999\" is not a valid charge value for \"methane\".");
    CalcSetup wrapped = {};
    EXPECT_EQ(validateChargeText(methane, "-4294967295", &wrapped), 0) << "not charge +1";
    EXPECT_EQ(lastAlert(), "\"-4294967295\" is not a valid charge value for \"methane\".");
    EXPECT_EQ(validateChargeText(methane, "17", &wrapped), 0);
    EXPECT_EQ(lastAlert(), "\"17\" is not a valid charge value for \"methane\".");
    const struct {
        const char* text;
        int accepted, multiplicity;
    } multiplicities[] = {{"Triplet", 1, 3}, {"7", 1, 7}, {"3", 1, 3}, {"11", 0, 0}, {"0", 0, 0}, {"singlet", 1, 1}};
    for (const auto& c : multiplicities) {
        CalcSetup s = {};
        EXPECT_EQ(validateMultiplicityText(c.text, &s), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(s.multiplicity, c.multiplicity) << c.text;
        }
    }
    EXPECT_EQ(lastAlert(), "\"0\" is not a valid multiplicity value.");
    // Parity: 8 electrons take odd multiplicities, 7 even ones.
    const CalcSetup am1 = setupOf("Energy", "Semi-Empirical", "AM1", "");
    for (int m : {1, 3, 5}) EXPECT_EQ(CheckElectChargeMult(methane, &am1, 0, m), 1) << m;
    EXPECT_EQ(CheckElectChargeMult(methane, &am1, 0, 2), 0);
    EXPECT_EQ(lastAlert(), "The multiplicity value [2] is not valid for \"methane\" with a charge value of [0]: its 8 "
                           "valence electrons make odd (singlet, triplet ...) multiplicities only.");
    EXPECT_EQ(CheckElectChargeMult(methane, &am1, 1, 2), 1);
    EXPECT_EQ(CheckElectChargeMult(methane, &am1, 1, 1), 0);
    // Unpaired electrons and orbitals of the level: H2 has two electrons at
    // any level; methane's ten fill 9 of 23 functions of 6-31G* with one spin.
    _Molecule* h2 = molecule("H2", {1, 1});
    const CalcSetup hf = setupOf("Energy", "Hartree-Fock", "HF", "6-31G*");
    EXPECT_EQ(CheckElectChargeMult(h2, &am1, 0, 3), 1);
    EXPECT_EQ(CheckElectChargeMult(h2, &am1, 0, 5), 0);
    EXPECT_EQ(lastAlert(), "The multiplicity value [5] is not valid for \"H2\" with a charge value of [0]: a "
                           "multiplicity of 5 needs 4 unpaired electrons and AM1 treats 2 valence electrons.");
    EXPECT_EQ(CheckElectChargeMult(h2, &hf, 0, 5), 0);
    EXPECT_EQ(CheckElectChargeMult(methane, &hf, 0, 9), 1);
}

TEST_F(CalcChecks, FieldTextsAreLimited) {
    const struct {
        int value;
        const char *charge, *multiplicity;
    } cases[] = {{12, "10", "10"}, {0, "Neutral", "Singlet"}, {-2, "Dianion", "Singlet"}, {3, "3", "Triplet"},
                 {-11, "-10", "Singlet"}};
    for (const auto& c : cases) {
        char text[32];
        ChargeFieldText(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.charge) << c.value;
        MultiplicityFieldText(c.value, text, sizeof text);
        EXPECT_STREQ(text, c.multiplicity) << c.value;
    }
    EXPECT_EQ(ChargeFromText("Anion"), -1);
    EXPECT_EQ(MultiplicityFromText("Quartet"), 4);
    // The arrows step from the nearest end of the range, never a wrapped value.
    EXPECT_EQ(ChargeFromText("-4294967295"), INT32_MIN);
    EXPECT_EQ(ChargeFromText("4294967297"), INT32_MAX);
    EXPECT_EQ(MultiplicityFromText("4294967298"), INT32_MAX);
    EXPECT_EQ(MultiplicityFromText("-4294967295"), 1);
}

TEST_F(CalcChecks, ElementsOfTheMethodOrBasis) {
    _Molecule* iodide = molecule("iodomethane", {6, 53, 1, 1, 1});
    CalcSetup s = setupOf("Energy", "Hartree-Fock", "HF", "6-31G*");
    EXPECT_EQ(CheckElements(iodide, &s), 0);
    EXPECT_EQ(lastAlert(), "The 6-31G* method does not support Iodine in molecule \"iodomethane\".");
    SetFixedText(s.basis, "3-21G");
    EXPECT_EQ(CheckElements(iodide, &s), 1) << "3-21G goes to xenon";
    _Molecule* two = molecule("two", {37, 53, 6});
    SetFixedText(s.basis, "6-311G*");
    EXPECT_EQ(CheckElements(two, &s), 0);
    EXPECT_EQ(lastAlert(), "The 6-311G* method does not support the following elements found in molecule \"two\":");
    EXPECT_EQ(OVShownAlerts().back().explanation, "Rb I ");
    s.stdEcp = 1;
    EXPECT_EQ(CheckElements(two, &s), 1) << "effective core potentials take every element";
    CalcSetup mechanics = setupOf("Energy", "Molecular Mechanics", "MMFF", "");
    EXPECT_EQ(CheckElements(two, &mechanics), 1);
}

// Each semi-empirical method reads its element table from the staged
// parameter files; a method whose files were missing refused water.
TEST_F(CalcChecks, EverySemiEmpiricalMethodTakesTheCommonOrganicElements) {
    const struct {
        const char* name;
        std::vector<int> elements;
    } molecules[] = {{"water", {8, 1, 1}},
                     {"methylamine", {6, 7, 1, 1, 1, 1, 1}},
                     {"fluoromethane", {6, 9, 1, 1, 1}},
                     {"methanethiol", {6, 16, 1, 1, 1, 1}},
                     {"chloromethane", {6, 17, 1, 1, 1}}};
    std::vector<_Molecule*> made;
    for (const auto& m : molecules) made.push_back(molecule(m.name, m.elements));
    for (const char* method : {"MNDO", "AM1", "PM3"}) {
        const CalcSetup s = setupOf("Energy", "Semi-Empirical", method, "");
        for (_Molecule* m : made) {
            OVClearAlerts();
            EXPECT_EQ(CheckElements(m, &s), 1) << method << " " << m->name;
            EXPECT_EQ(lastAlert(), "") << method << " " << m->name;
        }
    }
    // The tables still refuse what the programs have no parameters for.
    _Molecule* radon = molecule("radon", {86});
    for (const char* method : {"MNDO", "AM1", "PM3"}) {
        const CalcSetup s = setupOf("Energy", "Semi-Empirical", method, "");
        EXPECT_EQ(CheckElements(radon, &s), 0) << method;
        EXPECT_EQ(lastAlert(), std::string("The ") + method + " method does not support Radon in molecule \"radon\".");
    }
}

// The element sets are the engines' own: MOPAC's parameters for each
// semi-empirical method and psi4's basis files. The parameter files of the
// periodic-table palette let AM1 and PM3 take titanium, which MOPAC has no
// parameters for, and the job failed after it ran.
TEST_F(CalcChecks, ElementsAreThoseOfTheEngineThatRunsTheLevel) {
    _Molecule* ticl4 = molecule("TiCl4", {22, 17, 17, 17, 17});
    _Molecule* ferrocene = molecule("iron", {26, 6, 6});
    _Molecule* water = molecule("water", {8, 1, 1});
    const struct {
        const char* theory;
        const char* method;
        const char* basis;
        _Molecule* m;
        const char* refusal;  // null: accepted
    } cases[] = {
        {"Semi-Empirical", "AM1", "", ticl4, "The AM1 method does not support Titanium in molecule \"TiCl4\"."},
        {"Semi-Empirical", "PM3", "", ticl4, "The PM3 method does not support Titanium in molecule \"TiCl4\"."},
        {"Semi-Empirical", "MNDO", "", ticl4, "The MNDO method does not support Titanium in molecule \"TiCl4\"."},
        {"Semi-Empirical", "PM3", "", ferrocene, "The PM3 method does not support Iron in molecule \"iron\"."},
        {"Semi-Empirical", "RM1", "", water, nullptr},
        {"Hartree-Fock", "HF", "6-31G*", ticl4, nullptr},
        {"Hartree-Fock", "HF", "6-31+G*", ticl4, "The 6-31+G* method does not support Titanium in molecule \"TiCl4\"."},
        {"Density-Functional", "B3LYP", "cc-pVDZ", ticl4, nullptr},
        {"Density-Functional", "B3LYP", "CC-PCVDZ", ticl4, "The CC-PCVDZ method does not support Titanium in molecule \"TiCl4\"."},
        {"Molecular Mechanics", "MMFF", "", ticl4, nullptr},
        // A level the engines' table does not hold is the engine's to refuse by name.
        {"Hartree-Fock", "HF", "LANL2DZ", ticl4, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + "/" + c.basis + " " + c.m->name);
        OVClearAlerts();
        const CalcSetup s = setupOf("Energy", c.theory, c.method, c.basis);
        EXPECT_EQ(CheckElements(c.m, &s), c.refusal ? 0 : 1);
        EXPECT_EQ(lastAlert(), c.refusal ? c.refusal : "");
    }
}

// A saved list is submitted without the dialog: every molecule's own set-up
// is checked before anything starts. An ion stored with charge 0 ran as the
// neutral radical and reported success.
TEST_F(CalcChecks, ASetUpThatCannotRunIsRefusedBeforeSubmission) {
    _Molecule* ammonium = molecule("ammonium", {7, 1, 1, 1, 1});
    TakeKeywordsLine(ammonium, "SOPT AM1");
    EXPECT_EQ(CheckListBeforeSubmit(list), 0);
    EXPECT_EQ(lastAlert(), "The multiplicity value [1] is not valid for \"ammonium\" with a charge value of [0]: its 9 "
                           "valence electrons make even (doublet, quartet ...) multiplicities only.");
    EXPECT_EQ(OVShownAlerts().back().explanation, "Either the charge or multiplicity value needs to be modified.");
    ammonium->calc.charge = 1;
    OVClearAlerts();
    EXPECT_EQ(CheckListBeforeSubmit(list), 1);
    EXPECT_EQ(lastAlert(), "");
    // Mechanics counts no electrons.
    ammonium->calc.charge = 0;
    TakeKeywordsLine(ammonium, "SOPT MMFF");
    EXPECT_EQ(CheckListBeforeSubmit(list), 1);

    // Every molecule of the list, not only the current one.
    ammonium->calc.charge = 1;
    _Molecule* ticl4 = molecule("TiCl4", {22, 17, 17, 17, 17});
    TakeKeywordsLine(ticl4, "SOPT PM3");
    EXPECT_EQ(CheckListBeforeSubmit(list), 0);
    EXPECT_EQ(lastAlert(), "The PM3 method does not support Titanium in molecule \"TiCl4\".");
    // A word no engine has was run as a step of the method kept beside it.
    TakeKeywordsLine(ticl4, "SOPT PM6");
    EXPECT_STREQ(ticl4->calc.method, "PM3") << "the method before stays beside the word";
    EXPECT_EQ(CheckListBeforeSubmit(list), 0);
    EXPECT_EQ(lastAlert(), "PM6 is not available on this system.");
}

// A job psi4 would hold more memory for than its setting is refused before
// submission with the engine step's own estimate, the setting and what to
// raise. Acetaldehyde's B3LYP/6-31G* frequencies, whose SCFs run in psi4
// processes of a bounded count, fit 512 MB (311 MB held) but not psi4's
// least, 256 MB, even one SCF a process. Water's HF UV-vis spectrum,
// refused at the default setting after submission, runs.
TEST_F(CalcChecks, AJobThatOutgrowsItsMemoryIsRefusedBeforeSubmission) {
    _Molecule* acetaldehyde = molecule("acetaldehyde", {6, 6, 8, 1, 1, 1, 1});
    _Molecule* water = molecule("water", {8, 1, 1});
    const struct {
        _Molecule* m;
        const char* keywords;
        long limitMB;
        const char* refusal;
    } cases[] = {
        {water, "SOPT HF 6-31G* UVVIS", 0, ""},
        {water, "SOPT FREQ B3LYP 6-31G*", 0, ""},
        {water, "SOPT FREQ B3LYP 6-31G*", 512, ""},
        {acetaldehyde, "SOPT FREQ B3LYP 6-31G*", 512, ""},
        {acetaldehyde, "SOPT FREQ B3LYP 6-31G*", 4096, ""},
        {acetaldehyde, "SOPT B3LYP 6-31G*", 0, ""},
        {acetaldehyde, "SOPT FREQ B3LYP 6-31G*", 0,
         "The job needs about 286 MB (53 basis functions) and a job may use 256 MB: raise MEMORY in /home/u/.qchemrc."},
        // Not sized here: mechanics, semi-empirical levels, a basis whose size is not known.
        {acetaldehyde, "SOPT MMFF", 64, ""},
        {acetaldehyde, "SOPT FREQ AM1", 64, ""},
        {acetaldehyde, "SOPT FREQ B3LYP def2-SVP", 64, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        CalcSetupSetDefaults(&c.m->calc);
        TakeKeywordsLine(c.m, c.keywords);
        const std::string file = c.limitMB == 0 ? "/home/u/.qchemrc" : "";
        EXPECT_EQ(JobMemoryRefusalOf(c.m, &c.m->calc, c.limitMB, 24000, file), c.refusal);
    }
    // The check of a list before submission alerts with it, naming the molecule.
    CalcSetupSetDefaults(&water->calc);
    TakeKeywordsLine(water, "SOPT HF 3-21G");
    CalcSetupSetDefaults(&acetaldehyde->calc);
    TakeKeywordsLine(acetaldehyde, "SOPT FREQ B3LYP 6-31G*");
    OVClearAlerts();
    EXPECT_EQ(CheckListBeforeSubmit(list), JobMemoryLimitMB() >= 512 ? 1 : 0);
    if (JobMemoryLimitMB() < 512) {
        EXPECT_EQ(lastAlert().compare(0, 20, "The job needs about "), 0) << lastAlert();
        EXPECT_EQ(OVShownAlerts().back().explanation,
                  "Molecule \"acetaldehyde\": a smaller basis set needs less memory too.");
    }
}

TEST_F(CalcChecks, ApplyToTheMoleculeOrTheWholeList) {
    _Molecule* water = molecule("water", {8, 1, 1});
    _Molecule* other = molecule("iodine", {53, 53});
    list->current = 0;
    CalcSetup s = setupOf("Energy", "Hartree-Fock", "HF", "6-31G*");
    // The whole list: the second molecule's iodine stops it before any change.
    CalcApplyInput all = {"Neutral", "Singlet", true, false, false};
    EXPECT_EQ(CalcApplyToList(list, &s, all, 0), -128);
    EXPECT_STRNE(water->calc.basis, "6-31G*") << "nothing changes when a molecule is refused";
    EXPECT_TRUE(list->globalFlags & kListGlobalCalc);
    // With the option key the element check is skipped, not the others.
    EXPECT_EQ(CalcApplyToList(list, &s, {"Neutral", "Doublet", true, false, false}, 0x800), -128);
    EXPECT_EQ(CalcApplyToList(list, &s, all, 0x800), 0);
    EXPECT_STREQ(water->calc.basis, "6-31G*");
    EXPECT_STREQ(other->calc.basis, "6-31G*");
    // Only the current molecule, with a charge that marks it changed.
    CalcSetup cation = setupOf("Energy", "Hartree-Fock", "HF", "3-21G");
    water->editFlags = 0;
    EXPECT_EQ(CalcApplyToList(list, &cation, {"Cation", "Doublet", false, false, false}, 0), 0);
    EXPECT_FALSE(list->globalFlags & kListGlobalCalc);
    EXPECT_EQ(water->calc.charge, 1);
    EXPECT_EQ(water->calc.multiplicity, 2);
    EXPECT_STREQ(water->calc.basis, "3-21G");
    EXPECT_STREQ(other->calc.basis, "6-31G*");
    EXPECT_TRUE(water->editFlags & kEditStructure);
    // The UV/Vis box adds its word (a closed shell's spectrum).
    EXPECT_EQ(CalcApplyToList(list, &cation, {"Anion", "Singlet", false, true, false}, 0), -128)
        << "the anion's 11 electrons cannot be a singlet";
    EXPECT_EQ(CalcApplyToList(list, &cation, {"Neutral", "Singlet", false, true, false}, 0), 0) << lastAlert();
    EXPECT_STREQ(water->calc.options, " UVVIS") << "the UV/Vis box adds its word";
}

// A UV-vis or NMR box ticked with the options full lost its word and the job was accepted without it. The word the box asks for
// is refused by name, as any word past the options' room, and nothing
// changes; with room made it is taken.
TEST_F(CalcChecks, ABoxWordPastTheOptionsRoomIsRefusedByName) {
    _Molecule* water = molecule("water", {8, 1, 1});
    CalcSetup s = setupOf("Energy", "Hartree-Fock", "HF", "3-21G");
    std::string full = "PRINTFREQ";  // 506 characters: neither " UVVIS" nor " NMR" fits
    while (full.size() < 506) full += " THERMO";
    ASSERT_EQ(full.size(), 506u);
    const struct {
        const char* word;
        CalcApplyInput boxes;
    } cases[] = {{"UVVIS", {"Neutral", "Singlet", false, true, false}},
                 {"NMR", {"Neutral", "Singlet", false, false, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        SetFixedText(s.options, full.c_str());
        CalcSetupSetDefaults(&water->calc);
        OVClearAlerts();
        EXPECT_EQ(CalcApplyToList(list, &s, c.boxes, 0), -128);
        EXPECT_EQ(lastAlert(), std::string(c.word) + " does not fit among the options of \u201cwater\u201d (509 "
                                                      "characters): remove other options in the Calculations dialog "
                                                      "to make room for it.");
        EXPECT_STREQ(water->calc.options, "") << "nothing changes";
    }
    SetFixedText(s.options, "THERMO");
    EXPECT_EQ(CalcApplyToList(list, &s, cases[0].boxes, 0), 0) << lastAlert();
    EXPECT_STREQ(water->calc.options, "THERMO UVVIS");
}

// What no engine here gives was accepted and stored, then ended in a bare
// success (NMR typed in Options at HF: the energy only) or in "not
// available" after submission (CCSD(T) of a doublet). The dialog's apply
// and the check of a saved list refuse it, naming the word or level and
// why, before anything changes; what an engine gives passes.
TEST_F(CalcChecks, WhatNoEngineGivesIsRefusedBeforeAnyChange) {
    _Molecule* water = molecule("water", {8, 1, 1});
    CalcSetup s = setupOf("Equilibrium Geometry", "Hartree-Fock", "HF", "6-31G*");
    const std::string nmr = "NMR is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings.";
    SetFixedText(s.options, "NMR");
    EXPECT_EQ(CalcApplyToList(list, &s, {"Neutral", "Singlet", false, false, false}, 0), -128);
    EXPECT_EQ(lastAlert(), nmr);
    EXPECT_STRNE(water->calc.options, "NMR");
    // The NMR box adds the word at apply time: the same refusal.
    SetFixedText(s.options, "");
    OVClearAlerts();
    EXPECT_EQ(CalcApplyToList(list, &s, {"Neutral", "Singlet", false, false, true}, 0), -128);
    EXPECT_EQ(lastAlert(), nmr);
    // UV-vis: CIS at Hartree-Fock, none at B3LYP.
    OVClearAlerts();
    EXPECT_EQ(CalcApplyToList(list, &s, {"Neutral", "Singlet", false, true, false}, 0), 0) << lastAlert();
    EXPECT_NE(std::string(water->calc.options).find("UVVIS"), std::string::npos);
    CalcSetup dft = setupOf("Energy", "Density-Functional", "B3LYP", "6-31G*");
    EXPECT_EQ(CalcApplyToList(list, &dft, {"Neutral", "Singlet", false, true, false}, 0), -128);
    EXPECT_EQ(lastAlert(), "UVVIS at B3LYP/6-31G* is not available on this system: psi4 here has no time-dependent DFT, "
                           "and UV-vis spectra come from CIS at Hartree-Fock and semi-empirical levels only.");
    // A basis psi4 has runs; one it lacks is named.
    CalcSetup def2 = setupOf("Energy", "Hartree-Fock", "HF", "");
    SetFixedText(def2.options, "def2-SVP");
    OVClearAlerts();
    EXPECT_EQ(CalcApplyToList(list, &def2, {"Neutral", "Singlet", false, false, false}, 0), 0) << lastAlert();
    EXPECT_STREQ(water->calc.basis, "def2-SVP");
    SetFixedText(def2.options, "6-31G(3DF)");
    EXPECT_EQ(CalcApplyToList(list, &def2, {"Neutral", "Singlet", false, false, false}, 0), -128);
    EXPECT_EQ(lastAlert(), "6-31G(3DF) is not available on this system: psi4 here has no basis set of that name.");

    // A saved list: a set-up read back from a keywords line with
    // LOCALIZED, and the NO2 doublet at CCSD(T).
    TakeKeywordsLine(water, "SOPT HF 3-21G LOCALIZED");
    ASSERT_EQ(water->calc.localized, 1);
    EXPECT_EQ(CheckListBeforeSubmit(list), 0);
    EXPECT_EQ(lastAlert(), "LOCALIZED is not available on this system: the engine steps here write canonical orbitals only.");
    water->calc.localized = 0;
    _Molecule* no2 = molecule("NO2", {7, 8, 8});
    TakeKeywordsLine(no2, "SOPT CCSD(T) 3-21G");
    no2->calc.multiplicity = 2;
    EXPECT_EQ(CheckListBeforeSubmit(list), 0);
    EXPECT_EQ(lastAlert(), "CCSD(T)/3-21G is not available on this system for an open shell (multiplicity 2): psi4 runs "
                           "the correlated levels beyond MP2 on closed shells only.");
    no2->calc.multiplicity = 1;
    EXPECT_EQ(CheckListBeforeSubmit(list), 0) << "23 electrons cannot be a singlet";
    no2->calc.charge = 1;
    OVClearAlerts();
    EXPECT_EQ(CheckListBeforeSubmit(list), 1) << lastAlert();
}

// NMR=1 typed in Options at AM1 passed OK and Submit; at MMFF the six
// words of the report passed and the job failed during its run. The
// dialog's apply refuses each by the word as typed, before any change, and
// so does the check of a saved list.
TEST_F(CalcChecks, AWordNoStepHonoursIsRefusedBeforeAnyChange) {
    _Molecule* methanol = molecule("methanol", {6, 8, 1, 1, 1, 1});
    const CalcSetup levels[] = {setupOf("Energy", "Semi-Empirical", "AM1", ""),
                                setupOf("Equilibrium Geometry", "Molecular Mechanics", "MMFF", "")};
    for (const CalcSetup& level : levels) {
        for (const char* word : {"NMR=1", "IRC=5", "LOCALIZED=1", "UVVIS=1", "ADDSOLVENT=WATER", "POLAR", "nmr"}) {
            SCOPED_TRACE(std::string(level.method) + " " + word);
            OVClearAlerts();
            CalcSetup s = level;
            SetFixedText(s.options, word);
            EXPECT_EQ(CalcApplyToList(list, &s, {"Neutral", "Singlet", false, false, false}, 0), -128);
            const std::string alert = lastAlert();
            EXPECT_EQ(alert.compare(0, std::strlen(word), word), 0) << alert;
            EXPECT_NE(alert.find(" is not available on this system: "), std::string::npos) << alert;
            EXPECT_STRNE(methanol->calc.options, word) << "nothing changes";
            // The same set-up saved and submitted again.
            methanol->calc = s;
            OVClearAlerts();
            EXPECT_EQ(CheckListBeforeSubmit(list), 0);
            EXPECT_EQ(lastAlert(), alert);
            methanol->calc = level;
        }
    }
    // What a step honours passes: UV-vis and the unrestricted reference at AM1.
    CalcSetup am1 = levels[0];
    SetFixedText(am1.options, "UVVIS MAXCYCLE=50");
    EXPECT_EQ(CalcApplyToList(list, &am1, {"Neutral", "Singlet", false, false, false}, 0), 0) << lastAlert();
    SetFixedText(am1.options, "UHF");
    EXPECT_EQ(CalcApplyToList(list, &am1, {"Neutral", "Singlet", false, false, false}, 0), 0) << lastAlert();
    EXPECT_STREQ(methanol->calc.method, "AM1");
    EXPECT_STREQ(methanol->calc.options, "UHF");
}

// A word no part knows was refused only bare: SCFTOL=7 passed the dialog
// with its value and was refused during the run.
TEST_F(CalcChecks, ALevelNoEngineHasIsRefusedBeforeAnyChange) {
    _Molecule* water = molecule("water", {8, 1, 1});
    CalcSetup s = setupOf("Energy", "Hartree-Fock", "HF", "3-21G");
    SetFixedText(s.options, "MAXCYCLE=50 FROBNICATE");
    EXPECT_EQ(CalcApplyToList(list, &s, {"Neutral", "Singlet", false, false, false}, 0), -128);
    EXPECT_EQ(lastAlert(), "FROBNICATE is not available on this system.");
    EXPECT_STRNE(water->calc.options, s.options);
    SetFixedText(s.options, "SCFTOL=7 FREQ");
    EXPECT_EQ(CheckLevelAvailable(&s), 0);
    EXPECT_EQ(lastAlert(), "SCFTOL=7 is not available on this system.");
    SetFixedText(s.options, "MAXCYCLE=50 FREQ");
    EXPECT_EQ(CheckLevelAvailable(&s), 1);
    // The mechanics engine's own words are known at its levels.
    CalcSetup mechanics = setupOf("Energy", "Molecular Mechanics", "MMFF", "");
    SetFixedText(mechanics.options, "FREEZE=1-2");
    EXPECT_EQ(CheckLevelAvailable(&mechanics), 1) << lastAlert();
}


// ------------------------------------------------------------ the windows

class CalcDialogWindowTest : public CalcChecks {
  protected:
    void SetUp() override {
        CalcChecks::SetUp();
        water = molecule("water", {8, 1, 1});
        TakeKeywordsLine(water, "OPT MMFF");
        main.pools = pools;
        main.isMain = 1;
        gGLXArray[0] = &main;
        setCurrentMoleculeView(water->view);
    }
    void TearDown() override {
        if (WindowRef w = CalcDialogWindow()) DisposeDocumentWindow(w);
        if (WindowRef w = SubmitOptionsWindow()) DisposeDocumentWindow(w);
        if (WindowRef w = CompactCalcDialogWindow()) DisposeDocumentWindow(w);
        setCurrentMoleculeView(nullptr);
        gGLXArray[0] = nullptr;
        CalcChecks::TearDown();
    }
    static ControlRef control(SInt32 id) { return GetControlByRefID(CalcDialogWindow(), id); }
    static void waitForRunEnd(_Molecule* m) {
        for (int i = 0; i < 500 && m->jobPid > 0; ++i) {
            OVRunEventLoopIterations(1);
            usleep(10000);
        }
    }
    static void setText(SInt32 id, const char* text) {
        SetControlData(control(id), 0, kControlEditTextTextTag, Size(std::strlen(text)), text);
    }
    static std::string popupText(SInt32 id) {
        char text[256] = "";
        GetTextFromPopupMenuChoice(control(id), GetControl32BitValue(control(id)), text);
        return text;
    }
    _Molecule* water = nullptr;
    _glx main{};
};

TEST_F(CalcDialogWindowTest, OpensOnTheMoleculeAndAppliesWithOK) {
    ASSERT_NE(OpenCalcDialog(), nullptr);
    EXPECT_EQ(popupText(kCalcTask), "Equilibrium Geometry");
    EXPECT_EQ(popupText(kCalcTheory), "Molecular Mechanics");
    EXPECT_EQ(popupText(kCalcMethod), "MMFF");
    EXPECT_FALSE(IsControlVisible(control(kCalcBasis)));
    EXPECT_EQ(OVControlText(control(kCalcCharge)), "Neutral");
    EXPECT_EQ(OVControlText(control(kCalcMultiplicity)), "Singlet");
    EXPECT_FALSE(IsControlActive(control(kCalcConstrain))) << "no molecule has a constraint";

    // Keywords typed into the options field set the popups and boxes.
    setText(kCalcOptions, "sopt hf 6-31G* FREQ MAXCYCLE=50");
    SetControl32BitValue(control(kCalcAllMolecules), 0);
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    EXPECT_EQ(CalcDialogWindow(), nullptr) << "OK closes the dialog";
    EXPECT_STREQ(water->calc.task, "Energy");
    EXPECT_STREQ(water->calc.theory, "Hartree-Fock");
    EXPECT_STREQ(water->calc.basis, "6-31G*");
    EXPECT_TRUE(water->calc.calcFlags & 4);
    EXPECT_STREQ(water->calc.options, "MAXCYCLE=50");
}

// Each word of a job gets one verdict, honoured or refused by name with
// the same words, on every route: the Calculations dialog's check (typed
// in its options, OK pressed), a saved list read back and checked before
// submission, the run-list program's check of the stored job, and the
// engine step given the job's input as the run-list program writes it.
// Before, UHF=1 at AM1 made the job HF/3-21G, STDECP vanished in the
// dialog, DFUNCTION, FINDBEST=1 and PREOPT=PM6 vanished from a saved list,
// GRAPHPRINT passed every check, MAXCYCLE=0 passed the dialog, and the
// engine step ran OPT=1 AM1 as a single point and SOPT AM1 FREQ=1 without
// frequencies.
class JobWordRoutes : public CalcDialogWindowTest {
  protected:
    // The words a route refused the job with, "" when it took them all.
    std::string dialog(const std::string& words) {
        CalcSetupSetDefaults(&water->calc);  // nothing left from another route's reading
        OVClearAlerts();
        EXPECT_NE(OpenCalcDialog(), nullptr);
        setText(kCalcOptions, words.c_str());
        SetControl32BitValue(control(kCalcAllMolecules), 0);
        EXPECT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
        if (!CalcDialogWindow()) return "";
        const std::string refusal = lastAlert();
        EXPECT_EQ(SendCommandToWindow(CalcDialogWindow(), 'not!'), noErr);
        return refusal.empty() ? "(refused without an alert)" : refusal;
    }
    std::string savedList(const std::string& keywords, const std::string& properties) {
        CalcSetupSetDefaults(&water->calc);  // as a molecule read afresh
        TakeKeywordsLine(water, keywords.c_str());
        readFEPropin(water, properties.c_str());
        OVClearAlerts();
        return CheckListBeforeSubmit(list) ? "" : lastAlert();
    }
    std::string runList(const std::string& keywords, const std::string& properties) {
        CmdListParams params = {};
        AddToOVString(&params.keywords, keywords.c_str());
        if (!properties.empty()) AddToOVString(&params.propin, properties.c_str());
        CountElements(water, params.counts);
        params.multiplicity = 1;
        const std::string refusal = CmdListChargeRefusal(&params, "water");
        DisposeCmdListParams(&params);
        return refusal;
    }
    // ov_engine with no engine on its PATH: a step that took every word
    // goes on to look for psi4 or MOPAC and names the one it lacks.
    std::string engineStep(const std::string& keywords, const std::string& properties) {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("ov-routes-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "input") << keywords << "\nwater\n0 1\n8 0 0 0.1173\n1 0 0.7572 -0.4692\n"
                                        << "1 0 -0.7572 -0.4692\nENDCART\nBEGINPROPIN\n" << properties
                                        << "\nENDPROPIN\nENDINPUT\n";
        const std::string program = std::string(OV_BUNDLE_DIR) + "/SharedSupport/ov_engine";
        const std::string dir = folder.string() + "/", home = std::string("HOME=") + getenv("HOME");
        const char* argv[] = {program.c_str(), "-d", dir.c_str(), nullptr};
        const char* envp[] = {"PATH=/nonexistent", home.c_str(), nullptr};
        pid_t pid = 0;
        int status = 0;
        EXPECT_EQ(OVSpawnProcess(program.c_str(), argv, envp, dir.c_str(), &pid, nullptr), noErr);
        waitpid(pid, &status, 0);
        std::ifstream in(folder / "ret_code");
        std::string code, reason;
        std::getline(in, code);
        std::getline(in, reason);
        std::filesystem::remove_all(folder);
        const std::string lacking = " is not installed on this system.";
        return reason.size() > lacking.size() &&
                       reason.compare(reason.size() - lacking.size(), lacking.size(), lacking) == 0
                   ? ""
                   : reason;
    }
};

// A sample of each row of the word table as a job would write it: the
// name (a row that takes every word starting so gives one such word) with
// a value in its range where it needs one.
std::string sampleOfRow(const JobWord& row) {
    std::string name = row.name;
    if (name.back() == '*') name.pop_back();
    if (name.back() == ':') name += "X";
    if (row.value != JobWordValue::kRequired) return name;
    char value[32];
    std::snprintf(value, sizeof value, "=%g", row.high > 0 ? row.low : 1.0);
    return name + value;
}

// The step's own verdict on an input, as ov_engine reads it before it
// runs anything (the run-list program asks the same before the first
// step): "" when it took every word.
std::string engineVerdict(const std::string& keywordLines, const std::string& properties) {
    const std::string input = keywordLines + "\nwater\n0 1\n8 0 0 0.1173\n1 0 0.7572 -0.4692\n" +
                              "1 0 -0.7572 -0.4692\nENDCART\nBEGINPROPIN\n" + properties + "\nENDPROPIN\nENDINPUT\n";
    EngineJob job;
    EngineLevel level;
    std::string output;
    const EngineOutcome outcome = ReadEngineStep(input, &job, &level, &output);
    return outcome.status == kEngineDone ? "" : outcome.message;
}

// Every word of the word table, and a few outside it, wherever a job's
// words stand: the keywords line, a continuation line, the property
// block, a "BE:" tag in each case, a saved line split by tabs. Each place
// on every route (a saved list read back and checked, the run-list
// program's check, the engine step) gives the verdict the dialog gives the
// word typed in its options. Before, the property block's FREQ, OPT,
// MAXCYCLE=1 or UHF passed every check and the engine step ignored them,
// a lower-case "be:" tag was lost, and a tab made a saved AM1 job
// HF/3-21G. The rows are read from the table, so a row added is tested.
TEST_F(JobWordRoutes, EveryWordOfTheTableHasOneVerdictWhereverItStands) {
    std::vector<std::string> words;
    int count = 0;
    const JobWord* table = JobWordTable(&count);
    for (int k = 0; k < count; ++k) words.push_back(sampleOfRow(table[k]));
    for (const char* outside : {"FROBNICATE", "PM6", "AM1=1", "HF=1", "SCF_TYPE=DF"}) words.push_back(outside);
    const std::string level = "SOPT AM1";
    struct Place {
        const char* place;
        std::string keywords;    // the stored keywords, lines as written
        std::string properties;  // the stored property block
        std::string joined() const {  // a saved list's reader joins the continuation lines
            std::string line = keywords;
            if (size_t c = line.find('\n'); c != std::string::npos && line.rfind("C ", 0) == 0)
                line = line.substr(2, c - 2) + " " + line.substr(c + 1);
            return line;
        }
    };
    auto placesOf = [&](const std::string& w) {
        // Property keywords travel in the property input wherever they
        // are typed; every other word is the job's.
        const bool property = IsProp(w.c_str()) || IsWordGraph(w.c_str());
        return std::vector<Place>{
            {"keywords line", property ? level : level + " " + w, property ? w : ""},
            {"continuation line", "C " + level + "\n  " + w, ""},
            {"property block", level, w},
            {"BE: tag", level + " BE:" + w, ""},
            {"be: tag", level + " be:" + w, ""},
            {"Be: tag", level + "\tBe:" + w, ""},
            {"tabs", "SOPT\tAM1\t" + w, ""},
        };
    };
    for (const std::string& w : words) {
        SCOPED_TRACE(w);
        const std::string verdict = dialog(level + " " + w);
        for (const Place& at : placesOf(w)) {
            SCOPED_TRACE(at.place);
            EXPECT_EQ(savedList(at.joined(), at.properties), verdict) << "saved list";
            EXPECT_EQ(runList(at.joined(), at.properties), verdict) << "run-list program";
            EXPECT_EQ(engineVerdict(at.keywords, at.properties), verdict) << "engine step";
        }
    }
    // A level word beside the job's level sets the level where it is typed
    // in the dialog; stored, or typed with its "BE:" tag, it is a second
    // level word wherever it stands, which every route refuses by name (the
    // property block's PM3 ran AM1; the checks passed a stored one and
    // "BE:PM3" typed beside AM1, which the job refused once it ran), and a
    // reference word is honoured there as on the line.
    const struct {
        const char* word;
        const char* engine;
    } levels[] = {
        {"PM3", "The level words AM1 and PM3 conflict: a job runs one method in one basis set."},
        {"HF", "The level words AM1 and HF conflict: a job runs one method in one basis set."},
        {"3-21G", "The level words AM1 and 3-21G conflict: AM1 takes no basis set."},
        // The mechanics engine's own force-field words are level words.
        {"MERCK", "The level words AM1 and MERCK conflict: a job runs one method in one basis set."},
        {"XONLY", "The level words AM1 and XONLY conflict: a job runs one method in one basis set."},
        {"AM1", ""},
        {"UHF", ""},
    };
    for (const auto& l : levels) {
        SCOPED_TRACE(l.word);
        EXPECT_EQ(dialog(level + " BE:" + l.word), l.engine) << "dialog";
        for (const Place& at : placesOf(l.word)) {
            SCOPED_TRACE(at.place);
            EXPECT_EQ(savedList(at.joined(), at.properties), l.engine);
            EXPECT_EQ(runList(at.joined(), at.properties), l.engine);
            EXPECT_EQ(engineVerdict(at.keywords, at.properties), l.engine);
        }
    }
}

// A saved list's options past the characters of the set-up's field
// were cut where the field ended (MAXCYCLE=100 could run as MAXCYCLE=1),
// and a property block's word past them vanished. The word is kept with the
// job's keywords line, every check refuses it by name, and the dialog takes
// it into its options once the user has made room.
TEST_F(JobWordRoutes, AWordPastTheOptionsRoomIsKeptAndRefusedByName) {
    std::string full;  // 497 characters of options
    while (full.size() < 497) full += " NOMOVE";
    const std::string refusal = "MAXCYCLE=1000 does not fit among the options of \u201cwater\u201d (509 characters): "
                                "remove other options in the Calculations dialog to make room for it.";
    const struct {
        const char* place;
        std::string keywords, properties;
    } places[] = {
        {"keywords line", "SOPT AM1" + full + " MAXCYCLE=1000", ""},
        {"property block", "SOPT AM1" + full, "MAXCYCLE=1000"},
    };
    for (const auto& at : places) {
        SCOPED_TRACE(at.place);
        EXPECT_EQ(savedList(at.keywords, at.properties), refusal);
        OVString* line = nullptr;
        ASSERT_EQ(ComposeKeywordsLine(water, &line), 0);
        const std::string composed = GetOVStringBuffer(line);
        DisposeOVString(&line);
        EXPECT_EQ(composed.substr(composed.size() - 14), " MAXCYCLE=1000") << "the file keeps it";
        // The dialog refuses it until its options have room, then takes it.
        ASSERT_NE(OpenCalcDialog(), nullptr);
        ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
        ASSERT_NE(CalcDialogWindow(), nullptr);
        EXPECT_EQ(lastAlert(), refusal);
        setText(kCalcOptions, "NOMOVE");
        ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
        EXPECT_EQ(CalcDialogWindow(), nullptr) << lastAlert();
        EXPECT_STREQ(water->calc.options, "NOMOVE MAXCYCLE=1000");
        EXPECT_STREQ(water->calc.unkeptWord, "");
    }
}

// A word a dialog's field writes (the pre-optimisation popup's PREOPT=AM1)
// typed again in its options with another value: each route once kept one
// of them (a saved list's reader the later), and the job ran the other's
// pre-optimisation or none. Every route refuses the pair by name.
TEST_F(JobWordRoutes, AFieldsWordTypedAgainInTheOptionsIsRefusedOnEveryRoute) {
    const std::string refusal =
        "The word PREOPT= is given twice, as PREOPT=AM1 and PREOPT=PM3: a job takes one value of a word.";
    CalcSetupSetDefaults(&water->calc);
    TakeKeywordsLine(water, "OPT HF 3-21G PREOPT=AM1");
    ASSERT_STREQ(water->calc.preStep, "AM1");
    std::snprintf(water->calc.options, sizeof water->calc.options, "PREOPT=PM3");
    OVClearAlerts();
    ASSERT_NE(OpenCalcDialog(), nullptr);
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    ASSERT_NE(CalcDialogWindow(), nullptr) << "taken with one of the two";
    EXPECT_EQ(lastAlert(), refusal);
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'not!'), noErr);
    OVString* line = nullptr;
    ASSERT_EQ(ComposeKeywordsLine(water, &line), 0);
    const std::string stored = GetOVStringBuffer(line);
    DisposeOVString(&line);
    EXPECT_EQ(savedList(stored, ""), refusal) << stored;
    EXPECT_EQ(runList(stored, ""), refusal);
    EXPECT_EQ(engineVerdict(stored, ""), refusal);
}

TEST_F(JobWordRoutes, EveryWordHasOneVerdictOnEveryRoute) {
    const struct {
        const char* words;    // typed in the options; the stored keywords and property input
        const char* refusal;  // "" honoured; ending in a blank: how the refusal starts
        const char* readBack = nullptr;  // the saved list's verdict where it is its own
        // The engine step's where it is its own.
        const char* engine = nullptr;
    } rows[] = {
        // A reference word with a value is that word, never the method.
        {"SOPT AM1 UHF=1", "UHF=1 is not available on this system: UHF is written without a value."},
        {"SOPT MMFF RHF=1", "RHF=1 at MMFF is not available on this system: only psi4 and MOPAC take it."},
        {"SOPT HF 3-21G ROHF=1", "ROHF=1 is not available on this system: ROHF is written without a value."},
        {"SOPT B3LYP 6-31G* uhf=1", "uhf=1 is not available on this system: UHF is written without a value."},
        {"SOPT AM1 UHF", ""},
        {"SOPT B3LYP 6-31G* UHF", ""},
        // Words no step takes, in either case.
        {"SOPT AM1 STDECP", "STDECP is not available on this system: no engine step here takes effective core potentials."},
        // The reader takes the word into its own field, so it names it in
        // capitals.
        {"SOPT AM1 stdecp", "stdecp is not available on this system: no engine step here takes effective core potentials.",
         "STDECP is not available on this system: no engine step here takes effective core potentials."},
        {"SOPT HF 3-21G ONLYENERGY",
         "ONLYENERGY is not available on this system: the engine steps here always give the dipole, charges and "
         "orbitals with the energy."},
        {"SOPT AM1 GRAPHPRINT",
         "GRAPHPRINT is not available on this system: the graphics steps here take no keywords from the "
         "calculation's options."},
        {"SOPT AM1 DFUNCTION", "DFUNCTION is not available on this system: MOPAC here takes d functions at MNDOD."},
        {"SOPT AM1 FINDBEST=1", "FINDBEST=1 is not available on this system: no engine step here searches conformers."},
        {"SOPT AM1 PREOPT=PM6", "PREOPT=PM6 is not available on this system: a pre-optimisation runs at "},
        // A saved list's UNITS= is the unit of its own coordinates, which
        // its reader converts (UNITS=BOHR was read as angstrom); nowhere
        // else can a job's coordinates be other than angstrom.
        {"SOPT AM1 UNITS=BOHR",
         "UNITS=BOHR is not available on this system: the job's coordinates are always written in angstrom.", ""},
        {"SOPT AM1 UNITS=FURLONG",
         "UNITS=FURLONG is not available on this system: the job's coordinates are always written in angstrom."},
        {"SOPT AM1 GUESSONLY",
         "GUESSONLY is not available on this system: psi4 and MOPAC here make their own starting orbitals."},
        {"SOPT AM1 GUESS=CORE",
         "GUESS=CORE is not available on this system: psi4 and MOPAC here make their own starting orbitals."},
        {"SOPT AM1 AVAILRAM=100",
         "AVAILRAM=100 is not available on this system: a job's memory is set by Job memory (MB) in Preferences."},
        // Words a step honours only as written.
        {"OPT=1 AM1", "OPT=1 is not available on this system: OPT is written without a value."},
        {"SOPT AM1 FREQ=1", "FREQ=1 is not available on this system: FREQ is written without a value."},
        {"SOPT AM1 FREQ", ""},
        {"sopt am1 freq maxcycle=50", ""},
        {"SOPT AM1 SKIP", ""},
        {"SOPT AM1 skipcalc", ""},
        {"SOPT AM1 EXECUTE=NEVER", "EXECUTE=NEVER is not available on this system: EXECUTE= takes FORCE, RERUN, "
                                   "SKIPCALC or SKIPPROP."},
        // The value whole: what followed a choice passed unread.
        {"SOPT AM1 EXECUTE=FORCEFREQ", "EXECUTE=FORCEFREQ is not available on this system: EXECUTE= takes FORCE, "
                                       "RERUN, SKIPCALC or SKIPPROP."},
        {"SOPT AM1 EXECUTE=SKIPPROPERLY", "EXECUTE=SKIPPROPERLY is not available on this system: EXECUTE= takes "
                                          "FORCE, RERUN, SKIPCALC or SKIPPROP."},
        {"SOPT AM1 execute=skipprop", ""},
        // Property words, and words that contradict each other.
        {"SOPT AM1 NBO", "NBO is not available on this system: no engine step here computes natural bond orbitals."},
        {"SOPT AM1 POLAR", "POLAR is not available on this system: no engine step here computes polarizabilities."},
        {"SOPT AM1 FREQ NOFREQ",
         "The words FREQ and NOFREQ contradict each other: a job computes its frequencies or not."},
        {"SOPT AM1 THERMO TEMPERATURE=400", ""},
        // Values in their ranges, in the engine step's own words.
        {"SOPT AM1 MAXCYCLE=0", "The value of MAXCYCLE= is not a whole number from 1 to 10000."},
        {"SOPT AM1 MAXCYCLE=abc", "The value of MAXCYCLE= is not a whole number from 1 to 10000."},
        {"SOPT HF 3-21G MAXCYCLE=20000", "The value of MAXCYCLE= is not a whole number from 1 to 10000."},
        {"SOPT AM1 FREQ TEMPERATURE=-5", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"SOPT AM1 UVVIS OCCUPIED=51", "The value of OCCUPIED= is not a whole number from 1 to 50."},
        {"SOPT AM1 UVVIS OCCUPIED=8", ""},
        {"OPT MMFF OPTCYCLE=50 FREQ", ""},
        // An optimisation of no cycle ended "completed" at the start's energy.
        {"OPT MMFF OPTCYCLE=0", "The value of OPTCYCLE= is not a whole number from 1 to 10000."},
        {"OPT MMFF optcycle=-3", "The value of OPTCYCLE= is not a whole number from 1 to 10000."},
        // The isotopes on the keywords line were passed over with FREQ.
        {"SOPT AM1 FREQ WT=1~2",
         "WT=1~2 is not available on this system: the vibrations here use the most common isotope of each element."},
        {"SOPT AM1 MAXCYCLE=\"5\"", "The value of MAXCYCLE= is not a whole number from 1 to 10000."},
        // After "|": the words stand in the property block of the stored
        // job, which the saved list's reader takes in. NOSYMTRY, PRINTLEV=
        // and NOMOVE vanished there, as did isotope items of no atom, and
        // every SOLVENT word became SOLVENT=SM54.
        {"SOPT AM1 | NOSYMTRY", ""},
        {"SOPT HF 3-21G | nosymtry", ""},
        {"SOPT AM1 | NOSYMTRY=1", "NOSYMTRY=1 is not available on this system: NOSYMTRY is written without a value."},
        {"SOPT HF 3-21G | NOMOVE", ""},
        {"SOPT AM1 | nomove", ""},
        {"SOPT AM1 | NOMOVE=2", "NOMOVE=2 is not available on this system: NOMOVE is written without a value."},
        {"SOPT AM1 | PRINTLEV=2",
         "PRINTLEV=2 at AM1 is not available on this system: only the mechanics engine takes it."},
        {"SOPT HF 3-21G | printlev",
         "printlev at HF/3-21G is not available on this system: only the mechanics engine takes it."},
        {"OPT MMFF | PRINTLEV=2", ""},
        {"SOPT AM1 | PRINTLEVEL=2", "PRINTLEVEL=2 is not available on this system."},
        {"SOPT AM1 | SOLVENT=SM54",
         "SOLVENT=SM54 is not available on this system: the engine steps here have no solvent model."},
        {"SOPT AM1 | SOLVENT=WATER",
         "SOLVENT=WATER is not available on this system: the engine steps here have no solvent model."},
        {"SOPT AM1 | SOLVENT", "SOLVENT is not available on this system: the engine steps here have no solvent model."},
        {"SOPT AM1 | elcharge",
         "elcharge is not available on this system: no engine step here fits charges to the electrostatic potential.",
         "ELCHARGE is not available on this system: no engine step here fits charges to the electrostatic potential."},
        {"SOPT AM1 | POP=1", "POP=1 is not available on this system: POP is written without a value."},
        {"SOPT AM1 | thermo printfreq", ""},
        // An isotope item of no atom (the dialog's options take no "~").
        {"SOPT AM1 FREQ | WT=2",
         "WT=2 is not available on this system: the vibrations here use the most common isotope of each element."},
        // Numbers in every form the table takes, at each engine; the
        // engines read them as the checks do (KXReadNumber), which their
        // own tests run. Forms outside it are refused alike.
        {"SOPT AM1 MAXCYCLE=1e2", ""},
        {"SOPT HF 3-21G MAXCYCLE=0010", ""},
        {"SOPT HF 3-21G MAXCYCLE=5.0", ""},
        {"OPT MMFF OPTCYCLE=1e3", ""},
        {"OPT MMFF94 OPTCYCLE=2E2", ""},
        {"OPT MMFF | OPTCYCLE=+5", ""},
        {"SOPT AM1 FREQ TEMPERATURE=3.5E2", ""},
        {"OPT MMFF OPTCYCLE=1.5", "The value of OPTCYCLE= is not a whole number from 1 to 10000."},
        {"OPT MMFF OPTCYCLE=40x", "The value of OPTCYCLE= is not a whole number from 1 to 10000."},
        {"SOPT AM1 MAXCYCLE=1e", "The value of MAXCYCLE= is not a whole number from 1 to 10000."},
        // A word given twice with a value: psi4 and MOPAC took the first,
        // the mechanics engine the last, and the property block's value
        // replaced the line's in a saved list.
        {"SOPT AM1 MAXCYCLE=100 MAXCYCLE=1",
         "The word MAXCYCLE= is given twice, as MAXCYCLE=100 and MAXCYCLE=1: a job takes one value of a word."},
        {"SOPT HF 3-21G MAXCYCLE=100 | MAXCYCLE=1",
         "The word MAXCYCLE= is given twice, as MAXCYCLE=100 and MAXCYCLE=1: a job takes one value of a word."},
        {"SOPT AM1 MAXCYCLE=50 maxcycle=50",
         "The word MAXCYCLE= is given twice, as MAXCYCLE=50 and maxcycle=50: a job takes one value of a word."},
        {"OPT MMFF OPTCYCLE=1000 OPTCYCLE=1",
         "The word OPTCYCLE= is given twice, as OPTCYCLE=1000 and OPTCYCLE=1: a job takes one value of a word."},
        {"OPT MMFF OPTCYCLE=1000 | OPTCYCLE=1",
         "The word OPTCYCLE= is given twice, as OPTCYCLE=1000 and OPTCYCLE=1: a job takes one value of a word."},
        {"SOPT AM1 FREQ TEMPERATURE=300 TEMPERATURE=400",
         "The word TEMPERATURE= is given twice, as TEMPERATURE=300 and TEMPERATURE=400: a job takes one value of a "
         "word."},
        {"SOPT AM1 FREQ TEMPERATURE=300 | TEMPERATURE=400",
         "The word TEMPERATURE= is given twice, as TEMPERATURE=300 and TEMPERATURE=400: a job takes one value of a "
         "word."},
        {"SOPT AM1 SAVEFILES SAVEFILES=1",
         "The word SAVEFILES= is given twice, as SAVEFILES and SAVEFILES=1: a job takes one value of a word."},
        // A word without a value given again asks the same thing again.
        {"SOPT AM1 FREQ FREQ", ""},
        {"SOPT AM1 THERMO | THERMO", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.words);
        std::string keywords, properties, typed;
        bool inBlock = false;
        for (const std::string& w : KeywordWords(r.words)) {
            if (w == "|") {
                inBlock = true;
                continue;
            }
            typed += (typed.empty() ? "" : " ") + w;
            std::string& to = inBlock || IsProp(w.c_str()) ? properties : keywords;
            to += (to.empty() ? "" : " ") + w;
        }
        const bool mechanics = ReadJobLevelWords(keywords.c_str()).mechanics;
        const struct {
            const char* route;
            std::string verdict;
            const char* expected;
        } routes[] = {
            {"dialog", dialog(typed), r.refusal},
            {"saved list", savedList(keywords, properties), r.readBack ? r.readBack : r.refusal},
            {"run-list program", runList(keywords, properties), r.refusal},
            // A mechanics level's step is the mechanics program, whose own
            // scan the table's mechanics column is (JobWords tests).
            {"engine step", mechanics ? std::string(r.refusal) : engineStep(keywords, properties),
             r.engine ? r.engine : r.refusal},
        };
        for (const auto& route : routes) {
            const size_t length = std::strlen(route.expected);
            if (length && route.expected[length - 1] == ' ')
                EXPECT_EQ(route.verdict.compare(0, length, route.expected), 0) << route.route << ": " << route.verdict;
            else
                EXPECT_EQ(route.verdict, route.expected) << route.route;
        }
    }
}

TEST_F(CalcDialogWindowTest, ARefusedApplyKeepsTheDialogAndTheMolecule) {
    ASSERT_NE(OpenCalcDialog(), nullptr);
    ControlRef theory = control(kCalcTheory);
    SetControl32BitValue(theory, 3);  // Hartree-Fock, as the popup sets it
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'CThy'), noErr);
    EXPECT_TRUE(IsControlVisible(control(kCalcBasis)));
    EXPECT_EQ(popupText(kCalcBasis), "3-21G");
    // Little arrows step the multiplicity to a doublet: water refuses it.
    SetControl32BitValue(control(kCalcMultiplicityArrows), 51);
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'MuAr'), noErr);
    EXPECT_EQ(OVControlText(control(kCalcMultiplicity)), "Doublet");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    EXPECT_NE(CalcDialogWindow(), nullptr);
    EXPECT_EQ(lastAlert(), "The multiplicity value [2] is not valid for \"water\" with a charge value of [0]: its 10 "
                           "electrons make odd (singlet, triplet ...) multiplicities only.");
    EXPECT_STREQ(water->calc.theory, "Molecular Mechanics");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'not!'), noErr);
    EXPECT_EQ(CalcDialogWindow(), nullptr);
    EXPECT_STREQ(water->calc.theory, "Molecular Mechanics") << "Cancel changes nothing";
    // A second opening starts again from the molecule.
    ASSERT_NE(OpenCalcDialog(), nullptr);
    EXPECT_EQ(popupText(kCalcTheory), "Molecular Mechanics");
}

// B3LYP typed in the options with Hartree-Fock shown was dropped: the job
// ran HF and the word was gone when the dialog opened again. The menus
// still show Hartree-Fock; the molecule gets B3LYP in the basis shown, and
// the dialog opens again with the word where it was typed.
TEST_F(CalcDialogWindowTest, MethodTypedInTheOptionsIsTheJobsAndStaysThere) {
    ASSERT_NE(OpenCalcDialog(), nullptr);
    setText(kCalcOptions, "SOPT HF 6-31G* B3LYP");
    CalcDialogTakeOptionsApart();  // the field loses the focus
    EXPECT_EQ(popupText(kCalcTheory), "Hartree-Fock");
    EXPECT_EQ(popupText(kCalcBasis), "6-31G*");
    EXPECT_EQ(OVControlText(control(kCalcOptions)), "B3LYP");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    ASSERT_EQ(CalcDialogWindow(), nullptr) << lastAlert();
    EXPECT_STREQ(water->calc.theory, "Density-Functional");
    EXPECT_STREQ(water->calc.method, "B3LYP");
    EXPECT_STREQ(water->calc.basis, "6-31G*");
    EXPECT_STREQ(water->calc.options, "");
    OVString* line = nullptr;
    ASSERT_EQ(ComposeORVANTAKeywordsLine(&water->calc, &line), 0);
    EXPECT_EQ(std::string(GetOVStringBuffer(line)), "SOPT B3LYP 6-31G* ");
    DisposeOVString(&line);

    OVClearAlerts();
    ASSERT_NE(OpenCalcDialog(), nullptr);
    EXPECT_EQ(lastAlert(), "") << "the level does not change: no alert";
    EXPECT_EQ(popupText(kCalcTheory), "Hartree-Fock");
    EXPECT_EQ(OVControlText(control(kCalcOptions)), "B3LYP");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    EXPECT_STREQ(water->calc.method, "B3LYP") << "OK again keeps it";

    // Two methods typed: the second stays, and the check names the
    // conflict (it passed, and the job was refused once it ran).
    ASSERT_NE(OpenCalcDialog(), nullptr);
    setText(kCalcOptions, "B3LYP MP2");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    EXPECT_NE(CalcDialogWindow(), nullptr) << "refused: the dialog stays";
    EXPECT_EQ(lastAlert(), "The level words B3LYP and MP2 conflict: a job runs one method in one basis set.");
    EXPECT_STREQ(water->calc.method, "B3LYP");
    EXPECT_STREQ(water->calc.options, "") << "nothing changes";
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'not!'), noErr);
}

// NMR typed in the options went into a box the dialog never shows: after
// its refusal the field was empty and every OK refused it again (and
// LOCALIZED went into one that nothing reads, dropped unsaid). A word
// whose box is hidden stays in the field, where the user can remove it;
// UV-vis at Hartree-Fock reaches the job from there.
TEST_F(CalcDialogWindowTest, AWordWhoseBoxIsHiddenStaysInTheOptions) {
    ASSERT_NE(OpenCalcDialog(), nullptr);
    setText(kCalcOptions, "OPT HF 6-31G* NMR");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    EXPECT_NE(CalcDialogWindow(), nullptr) << "refused: the dialog stays";
    EXPECT_EQ(lastAlert(), "NMR is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings.");
    EXPECT_EQ(OVControlText(control(kCalcOptions)), "NMR");
    setText(kCalcOptions, "LOCALIZED");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    EXPECT_NE(CalcDialogWindow(), nullptr) << "refused: the dialog stays";
    EXPECT_EQ(lastAlert(), "LOCALIZED is not available on this system: the engine steps here write canonical orbitals only.");
    EXPECT_EQ(OVControlText(control(kCalcOptions)), "LOCALIZED");
    setText(kCalcOptions, "UVVIS");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    ASSERT_EQ(CalcDialogWindow(), nullptr) << lastAlert();
    EXPECT_STREQ(water->calc.options, "UVVIS");
}

// A molecule read with a property block holding ELCHARGE or LOGP (flags
// no control shows) was refused on every OK, naming the word, with nothing
// in the dialog to clear: the words stand in the options field, where the
// user can remove them, and the property text stays what it was.
TEST_F(CalcDialogWindowTest, AFlagNoControlShowsStandsInTheOptionsWhereItCanBeRemoved) {
    ASSERT_EQ(readFEPropin(water, "ELCHARGE LOGP\nENDPROPIN"), 0);
    const uint32_t propFlags = water->calc.propFlags, calcFlags = water->calc.calcFlags;
    ASSERT_NE(propFlags & 8, 0u);
    ASSERT_NE(calcFlags & 2, 0u);
    ASSERT_NE(OpenCalcDialog(), nullptr);
    EXPECT_EQ(OVControlText(control(kCalcOptions)), "ELCHARGE LOGP");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'not!'), noErr);
    EXPECT_EQ(water->calc.propFlags, propFlags) << "Cancel changes nothing";
    EXPECT_EQ(water->calc.calcFlags, calcFlags);
    EXPECT_STREQ(water->calc.options, "");

    ASSERT_NE(OpenCalcDialog(), nullptr);
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    EXPECT_NE(CalcDialogWindow(), nullptr) << "refused: the dialog stays";
    EXPECT_EQ(lastAlert(),
              "ELCHARGE is not available on this system: no engine step here fits charges to the electrostatic potential.");
    EXPECT_EQ(OVControlText(control(kCalcOptions)), "ELCHARGE LOGP");
    setText(kCalcOptions, "LOGP");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    EXPECT_EQ(lastAlert(), "LOGP is not available on this system: no engine step here has a logP model.");
    setText(kCalcOptions, "");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    ASSERT_EQ(CalcDialogWindow(), nullptr) << lastAlert();
    EXPECT_EQ(water->calc.propFlags & 8, 0u);
    EXPECT_EQ(water->calc.calcFlags & 2, 0u);
    EXPECT_STREQ(water->calc.options, "");
}

// UHF typed in the options beside AM1 on a singlet was taken for the
// Hartree-Fock item of the menus and dropped there: the job ran restricted
// (and at HF). It stays in the field beside the level shown and reaches the
// job as that level's reference; a set-up read back with UHF as its method
// opens with the word in the field, where the user typed it.
TEST_F(CalcDialogWindowTest, AReferenceWordTypedInTheOptionsIsTheJobs) {
    auto lineOf = [](const _Molecule* m) {
        OVString* line = nullptr;
        EXPECT_EQ(ComposeORVANTAKeywordsLine(&m->calc, &line), 0);
        std::istringstream words(line ? GetOVStringBuffer(line) : "");
        DisposeOVString(&line);
        std::string joined;
        for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
        return joined;
    };
    ASSERT_NE(OpenCalcDialog(), nullptr);
    setText(kCalcOptions, "SOPT AM1 UHF");
    CalcDialogTakeOptionsApart();
    EXPECT_EQ(popupText(kCalcTheory), "Semi-Empirical");
    EXPECT_EQ(popupText(kCalcMethod), "AM1");
    EXPECT_EQ(OVControlText(control(kCalcOptions)), "UHF");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    ASSERT_EQ(CalcDialogWindow(), nullptr) << lastAlert();
    EXPECT_EQ(lineOf(water), "SOPT AM1 UHF");

    // Read back with UHF as the method: the menus show HF, the word stays.
    TakeKeywordsLine(water, "SOPT UHF 3-21G");
    ASSERT_STREQ(water->calc.method, "UHF");
    ASSERT_NE(OpenCalcDialog(), nullptr);
    EXPECT_EQ(popupText(kCalcTheory), "Hartree-Fock");
    EXPECT_EQ(OVControlText(control(kCalcOptions)), "UHF");
    ASSERT_EQ(SendCommandToWindow(CalcDialogWindow(), 'ok  '), noErr);
    ASSERT_EQ(CalcDialogWindow(), nullptr) << lastAlert();
    EXPECT_EQ(lineOf(water), "SOPT HF 3-21G UHF");
    EXPECT_EQ(ReadJobLevelWords(lineOf(water).c_str()).method, "HF");

    // The compact dialog keeps it beside its level too.
    CalcSetup compact = setupOf("Energy", "Semi-Empirical", "PM3", "");
    CompactTakeOptionsApart(&compact, "uhf");
    EXPECT_STREQ(compact.theory, "Semi-Empirical");
    EXPECT_STREQ(compact.options, "UHF");
}

// The compact dialog kept only its four levels: a method or basis its
// menu lacks, typed in its options, is the job's too.
TEST(CompactCalcDialog, LevelWordsTheMenuLacksStayForTheJob) {
    CalcSetup s = setupOf("Energy", "Hartree-Fock", "HF", "3-21G");
    CompactTakeOptionsApart(&s, "am1");
    EXPECT_STREQ(s.theory, "Semi-Empirical");
    EXPECT_STREQ(s.method, "PM3") << "the menu's semi-empirical item";
    EXPECT_STREQ(s.options, "AM1");
    TakeLevelFromOptions(&s);
    EXPECT_STREQ(s.method, "AM1");
    EXPECT_STREQ(s.options, "");

    s = setupOf("Energy", "Hartree-Fock", "HF", "3-21G");
    CompactTakeOptionsApart(&s, "b3lyp 6-31g**");
    EXPECT_STREQ(s.options, "B3LYP 6-31G**");
    TakeLevelFromOptions(&s);
    EXPECT_STREQ(s.theory, "Density-Functional");
    EXPECT_STREQ(s.method, "B3LYP");
    EXPECT_STREQ(s.basis, "6-31G**");
    EXPECT_STREQ(s.options, "");
}

TEST_F(CalcDialogWindowTest, SubmitOptionsChooseTheBuild) {
    const std::string before = SubmitOptionsGetDefault();
    EXPECT_EQ(SubmitOptionsItemFor("G5"), 3);
    EXPECT_EQ(SubmitOptionsItemFor("Unknown"), 1);
    setCurrentMoleculeView(nullptr);  // nothing to submit
    WindowRef window = nullptr;
    SubmitOptionsSetChoice("G5");
    ASSERT_EQ(NewDocumentNibWindow('SbOp', &window, true, nullptr, CFSTR("SubmitOptions"), CFSTR("SubmitOptions")),
              noErr);
    ControlRef popup = GetControlByRefID(SubmitOptionsWindow(), kSubmitOptionsBuild);
    EXPECT_EQ(GetControl32BitValue(popup), 3);
    SetControl32BitValue(popup, 4);
    ASSERT_EQ(SendCommandToWindow(SubmitOptionsWindow(), 'not!'), noErr);
    EXPECT_STREQ(SubmitOptionsGetDefault(), "G5") << "Cancel keeps the build";
    ASSERT_EQ(NewDocumentNibWindow('SbOp', &window, true, nullptr, CFSTR("SubmitOptions"), CFSTR("SubmitOptions")),
              noErr);
    SetControl32BitValue(GetControlByRefID(SubmitOptionsWindow(), kSubmitOptionsBuild), 4);
    ASSERT_EQ(SendCommandToWindow(SubmitOptionsWindow(), 'ok  '), noErr);
    EXPECT_EQ(SubmitOptionsWindow(), nullptr);
    EXPECT_STREQ(SubmitOptionsGetDefault(), "P4");
    SubmitOptionsSetChoice(before.c_str());
}

// ------------------------------------------------------ the compact dialog

TEST(CompactCalcDialog, LevelsOfEachTask) {
    const struct {
        const char *task, *theory, *basis;
        int item;
        const char *level, *method, *levelBasis;
    } cases[] = {
        {"Energy", "Density-Functional", "6-31G*", 3, "Hartree-Fock", "HF", "3-21G"},
        {"Energy", "Molecular Mechanics", "", 1, "Molecular Mechanics", "MMFF", ""},
        {"Energy", "Semi-Empirical", "", 2, "Semi-Empirical", "PM3", ""},
        {"Equilibrium Geometry", "Hartree-Fock", "6-31G*", 4, "Hartree-Fock", "HF", "6-31G*"},
        {"Equilibrium Geometry", "Hartree-Fock", "6-311G*", 3, "Hartree-Fock", "HF", "3-21G"},
        // No mechanics for transition states.
        {"Transition State Geometry", "Molecular Mechanics", "", 2, "Hartree-Fock", "HF", "3-21G"},
        {"Transition State Geometry", "Semi-Empirical", "", 1, "Semi-Empirical", "PM3", ""},
        {"Transition State Geometry", "Hartree-Fock", "6-31G*", 3, "Hartree-Fock", "HF", "6-31G*"},
    };
    for (const auto& c : cases) {
        CalcSetup s = setupOf(c.task, c.theory, "X", c.basis);
        EXPECT_EQ(CompactLevelRefresh(&s), c.item) << c.task << " " << c.theory;
        EXPECT_STREQ(s.theory, c.level);
        EXPECT_STREQ(s.method, c.method);
        EXPECT_STREQ(s.basis, c.levelBasis);
    }
    EXPECT_EQ(CompactLevelMenu("Transition State Geometry"),
              "Semi-Empirical~Hartree-Fock/3-21G~Hartree-Fock/6-31G*~");
    CalcSetup s = setupOf("Energy", "Semi-Empirical", "PM3", "");
    CompactChooseLevel(&s, "Hartree-Fock/6-31G*");
    EXPECT_STREQ(s.basis, "6-31G*");
    CompactChooseLevel(&s, "Molecular Mechanics");
    EXPECT_EQ(CompactLevelRefresh(&s), 1);
    EXPECT_STREQ(s.basis, "");
}

TEST(CompactCalcDialog, FreeKeywords) {
    CalcSetup s = setupOf("Energy", "Molecular Mechanics", "MMFF", "");
    s.converge = 1;
    CompactOptionWords w = CompactTakeOptionsApart(&s, "opt 6-311g* freq thermo scftol=7");
    EXPECT_STREQ(s.task, "Equilibrium Geometry");
    EXPECT_STREQ(s.theory, "Hartree-Fock");
    EXPECT_STREQ(s.basis, "3-21G") << "only 6-31G* of the bases is in the menu";
    EXPECT_TRUE(w.frequencies && w.printThermo && !w.printOrbitals);
    EXPECT_STREQ(s.options, "6-311G* SCFTOL=7") << "the basis the menu lacks stays, for the job";
    EXPECT_EQ(s.converge, 1) << "no control of the compact dialog changes it";
    CompactTakeOptionsApart(&s, "6-31G* TSOPT");
    EXPECT_STREQ(s.basis, "6-31G*");
    EXPECT_STREQ(s.task, "Transition State Geometry");
    // Two tasks typed ran the last: the second stays for the checks,
    // which refuse the pair by name, as every other route does.
    CompactTakeOptionsApart(&s, "sopt opt");
    EXPECT_STREQ(s.task, "Energy");
    EXPECT_STREQ(s.options, "OPT");
}

TEST_F(CalcDialogWindowTest, CompactDialogAppliesAndHidesItsOptions) {
    ASSERT_NE(OpenCompactCalcDialog(), nullptr);
    WindowRef w = CompactCalcDialogWindow();
    EXPECT_FALSE(IsControlVisible(GetControlByRefID(w, kCompactOptionsGroup))) << "no option key";
    Rect content, group, ok;
    GetWindowBounds(w, kWindowContentRgn, &content);
    GetControlBounds(GetControlByRefID(w, kCompactPrintGroup), &group);
    GetControlBounds(GetControlByRefID(w, kCompactOK), &ok);
    EXPECT_EQ(content.bottom - content.top, group.bottom + 56);
    EXPECT_EQ(ok.bottom, group.bottom + 36);
    ControlRef level = GetControlByRefID(w, kCompactLevel);
    EXPECT_EQ(GetControl32BitValue(level), 1) << "water's mechanics set-up";
    SetControl32BitValue(level, 4);
    ASSERT_EQ(SendCommandToWindow(w, 'CMMd'), noErr);
    SetControl32BitValue(GetControlByRefID(w, kCompactFrequencies), 1);
    ASSERT_EQ(SendCommandToWindow(w, 'ok  '), noErr);
    EXPECT_EQ(CompactCalcDialogWindow(), nullptr);
    EXPECT_STREQ(water->calc.theory, "Hartree-Fock");
    EXPECT_STREQ(water->calc.basis, "6-31G*");
    EXPECT_TRUE(water->calc.calcFlags & 4);
}

// ------------------------------------------------- graphics of a molecule

TEST_F(CalcDialogWindowTest, AutogenSurfacesRunTheGraphicsEngineOncePerMolecule) {
    // A graphics engine that notes its argument and folder.
    const std::filesystem::path shared = std::filesystem::temp_directory_path() / ("ov-autogen-" + std::to_string(getpid()));
    std::filesystem::create_directories(shared / "G3");
    const std::filesystem::path report = shared / "report";
    std::ofstream(shared / "G3" / "ov_graphics") << "#!/bin/sh\necho \"$1|$(pwd)\" >> '" << report.string() << "'\n";
    std::filesystem::permissions(shared / "G3" / "ov_graphics", std::filesystem::perms::owner_all);
    const std::string choice = SubmitOptionsGetDefault();
    SubmitOptionsSetChoice("G4");

    water->editFlags = kEditStructure;  // the retrieved structure
    ASSERT_EQ(OrvantaModelAutogenSurfacesForMol(water, shared.c_str()), 0);
    ASSERT_GT(water->jobPid, 0);
    EXPECT_EQ(water->editFlags, 0u) << "the run belongs to the structure as it is";
    const std::string folder = OVFSRefPath(list->temporaryFolder) + "/water";
    EXPECT_TRUE(std::filesystem::exists(folder + "/input"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/info"));
    // The default surface is requested in the molecule as well.
    ASSERT_NE(water->isoEntities, nullptr);
    EXPECT_EQ(std::string(water->isoEntities->keywords).rfind("TYPE=VDW~PROP=potential(charges)~ISOVAL=0.000~", 0), 0u)
        << water->isoEntities->keywords;
    EXPECT_NE(std::strstr(water->isoEntities->keywords, "PVAL=-40.0@40.0~"), nullptr);
    waitForRunEnd(water);
    EXPECT_LT(water->jobPid, 0) << "the ended child's pid is negated";
    // Read back from the folder: still pending, as this engine made nothing.
    ASSERT_NE(water->isoEntities, nullptr);
    EXPECT_EQ(water->isoEntities->next, nullptr);
    EXPECT_NE(std::strstr(water->isoEntities->keywords, "PVAL=-40.00@40.00~"), nullptr);
    EXPECT_EQ(water->isoEntities->disp, -1);
    EXPECT_STREQ(water->surfaces->workFolder, folder.c_str());
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, folder + "|" + OVFSRefPath(list->temporaryFolder)) << "run in the folder that holds it";
    // The folder exists now: no second run.
    const int32_t ended = water->jobPid;
    EXPECT_EQ(OrvantaModelAutogenSurfacesForMol(water, shared.c_str()), 0);
    EXPECT_EQ(water->jobPid, ended);
    SubmitOptionsSetChoice(choice.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(shared, ignored);
}

_IsoEntity* EntityOfType(_Molecule* m, const char* type) {
    const std::string item = std::string("TYPE=") + type + "~";
    for (_IsoEntity* e = m->isoEntities; e; e = e->next)
        if (std::strncmp(e->keywords, item.c_str(), item.size()) == 0) return e;
    return nullptr;
}

sur* MeshOf(const _IsoEntity* e) { return e ? static_cast<sur*>(e->hosts[0]->data) : nullptr; }

TEST_F(CalcDialogWindowTest, GraphicsRunEndReadsTheSurfacesBackUnlessTheStructureChanged) {
    namespace fs = std::filesystem;
    const fs::path shared = fs::temp_directory_path() / ("ov-grend-" + std::to_string(getpid()));
    fs::create_directories(shared / "G3");
    const std::string surface = std::string(OV_SOURCE_DIR) + "/CLMacGUI/surfaces/tests/data/su30.surf";
    const std::string vdw = "surface=VDW property=potential(charges) value=0.000 resolution=high";
    const std::string homo = "surface=HOMO value=0.032 resolution=med";
    const std::string density = "surface=density value=0.002 resolution=med";
    // The engine makes the VDW surface, refuses the HOMO and leaves the
    // density it made before.
    std::ofstream(shared / "G3" / "ov_graphics")
        << "#!/bin/sh\ncd \"$1\" || exit 2\ncp '" << surface << "' gr_request.1\nprintf '" << vdw
        << "  completed\\ngr_request.1\\n" << homo << "  failed\\ngr_request.2\\n" << density
        << "  completed\\ngr_request.3\\n' > info\nexit 1\n";
    fs::permissions(shared / "G3" / "ov_graphics", fs::perms::owner_all);
    const std::string engine = GraphicsEngineFolder(shared.c_str(), "G4");
    if (!list->temporaryFolder) {
        ASSERT_EQ(CreateTempListDir(list), 0);
    }
    const std::string folder = OVFSRefPath(list->temporaryFolder) + "/water";

    struct Case {
        const char* what;
        uint32_t edits;
        bool readBack;
    } cases[] = {{"unchanged", 0, true}, {"edited while it ran", kEditStructure, false}};
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder + "/info") << vdw << "  pending\ngr_request.1\n"
                                        << homo << "  pending\ngr_request.2\n"
                                        << density << "  completed\ngr_request.3\n";
        fs::copy_file(surface, folder + "/gr_request.3");
        freeMoleculeSurfaceData(water);
        ASSERT_EQ(loadORVANTAGraphics(water, (folder + "/input").c_str()), 0);
        const int32_t densitySize = MeshOf(EntityOfType(water, "density"))->dataSize;
        ASSERT_GT(densitySize, 0);
        pid_t pid = 0;
        ASSERT_EQ(SubmitModelGraphics(engine.c_str(), folder.c_str(), nullptr, nullptr, &pid), 0) << c.what;
        water->jobPid = int32_t(pid);
        water->editFlags = c.edits;
        waitForRunEnd(water);
        EXPECT_EQ(water->jobPid, -int32_t(pid)) << c.what;
        _IsoEntity* made = EntityOfType(water, "VDW");
        _IsoEntity* refused = EntityOfType(water, "HOMO");
        _IsoEntity* before = EntityOfType(water, "density");
        ASSERT_TRUE(made && refused && before) << c.what;
        EXPECT_EQ(MeshOf(before)->status, 3) << c.what;
        EXPECT_EQ(MeshOf(before)->dataSize, densitySize) << c.what;
        EXPECT_EQ(MeshOf(refused)->status, c.readBack ? 1 : 2) << c.what;
        EXPECT_EQ(refused->disp, -1) << c.what;
        EXPECT_EQ(fs::exists(folder), c.readBack) << c.what << ": the old structure's files go";
        if (!c.readBack) {
            EXPECT_EQ(MeshOf(made)->status, 2) << "nothing read from a run of another structure";
            continue;
        }
        EXPECT_EQ(MeshOf(made)->status, 3);
        EXPECT_NE(std::strstr(made->keywords, "PVAL=-40.00@40.00~"), nullptr) << made->keywords;
        ASSERT_EQ(DisplayORVANTASurface(water, made), 0);
        EXPECT_GT(MeshOf(made)->vertexCounts[0], 0);
        freeSurfaceData(MeshOf(made), 1);
    }
    freeMoleculeSurfaceData(water);
    std::error_code ignored;
    fs::remove_all(shared, ignored);
}

}  // namespace
