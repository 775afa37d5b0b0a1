// The results layer's hook entries (see ResultsHooks.h).
#include "CLMacGUI/surfaces/ResultsHooks.h"

#include <string>
#include <vector>

#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/Vibration.h"
#include "CLMacGUI/properties/WindowsPlots.h"
#include "CLMacGUI/properties/PlotText.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/surfaces/ExchangeSurfaces.h"
#include "CLMacGUI/surfaces/SurfaceRequests.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/WindowsGraphics.h"

namespace {

// The two bits are tested separately, so one call may free the vibration frames, the surface data
// or both. A null molecule is ignored.
void releaseResults(_Molecule* molecule, uint32_t what) {
    if (!molecule) return;
    if (what & kReleaseVibrationFrames) freeVibrationList(molecule);
    if (what & kReleaseSurfaces) freeMoleculeSurfaceData(molecule);
}

// Returns the largest reach among the surfaces that have vertices and whose owner has disp equal
// to 1, or 0 when none qualifies. Hidden or ownerless surfaces therefore do not widen it.
float surfaceReach(const _Molecule* molecule) {
    float reach = 0;
    if (!molecule || !molecule->surfaces) return reach;
    for (const sur* s = molecule->surfaces->surfaces; s; s = s->next)
        if (s->owner && s->owner->disp == 1 && s->vertices && reach < s->reach) reach = s->reach;
    return reach;
}

// Sections 8 and 9 of a molecule document; a document without surface
// data may keep its surfaces in the detached graphics file beside it.
int readSurfaceSections(_Molecule* molecule, FILE* file) {
    // Three outcomes are told apart: 0 goes on to the entities, kDocNoData falls through to the
    // detached file, and any other status goes straight back to the caller.
    int s = loadIsoData(molecule, file);
    if (s == 0) return loadIsoEntities(molecule, file);
    if (s != kDocNoData) return s;
    char path[4096];
    if (molecule->doc && molecule->doc->file &&
        FSRefMakePath(molecule->doc->file, reinterpret_cast<UInt8*>(path), sizeof path) == noErr)
        if (ReadPlusDetachedGraphicsPath(molecule, path) == 0 && molecule->surfaces->surfaces)
            molecule->surfaces->dataElsewhere = 1;  // the data stay in that file until saved
    // A detached file that is absent or cannot be read is not an error; the document then simply
    // has no surfaces.
    return 0;
}

int writeSurfaceSections(_Molecule* molecule, FILE* previous, int keep, OVString** data, OVString** entities) {
    // The data section comes first, and the entity section is composed only when it succeeded. The
    // first nonzero status is what the caller gets.
    int s = WriteIsoDataSection(molecule, previous, keep, data);
    if (!s) s = WriteIsoEntitySection(molecule, entities);
    return s;
}

int addSurfaceRequest(_Molecule* molecule, const char* keywords, const char* const* infos, int count) {
    // A negative count is treated as zero, which keeps the end pointer from lying before the
    // start.
    const std::vector<std::string> texts(infos, infos + (count > 0 ? count : 0));
    // A request whose keywords match an entity already present counts as done: 0 is returned and
    // nothing is added.
    for (_IsoEntity* e = molecule && keywords ? molecule->isoEntities : nullptr; e; e = e->next)
        if (CompareIsoEntities(e->keywords, keywords)) return 0;
    return makeSurfaceEntry(molecule, keywords, texts) ? 0 : -108;
}

}  // namespace

void OVInstallResultsHooks() {
    // Both tables are filled in as local values and take effect only when handed back by the Set
    // calls, so an entry assigned after its Set call would be lost.
    OVModelHooks hooks = OVGetModelHooks();
    hooks.releaseResults = releaseResults;
    hooks.surfaceReach = surfaceReach;
    hooks.invalidateSurfaces = InvalidateAllIsoEntities;
    OVSetModelHooks(hooks);
    OVIoHooks io = OVGetIoHooks();
    io.surfaceRequests = composeSurfaceInfoString;
    io.readSurfaceSections = readSurfaceSections;
    io.writeSurfaceSections = writeSurfaceSections;
    io.reloadSurfaceOffsets = ReloadSurfaceOffsets;
    io.readDirectoryGraphics = loadORVANTAGraphics;
    io.writeDirectoryGraphics = WriteORVANTAGraphics;
    io.addSurfaceRequest = addSurfaceRequest;
    io.storeCells = StoreMolCellsFromSheet;
    io.storeList = SpreadsheetStoreIntoList;
    io.writeSheetPlots = WriteNPlotDataToString;
    io.readSheetPlot = ReadNPlotDataFromString;
    // The wrapper fixes the argument order, source before copy, and passes no result on to the
    // hook's caller.
    io.copyResults = [](_Molecule* source, _Molecule* copy) { CloneIsoEntityTree(source, copy); };
    io.releaseListResults = PlotDeleteAll;
    io.readExchangeSurface = ReadExchangeSurfaceHeader;
    io.exchangeMesh = NoteExchangeMeshRecord;
    io.countExchangeMeshes = CountExchangeMeshes;
    io.writeExchangeSurfaces = WriteExchangeSurfaces;
    io.loadExchangeSurfaces = LoadSurfacesFromExchangeFile;
    io.readPCGraphics = ReadPCGraphics;
    io.writePCGraphics = WritePCGraphics;
    io.readPCPlots = ReadPCPlots;
    io.writePCPlots = WritePCPlots;
    OVSetIoHooks(io);
}
