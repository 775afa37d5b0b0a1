// MacroModel files: the reader (types, implicit hydrogens, bonds from both
// lines), typing for export, the writer's text and question, and Open
// Babel's MacroModel copies of the SD fixtures against RDKit's readings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CLMacGUI/formats/MacroModel.h"
#include "CLMacGUI/formats/Smiles.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "CLMacGUI/formats/tests/ReferenceReadings.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

class MacroModelFileTest : public ForeignFixture {
  protected:
    void SetUp() override {
        ForeignFixture::SetUp();
        OVClearAlerts();
    }
    int readText(const std::string& text, std::string* why = nullptr) {
        buffer = text;
        FILE* file = fmemopen(buffer.data(), buffer.size(), "r");
        if (!file) return -999;
        int status = ReadMacroModelFile(first, file, why);
        fclose(file);
        return status;
    }
    std::vector<int> types(_Molecule* m, int* untyped = nullptr, std::vector<int>* bondTypes = nullptr) {
        std::vector<int> out, bonds;
        int ua = 0, ub = 0;
        int n = xtoMacroModel(m->main, &out, &bonds, &ua, &ub);
        EXPECT_EQ(ub, 0);
        if (untyped) *untyped = n;
        if (bondTypes) *bondTypes = bonds;
        return out;
    }
    std::string written(_Molecule* m, int option) {
        std::vector<int> t, b;
        int ua, ub;
        xtoMacroModel(m->main, &t, &b, &ua, &ub);
        char* text = nullptr;
        size_t size = 0;
        FILE* file = open_memstream(&text, &size);
        EXPECT_EQ(WriteMacroModelText(file, m, t, b, "out.macromodel", option), 0);
        fclose(file);
        std::string out(text, size);
        free(text);
        return out;
    }
};

// "type n1 o1 ... n6 o6 x y z".
std::string AtomLine(int type, std::vector<int> slots, double x) {
    slots.resize(12, 0);
    std::string line = std::to_string(type);
    for (int v : slots) line += " " + std::to_string(v);
    return line + " " + std::to_string(x) + " 0 0 0  0 0 0\n";
}

TEST_F(MacroModelFileTest, ReadsTypesHydrogensAndBondsOnce) {
    // Methyl (type 6) on a type-14 carbon; the bond is on both lines.
    ASSERT_EQ(readText("  header\n" + AtomLine(6, {2, 1}, 0) + AtomLine(14, {1, 1, 3, 2}, 1.5) + "\n" +
                       AtomLine(99, {2, 2}, 3)),
              0);
    _Structure* main = first->main;
    ASSERT_EQ(main->centreCount, 6) << "three grown hydrogens";
    EXPECT_EQ(main->linkCount, 5) << "each bond once";
    EXPECT_EQ(atom(0, 0)->atomicNumber, 6);
    EXPECT_EQ(atom(0, 0)->geometry, 4);
    EXPECT_EQ(atom(0, 1)->geometry, 3) << "type 14: the sum of its bond orders";
    EXPECT_EQ(atom(0, 2)->atomicNumber, 0) << "a type outside 1-64 is a dummy";
    EXPECT_EQ(first->main->links[1]->order, 2);
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(atom(0, i)->atomicNumber, 1);
        EXPECT_TRUE(atom(0, i)->flags & kCenterFreeValence);
    }
    std::string why;
    Reset();
    EXPECT_EQ(readText("", &why), -39);
    EXPECT_EQ(why, "line 1: the file has no header line");
    Reset();
    EXPECT_EQ(readText("h\n" + AtomLine(3, {2, 1}, 0) + AtomLine(3, {1, 1}, 1.5) + "3 4 junk\n" + AtomLine(41, {}, 9),
                       &why),
              -39);
    EXPECT_EQ(first->main->centreCount, 0) << "a damaged line refuses the file";
    EXPECT_EQ(why, "line 4: the atom line is too short for its type, neighbours and coordinates");
}

// An empty "0 0" slot between neighbours does not end the atom's list: a
// carbon whose neighbours stand in slots 1, 3 and 5 keeps its three bonds.
TEST_F(MacroModelFileTest, AnEmptySlotBetweenNeighboursLosesNoBond) {
    ASSERT_EQ(readText("h\n" + AtomLine(3, {2, 1, 0, 0, 3, 1, 0, 0, 4, 1}, 0) + AtomLine(3, {1, 1}, 1.54) +
                       AtomLine(3, {0, 0, 1, 1}, -0.5) + AtomLine(3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, 0.5)),
              0);
    ASSERT_GE(first->main->centreCount, 4);
    EXPECT_EQ(atom(0, 0)->linkCount - [&] {
        int hydrogens = 0;
        for (int32_t k = 0; k < atom(0, 0)->linkCount; ++k) {
            const _Link* link = atom(0, 0)->links[k];
            hydrogens += (link->a == atom(0, 0) ? link->b : link->a)->atomicNumber == 1;
        }
        return hydrogens;
    }(), 3);
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(isBonded(atom(0, 0), atom(0, i))) << "atom " << i + 1;
}

