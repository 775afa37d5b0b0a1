// Replays the committed fuzz corpora of the MDL, sketch, XYZ, Sybyl and
// MacroModel readers: damaged files never crash and never leave a link
// without its two atoms (the sanitize preset checks memory on the way);
// the entries made from hostile files give their readers' errors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzOne.h"
#include "CLMacGUI/formats/tests/CorpusFolder.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"

namespace {

class ForeignFuzzCorpus : public ForeignFixture {
  protected:
    // Atoms read over the whole corpus, every input read as each type.
    int replay(const char* folder, std::initializer_list<uint32_t> types) {
        const auto inputs = ReadCorpusFolder(std::string(OV_TEST_DATA_DIR) + "/" + folder);
        EXPECT_GE(inputs.size(), 40u) << folder;
        int atoms = 0;
        for (const auto& [name, bytes] : inputs)
            for (uint32_t type : types)
                atoms += ForeignFuzzOne(list, type, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return atoms;
    }
};

// The corpus entries made from hostile files each give their reader's
// error, name the line, and add nothing (a long XYZ comment is read whole).
TEST_F(ForeignFuzzCorpus, HostileEntriesGiveTheirReadersErrors) {
    struct Case {
        const char* entry;  // folder/file of a corpus
        uint32_t type;
        int status;
        int atoms;
        const char* why;
    } cases[] = {
        {"xyz_fuzz/hostile_nan_coordinate", 'xyz ', -39, 0, "line 3: a coordinate is not a finite number."},
        {"xyz_fuzz/hostile_infinite_plain", 'xyz ', -39, 0, "line 2: a coordinate is not a finite number."},
        {"xyz_fuzz/hostile_one_point", 'xyz ', -39, 0, "line 4: the atom lies on the atom of line 3."},
        {"xyz_fuzz/hostile_long_comment", 'xyz ', 0, 3, ""},
        {"macromodel_fuzz/hostile_truncated", 'Macr', -39, 0, "line 4: the file ends after 2 of the 3 atoms of its header"},
        {"macromodel_fuzz/hostile_nan_coordinate", 'Macr', -39, 0, "line 2: a coordinate is not a finite number"},
        {"sybyl_fuzz/hostile_mol2_nan", 'Syb2', -39, 0, "line 9: a coordinate is not a finite number"},
        {"sybyl_fuzz/hostile_mol_infinite", 'Sybl', -39, 0, "line 2: a coordinate is not a finite number"},
        {"mdl_fuzz/hostile_v2000_nan", 'sdf ', 0, 0, "line 5: a coordinate is not a finite number"},
        {"mdl_fuzz/hostile_v3000_counts", 'sdf ', 0, 0,
         "line 15: the table holds 2 atoms and 1 bonds where its COUNTS line says 3 and 2"},
        {"pdb_fuzz/hostile_nan_coordinate", 'pdb ', -39, 0, "line 3: a coordinate is not a finite number."},
    };
    for (const Case& c : cases) {
        Reset();
        std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/" + c.entry, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << c.entry;
        std::string why;
        int status;
        if (c.type == 'sdf ') {
            status = read(bytes, c.type, &why);
        } else {
            FILE* file = fmemopen(&bytes[0], bytes.size(), "r");
            if (c.type == 'xyz ') status = ReadXYZInto(list, first, file, &why);
            else if (c.type == 'Macr') status = ReadMacroModelFile(first, file, &why);
            else if (c.type == 'Syb2') status = ReadSybylMol2File(first, file, &why);
            else if (c.type == 'Sybl') status = ReadSybylMolFile(first, file, &why);
            else status = readPDBFull(first, file, &why);
            fclose(file);
        }
        EXPECT_EQ(status, c.status) << c.entry;
        EXPECT_EQ(why, c.why) << c.entry;
        EXPECT_EQ(list->count, 1) << c.entry;
        EXPECT_EQ(first->main->centreCount, c.atoms) << c.entry;
    }
}

TEST_F(ForeignFuzzCorpus, MDL) { EXPECT_GT(replay("mdl_fuzz", {'sdf '}), 0); }
TEST_F(ForeignFuzzCorpus, Sketches) { EXPECT_GT(replay("sketch_fuzz", {'skc ', 'tgf '}), 0); }
TEST_F(ForeignFuzzCorpus, XYZ) { EXPECT_GT(replay("xyz_fuzz", {'xyz '}), 0); }
TEST_F(ForeignFuzzCorpus, Sybyl) { EXPECT_GT(replay("sybyl_fuzz", {'Sybl', 'Syb2'}), 0); }
TEST_F(ForeignFuzzCorpus, MacroModel) { EXPECT_GT(replay("macromodel_fuzz", {'Macr'}), 0); }

}  // namespace
