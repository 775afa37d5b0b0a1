#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/jobs/Options.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "mechanics/driver/MmOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string compose(const CalcSetup& setup) {
    OVString* line = nullptr;
    EXPECT_EQ(ComposeORVANTAKeywordsLine(&setup, &line), 0);
    std::string text = line ? GetOVStringBuffer(line) : "";
    DisposeOVString(&line);
    return text;
}

// A molecule whose set-up starts from the defaults.
struct SetupHolder {
    _Molecule molecule;
    SetupHolder() {
        std::memset(&molecule, 0, sizeof molecule);
        CalcSetupSetDefaults(&molecule.calc);
    }
};

}  // namespace

TEST(CalcSetup, ComposeKeywordsLine) {
    struct Row {
        const char* name;
        void (*edit)(CalcSetup*);
        const char* line;
    } rows[] = {
        {"defaults", [](CalcSetup*) {}, "OPT HF 3-21G "},
        {"unknown task starts with the method", [](CalcSetup* s) { std::strcpy(s->task, "Nothing"); }, "HF 3-21G "},
        {"conformer distribution has no pre-step",
         [](CalcSetup* s) {
             std::strcpy(s->task, "Conformer Distribution");
             std::strcpy(s->preStep, "MMFF Conformer");
         },
         " CONFANAL HF 3-21G "},
        {"Initial writes no PREOPT", [](CalcSetup* s) { std::strcpy(s->preStep, "Initial"); }, "OPT HF 3-21G "},
        {"pre-optimisation", [](CalcSetup* s) { std::strcpy(s->preStep, "AM1"); }, "OPT HF 3-21G PREOPT=AM1 "},
        {"conformer search then pre-optimisation",
         [](CalcSetup* s) {
             std::strcpy(s->preStep, "MMFFaq Conformer");
             std::strcpy(s->preOptMethod, "PM3");
         },
         "OPT HF 3-21G FINDBEST=MMFFaq PREOPT=PM3 "},
        {"switches in their order",
         [](CalcSetup* s) {
             std::strcpy(s->state, "First Excited");
             s->constrain = s->partial = s->converge = s->onlyEnergy = s->localized = s->stdEcp = s->irc = 1;
             s->useSymmetry = 0;
             s->calcFlags = 4;
         },
         "OPT HF 3-21G ESTATE=1 CONSTRAIN PARTIAL CONVERGE NOSYMTRY FREQ ONLYENERGY LOCALIZED STDECP IRC "},
        {"CONVERGE once, from the options",
         [](CalcSetup* s) {
             s->converge = 1;
             std::strcpy(s->options, "CONVERGE");
         },
         "OPT HF 3-21G  CONVERGE"},
        {"property and graphics words stay out",
         [](CalcSetup* s) {
             std::strcpy(s->options, "PRINTMO MAXCYCLE=50 PROP:X GRAPH:Y NEW_MC  TOLE=1.0E-4");
             std::strcpy(s->theory, "Molecular Mechanics");
             std::strcpy(s->method, "MMFF");
             s->basis[0] = '\0';
         },
         "OPT MMFF  MAXCYCLE=50 TOLE=1.0E-4"},
    };
    for (const Row& r : rows) {
        CalcSetup setup;
        CalcSetupSetDefaults(&setup);
        r.edit(&setup);
        EXPECT_EQ(compose(setup), r.line) << r.name;
    }
    EXPECT_EQ(ComposeORVANTAKeywordsLine(nullptr, nullptr), -50);
}