// A file of several structures (Open Babel writes each with its header):
// after the atoms a header counts, the next line that is not blank heads
// the next structure, read into a new molecule of the list. An atom line
// there is one the count leaves out, and refuses the file.
TEST_F(MacroModelFileTest, EveryStructureOfTheFileIsRead) {
    const std::string ethane = AtomLine(3, {2, 1}, 0) + AtomLine(3, {1, 1}, 1.54);
    const std::string water = AtomLine(16, {}, 0);
    ASSERT_EQ(readText("     2  first\n" + ethane + "\n     1             E =   0.000 KJ/mol\n" + water), 0);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(molecule(0)->main->centreCount, 2);
    EXPECT_EQ(molecule(0)->main->linkCount, 1);
    EXPECT_EQ(molecule(1)->main->centreCount, 1);
    EXPECT_EQ(atom(1, 0)->atomicNumber, 8);
    EXPECT_FALSE(name(1).empty());
    EXPECT_NE(name(1), name(0));

    std::string why;
    Reset();
    EXPECT_EQ(readText("     1  first\n" + ethane, &why), -39);
    EXPECT_EQ(why, "line 2: neighbour 1 names atom 2 of 1");
    Reset();
    EXPECT_EQ(readText("     1  first\n" + water + water, &why), -39);
    EXPECT_EQ(why, "line 3: an atom line follows the 1 atom that the header of line 1 counts");
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(first->main->centreCount, 0) << "nothing of a refused file is kept";
    Reset();
    EXPECT_EQ(readText("     2  first\n" + ethane + "    -1  second\n" + water, &why), -39);
    EXPECT_EQ(why, "line 4: the header's atom count -1 is negative");
    Reset();
    EXPECT_EQ(readText("     2  first\n" + ethane + "     2  second\n" + water, &why), -39);
    EXPECT_EQ(why, "line 6: the file ends after 1 of the 2 atoms of its header");
}

TEST_F(MacroModelFileTest, TypesForExport) {
    // Ammonium, amine, water and methane hydrogens.
    _Molecule* m = build({{7, 0, 0, 0}, {1, 1, 0, 0}, {6, 2, 0, 0}, {1, 3, 0, 0}, {8, 4, 0, 0}, {1, 5, 0, 0},
                          {7, 6, 0, 0}, {1, 7, 0, 0}, {6, 8, 0, 0}, {6, 9, 0, 0}, {1, 10, 0, 0}},
                         {{0, 1, 1}, {0, 2, 1}, {0, 9, 1}, {0, 8, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 1}});
    auto t = types(m);
    EXPECT_EQ(t[1], 44);
    EXPECT_EQ(t[3], 41);
    EXPECT_EQ(t[5], 42);
    EXPECT_EQ(t[7], 43);
    EXPECT_EQ(t[0], 32);
    EXPECT_EQ(t[10], 41) << "a lone hydrogen";
    // A benzene carbon (trigonal, aromatic bonds) is 2; aromatic bonds go
    // out in a Kekule form (the format has no aromatic order).
    Reset();
    m = build({{6, 0, 0, 0}, {6, 1.4, 0, 0}, {26, 5, 5, 5}, {8, 0, 2, 0}}, {{0, 1, 5}, {0, 3, 5}});
    m->main->centres[0]->geometry = 3;
    int untyped = 0;
    std::vector<int> bondTypes;
    t = types(m, &untyped, &bondTypes);
    EXPECT_EQ(t[0], 2);
    EXPECT_EQ(t[2], kMacroModelAnyAtom);
    EXPECT_EQ(t[3], 15) << "an aromatic oxygen";
    EXPECT_EQ(untyped, 1);
    EXPECT_EQ(bondTypes, (std::vector<int>{2, 1}));
}

