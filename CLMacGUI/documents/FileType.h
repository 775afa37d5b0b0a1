// What kind of file a file is (by extension, name and first lines), the
// reading of an open file into a document's molecule by that kind. The
// open-documents Apple event is the shell's (Documents.h).
#pragma once

#include <cstdint>

#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/files/Files.h"

struct _DocInfo;

// Document type codes detection yields (0: not recognised).
enum : uint32_t {
    kFileTypeListPackage = 'Olst', kFileTypeListDirectory = 'OLST', kFileTypeMolecule = 'Omol',
    kFileTypeInput = 'OINP', kFileTypeExchange = 'Oani', kFileTypeCollection = 'Ostp', kFileTypeWindows = 'PCss',
    kFileTypeSmiles = 'Smil', kFileTypeMDL = 'sdf ', kFileTypeSKC = 'skc ', kFileTypeTGF = 'tgf ',
    kFileTypeXYZ = 'xyz ', kFileTypePDB = 'pdb ', kFileTypeSybyl = 'Sybl', kFileTypeMol2 = 'Syb2',
    kFileTypeMacroModel = 'Macr', kFileTypeText = 'TEXT'
};

// Always 0; *type is the kind found, 0 when nothing fits.
int DetermineFileType(uint32_t* type, const FSRef* fileRef);
int DetermineFileTypeOfPath(uint32_t* type, const char* path);
// The content rules alone, over the text of a file's start.
uint32_t FileTypeFromContent(FILE* file);

// Reads the document's open stream into its molecule (the document's
// data) by the document's type code.
int ProcessDataFile(_DocInfo* document);

