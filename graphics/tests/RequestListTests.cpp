// The request list, the Graphic-file fallback and the graphics commands of
// the job input.
#include "graphics/tests/RequestFixture.h"

namespace {

using request_fixture::read_text;
using request_fixture::RequestTest;
using request_fixture::write_text;

// Runs the command reader on files in the scratch directory, which SetUp has made the working
// directory. The files stay there from one read to the next within a test, so tests call
// reset_graphics_commands between reads that must not influence each other.
class CommandsTest : public RequestTest {
 protected:
  // Writes info and input, reads the commands; returns the status.
  int read(const std::string& info, const std::string& input = "", bool withInfo = true) {
    // With withInfo false the info text is ignored, but a list written by an earlier read is still
    // on disk. RequestListLimits therefore removes it before testing the missing list.
    if (withInfo) write_text(dir_ / "info", info);
    // An empty input writes no file, so the input of an earlier read in the same test stays in
    // place.
    if (!input.empty()) write_text(dir_ / "input", input);
    // No list can give the count -1, so a reader that returns without setting the count is
    // noticed.
    count_ = -1;
    return read_graphics_commands(&count_);
  }
  static std::string lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
  }
  std::string line(size_t i) const { return g_requestTable[i].line; }
  int count_ = -1;
};

TEST_F(CommandsTest, RequestListLimits) {
  EXPECT_EQ(read(lines(130)), 0);
  EXPECT_EQ(count_, 65);
  EXPECT_EQ(g_requestTable[64].target, "line 129");
  reset_graphics_commands();
  // One line above the limit refuses the whole list with status 17; it is not cut down to the
  // first 65 requests.
  EXPECT_EQ(read(lines(131)), 17);
  EXPECT_NE(output().find("WARNING: Error too many graphic requests.  MAX=65\n"), std::string::npos);
  reset_graphics_commands();
  EXPECT_EQ(read(lines(5)), 0);
  EXPECT_EQ(count_, 2);
  reset_graphics_commands();
  // An empty list is valid and holds no requests; only a missing one leads to the Graphic files.
  EXPECT_EQ(read(""), 0);
  EXPECT_EQ(count_, 0);
  reset_graphics_commands();
  std::filesystem::remove(dir_ / "info");
  EXPECT_EQ(read("", "", false), 17);  // no list and no Graphic file
  // The carriage returns must go, because the second line becomes a file name.
  EXPECT_EQ(read("surface=density pending\r\ngr_request.1\r\n"), 0);
  EXPECT_EQ(line(0), "surface=density pending");
  EXPECT_EQ(g_requestTable[0].target, "gr_request.1");
}

TEST_F(CommandsTest, GraphicFilesInNameOrder) {
  auto graphic = [&](const char* name, const std::string& title) {
    // The smallest file that carries a full title: 150 zero bytes with the signature at byte 0 and
    // the title from byte 30.
    std::string bytes(150, '\0');
    bytes.replace(0, 10, "su_marchPC");
    bytes.replace(30, title.size(), title);
    write_text(dir_ / name, bytes);
  };
  graphic("GraphicB", "surface=density\tpending");
  graphic("GraphicA", "surface=homo pending");
  write_text(dir_ / "GraphicC", "short");
  write_text(dir_ / "graphicD", std::string(150, 'x'));  // case counts
  // GraphicB was written first, so finding GraphicA in slot 0 shows that names decide the order,
  // not creation.
  ASSERT_EQ(read("", "", false), 0);
  // GraphicC is too short to hold a title but still counts, with a single blank as its line.
  // graphicD is passed over because of its small first letter.
  ASSERT_EQ(count_, 3);
  EXPECT_EQ(line(0), "surface=homo pending");
  EXPECT_EQ(g_requestTable[0].target, "GraphicA");
  EXPECT_EQ(line(1), "surface=density pending");  // the tab became a blank
  EXPECT_EQ(line(2), " ");
  // These requests came from Graphic files, so there is no info list to write back.
  EXPECT_EQ(g_graphicsSettings.rewriteInfo, 0);
  // The title field runs from byte 30 to byte 148, which is 119 characters; the added "b" falls on
  // byte 149.
  std::string title(119, 'a');
  graphic("GraphicA", title + "b");  // byte 149 is never part of the title
  EXPECT_EQ(read_graphic_file_request("GraphicA"), title);
  // A name with a directory part gives the same single blank as a file without a title, although
  // the scratch directory does hold a GraphicA.
  EXPECT_EQ(read_graphic_file_request("../GraphicA"), " ");
}

