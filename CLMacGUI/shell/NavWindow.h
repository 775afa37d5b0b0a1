// The open, save and choose-folder dialogs on screen: one application-modal
// window (Resources/ui/NavWindow.json) that shows a running navigation
// dialog and gives the person's answer back to it.
//
// The window has a path line ("Where:"; a folder typed there and Return go
// to it, or an alert says it does not exist), the folder's entries as a
// list (a ".." row first, then folders, then files, as the dialog's filter
// lets them through; list packages and molecule directories are items, not
// folders to go into), the dialog's popup (document kinds, export options;
// hidden when it has none), a name field, and the New Folder, action and
// Cancel buttons. Paths typed in the path line or the name field may be
// relative to the folder shown or start with "~" (the home folder); a
// save's name may carry the folder to save in ("results/water").
//
// Keys: Return or Enter acts on the name typed when there is one (a folder
// is gone into, an item answered), else opens the folder chosen or
// accepts; Backspace in the list goes up; a letter selects the first entry
// starting with it; the arrows move the choice and Shift-arrows extend it;
// Shift and Ctrl clicks choose several files where the dialog allows it;
// Escape cancels; Tab moves between path line, list and name field.
//
// A save dialog that confirms replacement itself asks before it answers
// with the name of an item that already exists. A forced quit (TERM)
// cancels the dialog.
#pragma once

#include <string>

#include "platform/carbon/dialogs/Navigation.h"

// The presenter of the navigation dialogs (OVSetNavPresenter). Without a
// usable window the dialog is cancelled.
OVNavAnswer PresentNavWindow(NavDialogRef dialog, const OVNavRecord& record);
// Makes PresentNavWindow the navigation dialogs' presenter.
void InstallNavWindowPresenter();

// The folder a dialog starts in when its owner names none
// (kNavCtlSetLocation): the one the last dialog ended in, else the working
// folder. Setting it moves the next start.
std::string NavWindowStartFolder();
void NavWindowSetStartFolder(const std::string& folder);