TEST(CalcSetup, TranslateKeywordsLine) {
    {
        SetupHolder h;
        char text[] = "FINDBEST=MMFF PREOPT=AM1 B3LYP 6-31G*";
        XlateORVANTAKeywordsLine(&h.molecule, text, nullptr);
        const CalcSetup& s = h.molecule.calc;
        EXPECT_STREQ(s.theory, "Density-Functional");
        EXPECT_STREQ(s.method, "B3LYP");
        EXPECT_STREQ(s.basis, "6-31G*");
        EXPECT_STREQ(s.preStep, "MMFF Conformer");
        EXPECT_STREQ(s.preOptMethod, "AM1");
        EXPECT_STREQ(s.task, "Energy");
        EXPECT_STREQ(s.options, "");
        EXPECT_STREQ(text, "FINDBEST=MMFF PREOPT=AM1 6-31G*");
    }
    struct Row {
        const char* line;
        const char* task;
        const char* basis;
        const char* preStep;
        const char* options;
    } rows[] = {
        {"OPT DYNCON", "Energy Profile", "3-21G", "Initial", ""},
        {"DYNCON OPT", "Energy Profile", "3-21G", "Initial", ""},
        {"DYNCON SOPT", "Energy", "3-21G", "Initial", ""},
        {"opt MMFF MAXCYCLE=50 DFUNCTION", "Equilibrium Geometry", "", "Initial", "MAXCYCLE=50 DFUNCTION"},
        {"SCONFANAL AM1 PREOPT=NOTHING", "Equilibrium Conformer", "", "Initial", "PREOPT=NOTHING"},
        // Words the set-up has no field for stay among its options, where
        // the checks refuse them by name: they vanished and the job ran
        // without them.
        {"SOPT AM1 DFUNCTION FINDBEST=1 PREOPT=PM6 UNITS=FOO UHF=1", "Energy", "", "Initial",
         "DFUNCTION FINDBEST=1 PREOPT=PM6 UNITS=FOO UHF=1"},
        {"TSOPT MP2 PREOPT=PM3", "Transition State Geometry", "6-31G*", "PM3", ""},
        {"CONFANAL 6-311G**", "Conformer Distribution", "6-311G**", "Initial", ""},
        // A level written as one word is its method and its basis.
        {"SOPT HF/6-31G*", "Energy", "6-31G*", "Initial", ""},
        {"OPT HF/6-31G* PREOPT=AM1", "Equilibrium Geometry", "6-31G*", "AM1", ""},
    };
    for (const Row& r : rows) {
        SetupHolder h;
        std::string copy = r.line;
        XlateORVANTAKeywordsLine(&h.molecule, &copy[0], nullptr);
        EXPECT_STREQ(h.molecule.calc.task, r.task) << r.line;
        EXPECT_STREQ(h.molecule.calc.basis, r.basis) << r.line;
        EXPECT_STREQ(h.molecule.calc.preStep, r.preStep) << r.line;
        EXPECT_STREQ(h.molecule.calc.options, r.options) << r.line;
    }
}

TEST(CalcSetup, TranslateSwitchesUnitsAndRoundTrip) {
    SetupHolder h;
    h.molecule.calc.charge = -1;
    double factor = 0;
    char text[] = "SOPT HF 6-31G* ESTATE=1 CONSTRAIN PARTIAL CONVERGE NOSYMTRY FREQ ONLYENERGY LOCALIZED STDECP IRC "
                  "UNITS=AU";
    XlateORVANTAKeywordsLine(&h.molecule, text, &factor);
    EXPECT_DOUBLE_EQ(factor, 0.529177);
    const CalcSetup& s = h.molecule.calc;
    EXPECT_EQ(s.charge, -1);
    EXPECT_STREQ(s.state, "First Excited");
    EXPECT_EQ(s.constrain + s.partial + s.converge + s.onlyEnergy + s.localized + s.stdEcp + s.irc, 7);
    EXPECT_EQ(s.useSymmetry, 0);
    EXPECT_EQ(s.calcFlags, 4u);
    EXPECT_EQ(compose(s), "SOPT HF 6-31G* ESTATE=1 CONSTRAIN PARTIAL CONVERGE NOSYMTRY FREQ ONLYENERGY LOCALIZED "
                          "STDECP IRC ");

    // No method word: theory and method stay, the basis follows them.
    SetupHolder k;
    std::strcpy(k.molecule.calc.theory, "Semi-Empirical");
    std::strcpy(k.molecule.calc.method, "PM3");
    factor = 0;
    char plain[] = "OPT UNITS=ANG";
    XlateORVANTAKeywordsLine(&k.molecule, plain, &factor);
    EXPECT_STREQ(k.molecule.calc.method, "PM3");
    EXPECT_STREQ(k.molecule.calc.basis, "");
    EXPECT_DOUBLE_EQ(factor, 1.0);
    // UNITS=BOHR is bohr as UNITS=AU is (it was read as angstrom); the
    // reader converts the coordinates, so the word has done its work.
    char bohr[] = "OPT AM1 units=bohr";
    XlateORVANTAKeywordsLine(&k.molecule, bohr, &factor);
    EXPECT_DOUBLE_EQ(factor, 0.529177);
    EXPECT_STREQ(k.molecule.calc.options, "");
    XlateORVANTAKeywordsLine(&k.molecule, nullptr, nullptr);  // nothing happens
}

