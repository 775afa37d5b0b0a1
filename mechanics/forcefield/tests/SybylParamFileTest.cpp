/*
 * Runs the readers of the Sybyl parameter file over well-formed text, damaged text, the committed
 * params.SYB and a stored fuzz corpus. The readers work on one open file in a fixed order:
 * stretch, van der Waals, bend, out-of-plane and, after a rewind, torsion. A reader returns 0 when
 * its section was read and 6 when the file is unusable; a missing out-of-plane section is no error
 * and is reported through a flag instead.
 */
#include "mechanics/forcefield/SybylParamFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Rows are numbered from 1 and no end line follows. The header is exactly four characters, which
// the out-of-order case below relies on when it cuts it off with substr(4).
std::string vdwLines(int rows = kSybylVdwRows) {
    std::string s = "VDW\n";
    for (int t = 1; t <= rows; ++t) s += std::to_string(t) + " 1.5 0.1\n";
    return s;
}

// A whole file through all readers in the order the set-up uses them.
int readAll(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    std::vector<SybBondParam> bonds;
    std::vector<SybAngleParam> angles;
    std::vector<SybOopParam> oops;
    std::vector<SybTorsionParam> torsions;
    // Rows are indexed by type number from 1, so the array needs one extra element and slot 0 is
    // not a row.
    SybVdwParam vdw[kSybylVdwRows + 1];
    bool found = false;
    int status = readSybylStretch(f, &bonds);
    // The first failure skips the remaining readers and becomes the result, while the file is
    // still closed below.
    if (status == 0) status = readSybylVdw(f, vdw);
    if (status == 0) status = readSybylBend(f, &angles);
    if (status == 0) status = readSybylOoplane(f, &oops, &found);
    if (status == 0) {
        // The out-of-plane section is optional, and looking for a missing one may leave the
        // position beyond the torsions, so the torsion reader starts again from the top.
        std::rewind(f);
        status = readSybylTorsion(f, &torsions);
    }
    std::fclose(f);
    return status;
}

// The good sections also cover a comment line and type 0, the wildcard.
const std::string kStretch = "STRETCH\n# comment\n1 1 1 1.54 633.6\n0 1 1 1.50 600\nENDSTRETCH\n";
const std::string kBend = "BEND\n0 1 0 0.02 109.5\nENDBEND\n";
// A periodicity of -3 is valid input, whereas -4 and 5 appear among the rejected cases below.
const std::string kTorsion = "TORSION\n0 1 1 0 1 0.2 3\n1 1 1 1 1 1.2 -3\nENDTORSION\n";

TEST(SybylParamFile, ReadsEachSection) {
    EXPECT_EQ(readAll(kStretch + vdwLines() + kBend + kTorsion), 0);
}

