// The plots of a Windows-version document (WindowsDocument.h): the list's
// plots read from /Charts/Plots and written there. The documents reach
// these through their hooks (IoHooks.h).
#pragma once

struct _MoleculeList;
class CSSFile;

int ReadPCPlots(CSSFile& file, _MoleculeList* list);
int WritePCPlots(CSSFile& file, _MoleculeList* list);
