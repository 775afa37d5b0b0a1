// Vibration frame lists: displacements, names, rebuilding, standalone lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/MolState.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/Vibration.h"
#include "CLMacGUI/documents/tests/ListFixture.h"
#include "CLMacGUI/properties/tests/Psi4Fixture.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"

namespace {

// Water with a dummy atom between the hydrogens, in a list named M0001, and
// two modes read from an archive (the dummy atom's vector is (9, 9, 9)).
struct Vibration : ListFixture {
    void SetUp() override {
        ListFixture::SetUp();
        MoleculeListCopyName(list, "M0001");
        molecule = NewListMolecule(list, pools, nullptr);
        ASSERT_NE(molecule, nullptr);
        list->current = 0;
        // The order of insertion gives the indices used throughout: 0 is the oxygen, 1 and 3 are
        // the hydrogens, 2 is the dummy atom. The archive's vectors below follow the same order.
        insertAtom(molecule, nullptr, 8, 4, 0, 0, 0, 0.1173);
        insertAtom(molecule, nullptr, 1, 1, 0, 0, 0.7572, -0.4692);
        insertAtom(molecule, nullptr, 0, 1, 0, 0, 0, -0.4692);
        insertAtom(molecule, nullptr, 1, 1, 0, 0, -0.7572, -0.4692);
        ASSERT_EQ(readOldProparcData(molecule,
                                     "VIBFREQ\n 2\n 1648.3 A1\n 1745.3 B2\n"
                                     " 0 0 0.07 0 -0.4 -0.57 9 9 9\n 0 0.4 -0.57\n"
                                     " 0 0.05 0 0 0.57 -0.4 9 9 9\n 0 0.57 0.4\n"),
                  0);
        ASSERT_EQ(molecule->vibration.modeCount, 2);
    }
    void TearDown() override {
        // The animation ends while its molecule still exists, since the frame list points back to
        // it. The molecule is null if SetUp stopped early.
        if (molecule) VibrationTurnMolAnimationOff(molecule);
        // Set only by the test that hands the frames over; from then on turning the animation off
        // no longer reaches that document.
        if (standalone) DisposeDocument(&standalone);
        ListFixture::TearDown();
    }
    // Frame j's displacement of atom k along axis c, over the mode vector.
    double factor(int j, int k, int c, int mode) {
        const _Center* moved = molecule->vibration.frames->molecules[j]->main->centres[k];
        const _Center* rest = molecule->main->centres[k];
        const double coords[2][3] = {{moved->x, moved->y, moved->z}, {rest->x, rest->y, rest->z}};
        // Vectors lie mode by mode, then atom by atom, three floats each. Mode 1, atom 3, z is (1
        // * 4 + 3) * 3 + 2 = 23, the last of the 24. The caller must pick a component that isn't
        // zero, as it is the divisor.
        const float v = molecule->vibration.vectors[(mode * 4 + k) * 3 + c];
        return (coords[0][c] - coords[1][c]) / v;
    }
    _DocInfo* standalone = nullptr;
    _Molecule* molecule = nullptr;
};

// Checks the geometry of all 11 frames, and that a frame starts without the results of the
// molecule it was copied from. The values set first are there to be recognised if they leak into a
// frame.
TEST_F(Vibration, ElevenFramesRunFromPlusToMinusAQuarter) {
    // What the molecule's own run found does not pass to the frames.
    std::snprintf(molecule->calc.pointGroup, sizeof molecule->calc.pointGroup, "%s", "Oh");
    std::snprintf(molecule->calc.archiveTheory, sizeof molecule->calc.archiveTheory, "%s", "HF");
    molecule->calc.archiveState = 0;
    molecule->calc.archiveContents = 3;
    ASSERT_EQ(VibrationTurnMolAnimationOn(molecule, 1), 0);
    _MoleculeList* frames = molecule->vibration.frames;
    ASSERT_NE(frames, nullptr);
    EXPECT_TRUE(molecule->vibration.animating);
    EXPECT_EQ(frames->vibrationSource, molecule);
    // Modes count from 0, so mode 1 is the second one, and its frequency 1745.3 is rounded for the
    // name.
    EXPECT_STREQ(frames->name, "M0001[1745]");
    ASSERT_EQ(frames->count, 11);
    for (int j = 0; j < 11; ++j) {
        // Frame 0 is at +0.25, frame 5 at 0 and frame 10 at -0.25.
        const double expected = 0.25 - 0.05 * j;
        EXPECT_NEAR(factor(j, 1, 1, 1), expected, 1e-6) << j;
        EXPECT_NEAR(factor(j, 3, 2, 1), expected, 1e-6) << j;
        // The dummy atom stays where it is.
        EXPECT_EQ(frames->molecules[j]->main->centres[2]->z, molecule->main->centres[2]->z);
        EXPECT_TRUE(frames->molecules[j]->editFlags & kEditVibrationFrame);
        const _Molecule* frame = frames->molecules[j];
        EXPECT_STREQ(frame->calc.task, "Energy");
        EXPECT_STRNE(frame->calc.pointGroup, "Oh") << "found again for the displaced geometry";
        EXPECT_STREQ(frame->calc.archiveTheory, "");
        EXPECT_EQ(frame->calc.archiveContents, 0u);
        // The source was given state 0 above, so any other value shows that the state wasn't
        // copied.
        EXPECT_NE(frame->calc.archiveState, 0);
        EXPECT_EQ(frame->energies, nullptr);
        EXPECT_EQ(frame->properties, nullptr);
        EXPECT_EQ(frame->vibration.present, 0);
    }
    // The middle frame is the rest geometry, up to the single-precision steps.
    EXPECT_NEAR(frames->molecules[5]->main->centres[1]->y, molecule->main->centres[1]->y, 1e-7);
}

TEST_F(Vibration, EvenFrameCountStopsOneStepShort) {
    // Must be set before the animation is turned on, which is when the frames are built.
    molecule->vibration.frameSteps = 10;
    ASSERT_EQ(VibrationTurnMolAnimationOn(molecule, 0), 0);
    ASSERT_EQ(molecule->vibration.frames->count, 10);
    // The step stays 0.05 as with 11 frames, so the last factor is 0.25 - 0.45 = -0.20 and frame 5
    // is still the rest geometry.
    for (int j = 0; j < 10; ++j) EXPECT_NEAR(factor(j, 3, 1, 0), 0.25 - 0.05 * j, 1e-6) << j;
}

TEST_F(Vibration, NamesRebuildingAndRangeChecks) {
    // Modes are 0 and 1 here. A mode out of range isn't reported as an error: the call returns 0,
    // builds no frames and leaves the mode at -1.
    EXPECT_EQ(VibrationTurnMolAnimationOn(molecule, 2), 0);  // mode == mode count
    EXPECT_EQ(molecule->vibration.frames, nullptr);
    EXPECT_EQ(molecule->vibration.mode, -1);
    // The list's name takes its number from this property; without it the name falls back to the
    // word freq.
    propDelete(&molecule->properties, "FREQ_VAL");
    ASSERT_EQ(VibrationTurnMolAnimationOn(molecule, 0), 0);
    EXPECT_STREQ(molecule->vibration.frames->name, "M0001[freq]");
    const _MoleculeList* before = molecule->vibration.frames;
    ASSERT_EQ(VibrationTurnMolAnimationOn(molecule, 0), 0);  // the same mode builds again
    EXPECT_NE(molecule->vibration.frames, nullptr);
    EXPECT_EQ(molecule->vibration.frames->count, 11);
    (void)before;
    VibrationTurnMolAnimationOff(molecule);
    EXPECT_EQ(molecule->vibration.mode, -1);
    EXPECT_EQ(molecule->vibration.frames, nullptr);
    EXPECT_FALSE(molecule->vibration.animating);
}

// After the hand-over the molecule is as if never animated, while the frame list lives on in its
// own document with no link back to the molecule.
TEST_F(Vibration, StandaloneListLeavesTheMoleculeIdle) {
    ASSERT_EQ(VibrationTurnMolAnimationOn(molecule, 0), 0);
    _MoleculeList* frames = molecule->vibration.frames;
    // Picked up before the hand-over, while the molecule still refers to the document, so that
    // TearDown can dispose of it.
    standalone = molecule->vibration.framesDoc;
    VibrationMakeStandaloneMoleculeList(molecule);
    EXPECT_EQ(molecule->vibration.mode, -1);
    EXPECT_EQ(molecule->vibration.frames, nullptr);
    EXPECT_EQ(frames->vibrationSource, nullptr);
    EXPECT_EQ(frames->current, 0);
    EXPECT_EQ(ListOfDocument(standalone), frames);
    // Each frame's view must end up on its own record, so that none depends on a record held
    // elsewhere.
    for (int i = 0; i < frames->count; ++i)
        EXPECT_EQ(frames->molecules[i]->view->record, frames->molecules[i]->view->ownRecord);
}

TEST_F(Vibration, DocumentKeepsTheAnimatedModesLegend) {
    OVString* text = nullptr;
    ASSERT_EQ(SaveVibState(molecule, &text), 0);
    // Without an animation the block is still written, with nothing between its two marks.
    EXPECT_STREQ(GetOVStringBuffer(text), "BEGINVIBSTATE\nENDVIBSTATE\n");
    // Emptied so that the second block starts the text, which the search for position 0 below
    // relies on.
    ClearOVString(text);
    ASSERT_EQ(VibrationTurnMolAnimationOn(molecule, 1), 0);
    ASSERT_EQ(SaveVibState(molecule, &text), 0);
    const std::string saved = GetOVStringBuffer(text);
    EXPECT_EQ(saved.find("BEGINVIBSTATE\nVIBLEGEND=1745  B2 "), 0u) << saved;
    // The amplitude is the whole span of the factor, from +0.25 to -0.25, which 11 frames divide
    // into ten steps of 0.05.
    EXPECT_NE(saved.find("~VIBAMP=  0.5000~VIBFRAMES=11\nENDVIBSTATE\n"), std::string::npos) << saved;
    DisposeOVString(&text);
}

// Freed while the animation is still running: the frames must go together with the modes. TearDown
// then turns the animation off once more, on a molecule that has none.
TEST_F(Vibration, FreeVibrationDropsModesAndFrames) {
    ASSERT_EQ(VibrationTurnMolAnimationOn(molecule, 0), 0);
    freeVibration(molecule);
    EXPECT_EQ(molecule->vibration.vectors, nullptr);
    EXPECT_EQ(molecule->vibration.frames, nullptr);
    EXPECT_EQ(molecule->vibration.modeCount, 0);
    EXPECT_FALSE(molecule->vibration.animating);
}

}  // namespace

