// Cell definitions: cached lists, cell lines and their splitters, the
// cell section and cell file of molecule documents, cell cards, objects by
// label and rule look-ups without a grid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/sheet/Cells.h"

namespace {

// Checks cell definitions, pairs of a name and a rule, in each form they take: the linked list in
// memory, a text line, a section of a molecule document, a cell file beside an input, and binary
// cards in a stream. Most tests build a list or text, pass it through a writer or reader and
// compare the result, so the quoting rules of the line tests also carry the file tests. This
// holder frees its list when a test ends, even after a failed assertion. Tests that need a
// molecule use MoleculeFixture and leave their cells on the molecule.
struct CellList {
  __OVCell* head = nullptr;
  ~CellList() { FreeCellTree(&head); }
};

TEST(CachedCells, AppendLookUpReplace) {
  CellList list;
  AddCachedCell(&list.head, "Energy", "=@ENERGY");
  AddCachedCell(&list.head, "Empty", "");
  AddCachedCell(&list.head, "", "=1");
  AddCachedCell(&list.head, "Bare", "=");
  // Entries without a name or a rule are still stored and counted.
  ASSERT_EQ(CachedCellCount(list.head), 4);
  // Positions count from 1, while the index look-ups below count from 0: the third entry has
  // position 3, and "Bare", the fourth, has index 3.
  EXPECT_EQ(list.head->next->next->position, 3);
  EXPECT_EQ(list.head->next->rule, nullptr);  // empty text stored as none
  EXPECT_EQ(list.head->next->next->name, nullptr);
  // Names are matched without regard to case.
  EXPECT_STREQ(GetNamedCachedCellRule(list.head, "energy"), "=@ENERGY");
  // An entry without a rule gives the same null as a name that is not in the list, so the rule
  // alone cannot tell the two apart.
  EXPECT_EQ(GetNamedCachedCellRule(list.head, "Empty"), nullptr);
  EXPECT_EQ(GetNamedCachedCellRule(list.head, nullptr), nullptr);
  EXPECT_EQ(GetCachedCellIndexByName(list.head, "BARE"), 3);
  EXPECT_EQ(GetCachedCellIndexByName(list.head, "none"), -1);
  const char* name = nullptr;
  EXPECT_EQ(GetCachedCellRuleByIndex(list.head, 3, &name), nullptr);  // "=" counts as none
  EXPECT_STREQ(name, "Bare");
  // A marker value: an index past the end must leave the caller's name pointer alone, whereas a
  // found entry without a usable rule still sets it.
  name = "untouched";
  EXPECT_EQ(GetCachedCellRuleByIndex(list.head, 9, &name), nullptr);
  EXPECT_STREQ(name, "untouched");
  // The text occurs once inside quotes and once bare, and both places must be replaced.
  AddCachedCell(&list.head, "Ref", "=@REF(\"a:b/c\",E)+@ROW(a:b/c)");
  CachedCellReplaceRuleText(list.head, "a:b/c", "abc");
  EXPECT_STREQ(GetNamedCachedCellRule(list.head, "Ref"), "=@REF(\"abc\",E)+@ROW(abc)");
  CachedCellReplaceRuleText(list.head, "abc", "xabcx");  // would never end: ignored
  EXPECT_STREQ(GetNamedCachedCellRule(list.head, "Ref"), "=@REF(\"abc\",E)+@ROW(abc)");
  // The head comes back null, so the holder's destructor can free it again without harm.
  FreeCellTree(&list.head);
  EXPECT_EQ(list.head, nullptr);
}

TEST(CellLines, Splitters) {
  // The rule column is what formula gives, with spaces outside quotes removed; the raw column is
  // what rawFormula gives, spaces kept from the equals sign on. Tabs stay in both. A name whose
  // opening quote is never closed takes the whole line, equals sign included, and leaves no rule.
  // Quotes inside an unquoted name turn into underscores.
  struct Case {
    const char* inner;
    const char* name;
    const char* rule;
    const char* raw;
  } cases[] = {
      {"\"Energy\"=@ENERGY * 2", "Energy", "=@ENERGY*2", "=@ENERGY * 2"},
      {"Energy = @ENERGY * 2", "Energy", "=@ENERGY*2", "= @ENERGY * 2"},
      {"\"Heat of \\\"F\\\"\"=\"my label\" + 1", "Heat of \"F\"", "=\"my label\"+1", "=\"my label\" + 1"},
      {"  \"open name = 1", "open name = 1", "", ""},
      {"NoRule", "NoRule", "", ""},
      {"Tabs=1\t+ 2", "Tabs", "=1\t+2", "=1\t+ 2"},
      {"Title \"x\" = 1", "Title _x_", "=1", "= 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    std::string name, rule;
    formula(c.inner, &name, &rule);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(rule, c.rule);
    rawFormula(c.inner, &name, &rule);
    EXPECT_EQ(rule, c.raw);
  }
  std::string label, name, rule;
  // The part before the comma is the label, and the rest is split like a cell line, so the spaces
  // inside the parentheses go as well.
  EXPECT_EQ(labelFormula("Fit1, \"Heat\" = @FITVAL( Fit1 )", &label, &name, &rule), 0);
  EXPECT_EQ(label, "Fit1");
  EXPECT_EQ(name, "Heat");
  EXPECT_EQ(rule, "=@FITVAL(Fit1)");
  EXPECT_EQ(labelFormula("Only", &label, &name, &rule), 0);
  EXPECT_EQ(label, "Only");
  EXPECT_EQ(name, "");
  // An unquoted label or name that starts with a digit is refused with code 5, on either side of
  // the comma.
  EXPECT_EQ(labelFormula("9bad", &label, &name, &rule), 5);
  EXPECT_EQ(labelFormula("ok, 9bad", &label, &name, &rule), 5);
}

TEST(CellLines, Quoting) {
  // A name stays bare when it starts with a letter and holds only letters, digits and underscores,
  // as Energy_2 does. A space, a leading digit or a leading underscore brings quotes, and an empty
  // name stays empty.
  struct Case {
    const char* name;
    const char* dq;
    const char* sq;
  } cases[] = {{"Energy_2", "Energy_2", "Energy_2"},
               {"Heat of F", "\"Heat of F\"", "'Heat of F'"},
               {"2nd", "\"2nd\"", "'2nd'"},
               {"_x", "\"_x\"", "'_x'"},
               {"", "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(doubleQuoteName(c.name), c.dq) << c.name;
    EXPECT_EQ(singleQuoteName(c.name), c.sq) << c.name;
  }
}

// Regression: a '"' in a name was written bare and read back split.
TEST(CellLines, RoundTripWithQuotesAndSpaces) {
  const char* names[] = {"Energy", "Heat of \"F\"", "back\\slash", "", "E ~ 2"};
  // Paired with the names by index. No rule has a space outside quotes, because reading a line
  // removes such spaces and the comparison would then fail.
  const char* rules[] = {"=@ENERGY*2", "=\"a b\"+1", "=1", "=2", ""};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
    SCOPED_TRACE(names[i]);
    CellList list;
    const std::string line = MakeCellLine(names[i], rules[i]);
    // The result is 1 when a cell was added and 0 when the text is not a cell line.
    ASSERT_EQ(AddCellFromLine(&list.head, line.c_str()), 1);
    ASSERT_NE(list.head, nullptr);
    // An empty name or rule comes back as null, so both sides are compared as empty strings.
    EXPECT_STREQ(list.head->name != nullptr ? list.head->name : "", names[i]);
    EXPECT_STREQ(list.head->rule != nullptr ? list.head->rule : "", rules[i]);
  }
  CellList list;
  EXPECT_EQ(AddCellFromLine(&list.head, "not a cell line\n"), 0);
  EXPECT_EQ(list.head, nullptr);
}

class MoleculeCells : public MoleculeFixture {};

TEST_F(MoleculeCells, CellsSectionReadBack) {
  TempFolder folder;
  const std::string path = folder.File("doc");
  const std::string head = "HEADER\n";
  const std::string section =
      "BEGINCELLS\n" + MakeCellLine("Energy", "=@ENERGY") + MakeCellLine("Heat of \"F\"", "=1 + 2") + "ENDCELLS\n";
  const std::string all = head + section;
  WriteAll(path, std::vector<unsigned char>(all.begin(), all.end()));
  HeaderSectionRec* rows = MoleculeSectionTable(molecule);
  ASSERT_NE(rows, nullptr);
  FILE* file = fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadMolCells(molecule, file), 0);  // offset 0: no section
  EXPECT_EQ(molecule->cells, nullptr);
  // The section starts right after the 7 bytes of "HEADER\n", which is where its begin keyword
  // must stand.
  rows[kSectionCells].offset = static_cast<int32_t>(head.size());
  EXPECT_EQ(ReadMolCells(molecule, file), 0);
  ASSERT_EQ(CachedCellCount(molecule->cells), 2);
  EXPECT_STREQ(molecule->cells->next->name, "Heat of \"F\"");
  // Written as =1 + 2; the spaces are dropped when the line is read.
  EXPECT_STREQ(molecule->cells->next->rule, "=1+2");
  rows[kSectionCells].offset = 2;  // not at the begin keyword
  EXPECT_EQ(ReadMolCells(molecule, file), 401);
  fclose(file);
  EXPECT_EQ(ReadMolCells(molecule, nullptr), 0);

  OVString* out = nullptr;
  EXPECT_EQ(WriteCells(molecule, &out), 0);
  // Only the cell lines are written, without the begin and end keywords. Finding exactly two also
  // shows that the read refused with 401 left the list as it was.
  EXPECT_EQ(std::string(GetOVStringBuffer(out)),
            MakeCellLine("Energy", "=@ENERGY") + MakeCellLine("Heat of \"F\"", "=1+2"));
  DisposeOVString(&out);
}

// A molecule document written and read again keeps its own cells.
TEST_F(MoleculeCells, OmolDocumentsCarryTheCellList) {
  TempFolder folder;
  molecule->name = strdup("water");
  atom(8);
  AddCachedCell(&molecule->cells, "Heat of \"F\"", "=@ENERGY*2");
  AddCachedCell(&molecule->cells, "E", "=\"a b\"+1");
  const std::string path = folder.File("water.omol");
  ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
  _Molecule* back = nullptr;
  // The second molecule comes from the same pools, so it has to be freed into them at the end of
  // the test.
  ASSERT_EQ(addMolecule(&back, pools), 0);
  ASSERT_EQ(initMolecule(back, 1), 0);
  FILE* file = fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  HeaderSectionRec* rows = MoleculeSectionTable(back);
  ASSERT_NE(rows, nullptr);
  // Has to run before ReadOmolFile: it fills the table of section offsets by which the reader
  // finds the cells.
  ASSERT_EQ(ParseHeaderRecordPOSIX(file, rows), 0);
  EXPECT_EQ(ReadOmolFile(back, file), 0);
  fclose(file);
  ASSERT_EQ(CachedCellCount(back->cells), 2);
  EXPECT_STREQ(back->cells->name, "Heat of \"F\"");
  EXPECT_STREQ(back->cells->rule, "=@ENERGY*2");
  EXPECT_STREQ(back->cells->next->rule, "=\"a b\"+1");
  freeMolecule(back, pools);
}

TEST_F(MoleculeCells, CellFileOfADirectory) {
  TempFolder folder;
  // Lines before the begin keyword are skipped, the keywords match in either case, a line that is
  // no cell is passed over, and C after the end keyword is not read. That leaves A and B.
  const std::string text = "junk\nbegin_cell_definitions\n" + MakeCellLine("A", "=1") + "\"bad line\n" +
                           MakeCellLine("B", "=2") + "END_CELL_DEFINITIONS\n" + MakeCellLine("C", "=3");
  WriteAll(folder.File("cell"), std::vector<unsigned char>(text.begin(), text.end()));
  // A path without a folder part gives -37, while a folder that has no cell file is no error.
  EXPECT_EQ(loadORVANTACell(molecule, "nofolder"), -37);
  EXPECT_EQ(loadORVANTACell(molecule, (folder.path + "/missing/input").c_str()), 0);
  // No file called input is ever written: the path only supplies the folder, in which the file
  // named cell is looked up.
  EXPECT_EQ(loadORVANTACell(molecule, folder.File("input").c_str()), 0);
  ASSERT_EQ(CachedCellCount(molecule->cells), 2);
  EXPECT_STREQ(molecule->cells->name, "A");
  EXPECT_STREQ(molecule->cells->next->rule, "=2");
}

TEST(CellCards, WrittenAndReadBack) {
  TempFolder folder;
  CellList list;
  AddCachedCell(&list.head, "Energy", "=@ENERGY");
  AddCachedCell(&list.head, "Caf\xC3\xA9", nullptr);
  CSSFile file;
  ASSERT_EQ(file.Open(folder.File("doc.cmp").c_str(), "w"), 1);
  // Without a stream path nothing is written and the result says so; a null list with a path still
  // counts as written.
  EXPECT_EQ(OVCellListWriteToSSFile(list.head, &file, ""), kCellStreamNotWritten);
  EXPECT_EQ(OVCellListWriteToSSFile(list.head, &file, "/Sheet/Titles"), kCellStreamWritten);
  EXPECT_EQ(OVCellListWriteToSSFile(nullptr, &file, "/Sheet/Labels"), kCellStreamWritten);
  CStream stream;
  ASSERT_TRUE(stream.fopen("/Sheet/Titles", "rb", &file));
  std::vector<unsigned char> bytes(4096);
  // Cuts the buffer to the number of bytes read, so the size passed to the card reader is the real
  // one.
  bytes.resize(static_cast<size_t>(stream.ReadBinary(bytes.data(), static_cast<int32_t>(bytes.size()))));
  stream.fclose();
  // id, length, "Energy\0", "\0", "=@ENERGY\0", -1, -1
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 0xA0);
  EXPECT_EQ(bytes[3], 0xBD);
  // The length covers the whole card, its own 8-byte head included: 8 + 7 + 1 + 9 + 8 = 33, where
  // the last 8 are the two -1 values of 4 bytes each.
  EXPECT_EQ(bytes[4], 8 + 7 + 1 + 9 + 8);
  CellList back;
  EXPECT_EQ(OVCellListReadCards(&back.head, bytes.data(), bytes.size()), 0);
  ASSERT_EQ(CachedCellCount(back.head), 2);
  EXPECT_STREQ(back.head->rule, "=@ENERGY");
  EXPECT_STREQ(back.head->next->name, "Caf\xC3\xA9");  // through Windows Latin-1
  EXPECT_EQ(back.head->next->rule, nullptr);
  CellList truncated;
  // Twelve bytes hold the 8-byte head and 4 of the 7 name bytes, so the card's stated length of 33
  // runs past the end and the reader answers -39.
  EXPECT_EQ(OVCellListReadCards(&truncated.head, bytes.data(), 12), -39);
  file.Close();
}

TEST_F(MoleculeCells, ObjectsByLabel) {
  _Center* c1 = atom(6);
  _Center* o2 = atom(8, 1.2);
  SetCenterLabel(molecule, c1, "C1");
  SetCenterLabel(molecule, o2, "O2");
  _Link* bond = insertLink(molecule, c1, o2, 2);
  SetLinkLabel(bond, "Bond1");
  void* found = nullptr;
  // Labels are found without regard to case, and the returned kind tells the caller which type the
  // pointer has.
  EXPECT_EQ(ObjPtrByName(molecule, "c1", &found), kEntityAtom);
  EXPECT_EQ(found, c1);
  EXPECT_EQ(ObjPtrByName(molecule, "BOND1", &found), kEntityBond);
  EXPECT_EQ(found, bond);
  // Cleared first, since it still holds the bond; the check below then shows that a failed look-up
  // sets no object.
  found = nullptr;
  EXPECT_EQ(ObjPtrByName(molecule, "nothing", &found), kEntityNone);
  EXPECT_EQ(found, nullptr);
}

}  // namespace