TEST_F(CommandsTest, InputSettingsAndSections) {
  const std::string input =
      "RHF 6-31G*\nwater\nENDCART\nBEGINGRAPHIN\n"
      "SOLVENT_RADIUS=1.4 PRUNEBYVDW=1.5 ISA_SCALE=0.3 DUMPVOLUME # comment\n"
      "PRINTLEV=0 NEW_MC foo\nEND\nBEGINPROPIN\nNOPOSTHF\nEND\n";
  ASSERT_EQ(read("surface=density pending\n1\n", input), 0);
  EXPECT_FLOAT_EQ(g_graphicsSettings.solventRadius, 1.4f);
  EXPECT_FLOAT_EQ(g_graphicsSettings.pruneByVdw, 1.5f);
  EXPECT_FLOAT_EQ(g_graphicsSettings.isaScale, 0.3f);
  EXPECT_EQ(g_graphicsSettings.dumpVolume, 1);
  EXPECT_EQ(g_graphicsSettings.newMC, 1);
  EXPECT_EQ(g_graphicsSettings.noPostHF, 1);
  // PRINTLEV=0 does not silence the run: the level stays at 1, while the 3 further down is taken
  // as given.
  EXPECT_EQ(g_graphicsPrintLevel, 1);
  // The keyword was typed as "foo"; the message shows it in upper case.
  EXPECT_NE(output().find(" Unknown graphics keyword 'FOO'\n"), std::string::npos);
  reset_graphics_commands();
  ASSERT_EQ(read("surface=density pending\n1\n",
                 "x\nENDCART\nBEGINGRAPHIN\nSOLVENT_RADIUS=-1 PRINTLEV=3 ORIG_MC\nEND\n"),
            0);
  // A negative radius is not taken over; the setting reads 1.0 instead.
  EXPECT_FLOAT_EQ(g_graphicsSettings.solventRadius, 1.0f);
  EXPECT_EQ(g_graphicsPrintLevel, 3);
  EXPECT_EQ(g_graphicsSettings.newMC, 0);
  // sections before ENDCART are not read
  reset_graphics_commands();
  ASSERT_EQ(read("a\n1\n", "x\nBEGINGRAPHIN\nDUMPVOLUME\nEND\nENDCART\n"), 0);
  EXPECT_EQ(g_graphicsSettings.dumpVolume, 0);
}

TEST_F(CommandsTest, Reruns) {
  const std::string info = "surface=density completed\n1\nsurface=homo COMPLETED x\n2\n";
  // Whether a rerun is asked for depends on where the word stands: in the first line, in a
  // following line that starts with "C", or inside a section after ENDCART. The same word in an
  // ordinary title line or loose after ENDCART has no effect.
  struct Case {
    const char* input;
    bool rerun;
  } cases[] = {
      {"GRAPHRERUN RHF\nx\nENDCART\n", true},
      {"RHF\nC graph:rerun\nENDCART\n", true},
      {"RHF\nx GRAPHRERUN\nENDCART\n", false},
      {"RHF\nENDCART\nGRAPHRERUN\n", false},
      {"RHF\nENDCART\nBEGINPROPIN\nGRAPH:RERUN\nEND\n", true},
      {"RHF\nENDCART\nBEGINGRAPHIN\nRERUN\nEND\n", true},
      {"RHF\nENDCART\nBEGINGRAPHIN\nGRAPH:RERUN\nEND\n", true},
  };
  for (const Case& c : cases) {
    reset_graphics_commands();
    ASSERT_EQ(read(info, c.input), 0) << c.input;
    // "completed" has nine letters and "pending" seven, so two blanks fill the gap and the line
    // keeps its length. In the second line the blank before "x" follows them, which makes three.
    EXPECT_EQ(line(0), c.rerun ? "surface=density pending  " : "surface=density completed") << c.input;
    EXPECT_EQ(line(1), c.rerun ? "surface=homo pending   x" : "surface=homo COMPLETED x") << c.input;
  }
}

