// The mini database browser: a small floating window with what the name
// database holds for the current molecule's compound: a turning 3-D view of
// one entry and a table of the compound's entries, one row per level of
// theory (its lowest-energy entry) whose children are the other entries of
// that theory, by energy relative to it. Its buttons replace the current
// molecule, or every molecule of the document, by database structures.
// The window is made once, when the database starts, and is then only
// shown and hidden (the status bar's database button toggles it). Main
// thread only.
#pragma once

#include <vector>

#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/controls/DataBrowser.h"

constexpr OSType kMiniDBBrowserDocType = 'mDBB';

OSStatus MiniDBBrowserInitDocument(_DocInfo* doc, const void* data);
// Makes the window, hidden. 0 or the error of its set-up.
OSStatus OpenMiniDBBrowser();
// True when the window exists and is visible (or hidden with the
// application); its window either way.
bool IsMiniDBBrowserVisible(WindowRef* window);
// Fills the browser from the molecule's name cluster, places it with its
// lower-left corner at the status bar's browser button and shows it. 0 for
// no molecule.
OSStatus ShowMiniDBBrowser(_Molecule* molecule);
// When the window is visible, fills it from the cluster (null: no match).
OSStatus SetMiniDBBrowserFromSMILES(CNameCluster* cluster);
OSStatus InvalidateMiniDBBrowserScene();
// The entry in the view (null: none) and the window's replace commands
// ('DBrp' the current molecule, 'DBrA' every molecule of its document).
CNameEntry* MiniDBBrowserShownEntry();
OSStatus MiniDBBrowserCommand(UInt32 command);
// The name database is about to be freed: the rows and the entry shown,
// which are its records, are let go.
void MiniDBBrowserDatabaseGone();
// The window's entry view (its GL view, molecule and tumbling).
struct DBEntryView;
DBEntryView* MiniDBBrowserEntryView();

// One table row: a level of theory (its lowest-energy entry and the others
// of that theory as children), or one of those others.
struct MiniDBBrowserRow {
    CNameEntry* entry = nullptr;
    CFStringRef text = nullptr;             // the row's one column; owned
    std::vector<CNameEntry*> children;      // only top-level rows have any
};
// The top-level rows of a cluster, in theory-text order (the caller frees
// them with MiniDBBrowserFreeRow).
std::vector<MiniDBBrowserRow*> MiniDBBrowserRowsForCluster(const CNameCluster* cluster);
// The rows made when a top-level row is opened: "rel.Energy:%f" in kJ/mol.
std::vector<MiniDBBrowserRow*> MiniDBBrowserChildRows(const MiniDBBrowserRow* parent);
void MiniDBBrowserFreeRow(MiniDBBrowserRow* row);
