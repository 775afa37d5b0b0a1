// The open-documents event: files opened in order, the first failure
// reported by name and nothing opened after it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// Drives OpenDocumentsFromArguments with arrays of paths and checks its result, the alerts shown
// and the number of open documents. One test needs no molecule and passes paths that do not exist;
// the other uses this fixture, whose saved() builds a small molecule, writes it to the temporary
// folder and returns the path. Both install the document handlers before opening, and the alert
// log is cleared first so that the counts cover a single call.
class OpenDocumentsTest : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        OVClearAlerts();
    }
    // A saved document of another molecule with two atoms.
    std::string saved(const char* name) {
        _Molecule* m = nullptr;
        EXPECT_EQ(addMolecule(&m, pools), 0);
        EXPECT_EQ(initMolecule(m, 1), 0);
        _Center* c = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
        _Center* o = insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 1.2, 0, 0);
        insertLink(m, c, o, 2);
        std::string path = folder.File(name);
        EXPECT_EQ(SaveOmolToPath(m, nullptr, path.c_str()), 0);
        // The molecule is freed once written, so only the file can supply the two atoms that are
        // counted after opening.
        freeMolecule(m, pools);
        return path;
    }
    TempFolder folder;
};

}  // namespace

TEST(OpenDocumentsEvent, StopsAtTheFirstFailureAndReportsIt) {
    ASSERT_EQ(InstallDocumentHandlers(), 0);
    OVClearAlerts();
    TempFolder folder;
    const char* paths[] = {"/nonexistent/first.omol", "/nonexistent/second.omol"};
    EXPECT_NE(OpenDocumentsFromArguments(2, paths), 0);
    ASSERT_EQ(OVShownAlerts().size(), 1u);  // reported once; the second never tried
    EXPECT_NE(OVShownAlerts()[0].message.find("first.omol"), std::string::npos);
    // The array still holds missing paths, but with a count of zero none is tried and the result
    // is success.
    EXPECT_EQ(OpenDocumentsFromArguments(0, paths), 0);
}

TEST_F(OpenDocumentsTest, ThreeFilesOfWhichTheSecondFails) {
    ASSERT_EQ(InstallDocumentHandlers(), 0);
    _glx main{};
    main.pools = pools;
    main.isMain = 1;
    // The global points at a local variable, so it is cleared again before the test returns.
    gGLXArray[0] = &main;
    std::string good = saved("good.omol"), bad = folder.File("bad.omol"), third = saved("third.omol");
    std::ofstream(bad) << "neither a header nor an input\n";
    // All three files get the same type and creator, so the bad one differs from its neighbours
    // only in its content.
    for (const std::string& path : {good, bad, third})
        SetFileCreatorTypePOSIX(path.c_str(), 'Omol', kOmolCreator);
    int before = CountDocuments();
    const char* paths[] = {good.c_str(), bad.c_str(), third.c_str()};
    EXPECT_EQ(OpenDocumentsFromArguments(3, paths), -128);
    EXPECT_EQ(CountDocuments(), before + 2) << "the first list and its member; nothing of the others";
    ASSERT_EQ(OVShownAlerts().size(), 1u) << "reported once, by name";
    EXPECT_NE(OVShownAlerts()[0].message.find("bad.omol"), std::string::npos);
    // Indexes start at zero, so the count taken before opening is the index of the first new
    // document, here the list.
    _DocInfo* first = GetIndDocument(before);
    ASSERT_NE(ListOfDocument(first), nullptr);
    EXPECT_EQ(ListOfDocument(first)->molecules[0]->main->centreCount, 2);
    DisposeDocument(&first);  // the member goes with its list
    EXPECT_EQ(CountDocuments(), before);
    gGLXArray[0] = nullptr;
}
