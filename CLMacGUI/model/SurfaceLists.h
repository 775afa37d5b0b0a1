// The heads of a molecule's lists of surface meshes, volumes and slices.
// The model makes and frees the record; the records on the lists are the
// surfaces' (Surfaces.h), freed through the results layer's hook.
#pragma once

#include <cstdint>

struct sur;
struct _vl;
struct SliceRec;

// The molecule's lists of meshes, volumes and slices; records are appended.
struct MCsurface {
    sur* surfaces;
    _vl* volumes;
    SliceRec* slices;
    // 1 while the records' data still sit outside the document being written
    // (a molecule directory's request files, or the detached graphics file);
    // writing an ISODATA section clears it.
    int32_t dataElsewhere;
    // Owned or null: the private molecule directory in which the graphics
    // engine computed requests of a molecule whose document is a single
    // file; records with a request file there take their data from it.
    char* workFolder;
};
