// A Windows-version document carries each molecule's job description, as
// its calculation set-up plans it, in the molecule's Commands stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/tests/WindowsDocumentFixture.h"
#include "CLMacGUI/model/CalcSetup.h"

namespace {

// The whole stream, or "<none>" when the document has no such stream.
std::string StreamText(const std::string& path, const std::string& stream) {
    CSSFile file;
    if (file.Open(path.c_str(), "r") != 1) return "<no file>";
    CStream in;
    // An empty stream gives "", so a document without the stream stays distinguishable from one
    // whose stream is blank.
    std::string text = "<none>";
    if (in.fopen(stream, "rb", &file)) {
        text.assign(size_t(in.GetSize()), '\0');
        // Cut to the bytes really read; a negative result counts as 0, since converted to size_t
        // it would ask for a huge string.
        text.resize(size_t(std::max<int32_t>(0, in.ReadBinary(text.data(), int32_t(text.size())))));
        in.fclose();
    }
    file.Close();
    return text;
}

std::string Planned(_Molecule* m) {
    // Filled with zeros, so the text returned as a C string is empty when the planner writes
    // nothing.
    std::vector<char> commands(16384);
    int state = 0;
    EXPECT_EQ(RunCmdList(m, &m->calc, &state, commands.data(), int(commands.size())), 0);
    return commands.data();
}

}  // namespace

TEST_F(WindowsDocumentTest, EachMoleculesJobGoesToItsCommandsStreamWithCRLF) {
    // Water to optimise at HF/3-21G, methane with the default set-up.
    _Molecule* water = NewListMolecule(list, pools, nullptr);
    ASSERT_EQ(MoleculeSetName(water, list, "water"), 0);
    // Each hydrogen lies 0.757 across and 0.586 along from the oxygen, a bond of about 0.957
    // angstrom.
    _Center* o = insertAtom(water, nullptr, 8, 4, 0, 0, 0, 0.117);
    insertLink(water, o, insertAtom(water, nullptr, 1, 1, 0, 0, 0.757, -0.469), 1);
    insertLink(water, o, insertAtom(water, nullptr, 1, 1, 0, 0, -0.757, -0.469), 1);
    char keywords[] = "OPT HF 3-21G";
    XlateORVANTAKeywordsLine(water, keywords, nullptr);
    _Molecule* methane = NewListMolecule(list, pools, nullptr);
    ASSERT_EQ(MoleculeSetName(methane, list, "methane"), 0);
    insertAtom(methane, nullptr, 6, 4, 0, 0, 0, 0);

    const std::string path = folder.File("jobs.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(path.c_str(), list), 0);
    const std::string planned[2] = {Planned(water), Planned(methane)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // An empty plan would match an empty stream, and the comparison below would prove nothing.
        ASSERT_NE(planned[i], "") << "the planner is installed";
        std::string expected;
        // The planner ends lines with LF and the stream must hold CRLF, so "a\nb" is expected as
        // "a\r\nb".
        for (char c : planned[i]) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
        const std::string stored = StreamText(path, "/Molecules/M000" + std::to_string(i) + "/Commands");
        EXPECT_EQ(stored, expected);
        // Converting a line end that is already CRLF would give CR CR LF, which this search finds.
        EXPECT_EQ(stored.find("\r\r"), std::string::npos) << "each line end written once";
    }
    EXPECT_NE(planned[0], planned[1]);
    EXPECT_NE(planned[0].find("3-21G"), std::string::npos) << planned[0];

    // The stream is written, never read: the molecules import as before.
    int status = 1;
    _MoleculeList* back = Import(path, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(back->count, 2);
    EXPECT_EQ(back->molecules[0]->main->centreCount, 3);
    // Planning the imported water again gives the same text, so its calculation set-up came
    // through the document as well as its atoms.
    EXPECT_EQ(Planned(back->molecules[0]), planned[0]);
}
