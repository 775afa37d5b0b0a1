// The documents' and formats' calls into the layers above them (the io
// layer's counterpart of ModelHooks.h). Where a document or a reader needs
// the views (the main view's pools, the current molecule), the results it
// carries without interpreting them (surfaces, cells, plots) or the
// application (the job planner, the minimizer, a list's windows), it calls
// an entry of this table. The view installs its entries (OVInstallViewHooks),
// the results theirs (OVInstallResultsHooks), the application the rest
// (OVInstallAppHooks, which also installs the others).
//
// Every entry may be null; a null entry does nothing and returns the
// neutral value named with it, so the io library runs and tests alone: its
// documents then carry the results sections as text without reading them.
// Installing copies the table and returns the previous one. Main thread
// only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct _Molecule;
struct _MoleculeList;
struct _MoleculeView;
struct MolEntityPools;
struct OVString;
struct JobPlanInput;
struct NPlot;
struct PlotCurve;
class CSSFile;
enum ListNews : int32_t;

struct OVIoHooks {
    // ---- the views (the view layer)
    // The main view's pools, where new lists go; null without a main view.
    MolEntityPools* (*mainPools)();
    // The molecule view current in the main view; null when none.
    _MoleculeView* (*currentView)();
    // 1 when the pointer is a live molecule of the pools of a view; 0.
    int (*liveMolecule)(const void* pointer);
    // A molecule view goes away: no view keeps it as its current one.
    void (*forgetView)(_MoleculeView* view);
    // The pools of the GL view that shows the molecule view; null.
    MolEntityPools* (*viewPools)(const _MoleculeView* view);
    // The GL view of the molecule (the main view while it has none yet)
    // zooms out until all the molecules it shows fit, and redraws.
    void (*fitScene)(_Molecule* molecule);
    // A plot's curve (or, with curve null, the plot with its axes and
    // curves) is about to be freed: no view keeps a pick of it.
    void (*forgetPlot)(const NPlot* plot, const PlotCurve* curve);

    // ---- the application
    // The molecule view becomes the current one of its GL view, with the
    // focus changes that follow (setCurrentMoleculeView).
    int (*makeCurrent)(_MoleculeView* view);
    // The list goes away: its windows close first.
    void (*listClosing)(_MoleculeList* list);
    // News of a list (made, members changed, gone, current member chosen
    // afresh: ListNews of MoleculeList.h); the status bar keeps its popups
    // of the lists' members by it.
    void (*listNews)(_MoleculeList* list, ListNews news);
    // A member's name changed: the main window's title (when its view is
    // current), the list's popup item and output window show it.
    void (*nameShown)(_Molecule* molecule, _MoleculeList* list);
    // The list's spreadsheet gained or lost a column: what lists the
    // columns (a plot's Y-axis table) is built again.
    void (*columnsChanged)(_MoleculeList* list);
    // The list's open spreadsheet follows its members (each entry does
    // nothing while the list has no sheet on screen): a new member gets its
    // row; a member leaving loses its row first, so no row outlives its
    // molecule; a renamed member's legend and the formulas naming it follow
    // (oldName null or "" for a first name); a member whose data were read,
    // copied or replaced has its row recomputed.
    void (*memberAdded)(_MoleculeList* list, _Molecule* molecule);
    void (*memberLeaving)(_MoleculeList* list, _Molecule* molecule);
    void (*memberRenamed)(_MoleculeList* list, _Molecule* molecule, const char* oldName);
    void (*memberChanged)(_MoleculeList* list, _Molecule* molecule);
    // A list just opened: its spreadsheet is shown again when it was on
    // screen when the list was saved.
    void (*listOpened)(_MoleculeList* list);
    // The job planner: the command list and job state of a planned job
    // (kJob* of CmdList.h); kJobCompleted when none is installed.
    int (*planJob)(const JobPlanInput* plan, int graphicsMode, char* commandText, int commandSize);
    // Molecular-mechanics optimisation of a molecule just read, waited for;
    // 0 done, else the structure stays as built.
    int (*minimize)(_Molecule* molecule);

