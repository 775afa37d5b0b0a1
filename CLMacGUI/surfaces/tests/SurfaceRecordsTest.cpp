// Surface info strings, status words, word readers and brackets; mesh and
// volume records with their volume use counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// Covers the text side of surface records and the life of the records themselves. The first group
// feeds info strings such as "surface=HOMO resolution=med completed" to the readers that cut the
// status word, find values and add or remove brackets. The second group inserts surfaces, volumes
// and slices into a molecule and frees them again. A volume is shared through useCount: a mesh or
// slice gives back one use for each pointer it holds, and the values are released when the count
// reaches 0.
struct StatusCase {
    const char* text;
    int code;
    const char* left;
};

TEST(InfoStrings, StatusWordIsCutWithTheBlanksBeforeIt) {
    const StatusCase cases[] = {
        {"surface=HOMO value=0.032 resolution=med  completed", 3, "surface=HOMO value=0.032 resolution=med"},
        // "pending" is searched first and the cut is made there.
        {"surface=potential resolution=med failed pending", 2, "surface=potential resolution=med failed"},
        {"volume=density resolution=high Failed", 1, "volume=density resolution=high"},
        {"surface=density Completed trailing", 3, "surface=density"},
        // "unknown" (code 0 written back) is not a status word: it stays.
        {"surface=density resolution=med unknown", 0, "surface=density resolution=med unknown"},
        {"surface=density", 0, "surface=density"},
        {"pending", 2, ""},
    };
    for (const StatusCase& c : cases) {
        // The word is cut in place, so each case works on a copy. The string object still has its
        // old size afterwards, which is why the check goes through c_str().
        std::string text = c.text;
        EXPECT_EQ(StripSurfaceStatus(text.data()), c.code) << c.text;
        EXPECT_STREQ(text.c_str(), c.left) << c.text;
    }
    EXPECT_STREQ(SurfaceStatusWord(0), "unknown");
    EXPECT_STREQ(SurfaceStatusWord(1), "failed");
    EXPECT_STREQ(SurfaceStatusWord(2), "pending");
    EXPECT_STREQ(SurfaceStatusWord(3), "completed");
    EXPECT_STREQ(SurfaceStatusWord(7), "unknown");
}

