// The model kit's selections: written by the kit's panes, read by the
// builder's add operations. One record per application, main thread only.
#pragma once

#include <cstdint>

struct ModelKitState {
    int32_t level;            // build level 1-4; 0 before the kit window exists
    int32_t atomType;         // Sybyl type of the chosen level-1 atom button; 0 none
    int32_t group;            // group table entry; 0 none
    int32_t ring;             // ring table entry; 0 none
    int32_t ligand;           // ligand table entry; 0 none
    int32_t residue;          // amino-acid index (level 3)
    int32_t element;          // atomic number of the level-2 hybrid atom; 0 none
    int32_t bondKind;         // level-2 bond button (control id - 2500); 0 the dot button
    int32_t hybridRow;        // hybrid table entry of the geometry button
    int32_t chirality;        // 1 L, 0 D
    double firstPeptideAngle;   // degrees
    double secondPeptideAngle;  // degrees
    double amideAngle;          // degrees
    int32_t strand;           // peptide strand (chain) number
    int32_t base;             // nucleotide base index (level 4)
    int32_t helixForm;        // 1, 2 or 3
    double helixRise;         // angstrom
    double helixTwist;        // degrees
    int32_t rememberedElement;  // element of the level-2 element button
    int32_t libraryMenuValue;   // value of the library popups
    int32_t groupsMenuValue;    // group popup, shared by levels 1 and 2
    int32_t ringsMenuValue;     // ring popup, shared by levels 1 and 2
    // What the kit window's controls show that the builder reads.
    int32_t libraryVisible;   // the library controls are shown
    int32_t sequenceChecked;  // the sequence check box is on
    char sequenceText[1024];  // the sequence box's text, NUL-terminated
    int32_t strandKindValue;  // the strand-kind popup's value 1-6 (strand kind + 1)
};

// The application's kit state.
extern ModelKitState gModelKit;

// Gives gModelKit its start-up values (also for tests).
void ResetModelKitState();