// Each text differs from a good file in one respect, so a wrong status points to one check. Types
// 33 and -1 lie just outside the accepted range 0 to 32, and 31 van der Waals rows are one too
// few, whether the file ends there or another section follows.
TEST(SybylParamFile, HostileInputs) {
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        {"no stretch section", vdwLines() + kBend + kTorsion},
        {"31 VDW lines then end of file", kStretch + vdwLines(31)},
        {"31 VDW lines then the next section", kStretch + vdwLines(31) + kBend + kTorsion},
        {"VDW numbers out of order", kStretch + "VDW\n2 1 1\n" + vdwLines().substr(4) + kBend + kTorsion},
        {"no bend section", kStretch + vdwLines() + kTorsion},
        {"no torsion section", kStretch + vdwLines() + kBend},
        {"short stretch line", "STRETCH\n1 1 1 1.54\nENDSTRETCH\n" + vdwLines() + kBend + kTorsion},
        {"type out of range", "STRETCH\n1 33 1 1.54 600\nENDSTRETCH\n" + vdwLines() + kBend + kTorsion},
        {"negative type", "STRETCH\n-1 1 1 1.54 600\nENDSTRETCH\n" + vdwLines() + kBend + kTorsion},
        {"huge type", "STRETCH\n99999999999999 1 1 1.54 600\nENDSTRETCH\n" + vdwLines() + kBend + kTorsion},
        {"bond kind 9", "STRETCH\n1 1 9 1.54 600\nENDSTRETCH\n" + vdwLines() + kBend + kTorsion},
        {"not a number", "STRETCH\n1 1 1 nan 600\nENDSTRETCH\n" + vdwLines() + kBend + kTorsion},
        {"periodicity 5", kStretch + vdwLines() + kBend + "TORSION\n1 1 1 1 1 0.2 5\nENDTORSION\n"},
        {"periodicity -4", kStretch + vdwLines() + kBend + "TORSION\n1 1 1 1 1 0.2 -4\nENDTORSION\n"},
        {"unclosed torsions", kStretch + vdwLines() + kBend + "TORSION\n1 1 1 1 1 0.2 3\n"},
        {"overlong line", "STRETCH\n1 1 1 1.54 600" + std::string(300, ' ') + "x\nENDSTRETCH\n" + vdwLines() + kBend +
                              kTorsion},
        {"bad out-of-plane line", kStretch + vdwLines() + kBend + "OOPLANE\n3 x\nEND-OOPLANE\n" + kTorsion},
    };
    for (const Case& c : cases) EXPECT_EQ(readAll(c.text), 6) << c.name;
}

TEST(SybylParamFile, CommittedFileReads) {
    const std::string path = std::string(OV_SOURCE_DIR) + "/resources/params/params.SYB";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<SybBondParam> bonds;
    std::vector<SybAngleParam> angles;
    std::vector<SybOopParam> oops;
    std::vector<SybTorsionParam> torsions;
    SybVdwParam vdw[kSybylVdwRows + 1];
    // Starts as true so that the EXPECT_FALSE below proves the reader cleared it.
    bool found = true;
    ASSERT_EQ(readSybylStretch(f, &bonds), 0);
    ASSERT_EQ(readSybylVdw(f, vdw), 0);
    ASSERT_EQ(readSybylBend(f, &angles), 0);
    ASSERT_EQ(readSybylOoplane(f, &oops, &found), 0);
    EXPECT_FALSE(found);
    std::rewind(f);
    ASSERT_EQ(readSybylTorsion(f, &torsions), 0);
    std::fclose(f);
    EXPECT_GT(bonds.size(), 80u);
    EXPECT_GT(angles.size(), 100u);
    EXPECT_GT(torsions.size(), 60u);
    // C.3-C.3 single bond of Tripos 5.2, and the sodium row from UFF.
    bool cc = false;
    // Every C.3-C.3 single-bond line overwrites cc, so the last one in the file decides.
    for (const SybBondParam& b : bonds)
        if (b.t1 == 1 && b.t2 == 1 && b.kind == 1) cc = b.r0 == 1.54 && b.k == 633.6;
    EXPECT_TRUE(cc);
    EXPECT_DOUBLE_EQ(vdw[1].r, 1.7);
    // The table holds a radius, half of the UFF distance: 2.983 / 2 = 1.4915.
    EXPECT_NEAR(vdw[21].r, 2.983 / 2, 1e-4);
    EXPECT_EQ(vdw[19].r, 0.0);   // N.pl3: no packaged source
}

}  // namespace

#include "mechanics/forcefield/tests/SybylReaderFuzzBody.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Every input of the fuzz corpus (seeds and inputs the target once broke).
TEST(SybylParamFile, CorpusReplays) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(OV_TEST_DATA_DIR "/sybyl_corpus")) {
        // Binary mode keeps the bytes exactly as stored, since corpus files need not be text.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fuzz step returns an empty string on success and otherwise a description of what
        // went wrong, which the failed comparison then prints.
        EXPECT_EQ(sybylReaderFuzzStep(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path().filename();
        ++files;
    }
    // Without a minimum count, an empty corpus folder would pass unnoticed.
    EXPECT_GE(files, 5);
}

}  // namespace
