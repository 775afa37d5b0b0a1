// The page setup and print dialogs on screen: one application-modal window
// each (Resources/ui/PrintSheet.json) that a person answers for the
// printing model. Page Setup offers the paper and the orientation of the
// main window's page and changes them only on OK; Print names the printer
// and the pages, and prints on Print. Escape or Cancel cancel, Return
// accepts. A forced quit (TERM) cancels.
#pragma once

#include "platform/carbon/printing/Printing.h"

// The printing dialogs' presenter (OVSetPrintDialogPresenter): true when
// the person accepted. Without a usable window the dialog is cancelled.
bool PresentPrintSheet(const OVPrintDialogRecord& record);
// Makes PresentPrintSheet the printing dialogs' presenter.
void InstallPrintSheetPresenter();