TEST(InfoStrings, ParseStringIsCaseSensitiveWordReadersAreNot) {
    char out[64];
    EXPECT_STREQ(InfoParseString("surface=density value=0.002 resolution=med", out, sizeof out, "value="), "0.002");
    // On failure the output is emptied as well, so a value from an earlier call cannot be taken
    // for this one.
    EXPECT_EQ(InfoParseString("surface=density Value=0.002", out, sizeof out, "value="), nullptr);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(InfoParseString("surface= value=1", out, sizeof out, "surface="), nullptr);  // empty value
    EXPECT_STREQ(InfoParseString("surface=HOMO\tvalue=1", out, sizeof out, "surface="), "HOMO");

    // The word readers return the index where the value starts: "surface=density " takes 16
    // characters and "Value=" 6 more, which gives 22. When the key is missing they return -1.
    EXPECT_EQ(parseValue("surface=density Value=0.002", out, sizeof out), 22);
    EXPECT_STREQ(out, "0.002");
    EXPECT_EQ(parseSurf("SURFACE=lumo+1 resolution=med", out, sizeof out), 8);
    EXPECT_STREQ(out, "lumo+1");
    EXPECT_EQ(parseVol("volume=potential", out, sizeof out), 7);
    EXPECT_STREQ(out, "potential");
    EXPECT_EQ(parseProp("surface=density", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    // Starts after the first bar, at index 2, and reads up to the blank, so the closing bar stays
    // in the word.
    EXPECT_EQ(parseChar("a|HOMO| b", out, sizeof out, '|'), 2);
    EXPECT_STREQ(out, "HOMO|");
    // A value longer than the buffer is cut, not overrun.
    char small[4];
    EXPECT_EQ(parseSurf("surface=potential", small, sizeof small), 8);
    // Three letters and the terminator fill the 4 bytes.
    EXPECT_STREQ(small, "pot");
}

TEST(InfoStrings, SmallPredicates) {
    // The orbital word is found in either case and with a letter before it.
    EXPECT_EQ(isOrbital("surface=aHOMO-1"), 1);
    EXPECT_EQ(isOrbital("surface=Lumo"), 1);
    EXPECT_EQ(isOrbital("surface=density"), 0);
    EXPECT_EQ(isInfoBondDensityValue("surface=density VALUE=0.08 resolution=med"), 1);
    EXPECT_EQ(isInfoBondDensityValue("surface=density value=0.002"), 0);
    const char* text = "surface=density resolution=med Completed";
    // The result points into the text itself: 16 characters for the surface and 15 for the
    // resolution put the word at 31.
    EXPECT_EQ(isInfoStatus(text, "completed"), text + 31);
    EXPECT_EQ(isInfoStatus(text, "pending"), nullptr);
    // The text is shorter than the word, so there is no place for it to match.
    EXPECT_EQ(isInfoStatus("ed", "completed"), nullptr);
}

TEST(InfoStrings, AbsoluteBarsAndBraces) {
    // The bars are added in place, so the array needs two characters more than the name.
    char text[16] = "HOMO";
    makeTextAbsolute(text, 1);
    EXPECT_STREQ(text, "|HOMO|");
    makeTextAbsolute(text, 0);
    EXPECT_STREQ(text, "HOMO");

    char out[128];
    const char* plain = "surface=HOMO-1 property=lumo+2";
    const int at = addInfoBrackets(out, sizeof out, plain);
    EXPECT_STREQ(out, "surface=HOMO{-1} property=lumo{+2}");
    // The result is the index of the property's value in the new text: "surface=HOMO{-1} " takes
    // 17 characters and "property=" 9, which gives 26. Removing the braces shortens the part
    // before it by two, hence 24 below.
    EXPECT_EQ(at, 26);
    char back[128];
    EXPECT_EQ(removeInfoBrackets(back, sizeof back, out), 24);
    EXPECT_STREQ(back, plain);
    // Other values stay; no "property=" gives -1; a braced value is not braced twice.
    EXPECT_EQ(addInfoBrackets(out, sizeof out, "volume=homo+3 surface=density"), -1);
    EXPECT_STREQ(out, "volume=homo{+3} surface=density");
    addInfoBrackets(back, sizeof back, out);
    EXPECT_STREQ(back, "volume=homo{+3} surface=density");
    // The output buffer bounds the result.
    char tiny[12];
    addInfoBrackets(tiny, sizeof tiny, plain);
    // The text is cut at 11 characters and still terminated.
    EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1);
}

TEST(InfoStrings, VolumeTypeBracketsOrbitalOffsets) {
    const struct {
        const char* info;
        const char* word;
    } cases[] = {
        {"volume=homo-1 resolution=med", "homo[-1]"}, {"volume=LUMO+2", "LUMO[+2]"},
        {"volume=density resolution=med", "density"}, {"volume=aHOMO-1", "aHOMO-1"},
        {"potential", "potential"},
    };
    for (const auto& c : cases) {
        char out[64];
        // Only a name that begins with homo or lumo gets square brackets round its offset; aHOMO-1
        // stays as it is, and text without "volume=" comes back whole. The call takes no size, so
        // the buffer must have room for the word and two brackets.
        parseVolType(c.info, out);
        EXPECT_STREQ(out, c.word) << c.info;
    }
}

using SurfaceRecords = MoleculeFixture;

TEST_F(SurfaceRecords, InsertSurfaceAppendsWithTheStatusOfItsWord) {
    // Writable arrays, because inserting cuts the status word out of the caller's own text.
    char first[] = "surface=HOMO resolution=med completed";
    char second[] = "surface=density property=potential resolution=med";
    sur* a = insertSurface(molecule, first);
    sur* b = insertSurface(molecule, second);
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(first, "surface=HOMO resolution=med");  // the caller's text lost its word
    EXPECT_STREQ(a->info, "surface=HOMO resolution=med");
    EXPECT_EQ(a->status, 3);
    EXPECT_EQ(b->status, 0);
    EXPECT_EQ(molecule->surfaces->surfaces, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(CountSurfaces(a), 2);
    // Counts from the given record to the end of the list, so starting at the second gives 1.
    EXPECT_EQ(CountSurfaces(b), 1);
    EXPECT_EQ(CountSurfaces(nullptr), 0);
    EXPECT_EQ(a->molecule, molecule);
    // A new mesh starts with the range -100 to 100, the same one that a freeing with reset brings
    // back.
    EXPECT_FLOAT_EQ(a->propMin, -100);
    EXPECT_FLOAT_EQ(a->propMax, 100);
    EXPECT_FLOAT_EQ(a->isovalue, 0);
    EXPECT_EQ(a->requestName, nullptr);
}

TEST_F(SurfaceRecords, InsertVolumeKeepsTheBracketedOrbitalName) {
    char info[] = "volume=homo-1 resolution=med pending";
    _vl* v = insertVolume(molecule, info);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->status, 2);
    EXPECT_STREQ(v->info, "volume=homo-1 resolution=med");
    // The info keeps the plain spelling while the orbital name is stored in brackets, so the two
    // differ on purpose.
    EXPECT_STREQ(v->orbitalName, "homo[-1]");
    EXPECT_EQ(molecule->surfaces->volumes, v);
}

// A loaded volume with uses, as the volume loader leaves it.
void loadFakeValues(_vl* v, int uses) {
    // Allocated from the C heap because the library releases it with the last use. Eight values
    // match the 2 x 2 x 2 grid set below.
    v->values = static_cast<float*>(std::calloc(8, sizeof(float)));
    v->div[0] = v->div[1] = v->div[2] = 2;
    v->step = 0.5f;
    v->useCount = uses;
}

TEST_F(SurfaceRecords, FreeSurfaceDataGivesBackVolumeUses) {
    char vinfo[] = "volume=density resolution=med completed";
    _vl* volume = insertVolume(molecule, vinfo);
    ASSERT_NE(volume, nullptr);
    // Two uses for the two meshes that are pointed at the volume by hand below; the count must
    // match the pointers, or the values would go too early or never.
    loadFakeValues(volume, 2);
    char i1[] = "volume=density resolution=med";
    char i2[] = "volume=density resolution=med";
    sur* a = insertSurface(molecule, i1);
    sur* b = insertSurface(molecule, i2);
    a->geomVolume = volume;
    b->geomVolume = volume;
    // The smallest mesh: one vertex of six floats and one strip, enough to show that arrays and
    // counts are cleared together.
    a->vertices = static_cast<float*>(std::calloc(6, sizeof(float)));
    a->vertexCounts[0] = 1;
    a->stripSizes[0] = static_cast<int32_t*>(std::calloc(1, sizeof(int32_t)));
    a->stripCounts[0] = 1;
    a->reach = 3;
    a->propMin = 1;
    a->propMax = 2;
    a->status = 3;
    a->dataSize = 10;

    freeSurfaceData(a, 0);  // shares the volume: only the count drops
    EXPECT_EQ(volume->useCount, 1);
    EXPECT_NE(volume->values, nullptr);
    EXPECT_EQ(a->geomVolume, nullptr);
    EXPECT_EQ(a->vertices, nullptr);
    EXPECT_EQ(a->stripSizes[0], nullptr);
    EXPECT_EQ(a->stripCounts[0], 0);
    EXPECT_EQ(a->vertexCounts[0], 0);
    EXPECT_FLOAT_EQ(a->reach, 0);
    EXPECT_FLOAT_EQ(a->propMin, 1);  // no reset asked
    EXPECT_EQ(a->status, 3);
    EXPECT_EQ(a->dataSize, 10);
    EXPECT_STREQ(a->info, "volume=density resolution=med");

    freeSurfaceData(b, 1);  // the last use releases the values
    EXPECT_EQ(volume->useCount, 0);
    EXPECT_EQ(volume->values, nullptr);
    // The grid goes with the values, so an unloaded volume does not keep the size of data it no
    // longer has.
    EXPECT_EQ(volume->div[0], 0);
    EXPECT_FLOAT_EQ(volume->step, 0);
    EXPECT_EQ(volume->status, 3);  // texts, status and position stay
    EXPECT_STREQ(volume->info, "volume=density resolution=med");
    EXPECT_FLOAT_EQ(b->propMin, -100);
    EXPECT_FLOAT_EQ(b->propMax, 100);

    // One mesh holding both uses of one volume gives both back.
    loadFakeValues(volume, 2);
    // The same volume serves as geometry and property, so one mesh accounts for both uses, and
    // freeing it must take the count from 2 to 0.
    a->geomVolume = a->propVolume = volume;
    freeSurfaceData(a, 1);
    EXPECT_EQ(volume->useCount, 0);
    EXPECT_EQ(volume->values, nullptr);
    // A null record is accepted and does nothing.
    freeSurfaceData(nullptr, 1);
}

TEST_F(SurfaceRecords, SlicesGiveBackTheirVolumeAndFreeWithTheMolecule) {
    char vinfo[] = "volume=potential resolution=med completed";
    _vl* volume = insertVolume(molecule, vinfo);
    loadFakeValues(volume, 1);
    SliceRec* slice = makeSlice(molecule, "slice=potential resolution=med");
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(molecule->surfaces->slices, slice);
    EXPECT_EQ(slice->columns, 60);
    EXPECT_EQ(slice->rows, 60);
    EXPECT_EQ(slice->layers, 1);
    EXPECT_EQ(slice->dmode, kSliceDisplayMode);
    EXPECT_EQ(slice->levels, 9);
    slice->volume = volume;
    slice->values = static_cast<float*>(std::calloc(4, sizeof(float)));
    // A slice counts as a user just like a mesh: its single use was the last, so the volume's
    // values go too.
    freeSliceData(slice);
    EXPECT_EQ(slice->values, nullptr);
    EXPECT_EQ(slice->volume, nullptr);
    EXPECT_EQ(volume->values, nullptr);
    // The rest goes with the molecule (the sanitize build checks nothing leaks).
    char s[] = "surface=HOMO resolution=med";
    insertSurface(molecule, s);
    // Empties the three lists, but the structure that holds them stays with the molecule, as the
    // checks below still read through it.
    freeMoleculeSurfaceData(molecule);
    EXPECT_EQ(molecule->surfaces->surfaces, nullptr);
    EXPECT_EQ(molecule->surfaces->volumes, nullptr);
    EXPECT_EQ(molecule->surfaces->slices, nullptr);
}

}  // namespace
