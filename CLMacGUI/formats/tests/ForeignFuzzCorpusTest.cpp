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
// error, name the line, and add nothing of the damaged part (a long XYZ
// comment, a byte-order mark and an empty MacroModel slot are read whole;
// the XYZ frame before a cut one stays; PDB files whose CONECT serials
// match no one atom keep their atoms, and serials past 99,999 read).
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
        {"mdl_fuzz/hostile_short_bond_count", 'sdf ', 0, 0, "line 9: a bond line follows the 1 bond of the counts line"},
        {"mdl_fuzz/hostile_self_bond", 'sdf ', 0, 0, "line 9: the bond joins atom 1 to itself"},
        {"sybyl_fuzz/hostile_mol2_short_bond_count", 'Syb2', -39, 0,
         "line 13: a bond line follows the 1 bond of the MOLECULE record"},
        {"sybyl_fuzz/hostile_mol2_short_atom_count", 'Syb2', -39, 0,
         "line 10: an atom line follows the 2 atoms of the MOLECULE record"},
        {"pdb_fuzz/hostile_repeated_serial", 'pdb ', 0, 3, ""},
        {"pdb_fuzz/hostile_absent_conect_serial", 'pdb ', 0, 3, ""},
        {"pdb_fuzz/hostile_run_together_conect", 'pdb ', 0, 3, ""},
        {"pdb_fuzz/hostile_six_digit_serials", 'pdb ', 0, 9, ""},
        {"pdb_fuzz/hostile_hybrid36_serials", 'pdb ', 0, 3, ""},
        {"mdl_fuzz/hostile_unknown_element", 'sdf ', 0, 0, "line 6: the element \"Xq\" (columns 32-34) is not known"},
        {"mdl_fuzz/hostile_v3000_unknown_element", 'sdf ', 0, 0, "line 9: the element \"XQ\" is not known"},
        {"mdl_fuzz/hostile_charge_letter", 'sdf ', 0, 0, "line 10: the charge (columns 15-19) is not a whole number"},
        {"sybyl_fuzz/hostile_mol2_unknown_type", 'Syb2', -39, 0, "line 8: the atom type \"Q.9\" is not a mol2 atom type"},
        {"sybyl_fuzz/hostile_mol_unknown_type", 'Sybl', -39, 0, "line 2: the atom type 33 is not a Sybyl atom type"},
        {"pdb_fuzz/hostile_byte_order_mark", 'pdb ', 0, 3, ""},
        {"xyz_fuzz/hostile_byte_order_mark", 'xyz ', 0, 3, ""},
        {"xyz_fuzz/hostile_unknown_element", 'xyz ', -39, 0, "line 4: the element \"Qq\" is not known."},
        {"xyz_fuzz/hostile_short_count", 'xyz ', -39, 0,
         "line 5: an atom line follows the 2 atoms that the count of line 1 gives."},
        {"xyz_fuzz/hostile_truncated_frame", 'xyz ', -39, 3,
         "line 9: the file ends after 2 of the 3 atom lines that the count of line 6 gives."},
        {"macromodel_fuzz/hostile_empty_slot", 'Macr', 0, 3, ""},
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
