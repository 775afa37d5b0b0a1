// The shell's commands as one table: for each command code, what the
// moment must offer for the command to act (a view, a molecule, so many
// atoms, a list, a document that may be written...) and what it changes.
// The menus' enabling (HandleCommandUpdateStatus) and the refusal of a
// change while a list's job runs (DoShellCommand) both read it, so a row
// added here is enabled where it acts and refused where its job holds
// the list, by construction.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/carbon/events/CarbonEvents.h"

struct _MoleculeView;
struct _Molecule;
struct _Structure;
struct _DocInfo;
struct _MoleculeList;

// What the commands read of the current moment.
struct ShellContext {
    _MoleculeView* view;  // the current molecule view, or null
    _Molecule* molecule;  // its molecule, or null
    _Structure* main;     // the molecule's structure, or null
    int atoms;            // the structure's atoms, 0 without one
    _DocInfo* listDoc;    // the list document of the view (ListDocumentOfCurrentView), or null
    _DocInfo* molDoc;     // the molecule's own document, or null
    _MoleculeList* list;  // the view's list, or null
};
ShellContext CurrentShellContext();

// What a command needs of the moment to act; every bit must hold.
enum CommandNeed : uint32_t {
    kNeedsNothing = 0,
    kNeedsMainWindow = 1u << 0,       // the main window exists
    kNeedsView = 1u << 1,             // a current molecule view
    kNeedsMolecule = 1u << 2,         // a current molecule
    kNeedsList = 1u << 3,             // the view belongs to a list
    kNeedsSeveral = 1u << 4,          // that list holds more than one molecule
    kNeedsListDoc = 1u << 5,          // a list document to close
    kNeedsListAtoms = 1u << 6,        // a list document with atoms to save or submit
    kNeedsWritableMolecule = 1u << 7, // the molecule's document may be written
    kNeedsWritableList = 1u << 8,     // the list's document may be written
    kNeedsVisible = 1u << 9,          // something is shown in the main view
    kNeedsNameDatabase = 1u << 10,    // the name database is there
    kNeedsMainFocus = 1u << 11,       // the main window has the user's focus
    kNeedsViewKeys = 1u << 12,        // ... and its keys go to the view
    kNeedsOtherMode = 1u << 13,       // a mode's command: the program is in another mode
    // A change that stays on while the job of its molecule or list holds
    // the document read-only, so that choosing it says why it is refused
    // (Freeze All, Constrain, New Molecule...). Without it a change needs
    // a document that may be written: the building tools (Delete, Minimize,
    // Add Fragment...) are off while the job runs, as the Tools palette's.
    kSaysWhyWhileItsJobRuns = 1u << 14,
};

// What a command changes. A change of a molecule or a list is refused, with
// the one note, while the list's job runs (the job's results would replace
// it); Undo is refused by the target its slot holds (DoUndo).
enum CommandChange : uint8_t { kChangesNothing, kChangesMolecule, kChangesList, kChangesUndoTarget };

struct ShellCommand {
    UInt32 code;                             // the HICommand id the menus and buttons send
    uint32_t needs;                          // CommandNeed bits
    int32_t minAtoms;                        // atoms the current molecule must have at least
    CommandChange changes;
    bool (*acts)(const ShellContext& c);     // a further condition of its own; null: none
};

// Every command of the shell, in menu order.
const std::vector<ShellCommand>& ShellCommandTable();
// The row of a code; null for a code outside the table.
const ShellCommand* FindShellCommand(UInt32 code);
// Whether the command acts in the moment: its item is enabled.
bool ShellCommandActs(const ShellCommand& row, const ShellContext& c);
// A command that changes the molecule or the list, while the list's job
// runs: the one note, and true. False, with nothing shown, otherwise.
bool RefuseShellCommandWhileJobRuns(const ShellCommand& row, const ShellContext& c);
// The check every route of a command makes before acting (the dispatcher,
// the main window's own Paste and Clear, buttons and keys that send the
// code): true when the table says the command changes the current
// molecule or list and it is refused with the note. A change asked where
// it could not act either is refused as well: the note says why.
bool RefuseCommandWhileJobRuns(UInt32 code);
