// The custom SMILES dialog (document type 'SmCD', interface "SmilesCustom"):
// a SMILES text becomes the newest custom SMILES fragment of the model kit
// library, optionally optimised, and the kit shows it when the dialog ends
// with 'ok  '. Application-modal; main thread only.
#pragma once

#include "CLMacGUI/shell/Documents.h"

OSStatus SmilesCustomDialogNibInitDocument(_DocInfo* doc, const void* data);
// Ends the open dialog with the result ('ok  ' or 'not!'); nothing when
// none is open. The SMILES minimization poll calls it.
void SmilesCustomDialogNibDismissDialog(OSType result);
// The dialog's window while it is open, else null.
WindowRef SmilesCustomDialogWindow();
