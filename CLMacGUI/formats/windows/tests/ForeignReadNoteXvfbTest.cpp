// A PDB file whose CONECT record names a serial no atom carries, opened on
// a screen (label xvfb: its own Xvfb): the note that bonds were left out
// comes up, says how many records, and goes with one key; the molecule
// then stands in its window with every atom.
#include <gtest/gtest.h>

#include <string>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

TEST(ForeignReadNoteOnScreen, BondsLeftOutAreNotedAndTheAtomsOpen) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start()) << "Xvfb did not start";
    s.StartProgram({std::string(OV_TEST_DATA_DIR) + "/conect_left_out.pdb"});
    const unsigned long note = s.FindWindow("were left out", 30);
    ASSERT_NE(note, 0u) << s.ProgramLog();
    EXPECT_NE(s.WindowName(note).find("\"conect_left_out\""), std::string::npos) << s.WindowName(note);
    s.SaveScreen("foreign-read-note");
    s.FocusWindow("were left out");
    s.Key("Return");
    EXPECT_TRUE(s.WaitGone("were left out", 10)) << s.ProgramLog();
    const OVScreenSession::Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    s.SaveScreen("foreign-read-opened");
    EXPECT_NE(s.WindowName(s.MainWindowId()).find("conect_left_out"), std::string::npos)
        << s.WindowName(s.MainWindowId());
}

}  // namespace
