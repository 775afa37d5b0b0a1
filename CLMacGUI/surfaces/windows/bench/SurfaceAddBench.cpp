// From the add dialog's OK to the drawn surface: the HOMO, and the
// electrostatic potential on the density, of benzene RHF/6-31G* (102 basis
// functions) requested through the dialog, their grids computed by the
// staged ov_graphics, the mesh made by marching cubes and the first frame
// drawn off-screen. Each iteration starts from a fresh copy
// of the molecule directory (not timed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/AppHooks.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/windows/SurfaceAddDialog.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFBundle.h"

namespace {

namespace fs = std::filesystem;

OSStatus sendCommand(WindowRef window, UInt32 commandID) {
    HICommand command = {};
    command.commandID = commandID;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    const OSStatus status = SendEventToEventTarget(e, GetWindowEventTarget(window));
    ReleaseEvent(e);
    return status;
}

// kind and property: items of the dialog's popups (property 0: none).
void BM_AddDialogOkToDrawn(benchmark::State& state, int kind, int property) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    // The application's hooks and window types, as at start-up: the
    // dialog's request and the engine's run reach the shell through them.
    OVInstallAppHooks();
    InstallShellDocumentTypes();
    InitKeyFilters();
    InstallShellDocumentTypes();  // the add dialog's 'Sfad' document
    const fs::path source = fs::path(OV_SOURCE_DIR) / "graphics/numerics/tests/data/benzene_631gs";
    long vertices = 0;
    double points = 0, step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        char pattern[] = "/tmp/ov_surface_bench.XXXXXX";
        if (!mkdtemp(pattern)) {
            state.SkipWithError("no folder");
            break;
        }
        const std::string folder = pattern, input = folder + "/input";
        fs::copy_file(source / "input", input);
        fs::copy_file(source / "archive", folder + "/archive");
        ViewScene scene;
        scene.open(400, 300);
        scene.glx->isMain = 1;
        _Molecule* m = scene.molecule;
        _Molecule* members[1] = {m};
        _MoleculeList list{};
        list.molecules = members;
        list.count = 1;
        scene.view->list = &list;
        loadORVANTAInput(m, input.c_str());
        loadORVANTAArchive(m, input.c_str());
        _DocInfo doc{};
        FSRef ref;
        FSPathMakeRef(reinterpret_cast<const UInt8*>(input.c_str()), &ref, nullptr);
        NewFSRefPtr(&ref, &doc.file);
        doc.fd = -1;
        m->doc = &doc;
        m->docType = kDocTypeDirectory;
        WindowRef dialog = OpenSurfaceAddDialog();
        ControlRef kinds = GetControlByRefID(dialog, kSfadKindPopup);
        SetControl32BitValue(kinds, kind);
        sendCommand(dialog, 'Surf');
        if (property) {
            SetControl32BitValue(GetControlByRefID(dialog, kSfadPropertyPopup), property);
            sendCommand(dialog, 'Prop');
        }
        state.ResumeTiming();

        sendCommand(dialog, 'ok  ');
        while (m->jobPid < 0) {
            OVRunEventLoopIterations(1);
            usleep(1000);
        }
        scene.draw();

        state.PauseTiming();
        const _IsoEntity* e = m->isoEntities;
        const sur* s = e && e->hostCount ? static_cast<const sur*>(e->hosts[0]->data) : nullptr;
        vertices = s ? s->vertexCounts[0] + s->vertexCounts[1] : 0;
        if (const _vl* v = s ? s->geomVolume : nullptr) {
            points = double(v->div[0]) * v->div[1] * v->div[2];
            step = v->step;
        }
        const bool shown = e && e->disp == 1;
        m->doc = nullptr;
        std::free(doc.file);
        scene.view->list = nullptr;
        scene.glx->isMain = 0;
        scene.close();
        fs::remove_all(folder);
        if (!shown) {
            state.SkipWithError("the surface was not shown");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["vertices"] = double(vertices);
    state.counters["grid_points"] = points;
    state.counters["step_angstrom"] = step;
}
BENCHMARK_CAPTURE(BM_AddDialogOkToDrawn, homo, 4, 0)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_AddDialogOkToDrawn, potential_on_density, 1, 7)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