// A line with two basis words ran the last one and reported success: the
// first is the set-up's basis and the other stays among the options, so the
// keywords line still holds both and the engine refuses the conflict.
TEST(CalcSetup, SecondBasisWordReachesTheEngineAsAConflict) {
    const struct {
        const char* line;
        const char* basis;
        const char* options;
        const char* composed;
    } rows[] = {
        {"SOPT HF/6-31G* 3-21G", "6-31G*", "3-21G", "SOPT HF 6-31G*  3-21G"},
        {"SOPT HF 3-21G 6-31G*", "3-21G", "6-31G*", "SOPT HF 3-21G  6-31G*"},
        {"SOPT B3LYP/6-31G* CC-PVDZ", "6-31G*", "CC-PVDZ", "SOPT B3LYP 6-31G*  CC-PVDZ"},
        {"SOPT HF 6-31G* 6-31g*", "6-31G*", "", "SOPT HF 6-31G* "},
        {"SOPT HF 6-31G*", "6-31G*", "", "SOPT HF 6-31G* "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        SetupHolder h;
        std::string copy = r.line;
        XlateORVANTAKeywordsLine(&h.molecule, &copy[0], nullptr);
        EXPECT_STREQ(h.molecule.calc.basis, r.basis);
        EXPECT_STREQ(h.molecule.calc.options, r.options);
        EXPECT_EQ(compose(h.molecule.calc), r.composed);
    }
}

// The electrons left after the charge must pair up as the multiplicity
// says, whatever the signs.
TEST(CalcSetup, ChargeAndMultiplicityFitTheElectrons) {
    const struct {
        int electrons, charge, multiplicity;
        bool fits;
    } rows[] = {
        {8, 0, 1, true},   {8, 0, 2, false},  {8, 1, 2, true},  {8, 1, 1, false},   // methane and its cation
        {8, 0, 3, true},   {8, -1, 2, true},  {8, -1, 1, false},                    // triplet, anion
        {9, 0, 1, false},  {9, 1, 1, true},   {9, 0, 2, true},                      // NH4: neutral is a radical
        {30, -2, 1, true}, {30, 0, 1, true},  {30, -1, 1, false},                   // oxalate
        {1, 2, 1, false},                                                           // no electron left
    };
    for (const auto& r : rows)
        EXPECT_EQ(ChargeFitsMultiplicity(r.electrons, r.charge, r.multiplicity), r.fits)
            << r.electrons << " electrons, charge " << r.charge << ", multiplicity " << r.multiplicity;
    EXPECT_EQ(ValenceElectrons(7) + 4 * ValenceElectrons(1), 9);
    EXPECT_EQ(ValenceElectrons(0) + ValenceElectrons(104) + ValenceElectrons(-3), 0);
    EXPECT_EQ(ChargeMultiplicityRefusal("ammonium", 0, 1),
              "The multiplicity value [1] is not valid for \"ammonium\" with a charge value of [0].");
}

// The run-list program's check of a stored document: ammonium stored with
// the charge 0 cannot run as a singlet; mechanics counts no electrons.
TEST(CalcSetup, StoredChargeThatCannotRunIsNamed) {
    const struct {
        const char* keywords;
        int charge;
        const char* refusal;
    } rows[] = {
        {"SOPT AM1", 0,
         "The multiplicity value [1] is not valid for \"ammonium\" with a charge value of [0]: its 9 valence electrons "
         "make even (doublet, quartet ...) multiplicities only."},
        {"SOPT AM1", 1, ""},
        {"OPT HF 3-21G", 2,
         "The multiplicity value [1] is not valid for \"ammonium\" with a charge value of [2]: its 9 electrons make even "
         "(doublet, quartet ...) multiplicities only."},
        {"OPT HF 3-21G", -1, ""},
        {"OPT MMFF", 0, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.keywords);
        CmdListParams params = {};
        params.counts[7] = 1;
        params.counts[1] = 4;
        params.charge = r.charge;
        params.multiplicity = 1;
        ASSERT_EQ(AddToOVString(&params.keywords, r.keywords), 0);
        EXPECT_EQ(CmdListChargeRefusal(&params, "ammonium"), r.refusal);
        DisposeCmdListParams(&params);
    }
}

// A multiplicity the electrons the engine treats cannot make ran and
// "succeeded" (H2 as a quintet at AM1: MOPAC with -1 beta electrons) or
// crashed the engine (water as a septet at AM1, a nonet at HF/STO-3G).
// Semi-empirical levels treat the valence electrons in valence orbitals,
// ab initio levels every electron in the basis set's functions; the
// refusal names the multiplicity and the charge.
TEST(CalcSetup, ImpossibleMultiplicityIsRefusedNamingBothNumbers) {
    const struct {
        const char* name;
        std::vector<int> atoms;
        const char* keywords;
        int charge, multiplicity;
        const char* refusal;  // "" accepted
    } rows[] = {
        {"H2 quintet AM1", {1, 1}, "SOPT AM1", 0, 5,
         "The multiplicity value [5] is not valid for \"m\" with a charge value of [0]: a multiplicity of 5 needs 4 "
         "unpaired electrons and AM1 treats 2 valence electrons."},
        {"H2 triplet AM1", {1, 1}, "SOPT AM1", 0, 3, ""},
        {"H quartet AM1", {1}, "SOPT AM1", 0, 4,
         "The multiplicity value [4] is not valid for \"m\" with a charge value of [0]: a multiplicity of 4 needs 3 "
         "unpaired electrons and AM1 treats 1 valence electron."},
        {"H doublet AM1", {1}, "SOPT AM1", 0, 2, ""},
        {"H quartet HF", {1}, "SOPT HF 6-31G*", 0, 4,
         "The multiplicity value [4] is not valid for \"m\" with a charge value of [0]: a multiplicity of 4 needs 3 "
         "unpaired electrons and it has 1 electron."},
        // Water at AM1: 8 valence electrons in 6 orbitals.
        {"water quintet AM1", {8, 1, 1}, "SOPT AM1", 0, 5, ""},
        {"water septet AM1", {8, 1, 1}, "SOPT AM1", 0, 7,
         "The multiplicity value [7] is not valid for \"m\" with a charge value of [0]: 7 of its 8 valence electrons "
         "would have one spin and AM1 has 6 orbitals."},
        // H2S: 8 valence electrons in 6 orbitals at AM1, in 11 at MNDOD
        // (sulfur's d shell).
        {"H2S nonet AM1", {16, 1, 1}, "SOPT AM1", 0, 9,
         "The multiplicity value [9] is not valid for \"m\" with a charge value of [0]: 8 of its 8 valence electrons "
         "would have one spin and AM1 has 6 orbitals."},
        {"H2S nonet MNDOD", {16, 1, 1}, "SOPT MNDOD", 0, 9, ""},
        // Water at HF: 10 electrons in 7 functions of STO-3G, 19 of 6-31G*.
        {"water quintet STO-3G", {8, 1, 1}, "SOPT HF STO-3G", 0, 5, ""},
        {"water septet STO-3G", {8, 1, 1}, "SOPT HF STO-3G", 0, 7,
         "The multiplicity value [7] is not valid for \"m\" with a charge value of [0]: 8 of its 10 electrons would "
         "have one spin and STO-3G has 7 orbitals."},
        {"water nonet STO-3G", {8, 1, 1}, "SOPT HF STO-3G", 0, 9,
         "The multiplicity value [9] is not valid for \"m\" with a charge value of [0]: 9 of its 10 electrons would "
         "have one spin and STO-3G has 7 orbitals."},
        {"water nonet as one word", {8, 1, 1}, "SOPT HF/STO-3G", 0, 9,
         "The multiplicity value [9] is not valid for \"m\" with a charge value of [0]: 9 of its 10 electrons would "
         "have one spin and STO-3G has 7 orbitals."},
        {"water nonet 6-31G*", {8, 1, 1}, "SOPT HF 6-31G*", 0, 9, ""},
        {"water nonet B3LYP", {8, 1, 1}, "SOPT B3LYP 6-31G*", 0, 9, ""},
        // The charge counts: the water cation has 7 valence electrons.
        {"water cation sextet AM1", {8, 1, 1}, "SOPT AM1", 1, 6, ""},
        {"water cation octet AM1", {8, 1, 1}, "SOPT AM1", 1, 8,
         "The multiplicity value [8] is not valid for \"m\" with a charge value of [1]: 7 of its 7 valence electrons "
         "would have one spin and AM1 has 6 orbitals."},
        {"no electron left", {1}, "SOPT HF 3-21G", 2, 2,
         "The multiplicity value [2] is not valid for \"m\" with a charge value of [2]: a multiplicity of 2 needs 1 "
         "unpaired electron and it has 0 electrons."},
        // Parity first, with its reason; mechanics counts no electrons.
        {"parity", {8, 1, 1}, "SOPT AM1", 0, 2,
         "The multiplicity value [2] is not valid for \"m\" with a charge value of [0]: its 8 valence electrons make "
         "odd (singlet, triplet ...) multiplicities only."},
        {"He quartet", {2}, "SOPT HF 6-31G*", 0, 4,
         "The multiplicity value [4] is not valid for \"m\" with a charge value of [0]: its 2 electrons make odd "
         "(singlet, triplet ...) multiplicities only."},
        // MOPAC names spin states up to the nonet: C2 as a nonet runs (8
        // valence electrons, all of one spin in 8 orbitals); C3- cannot be
        // a dectet at a MOPAC level, though its orbitals could hold it.
        {"C2 nonet AM1", {6, 6}, "SOPT AM1", 0, 9, ""},
        {"C3 anion dectet AM1", {6, 6, 6}, "SOPT AM1", -1, 10,
         "The multiplicity value [10] is not valid for \"m\" with a charge value of [-1]: MOPAC takes multiplicities "
         "up to 9 (nonet)."},
        {"C3 anion dectet HF", {6, 6, 6}, "SOPT HF 6-31G*", -1, 10, ""},
        {"mechanics", {1, 1}, "SOPT MMFF", 0, 5, ""},
        // A basis the table does not hold: the electrons alone are checked.
        {"unknown basis", {8, 1, 1}, "SOPT HF DZVP", 0, 9, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CmdListParams params = {};
        for (int z : r.atoms) ++params.counts[z];
        params.charge = r.charge;
        params.multiplicity = r.multiplicity;
        ASSERT_EQ(AddToOVString(&params.keywords, r.keywords), 0);
        EXPECT_EQ(CmdListChargeRefusal(&params, "m"), r.refusal);
        DisposeCmdListParams(&params);
    }
    // The orbitals of the levels: MOPAC's valence shells, psi4's functions.
    int32_t counts[104] = {};
    counts[6] = 1;
    counts[1] = 4;
    EXPECT_EQ(CountLevelElectrons(true, "AM1", "", counts, 104).orbitals, 8);
    EXPECT_EQ(CountLevelElectrons(false, "HF", "6-31G*", counts, 104).orbitals, 23);
    EXPECT_EQ(CountLevelElectrons(false, "HF", "6-31G**", counts, 104).orbitals, 35);
    EXPECT_EQ(CountLevelElectrons(false, "HF", "STO-3G", counts, 104).electrons, 10);
    counts[26] = 1;  // iron: nine valence orbitals, none in 6-311G*
    EXPECT_EQ(CountLevelElectrons(true, "PM3", "", counts, 104).orbitals, 17);
    EXPECT_EQ(CountLevelElectrons(false, "HF", "6-311G*", counts, 104).orbitals, 0);
}

// What a job asks that no engine here gives was accepted, saved and
// submitted, then ended in a bare "not available" (CCSD(T) of the NO2
// doublet), or ended "successfully" without it (NMR, UV-vis at B3LYP,
// LOCALIZED); a basis psi4 has was refused (def2-SVP) and one it lacks
// passed. One check, used before submission and by the run-list program
// and the engine step, names the word or level and the reason.
TEST(CalcSetup, WhatNoEngineGivesIsRefusedWithItsReason) {
    const std::vector<int> water = {8, 1, 1}, no2 = {7, 8, 8};
    const struct {
        const char* name;
        std::vector<int> atoms;
        const char* keywords;
        int charge, multiplicity;
        const char* refusal;  // "" accepted
    } rows[] = {
        {"NO2 doublet CCSD(T)", no2, "SOPT CCSD(T) 3-21G", 0, 2,
         "CCSD(T)/3-21G is not available on this system for an open shell (multiplicity 2): psi4 runs the correlated "
         "levels beyond MP2 on closed shells only."},
        {"NO2 doublet MP2", no2, "SOPT MP2 3-21G", 0, 2, ""},
        {"water CCSD(T)", water, "SOPT CCSD(T) 3-21G", 0, 1, ""},
        {"NMR at HF", water, "OPT HF 6-31G* NMR", 0, 1,
         "NMR is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings."},
        {"NMR at AM1", water, "OPT AM1 NMR", 0, 1,
         "NMR is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings."},
        {"localized orbitals", water, "SOPT HF 3-21G LOCALIZED", 0, 1,
         "LOCALIZED is not available on this system: the engine steps here write canonical orbitals only."},
        // The same for the other results asked and silently left out.
        {"a reaction path", water, "TSOPT HF 3-21G IRC", 0, 1,
         "IRC is not available on this system: the engine steps here follow no reaction path."},
        {"an excited state", water, "OPT HF 3-21G ESTATE=1", 0, 1,
         "ESTATE=1 is not available on this system: the engine steps here compute the ground state only."},
        {"the ground state", water, "OPT HF 3-21G ESTATE=0", 0, 1, ""},
        {"a solvent", water, "SOPT AM1 QMMMSOLVENT=WATER", 0, 1,
         "QMMMSOLVENT=WATER is not available on this system: the engine steps here have no solvent model."},
        {"UV-vis at HF", water, "OPT HF 6-31G* UVVIS", 0, 1, ""},
        {"UV-vis at AM1", water, "SOPT AM1 UVVIS", 0, 1, ""},
        {"UV-vis at B3LYP", water, "SOPT B3LYP 6-31G* UVVIS", 0, 1,
         "UVVIS at B3LYP/6-31G* is not available on this system: psi4 here has no time-dependent DFT, and UV-vis "
         "spectra come from CIS at Hartree-Fock and semi-empirical levels only."},
        {"UV-vis at MP2", water, "SOPT MP2/6-31G* UVVIS", 0, 1,
         "UVVIS at MP2/6-31G* is not available on this system: UV-vis spectra come from CIS at Hartree-Fock and "
         "semi-empirical levels only."},
        {"UV-vis of a doublet", water, "SOPT HF 6-31G* UVVIS", 1, 2,
         "UVVIS for an open shell (multiplicity 2) is not available on this system: the CIS spectra here take closed "
         "shells only."},
        {"UV-vis of UHF", water, "SOPT UHF 6-31G* UVVIS", 0, 1,
         "UVVIS for an unrestricted reference is not available on this system: the CIS spectra here take closed "
         "shells only."},
        {"def2-SVP", water, "SOPT HF DEF2-SVP", 0, 1, ""},
        {"def2-SV(P) as one word", water, "SOPT B3LYP/def2-SV(P)", 0, 1, ""},
        {"a basis psi4 lacks", water, "SOPT HF 6-31G(3DF)", 0, 1,
         "6-31G(3DF) is not available on this system: psi4 here has no basis set of that name."},
        {"mechanics", water, "SOPT MMFF NMR", 0, 1,
         "NMR is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        CmdListParams params = {};
        for (int z : r.atoms) ++params.counts[z];
        params.charge = r.charge;
        params.multiplicity = r.multiplicity;
        ASSERT_EQ(AddToOVString(&params.keywords, r.keywords), 0);
        EXPECT_EQ(CmdListChargeRefusal(&params, "m"), r.refusal);
        DisposeCmdListParams(&params);
    }
    // psi4's library decides what is a basis set: named as psi4 names its
    // files, fitting sets left out.
    EXPECT_EQ(IsBasis("def2-SVP"), 1);
    EXPECT_EQ(IsBasis("DEF2-TZVPP"), 1);
    EXPECT_EQ(IsBasis("def2-qzvpp-jkfit"), 0);
    EXPECT_EQ(IsBasis("DEF2-SVQ"), 0);
    char stem[kMethodSuffixSize];
    Psi4BasisStem("6-311++G(2DF,2PD)", stem);
    EXPECT_STREQ(stem, "6-311ppg_2df_2pd_");
    EXPECT_EQ(IsPsi4Basis("6-311++G(2DF,2PD)"), 1);
}

TEST(CalcSetup, TheoryKindsAndTaskWords) {
    EXPECT_EQ(translateTheory("Molecular Mechanics"), 2);
    EXPECT_EQ(translateTheory("Semi-Empirical"), 8);
    EXPECT_EQ(translateTheory("Hartree-Fock"), 4);
    EXPECT_EQ(translateTheory("MP2"), 16);
    EXPECT_EQ(translateTheory("pBP"), 32);
    EXPECT_EQ(translateTheory("SVWN"), 32);
    EXPECT_EQ(translateTheory("SVWN5"), 8);
    for (const char* w : {"sopt", "OPT", "TSOPT", "CONFANAL", "SCONFANAL", "DynCon", "FINDBEST"})
        EXPECT_EQ(IsCalcTaskDescription(w), 1) << w;
    for (const char* w : {"OPTX", "FREQ", ""}) EXPECT_EQ(IsCalcTaskDescription(w), 0) << w;
}

TEST(CalcSetup, OptionValues) {
    auto row = [](const char* name) {
        for (const OptRow* r = optArray; r->name; ++r)
            if (std::strcmp(r->name, name) == 0) return r;
        return static_cast<const OptRow*>(nullptr);
    };
    int count = 0;
    while (optArray[count].name) ++count;
    EXPECT_EQ(count, kOptArrayRows - 1);
    struct Row {
        const char* option;
        const char* word;
        int valid;
        const char* value;
    } rows[] = {
        {"MAXCYCLE", "MAXCYCLE", 1, "200"},
        {"MAXCYCLE", "MAXCYCLE=", 1, "200"},
        {"MAXCYCLE", "MAXCYCLE=50", 1, "50"},
        {"TOLE", "TOLE=1.0D-4", 1, "1.0D-4"},
        {"TOLE", "TOLE=abc", 0, "abc"},
        {"GUESS", "GUESS=CORE", 1, "CORE"},
        {"EXCHANGE", "EXCHANGE", 1, "A"},
        {"NOSYMTRY", "NOSYMTRY=3", 1, "unchanged"},
    };
    for (const Row& r : rows) {
        const OptRow* option = row(r.option);
        ASSERT_NE(option, nullptr) << r.option;
        char value[kOptionValueSize] = "unchanged";
        EXPECT_EQ(OptionSupplyValue(option, r.word, value), r.valid) << r.word;
        EXPECT_STREQ(value, r.value) << r.word;
    }
    EXPECT_EQ(ProcessPropOptions("PRINTMO", "OPT PRINTMO"), 0);
    EXPECT_EQ(ProcessPropOptions("PRINTMO", "OPT"), 1);
    EXPECT_EQ(ProcessPropOptions("TEMPERATURE=300", "OPT"), 1);
    EXPECT_EQ(ProcessPropOptions("TEMPERATURE=hot", "OPT"), 0);
    EXPECT_EQ(ProcessPropOptions("MAXCYCLE=5", "OPT"), 0);  // not a property option
}

// Every pair of level words the engines take, the mechanics engine's own
// force-field words among them (MERCK is MMFF94, SBYLX is SYBYL), is
// refused by name or runs the one level the set-up shows. SOPT MMFF MERCK
// passed every check and ran MMFF94 while the set-up showed MMFF (MMFF94s)
// with MERCK among its options; MMFF MMFF94 was refused.
TEST(CalcSetup, EveryPairOfLevelWordsIsRefusedOrOneLevelShownAndRun) {
    std::vector<std::string> candidates = MethodTableWords();
    // The words the mechanics engine's scan takes for a force field.
    for (const char* word : {"MERCK", "SBYLX", "XONLY", "MMFFAQ", "MM4EXT", "MM4INT0", "MM4INT1", "MM4INT2",
                             "MM4INT3", "AMBER98", "AMBER99"}) {
        EXPECT_NE(mmKeywordForceField(word), 0) << word << " is no force field of the mechanics engine";
        candidates.push_back(word);
    }
    // The level words a job runs alone.
    std::vector<std::string> levels;
    for (const std::string& word : candidates)
        if (JobRequestRefusal(("SOPT " + word).c_str(), 1, nullptr).empty()) levels.push_back(word);
    for (const char* word : {"MMFF", "MMFF94", "MMFF94S", "MERCK", "SYBYL", "SBYLX", "AM1", "PM3", "HF"})
        EXPECT_NE(std::find(levels.begin(), levels.end(), word), levels.end()) << word << " runs alone";
    // The level a line runs: the mechanics engine's own reading of the whole
    // line at a force field, else the line's method word.
    auto levelRun = [](const std::string& line) {
        const JobLevelWords level = ReadJobLevelWords(line.c_str());
        if (!level.mechanics) return JobLevelOfMethodWord(level.method);
        MmOptions options;
        initMmOptions(&options);
        options.forceField = -1;
        options.postSolvent = 0;
        int run = 0, eng = 0, cycles = 0;
        double ranges[kNbRangeCount] = {}, energy = 0;
        EXPECT_EQ(readKeys(KeywordsForStepProgram(line).c_str(), &options, &run, &eng, ranges, &energy, &cycles,
                           nullptr, nullptr, nullptr, nullptr),
                  0)
            << line;
        return "force field " +
               std::to_string(options.forceField | (eng & kEngMmff94s) | (options.postSolvent * kMmPostSolventUnit));
    };
    int refused = 0, one = 0;
    for (const std::string& a : levels)
        for (const std::string& b : levels) {
            if (a == b) continue;
            const std::string line = "SOPT " + a + " " + b;
            SCOPED_TRACE(line);
            const std::string refusal = JobRequestRefusal(line.c_str(), 1, nullptr);
            if (!refusal.empty()) {
                ++refused;
                EXPECT_NE(refusal.find(a), std::string::npos) << refusal;
                EXPECT_NE(refusal.find(b), std::string::npos) << refusal;
                continue;
            }
            ++one;
            // The set-up the saved line gives, and its line read back.
            SetupHolder h;
            std::string text = line;
            XlateORVANTAKeywordsLine(&h.molecule, &text[0], nullptr);
            const std::string composed = compose(h.molecule.calc);
            EXPECT_EQ(JobRequestRefusal(composed.c_str(), 1, nullptr), "") << composed;
            EXPECT_EQ(JobLevelOfMethodWord(h.molecule.calc.method), levelRun(line)) << "shown " << h.molecule.calc.method;
            EXPECT_EQ(levelRun(composed), levelRun(line)) << composed;
        }
    EXPECT_GT(refused, 0);
    EXPECT_GT(one, 0);
    // The pairs of the report.
    for (const char* line : {"SOPT MMFF MERCK", "SOPT MMFF94S MERCK", "SOPT MMFF MMFF94", "SOPT MERCK MMFF94S"})
        EXPECT_NE(JobRequestRefusal(line, 1, nullptr).find("conflict"), std::string::npos) << line;
    for (const char* line : {"SOPT MMFF94 MERCK", "SOPT MMFF MMFF94S", "SOPT SYBYL SBYLX"})
        EXPECT_EQ(JobRequestRefusal(line, 1, nullptr), "") << line;
}