namespace {

// HF/6-31G* modes of psi4 (tools/properties/make_psi4_vibrations.py).
struct Psi4Vibrations : ListFixtureOf<testing::TestWithParam<const char*>> {
    // The parameter serves three times: as the list's name, which the frame lists' names start
    // with, as the base name of the fixture files, and as the key for SpeciesOf().
    void SetUp() override {
        ListFixtureOf::SetUp();
        MoleculeListCopyName(list, GetParam());
        molecule = NewListMolecule(list, pools, nullptr);
        list->current = 0;
        ASSERT_EQ(LoadPsi4Fixture(molecule, GetParam()), 0);
    }
    void TearDown() override {
        VibrationTurnMolAnimationOff(molecule);
        ListFixtureOf::TearDown();
    }
    _Molecule* molecule = nullptr;
};

// The modes' species in C2v, by rising frequency.
std::vector<std::string> SpeciesOf(const std::string& name) {
    // Any name but water gets the six species of formaldehyde, so a further molecule needs its own
    // branch here.
    if (name == "water") return {"A1", "A1", "B2"};
    return {"B1", "B2", "A1", "A1", "A1", "B2"};
}

// Null gives an empty string. For text of blanks only, the first erase removes everything, and the
// second then starts at npos + 1, which is 0, and does nothing.
std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST_P(Psi4Vibrations, FramesFollowEachMode) {
    const int atoms = molecule->main->centreCount;
    const int modes = molecule->vibration.modeCount;
    // A molecule that isn't linear has 3N - 6 vibrations: 3 for the three atoms of water, 6 for
    // the four of formaldehyde.
    ASSERT_EQ(modes, 3 * atoms - 6);
    const std::vector<std::string> species = SpeciesOf(GetParam());
    // Fatal, because the loop below indexes the species by mode.
    ASSERT_EQ(species.size(), size_t(modes));
    int rows, cols, kind;
    propGetAttrs(molecule->properties, "IR_INTENS", &rows, &cols, &kind);
    EXPECT_EQ(rows, modes);
    for (int m = 0; m < modes; ++m) {
        SCOPED_TRACE(m);
        // Property rows count from 1 and modes from 0, hence m + 1 here, and plain m below for the
        // mode before this one.
        EXPECT_EQ(Trimmed(propGetString(molecule->properties, "FREQ_LAB", m + 1, 1)), species[size_t(m)]);
        const double frequency = *propGetValue(molecule->properties, "FREQ_VAL", m + 1, 1);
        if (m > 0) {
            EXPECT_GT(frequency, *propGetValue(molecule->properties, "FREQ_VAL", m, 1));
        }
        // Goes from mode to mode without turning the animation off in between. Each call builds a
        // new frame list, so the pointer has to be fetched again afterwards.
        ASSERT_EQ(VibrationTurnMolAnimationOn(molecule, m), 0);
        const _MoleculeList* frames = molecule->vibration.frames;
        char name[64];
        std::snprintf(name, sizeof name, "%s[%.0f]", GetParam(), frequency);
        EXPECT_STREQ(frames->name, name);
        ASSERT_EQ(frames->count, 11);
        const float* v = molecule->vibration.vectors + static_cast<size_t>(m) * atoms * 3;
        for (int j = 0; j < 11; ++j) {
            // Every atom moves along the mode: displacement = factor x vector,
            // the factor running from +0.25 to -0.25.
            double dot = 0, dd = 0, vv = 0;
            for (int k = 0; k < atoms; ++k) {
                const _Center* a = frames->molecules[j]->main->centres[k];
                const _Center* r = molecule->main->centres[k];
                const double d[3] = {a->x - r->x, a->y - r->y, a->z - r->z};
                for (int c = 0; c < 3; ++c) {
                    // The tolerance leaves room for the single-precision arithmetic behind the
                    // frames.
                    EXPECT_NEAR(d[c], (0.25 - 0.05 * j) * v[3 * k + c], 2e-7) << j << " " << k;
                    dot += d[c] * v[3 * k + c];
                    dd += d[c] * d[c];
                    vv += double(v[3 * k + c]) * v[3 * k + c];
                }
            }
            // Frame 5 has factor 0, so its displacement is nearly nothing and the quotient would
            // be rounding noise or a division by zero.
            if (j != 5) {
                // This is the cosine between the displacement of the whole molecule and the mode
                // vector, and 1 means parallel. fabs is needed because the factor is negative
                // after frame 5; the direction itself is settled by the check of each component.
                EXPECT_NEAR(std::fabs(dot) / std::sqrt(dd * vv), 1.0, 1e-6) << j;
            }
        }
    }
}

// Each name stands for a pair of files, .xyz and .proparc. The loader tells H and C apart and
// takes any other symbol as oxygen, which is enough for these two molecules.
INSTANTIATE_TEST_SUITE_P(HF631Gs, Psi4Vibrations, testing::Values("water", "formaldehyde"));

}  // namespace
