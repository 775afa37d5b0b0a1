// Pictures of a 3-D view at a higher resolution than the screen: rendered
// tile by tile into an off-screen view, cropped to the marquee or to the
// drawn content, and put on the clipboard, written as JPEG, PNG or PICT
// files, or placed on a printed page.
//
// Main thread only; a render switches the current AGL context to its
// off-screen view and back.
#pragma once

#include "CLMacGUI/shell/PrintInfo.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/files/Files.h"

struct _glx;
struct ControlRecord;

// The resolution factor of clipboard and file pictures: the preference
// "clipresolution" (4 by default).
int ClipResolutionFactor();

// Renders the view's scene at `factor` times its size into a new GWorld
// (*world; the caller disposes it). 0 and no GWorld without a current
// molecule view; -108 when the tiling state or the GWorld cannot be made;
// else the status of making the off-screen view. The background is white,
// or the view's own while the option key is held.
OSStatus RenderHiResImage(_glx* glx, int factor, GWorldPtr* world, int buildFlag);

// 'copy' or 'cut ' of the main window: the selected fragment (the whole
// molecule when nothing is picked) is copied into the model kit's newest
// clipboard slot, and 'cut ' then removes it as "Undo Cut". The picture
// goes on the scrap as 'PICT' (factor x 72 dpi) beside the molecule
// (PutFragmentOnScrap); the desktop clipboard gets both: the picture as
// PNG, the molecule in this program's type, as a molfile and as SMILES text.
OSStatus ImageToClipboard(_glx* glx, OSType command, UInt32 modifiers);
// 'JPEG', 'PNGf' or 'PICT' into `file` (a path); reduce 1 scales the image
// back to the view's size.
OSStatus ImageToFile(_glx* glx, OSType format, const char* file, int reduce);
// Draws the view's picture into the current port at the printer's
// resolution (gMaxDPI / 72).
OSStatus ImageToPrinter(_glx* glx);
// The main window's drawPage: the main view's picture.
OSStatus MainWindowPrintProc(PrintInfo* info, UInt32 page);
