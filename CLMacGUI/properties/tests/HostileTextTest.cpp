// Archives, plot texts and regression blocks are outside text: mutated
// copies of valid ones must be read without faults (the sanitize preset
// checks the memory), whatever they declare.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/PlotText.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/documents/tests/ListFixture.h"

namespace {

// Valid text whose counts fit the test's molecule of three atoms: BYATOM Q 3 has three values, and
// the one VIBFREQ mode has nine numbers, three for each atom. An edit to a count or a value
// therefore breaks the agreement between what is declared and what follows.
const char* const kArchive =
    " Orvanta Properties Archive 117\n    \nPROP VALUE E = -76.02 \nPROP VALUE:BYATOM Q 3 BEGIN\n -0.8\n 0.4\n 0.4\nEND\n"
    "PROP STRING:TAGGED T 1 2 BEGIN\n \"C1\" \"sp3\"\nEND\nPROP VALUE M 2 3 BEGIN 1 2 3 4 5 6 END\n"
    "MULLIKEN\n -0.8 0.4 0.4\nVIBFREQ\n 1\n 1648.3 A1\n 0 0 0.07 0 -0.4 -0.57 0 0.4 -0.57\n"
    "DIPOLE\n 0 0 1.9\nPROP STRING S = \"a \\\"b\\\"\"\nENDPROPARC\n";

// The plot block stands before the regression block because the test reads both through one
// cursor, in this order.
const char* const kPlotAndRegression =
    "\"\"X_Axis\"=FREQ_VAL\"\n\"\"Color\"=ff8888ff\"\n\"\"MATRIX\"=5 0 0 0 0 5 0 0 0 0 5 0 0 0 0 1\"\n"
    "BEGIN_CURVE_DEFINITION\n\"\"Y_Axis\"=IR_INTENS\"\n\"\"Fit\"=Lorentzian\"\n\"\"Sphere\"\"\n"
    "\"\"Axis_Ticks\"=4\"\nEND_CURVE_DEFINITION\nEND_PLOT_DEFINITION\n"
    "\"\"Label\"=Fit1\"\n\"\"Dependent\"=Energy\"\n\"\"Independent\"=Volume\"\nEND_REGRESSION\n";

// Makes one to eight random edits on a copy. The loop ends early once the text is empty, since the
// modulo by its size would then divide by zero.
std::string mutate(const std::string& text, std::mt19937& random) {
    std::string out = text;
    const int edits = 1 + static_cast<int>(random() % 8);
    // Drawn from the formats' own quotes, separators, digits and keyword letters, so that an edit
    // tends to give nearly valid text. The - 1 at each use keeps the terminating NUL out.
    const char alphabet[] = "\"\\=:;-+.0123456789eEdD \n\rPROPVALUEBYATOMBEGINEND\t#";
    for (int i = 0; i < edits && !out.empty(); ++i) {
        const size_t at = random() % out.size();
        switch (random() % 4) {
        case 0: out[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
        // Position at is below the size, so erase cannot throw, and it cuts a count that runs past
        // the end.
        case 1: out.erase(at, 1 + random() % 12); break;
        case 2: out.insert(at, std::string(1 + random() % 3, alphabet[random() % (sizeof alphabet - 1)])); break;
        default: out = out.substr(0, at); break;
        }
    }
    return out;
}

struct HostileText : ListFixture {};

TEST_F(HostileText, MutatedArchivesPlotTextsAndRegressions) {
    _Molecule* molecule = NewListMolecule(list, pools, nullptr);
    ASSERT_NE(molecule, nullptr);
    // Three atoms, to match the per-atom counts in kArchive.
    for (int z : {8, 1, 1}) insertAtom(molecule, nullptr, z, z == 1 ? 1 : 4, 0, 0, 0, 0);
    // A fixed seed, so that a failing round comes back on the next run.
    std::mt19937 random(40);
    for (int round = 0; round < 1500; ++round) {
        const std::string archive = mutate(kArchive, random);
        loadPropArchiveText(molecule, archive.c_str(), round % 2 == 0);
        freeVibration(molecule);

        const std::string text = mutate(kPlotAndRegression, random);
        // Both readers get the address of this cursor: the regression reader starts wherever the
        // plot reader stopped, which after an edit can be in the middle of a block.
        const char* cursor = text.c_str();
        ReadNPlotDataFromString(list, &cursor);
        // Stays null when the edited text yields no regression, hence the test before computing
        // and deleting.
        RegObject* regression = nullptr;
        RegObjectMakeFromString(&regression, list, &cursor);
        if (regression) {
            RegObjectComputeCoefficients(regression);
            RegObjectDelete(&regression);
        }
        // Plots pile up in the list from round to round, so later reads also meet a list that is
        // already filled. The limit of 20 keeps 1500 rounds from growing it without end.
        if (list->plotCount > 20) PlotDeleteAll(list);
    }
    OVString* written = nullptr;
    // The plots left over from the last rounds, built from edited text, must still be writable.
    EXPECT_EQ(WriteNPlotDataToString(list, &written), 0);
    DisposeOVString(&written);
}

}  // namespace
