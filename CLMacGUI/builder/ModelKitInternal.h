// What the model kit's window, panes and view share (not for other
// folders): the window record, button groups, the preview area, pictures.
#pragma once

#include <string>

#include "platform/carbon/controls/Controls.h"

struct _glx;

struct KitRecord {
    WindowRef window;
    _glx* view;             // the 3-D preview's `_glx`
    ControlRef viewControl; // its control (2001)
    // The selected button of each button group.
    ControlRef level1;
    ControlRef kind2, geometry2, bond2;
    ControlRef residue3, conformation3;
    ControlRef base4, form4;
    ControlRef modal;
    // Sequence texts of levels 3 and 4 while another level shows.
    std::string peptideText, nucleotideText;
    // The picture in the well.
    int pictureID;
    std::string caption;
    int previewState;  // 0 picture, 1 3-D view, 2 sequence box
};
extern KitRecord gKit;

// The kit control with that id, or null.
ControlRef KitControl(SInt32 id);
SInt32 KitControlID(ControlRef control);
// Makes b the selected button of its group (see the window code).
void KitSelectButton(ControlRef* selected, ControlRef b);
// Switches the main window to 'Addf' when it is in another mode.
void KitEnsureAddMode();

// The 3-D view's GL drawable leaves the window (set-up).
void KitDetachView();
void KitShowPicturePreview();
void KitShow3DPreview();
void KitShowSequencePreview();
// Puts a picture in the well: its id and the text it shows.
void KitShowPicture(int id, const std::string& caption);

// Levels 1 and 2 (ModelKitAtoms.cpp).
OSStatus KitSetUpShared(WindowRef window);
OSStatus KitSetUpLevel2(WindowRef window);
OSStatus KitShowLevel1();
OSStatus KitShowLevel2();
OSStatus KitLevel1Command(UInt32 command, ControlRef sender, MenuItemIndex item);
OSStatus KitLevel2Command(UInt32 command, ControlRef sender, MenuItemIndex item);
void KitSetStartChoices();
void KitLibraryPick(ControlRef popup);
void KitRebuildLibraryMenus();

// Levels 3 and 4 (ModelKitSequences.cpp).
OSStatus KitSetUpLevel3(WindowRef window);
OSStatus KitSetUpLevel4(WindowRef window);
void KitStartLevel3();
void KitStartLevel4();
OSStatus KitShowLevel3();
OSStatus KitShowLevel4();
OSStatus KitLevel3Command(UInt32 command, ControlRef sender, MenuItemIndex item);
OSStatus KitLevel4Command(UInt32 command, ControlRef sender, MenuItemIndex item);

// The custom SMILES dialog (SmilesDialog.cpp).
OSStatus RunSmilesCustomDialog();