// The SD fixtures (RDKit's and Open Babel's records, with Kekule bonds)
// made aromatic and written: every atom's bonds add up to its valence in
// the record again, so the written file is the record's molecule (Open
// Babel reads 975 of 975 rdkit-data records so: tools/formats/sybyl_roundtrip.py).
TEST_F(MacroModelFileTest, AromaticBondsGoOutAsTheRecordsKekuleValences) {
    int aromatic = 0;
    const int records = ForEachSDRecord({"mdl/cdk2.sdf", "mdl/egfr_10.sdf", "mdl/nci_10.sdf"}, [&](const char* file,
                                                                                                const std::string& name) {
        _Structure* main = first->main;
        std::vector<int> valence(size_t(main->centreCount), 0);
        for (int32_t i = 0; i < main->centreCount; ++i)
            for (int32_t k = 0; k < main->centres[i]->linkCount; ++k) valence[size_t(i)] += main->centres[i]->links[k]->order;
        GrowCycles(first);
        CSmiles().ForceAromatic(first);
        std::vector<int> bondTypes;
        types(first, nullptr, &bondTypes);
        for (int32_t i = 0; i < main->centreCount; ++i) {
            int written = 0;
            for (int32_t k = 0; k < main->centres[i]->linkCount; ++k) {
                const _Link* link = main->centres[i]->links[k];
                written += bondTypes[size_t(link->serial)];
                aromatic += link->order == 5;
            }
            EXPECT_EQ(written, valence[size_t(i)]) << file << " " << name << " atom " << i;
        }
    });
    EXPECT_EQ(records, 67);
    EXPECT_GT(aromatic, 500);
}

TEST_F(MacroModelFileTest, WriterTextAndReadingBack) {
    _Molecule* m = build({{8, 0, 0, 0}, {1, 0.96, 0, 0}, {1, -0.24, 0.93, 0}}, {{0, 1, 1}, {0, 2, 1}});
    m->main->centres[0]->geometry = 4;
    addChargeProperty(m->main->centres[0], -0.8123456789, 2);
    const auto lines = Lines(written(m, 2));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "     3  MacroModel: out.macromodel" + std::string(58 - 14, ' ') + "           ");
    EXPECT_EQ(lines[1],
              "  16     2 1     3 1     0 0     0 0     0 0     0 0    0.000000    0.000000    0.000000     0  "
              "   0 -0.81235 -0.81235          ")
        << "the charge rounded to single precision, five decimals";
    EXPECT_EQ(lines[2].substr(0, 16), "  42     1 1    ");
    EXPECT_NE(written(m, 1).find("    0  0.00000  0.00000"), std::string::npos) << "no Mulliken charge: 0";
    const std::string text = written(m, 2);
    Reset();
    ASSERT_EQ(readText(text), 0);
    EXPECT_EQ(first->main->centreCount, 3);
    EXPECT_EQ(first->main->linkCount, 2);
    EXPECT_EQ(atom(0, 0)->geometry, 4);
}

TEST_F(MacroModelFileTest, TheQuestionAboutUnknownAtoms) {
    _Molecule* m = build({{26, 0, 0, 0}, {26, 3, 0, 0}}, {});
    // The writer takes a molecule document: the list's document stands in
    // for the test and gets its list back after, the molecule its own.
    void* listData = doc->data;
    _DocInfo* ownDoc = m->doc;
    m->doc = doc;
    doc->data = m;
    FSRef folderRef;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.path.c_str()), &folderRef, nullptr), noErr);
    CFStringRef name = CFStringCreateWithCString(nullptr, "iron.macromodel", kCFStringEncodingUTF8);
    OVScriptAlertAnswer(2);
    EXPECT_EQ(writeMacroModel(doc, name, &folderRef, -1), userCanceledErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_EQ(OVShownAlerts()[0].message, "This molecule contains 2 atoms which are not recognized by MacroModel.");
    EXPECT_EQ(OVShownAlerts()[0].buttons[0], "Accept");
    EXPECT_TRUE(ReadAll(folder.File("iron.macromodel")).empty()) << "nothing written";
    OVScriptAlertAnswer(1);
    EXPECT_EQ(writeMacroModel(doc, name, &folderRef, -1), 0);
    const auto bytes = ReadAll(folder.File("iron.macromodel"));
    const auto lines = Lines(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, 4), "  64");
    CFRelease(name);
    doc->data = listData;
    m->doc = ownDoc;
}

TEST_F(MacroModelFileTest, OpenBabelCopiesReadAsRDKitReadsTheirRecords) {
    const auto references = ReadReferenceMolecules(std::string(OV_TEST_DATA_DIR) + "/sybyl/rdkit_readings.txt");
    ASSERT_EQ(references.size(), 20u);
    for (const auto& ref : references) {
        Reset();
        FILE* file = fopen((std::string(OV_TEST_DATA_DIR) + "/sybyl/" + ref.name + ".mmod").c_str(), "r");
        ASSERT_NE(file, nullptr) << ref.name;
        std::string why;
        EXPECT_EQ(ReadMacroModelFile(first, file, &why), 0) << ref.name << ": " << why;
        fclose(file);
        ExpectSameAsReference(first, ref);
    }
}

}  // namespace
