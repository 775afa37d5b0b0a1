// The Edit menu's Undo over structure edits in the main window's view:
// undoing and redoing an edit leaves every atom drawn where it was drawn
// before the edit (undo) or after it (redo), in a turned, moved and scaled
// view of a molecule that stands away from the origin.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/shell/GLXPickMenus.h"
#include "CLMacGUI/shell/UndoCommand.h"
#include "CLMacGUI/shell/tests/MainWindowScene.h"

namespace {

class UndoCommand : public MainWindowScene {
  protected:
    // Water a little away from its minimum, its centroid well off the
    // origin as a molecule read from a file may stand, shown as balls and
    // cylinders in a view turned about y and moved.
    void Water() {
        _Molecule* m = scene.molecule;
        _Center* o = insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 2.0, 1.5, -1.0);
        _Center* h1 = insertAtom(m, nullptr, 1, kGeometryTerminal, 0, 2.8, 1.5, -1.6);
        _Center* h2 = insertAtom(m, nullptr, 1, kGeometryTerminal, 0, 1.2, 1.5, -1.6);
        ASSERT_TRUE(o && h1 && h2);
        ASSERT_NE(insertLink(m, o, h1, 1), nullptr);
        ASSERT_NE(insertLink(m, o, h2, 1), nullptr);
        scene.setModel(3);
        GLXViewRec* record = scene.view->record;
        V_RotateAxis4(record->rotation, 0.6f, 'y');
        record->translation[0] = 0.4f;
        record->translation[1] = -0.3f;
        record->scale = 1.3f;
        scene.draw();
    }
    // The window point of each atom (GL y up), in structure order.
    std::vector<std::array<double, 2>> Projected() {
        GLdouble mv[16], p[16];
        GLint viewport[4];
        scene.matrices(mv, p, viewport);
        std::vector<std::array<double, 2>> out;
        for (int32_t i = 0; i < scene.molecule->main->centreCount; ++i) {
            const _Center* c = scene.molecule->main->centres[i];
            double x = 0, y = 0, depth = 0;
            gluProject(c->x, c->y, c->z, mv, p, viewport, &x, &y, &depth);
            out.push_back({x, y});
        }
        return out;
    }
    static void ExpectSamePlaces(const std::vector<std::array<double, 2>>& was,
                                 const std::vector<std::array<double, 2>>& now, const char* when) {
        ASSERT_EQ(now.size(), was.size()) << when;
        for (size_t i = 0; i < was.size(); ++i)
            EXPECT_LT(std::hypot(now[i][0] - was[i][0], now[i][1] - was[i][1]), 0.5)
                << when << ": atom " << i << " moved from (" << was[i][0] << ", " << was[i][1] << ") to ("
                << now[i][0] << ", " << now[i][1] << ")";
    }
};

// The edits a person makes on the water, each one undoable edit.
void AddMethaneBeside(_glx*, _Molecule* m) {
    ResetModelKitState();
    gModelKit.level = 2;
    gModelKit.hybridRow = 6;
    gModelKit.element = 6;
    const double place[3] = {5.0, 0.5, 1.0};
    ASSERT_EQ(BuilderAdd(m, PickRecord{0, nullptr, nullptr}, place, kOptionKey), 1);
}

void DeleteAHydrogen(_glx*, _Molecule* m) {
    m->main->centres[2]->marked = 1;
    ASSERT_EQ(DeleteMarkedAtoms(m), 1);
}

void MakeABondAromatic(_glx* glx, _Molecule* m) {
    const element bond{kElemBond, reinterpret_cast<uintptr_t>(m->main->links[0]), 0, nullptr};
    OVScriptMenuAnswer(3);
    ASSERT_EQ(DoPickContextualMenu(glx, m, Point{100, 100}, &bond), 1);
}

void Minimize(_glx*, _Molecule* m) {
    ASSERT_EQ(StartMinimize(m, nullptr), 0);
    ASSERT_EQ(ScheduleMinimizeTimer(m), noErr);
    for (int k = 0; k < 30000 && m->minRun; ++k) {
        minimizerPollTimer(nullptr, m);
        if (m->minRun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m->minRun, nullptr) << "the run ended";
}

TEST_F(UndoCommand, UndoAndRedoLeaveTheAtomsWhereTheyWereDrawn) {
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    const struct {
        const char* title;
        void (*edit)(_glx*, _Molecule*);
    } cases[] = {
        {"Undo Add Fragment", AddMethaneBeside},
        {"Undo Delete Atom", DeleteAHydrogen},
        {"Undo Bond Type Change", MakeABondAromatic},
        {"Undo Minimize", Minimize},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.title);
        DropMolecule();
        ASSERT_EQ(scene.attach(gMainWindow.view), 0);
        setCurrentMoleculeView(scene.view);
        Water();
        const auto before = Projected();
        row.edit(glx(), scene.molecule);
        if (HasFatalFailure()) return;
        ASSERT_STREQ(GetUndoMenuState()->title, row.title);
        const auto edited = Projected();
        ASSERT_EQ(DoUndo(), 0);
        ExpectSamePlaces(before, Projected(), "undone");
        ASSERT_EQ(DoUndo(), 0);
        ExpectSamePlaces(edited, Projected(), "redone");
        ASSERT_EQ(DoUndo(), 0);
        ExpectSamePlaces(before, Projected(), "undone again");
    }
}

}  // namespace
