// MDL sketch files: the SKC and TGF readers (objects, charges, masses, bond
// types, several sketches, hostile records), AutoScale, and the writers'
// exact bytes against the fixtures of tools/formats/mdl_sketch_fixtures.py.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/MDLskc.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"

namespace {

// One SKC record: code, little-endian length, data.
std::string Record(int code, const std::string& data) {
    std::string out(1, char(code));
    // The stored length counts its own two bytes as well as the data but not the code byte. An
    // empty record therefore states 2 and takes 3 bytes, and one with eight bytes of data states
    // 10 and takes 11. The byte offsets expected in HostileRecords add up from these sizes.
    size_t length = data.size() + 2;
    out += char(length & 0xff);
    out += char(length >> 8);
    return out + data;
}

std::string Float(float v) {
    // The bits are copied into an integer and shifted out lowest byte first, so the result is
    // little-endian whatever the byte order of the machine running the test.
    uint32_t bits;
    memcpy(&bits, &v, 4);
    std::string out;
    for (int i = 0; i < 4; ++i) out += char((bits >> (8 * i)) & 0xff);
    return out;
}

// Keeps the low 16 bits, lowest byte first: 288 (0x120) gives the bytes 0x20 and 0x01.
std::string Word(int v) { return std::string(1, char(v & 0xff)) + char((v >> 8) & 0xff); }

// A sketch of atoms at (x, y) with symbols and bonds between object indices.
std::string SkcSketch(const std::vector<std::pair<std::string, std::pair<float, float>>>& atoms,
                      const std::vector<std::pair<int, int>>& bonds) {
    // The atoms are written before the bonds, so an atom's place in the list is also its object
    // index from 0, which is what the bond pairs refer to.
    std::string out = Record(19, "");
    for (const auto& a : atoms) {
        out += Record(3, "\x21") + Record(22, Float(a.second.first) + Float(a.second.second)) + Record(78, Float(0));
        // The symbol is preceded by a byte holding its length, separate from the record's own
        // length. HostileRecords makes the two disagree.
        out += Record(232, std::string(1, char(a.first.size())) + a.first);
    }
    // The one data byte of record 3 tells the objects apart: 0x21 starts an atom above, and the
    // space (0x20) starts a bond.
    for (const auto& b : bonds) out += Record(3, " ") + Record(39, Word(b.first) + Word(b.second));
    return out + Record(20, "");
}

class SketchFileTest : public ForeignFixture {};

// The three atoms differ in where the mass difference stands relative to the symbol, because the
// reader applies it to the element known at that moment. For C the default 12 becomes 13; for O
// the line comes first, so the default is still 0 and the isotope ends as 1.
TEST_F(SketchFileTest, TGFAtomsChargesMassesAndBondTypes) {
    const std::string text =
        "$Version: 4\n$Atom_coords: 9 9\n"  // before any sketch: skipped
        "$Begsketch:\n"
        "$Obj: atom\n$Atom_coords: 0 0\n$Atom_zcoords: 0\n$Atom_symbol: \"C\"\n$Atom_msdif: 20\n$Atom_chg: 17\n"
        "$Obj: atom\n$Atom_coords: 2 0\n$Atom_msdif: 20\n$Atom_symbol: \"O\"\n"
        "$Obj: atom\n$Atom_coords: 2 2\n$Atom_symbol: \"N\"\n$Atom_msdif: 0\n"
        "$Obj: bond\n$Bond_atoms: 0 1\n$Bond_type: dbl/ANY\n$Bond_stereo_type: down\n"
        "$Obj: bond\n$Bond_atoms: 1 2\n"
        "$Obj: bond\n$Bond_atoms: 2 2\n"  // the same atom twice
        "$Endsketch:\n";
    ASSERT_EQ(read(text, 'tgf '), 1);
    // The first sketch fills the molecule the document already has, so the list does not grow.
    ASSERT_EQ(list->count, 1);
    _Structure* main = first->main;
    // The count is asserted, not just expected, because the lines below index the atoms and would
    // run past the array if one were absent.
    ASSERT_EQ(main->centreCount, 3);
    EXPECT_EQ(atom(0, 0)->isotope, 13) << "mass difference 20 after the symbol C";
    EXPECT_EQ(atom(0, 0)->formalCharge.numerator, 1) << "charge 17 is +1";
    EXPECT_EQ(atom(0, 1)->isotope, 1) << "before the symbol: the default of atomic number 0, plus one";
    EXPECT_EQ(atom(0, 2)->isotope, 14) << "0 keeps the default";
    ASSERT_EQ(main->linkCount, 2) << "a bond to one atom twice is removed";
    EXPECT_EQ(main->links[0]->order, 2);
    EXPECT_EQ(main->links[0]->wedge, 2);
    EXPECT_EQ(main->links[1]->order, 1) << "a bond without a type line is single";
    EXPECT_EQ(name(0), "file") << "the document's molecule keeps its name";
    // An atom of no mass difference record has its element's mass number,
    // not 0, the default of the element 0 it was made with.
    Reset();
    ASSERT_EQ(read("$Begsketch:\n$Obj: atom\n$Atom_coords: 0 0\n$Atom_symbol: \"Cl\"\n$Endsketch:\n", 'tgf '), 1);
    EXPECT_EQ(atom(0, 0)->isotope, 35);
}

TEST_F(SketchFileTest, ADrawingIsScaledToTheCarbonBondLength) {
    // Without any z line the sketch is a drawing: scaled, then built in 3-D.
    CMDLskc codec;
    _Molecule* m = build({{6, 0, 0, 0}, {6, 2, 0, 0}, {8, 2, 3, 0}}, {{0, 1, 1}, {1, 2, 1}});
    // The expected length is looked up below with 4 for both carbons, so the atoms must carry the
    // same geometry for AutoScale to arrive at that value.
    for (int i = 0; i < 3; ++i) m->main->centres[i]->geometry = 4;
    CMDLskc::AutoScale(m->main);
    double standard = 0;
    findBondLength(6, 4, 6, 4, 1, &standard);
    EXPECT_NEAR(GetCenterDistance(m->main->centres[0], m->main->centres[1]), standard, 1e-6);
    // The carbon bond is 2 long and sets the factor standard / 2, so the oxygen's y of 3 becomes 3
    // * standard / 2. The C-O bond, 3 long, has no say in the factor.
    EXPECT_NEAR(m->main->centres[2]->y, 3 * standard / 2, 1e-6) << "every coordinate by the same factor";
    _Molecule* lonely = build({{6, 0, 0, 0}, {6, 5, 0, 0}}, {});
    CMDLskc::AutoScale(lonely->main);
    EXPECT_EQ(lonely->main->centres[1]->x, 5) << "without bonds nothing changes";

    // Empties the document, so that the next sketch goes into the first molecule and not into a
    // new one after the atoms built above.
    Reset();
    std::string flat = "$Begsketch:\n$Obj: atom\n$Atom_coords: 0 0\n$Atom_symbol: \"C\"\n"
                       "$Obj: atom\n$Atom_coords: 3 0\n$Atom_symbol: \"C\"\n$Obj: bond\n$Bond_atoms: 0 1\n$Endsketch:\n";
    ASSERT_EQ(read(flat, 'tgf '), 1);
    // Two carbons and the six hydrogens added to them make 8; the text itself holds only the
    // carbons.
    EXPECT_EQ(first->main->centreCount, 8) << "ethane built in 3-D with its hydrogens";
    Reset();
    std::string solid = "$Begsketch:\n$Obj: atom\n$Atom_coords: 0 0\n$Atom_zcoords: 1\n$Atom_symbol: \"C\"\n"
                        "$Endsketch:\n";
    ASSERT_EQ(read(solid, 'tgf '), 1);
    // No hydrogens are added here, unlike in the flat sketch: a single z line is enough to turn
    // off both the scaling and the building.
    EXPECT_EQ(first->main->centreCount, 1) << "a z coordinate keeps the sketch as read";
    EXPECT_EQ(atom(0, 0)->z, 1);
}

TEST_F(SketchFileTest, EverySketchBecomesAMolecule) {
    std::string file = Record(1, "\x04") + Record(22, Float(1) + Float(1)) +  // before a sketch: skipped
                       SkcSketch({{"C", {0, 0}}, {"O", {288, 0}}}, {{0, 1}}) +
                       SkcSketch({{"N", {0, 0}}, {"N", {0, 200}}}, {{0, 1}});
    // The result is 1 for success, not a count of sketches: this file holds two.
    ASSERT_EQ(read(file, 'skc '), 1);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(name(0), "file");
    EXPECT_EQ(name(1).substr(0, 1), "M") << "a further sketch gets the next free M name";
    EXPECT_EQ(molecule(0)->main->linkCount, 1);
    EXPECT_EQ(molecule(1)->main->linkCount, 1);
    EXPECT_EQ(atom(1, 0)->atomicNumber, 7);
    // Into a list whose first molecule holds atoms: a new molecule.
    int before = list->count;
    // There is deliberately no Reset before this read, since the atoms already in the first
    // molecule are what force a new one.
    ASSERT_EQ(read(SkcSketch({{"S", {0, 0}}}, {}), 'skc '), 1);
    EXPECT_EQ(list->count, before + 1);
}

// Hostile SKC records: lengths below 2 or beyond the buffer, records of a
// wrong length, symbols longer than their record, files that end inside a
// record or a sketch. Nothing is read out of bounds; the message names the
// byte offset.
TEST_F(SketchFileTest, HostileRecords) {
    // With its length bytes this record states 12002. The case using it expects the reader to pass
    // over the record and still find the good coordinates after it.
    const std::string big(12000, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        // What read returns: 1 for a sketch that was closed and holds atoms, 0 for a file that is
        // cut short or yields no atoms.
        int result;
        // In these cases a record 22 with exactly eight bytes of data makes an atom, even without
        // a record 3 before it; those of other lengths add none. Atoms read before a cut are kept
        // although the result is 0.
        int atoms;
        // The start of the expected message. The opening record takes 3 bytes and the coordinates
        // 11, so a record cut after them begins at byte 14. Without an end record the sizes are 3
        // + 4 + 11 + 4 + 7 = 29, the end of the file.
        const char* why;
    } cases[] = {
        {"empty", "", 0, 0, ""},
        {"length 0 and 1", Record(19, "") + std::string("\x16\x00\x00\x16\x01\x00", 6) +
                                Record(22, Float(0) + Float(0)) + Record(20, ""), 1, 1, ""},
        {"beyond the buffer", Record(19, "") + Record(22, big) + Record(22, Float(0) + Float(0)) + Record(20, ""), 1,
         1, ""},
        {"wrong lengths", Record(19, "") + Record(22, Float(0)) + Record(22, Float(0) + Float(0)) +
                              Record(27, "ab") + Record(78, "z") + Record(20, ""), 1, 1, ""},
        {"symbol count past the record", Record(19, "") + Record(22, Float(0) + Float(0)) + Record(78, Float(0)) + Record(232, "\xff" "C") +
                                             Record(20, ""), 1, 1, ""},
        {"cut inside a record", Record(19, "") + Record(22, Float(0) + Float(0)) + std::string("\x16\x0a\x00\x01", 4),
         0, 1, "byte 14:"},
        {"cut inside a header", Record(19, "") + Record(22, Float(0) + Float(0)) + std::string("\x16", 1), 0, 1,
         "byte 14:"},
        {"no end record", Record(19, "") + Record(3, "\x21") + Record(22, Float(0) + Float(0)) + Record(3, " ") +
                              Record(39, Word(0) + Word(0)), 0, 1, "byte 29:"},
        {"no atoms", Record(19, "") + Record(20, ""), 0, 0, ""},
    };
    for (const Case& c : cases) {
        Reset();
        std::string why;
        EXPECT_EQ(read(c.bytes, 'skc ', &why), c.result) << c.what;
        EXPECT_EQ(first->main->centreCount, c.atoms) << c.what;
        EXPECT_EQ(first->main->linkCount, 0) << c.what << ": no bond may keep object indices";
        // Only as many characters as the case gives are compared, so the wording after the offset
        // may change, and an empty prefix accepts any message.
        EXPECT_EQ(why.substr(0, strlen(c.why)), c.why) << c.what << ": " << why;
    }
    // The symbol is cut to what its record holds.
    Reset();
    // The symbol's length byte says 5 but two characters follow, and these must still read as
    // chlorine. The literal is split because C is a hexadecimal digit and would otherwise become
    // part of the escape.
    read(Record(19, "") + Record(22, Float(0) + Float(0)) + Record(232, "\x05" "Cl") + Record(20, ""), 'skc ');
    EXPECT_EQ(atom(0, 0)->atomicNumber, 17);
}

TEST_F(SketchFileTest, TGFReadsTheOldSpellingsToo) {
    std::string text = "$Begsketch:\n$Obj: atom\n$Atom_coords: 0 0\n$Atom_symbol: \"C\"\n"
                       "$Atom_zcoord: 2.5\n$Atom_msdif 20\n$Endsketch:\n";
    // The old forms are $Atom_zcoord without the final s and $Atom_msdif without its colon. The z
    // line also keeps the carbon from being built in 3-D, so z can be compared exactly.
    ASSERT_EQ(read(text, 'tgf '), 1);
    EXPECT_EQ(atom(0, 0)->z, 2.5);
    EXPECT_EQ(atom(0, 0)->isotope, 13);
    Reset();
    std::string why;
    EXPECT_EQ(read("$Begsketch:\n$Obj: atom\n$Atom_coords: 1 1\n", 'tgf ', &why), 0)
        << "a file ending inside a sketch finishes it but reports the loss";
    // The text has three lines, and the message names the last one read.
    EXPECT_EQ(why, "line 3: the file ends inside a sketch");
    EXPECT_EQ(first->main->centreCount, 1);
}

// The writers reproduce the record sequences byte for byte, and what they
// write reads back.
TEST_F(SketchFileTest, WritersMatchTheFixturesAndReadBack) {
    // The fourth atom has atomic number 0 and a bond to the nitrogen. Neither comes back: the read
    // below expects three atoms and three bonds.
    _Molecule* m = build({{6, -1, 0.5, 0.25}, {8, 1, 0.5, -0.25}, {7, 0, -1, 0}, {0, 0, 0, 0}},
                         {{0, 1, 2}, {0, 2, 5}, {1, 2, 3}, {2, 3, 1}});
    m->main->centres[0]->isotope = 13;
    m->main->centres[1]->formalCharge = CFraction(-1, 1);
    m->main->centres[2]->formalCharge = CFraction(2, 1);
    ASSERT_NE(m->view, nullptr);
    GLXViewRec* view = m->view->record;
    ASSERT_NE(view, nullptr);
    // A fixed view, with no turn and no shift, so that the bytes compared do not depend on how the
    // molecule happens to be displayed.
    memset(view->rotation, 0, sizeof view->rotation);
    // Elements 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix, which makes it the identity.
    for (int i = 0; i < 4; ++i) view->rotation[5 * i] = 1;
    memset(view->translation, 0, sizeof view->translation);
    const std::string data = std::string(OV_TEST_DATA_DIR) + "/sketch/";
    auto skc = ReadAll(data + "writer.skc");
    auto tgf = ReadAll(data + "writer.tgf");
    // Both texts are written before the loop, because its Reset discards the molecule they come
    // from.
    std::string wroteSkc = write([&](CStream* s) { return CMDLskc().WriteSKCList(s, list); });
    std::string wroteTgf = write([&](CStream* s) { return CMDLskc().WriteTGFList(s, list); });
    EXPECT_EQ(wroteSkc, std::string(skc.begin(), skc.end()));
    EXPECT_EQ(wroteTgf, std::string(tgf.begin(), tgf.end()));

    for (auto [type, text] : {std::make_pair(uint32_t('skc '), wroteSkc), std::make_pair(uint32_t('tgf '), wroteTgf)}) {
        Reset();
        ASSERT_EQ(read(text, type), 1);
        ASSERT_EQ(first->main->centreCount, 3);
        ASSERT_EQ(first->main->linkCount, 3);
        EXPECT_EQ(atom(0, 0)->isotope, 13);
        EXPECT_EQ(atom(0, 1)->formalCharge.numerator, -1);
        EXPECT_EQ(atom(0, 2)->formalCharge.numerator, 2);
        EXPECT_EQ(first->main->links[1]->order, 5);
        EXPECT_EQ(first->main->links[2]->order, 3);
        double standard = 0;
        // This molecule has no carbon-carbon bond, so the scale has to come from another one; the
        // C=O bond is expected at its own standard length.
        findBondLength(6, 0, 8, 0, 2, &standard);
        EXPECT_NEAR(GetCenterDistance(atom(0, 0), atom(0, 1)), standard, 1e-4) << "drawing units scaled back";
    }
}

TEST_F(SketchFileTest, ChargesAreClampedAndTruncated) {
    _Molecule* m = build({{6, 0, 0, 0}, {6, 1, 0, 0}}, {});
    // The file stores a charge plus 16, as the reader's 17 for +1 shows. Unclamped, -20 would come
    // out as -4; the limit of -15 keeps the number at 1 or above.
    m->main->centres[0]->formalCharge = CFraction(-20, 1);
    m->main->centres[1]->formalCharge = CFraction(5, 2);
    std::string text = write([&](CStream* s) { return CMDLskc().WriteTGFList(s, list); });
    EXPECT_NE(text.find("$Atom_chg: 1\n"), std::string::npos) << "-20 is written as -15 + 16";
    // The fraction 5/2 loses its half before the 16 is added; rounding up would have given 19.
    EXPECT_NE(text.find("$Atom_chg: 18\n"), std::string::npos) << "+2.5 is written as 2 + 16";
}

}  // namespace