    // ---- the results a document carries (the results layer)
    // The surface requests of the molecule with their status words (the
    // planner weighs them); 0 with nothing appended when none is installed.
    int (*surfaceRequests)(_Molecule* molecule, OVString** text);
    // Sections 8 (surface data) and 9 (displayed surfaces) of an open
    // molecule document read into the molecule (or its detached graphics
    // file when there is no section 8); 0.
    int (*readSurfaceSections)(_Molecule* molecule, FILE* file);
    // The same sections built from the molecule, the data taken from where
    // it lies now (`keep`: from the previous document too).
    int (*writeSurfaceSections)(_Molecule* molecule, FILE* previous, int keep, OVString** data,
                                OVString** entities);
    // A molecule directory's graphics: its requests and their data files
    // read into the molecule (the folder of inputPath), or written from the
    // molecule into folder (`keep`: with the data they have; 0); 0 with
    // nothing done when none is installed.
    int (*readDirectoryGraphics)(_Molecule* molecule, const char* inputPath);
    int (*writeDirectoryGraphics)(_Molecule* molecule, FILE* previous, int keep, const char* folder);
    // A surface request added to the molecule (its entity's keyword string
    // and its records' info strings) unless an equal one is there; 0, or
    // -108 when it could not be added.
    int (*addSurfaceRequest)(_Molecule* molecule, const char* keywords, const char* const* infos, int count);
    // After a save: the surface records' data now lie in the saved file.
    int (*reloadSurfaceOffsets)(_Molecule* molecule, FILE* saved);
    // Before the molecule's cell list is written: the open spreadsheet
    // stores the molecule's row into it.
    void (*storeCells)(_Molecule* molecule);
    // Before the list's sheet text is written: the list's open spreadsheet
    // stores its columns, rows and geometry into the list.
    void (*storeList)(_MoleculeList* list);
    // The plots of a list in its sheet text: every plot's blocks appended
    // (0, or an error); one plot made from the block at *cursor (just after
    // its begin line), the cursor moved past its end line. Without them the
    // plot blocks of a sheet text are carried through unchanged.
    int (*writeSheetPlots)(_MoleculeList* list, OVString** text);
    int (*readSheetPlot)(_MoleculeList* list, const char** cursor);
    // A list's new molecule takes the surfaces of the list's current one.
    void (*copyResults)(_Molecule* source, _Molecule* copy);
    // The list goes away: its plots go with it.
    void (*releaseListResults)(_MoleculeList* list);
    // Exchange files: a surface header record read into the molecule (the
    // record made goes to *surface, *displayed tells whether it is shown),
    // a mesh record of that surface (start: where its first mesh record
    // begins, or -1), the number of meshes a frame announces, the surfaces
    // written as records, and the meshes of the surfaces shown loaded from
    // the file after the frames.
    int (*readExchangeSurface)(_Molecule* molecule, const uint8_t* body, size_t size, void** surface,
                               bool* displayed);
    void (*exchangeMesh)(void* surface, int id, int32_t count, int64_t start);
    int32_t (*countExchangeMeshes)(const _Molecule* molecule);
    int (*writeExchangeSurfaces)(FILE* file, _Molecule* molecule);
    int (*loadExchangeSurfaces)(FILE* file, _Molecule* molecule);
    // Windows documents: the surfaces and volumes of a molecule's storage,
    // and the list's plots, read and written.
    int (*readPCGraphics)(_Molecule* molecule, CSSFile& file, const std::string& storage);
    int (*writePCGraphics)(_Molecule* molecule, CSSFile& file, const std::string& storage);
    int (*readPCPlots)(CSSFile& file, _MoleculeList* list);
    int (*writePCPlots)(CSSFile& file, _MoleculeList* list);
};

OVIoHooks OVSetIoHooks(const OVIoHooks& hooks);
const OVIoHooks& OVGetIoHooks();

// The io layer's own entries of the model's table (ModelHooks.h): an edited
// molecule marks its document unsaved.
void OVInstallIoHooks();