TEST_F(CommandsTest, SelectorsRenamesAndMacros) {
  const std::string info =
      "surface=density property=potential pending\ngr_request.1\n"
      "surface=homo-91 pending\n1\n";
  // One edit and what it makes of both lines. The prefix "1:" reaches the second request, "*:"
  // reaches both, and the unknown prefix "X:" is reported. A rename changes just the lines that
  // contain the old text and notes itself there as #RENAME=old~new; without a "~" it does nothing.
  struct Case {
    const char* commands;
    const char* line0;
    const char* line1;
    const char* message;
  } cases[] = {
      {"1:EXACT", "surface=density property=potential pending", "surface=homo-91 pending EXACT", ""},
      {"*:SIZE=3.2", "surface=density property=potential pending SIZE=3.2",
       "surface=homo-91 pending SIZE=3.2", ""},
      {"X:EXACT", "surface=density property=potential pending", "surface=homo-91 pending",
       " Unknown graphics keyword 'EXACT'\n"},
      {"GRAPH:MACRO:1",
       "surface=density property=POTTRUNC pending SIZE=3.2 #RENAME=POTENTIAL~POTTRUNC",
       "surface=homo-91 pending SIZE=3.2", ""},
      {"GRAPH:MACRO:2", "surface=density property=potential pending",
       "surface=IONIZATION1 pending #RENAME=HOMO-91~IONIZATION1", ""},
      {"GRAPH:MACRO:7 DUMPVOLUME", "surface=density property=potential pending",
       "surface=homo-91 pending", " Unknown graphics MACRO '7' (GRAPH:MACRO:7 DUMPVOLUME)\n"},
      {"1:RENAME=HOMO~LUMO", "surface=density property=potential pending",
       "surface=LUMO-91 pending #RENAME=HOMO~LUMO", ""},
      {"RENAME=DENSITY", "surface=density property=potential pending", "surface=homo-91 pending", ""},
  };
  for (const Case& c : cases) {
    reset_graphics_commands();
    request_fixture::captured().clear();
    ASSERT_EQ(read(info, std::string("RHF\nENDCART\nBEGINGRAPHIN\n") + c.commands + "\nEND\n"), 0);
    EXPECT_EQ(line(0), c.line0) << c.commands;
    EXPECT_EQ(line(1), c.line1) << c.commands;
    // An empty message is found in any output, so those rows check the two lines alone.
    EXPECT_NE(output().find(c.message), std::string::npos) << c.commands << "\n" << output();
  }
}

TEST_F(CommandsTest, RenamedRequestsStillParse) {
  // Reads one request under the given commands and builds it. The read fills the table but not
  // requests_, which must have a place for index 0 before build_request stores there.
  auto one = [&](const char* commands) {
    reset_graphics_commands();
    read("surface=density property=potential pending\ngr_request.1\n",
         std::string("RHF\nENDCART\nBEGINGRAPHIN\n") + commands + "\nEND\n");
    requests_.clear();
    requests_.resize(1);
    return build_request(0, &requests_);
  };
  ASSERT_EQ(one("GRAPH:MACRO:1"), 0);
  EXPECT_FLOAT_EQ(requests_[0]->size, 3.2f);
  // As a property POTTRUNC gives 3; as a surface it gives 303, as the PropertyWords test shows.
  EXPECT_EQ(requests_[0]->terms[1]->b, 3);  // POTTRUNC on a property
  // an edit that would take the line past its room fails that request
  ASSERT_EQ(one(("*:LABEL=" + std::string(40, 'x')).c_str()), 0);
  std::string grow;
  // The line has 42 characters and each edit adds a blank and 42 more, so six would make 300. The
  // fifth already passes 255: 42 + 5 * 43 = 257.
  for (int i = 0; i < 6; ++i) grow += "*:X" + std::to_string(i) + std::string(40, 'y') + " ";
  EXPECT_EQ(one(grow.c_str()), 17);
  EXPECT_EQ(g_requestTable[0].tooLong, 1);
  EXPECT_LE(g_requestTable[0].line.size(), 255u);
  // a new text with "=" would be renamed again and again
  EXPECT_EQ(one("RENAME=~="), 17);
  EXPECT_EQ(g_requestTable[0].line, "surface=density property=potential pending");
}

}  // namespace
