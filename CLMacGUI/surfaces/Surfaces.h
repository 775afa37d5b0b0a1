// Surface, volume, slice and iso-entity records of a molecule: the mesh and
// grid records named by surface info strings, the info-string text functions,
// and the displayed entities with their keyword strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct _Molecule;
struct _MoleculeList;
struct _IsoEntity;
struct _vl;
struct _glx;
struct GLXViewRec;
struct MolEntityPools;

#include "CLMacGUI/model/SurfaceLists.h"
#include "platform/carbon/qd/QDTypes.h"

// ================================================================ records

// One mesh, possibly two-phased (a positive and a negative lobe of an
// orbital). Allocated zeroed by insertSurface; owned by the molecule's
// surface list. Part 0 of each two-element array is the positive (or only)
// mesh, part 1 the negative mesh.
struct sur {
    char* info;               // owned surface info string, without its status word
    char* requestName;        // owned or null: "gr_request.<n>" of a molecule directory
    int32_t status;           // 0 none, 1 failed, 2 pending, 3 completed
    int32_t dataOffset;       // byte offset of the stored data in the document read
    int32_t dataSize;         // byte count of the stored data; 0 means no data
    int32_t stripCounts[2];   // triangle strips of each part; part 1 only for orbitals
    int32_t* stripSizes[2];   // owned vertices of each strip of each part
    int32_t vertexCounts[2];  // vertices of each part
    float* properties;        // owned mapped property value a positive vertex
    int32_t* colors;          // owned colour index a positive vertex: 0-255 ramp, 256 no value
    float* vertices;          // owned positive mesh: 6 floats a vertex (position, unit normal)
    float* negVertices;       // owned negative mesh, same form
    float propMin, propMax;   // colour range; -100 and 100 when created or reset
    float reach;              // distance from the molecule's centre to the farthest vertex
    int32_t touchesBox;       // 1: a mesh made here reaches the first or last grid plane (lit on both sides)
    float center[3];          // mean of all vertices
    float radius;             // 1.1 x the largest distance of a vertex from the centre
    float maxXYZ[3];          // bounding box
    float minXYZ[3];
    _Molecule* molecule;      // owning molecule
    _vl* geomVolume;          // volume the mesh was computed from; holds one use of it
    _vl* propVolume;          // volume sampled for the property values; holds one use
    float isovalue;           // isovalue of a mesh made here; the 0x7FF00000 NaN marks an engine mesh
    _IsoEntity* owner;        // entity showing this mesh (not owned)
    int32_t exchangeWord;     // surface word of an exchange file's header, written back unchanged
    sur* next;
};

// One property grid. Allocated zeroed by insertVolume; owned by the
// molecule's volume list. Its values exist while useCount is above 0.
struct _vl {
    char* info;               // owned surface info string ("volume=..."), without status word
    char* requestName;        // owned or null: data file of a directory, or stream path
    int32_t status;           // 0 none, 1 failed, 2 pending, 3 completed
    int32_t dataOffset;       // byte offset of the base64 block in a single-file document
    int32_t dataSize;         // bytes of that block, file or stream; 0 means no data
    char* orbitalName;        // owned "volume=" word in the form parseVolType gives
    int32_t useCount;         // meshes and slices holding the loaded values
    int32_t div[3];           // grid points along x, y, z
    float first[3];           // position of grid point (0,0,0), ångström
    float last[3];            // first + (div - 1) x step
    float step;               // spacing of grid points on all three axes
    float minValue, maxValue; // range of the values
    float reach;              // 4 x sqrt(sum over axes of max(first², last²))
    float* values;            // owned div[0] x div[1] x div[2] values, x fastest
    _vl* next;
    _Molecule* molecule;      // owning molecule
};

// One property slice: a square sheet through the molecule on which a volume
// is sampled at columns x rows points per layer (layer after layer, row
// after row, column fastest). Allocated zeroed by makeSlice; owned by the
// molecule's slice list. The per-sample and frame arrays exist while the
// slice is shown.
struct SliceRec {
    char* info;             // owned slice info string
    int32_t status;         // 0 at creation; copied into the slice's host
    int32_t columns, rows, layers;  // 60, 60, 1
    // Maps sheet coordinates to the molecule's (its `rotation` matrix); its
    // scale holds the slice's reach, its radius the distance of the sheet's
    // centre. Another molecule's slice's record while shared.
    GLXViewRec* transform;
    GLXViewRec* ownTransform;       // the record taken for this slice
    float resolution;               // 60, carried
    float minimum, maximum;         // property range of the colours
    int32_t dmode;          // display mode: 0x40000002 contours, else a sheet
    int32_t frameShown;     // 1: the sheet's frame is drawn
    int32_t shape;          // 1 plane, 2 sphere, 3 cylinder (the outline only)
    int32_t style;          // carried
    float spacing;          // between layers, sheet units
    int32_t legendShown;
    float legend[3];        // x and y as fractions of the view from its centre, size
    float* framePoints;     // owned, 52 points a layer, 3 floats each
    float* frameNormals;    // owned, the same
    int32_t* frameStrips;   // owned strip sizes, ten a layer, ended by 0
    int32_t frameVertexCount;
    float* normals;         // owned, 3 floats a sample
    float* lowerPoints;     // owned, 0.005 below each sample along z
    float* points;          // owned sample positions in sheet coordinates
    float* upperPoints;     // owned, 0.005 above
    float* values;          // owned property value a sample (NaN outside the volume)
    int32_t* colors;        // owned colour index a sample: 0-255, 128 empty range, 256 no value
    int32_t levels;         // contour levels; 9
    _vl* volume;            // volume sampled; holds one use of it
    _IsoEntity* owner;      // entity showing the slice (not owned)
    _Molecule* molecule;    // owning molecule
    SliceRec* next;
    MolEntityPools* pools;  // where the transform records came from; null: allocated alone
};

// One data source of an entity. Allocated zeroed; owned by its entity.
struct IsoHost {
    char* info;           // owned surface info string of this source, unchanged
    int32_t status;       // copy of the record's status; the first host carries the entity's
    int32_t kind;         // 1 mesh (sur), 2 volume (_vl), 3 slice (SliceRec), 0 none
    void* data;           // the record in the molecule's lists; not owned
};

// Host kinds.
constexpr int32_t kIsoHostNone = 0;
constexpr int32_t kIsoHostSurface = 1;
constexpr int32_t kIsoHostVolume = 2;
constexpr int32_t kIsoHostSlice = 3;

// Entity kinds.
constexpr int32_t kIsoEntityFixed = 1;       // mesh made by the graphics engine
constexpr int32_t kIsoEntityAdjustable = 2;  // mesh computed here from volumes
constexpr int32_t kIsoEntitySlice = 3;

// Display mode of a new slice (contour lines); of a new mesh or volume: 3.
constexpr int32_t kSliceDisplayMode = 0x40000002;

// A displayed surface or slice of a molecule. Allocated zeroed by
// AddIsoEntity; the molecule's entity list owns it.
struct _IsoEntity {
    char* keywords;       // owned isoEntityString ("TYPE=HOMO~ISOVAL=0.032~...")
    char* label;          // owned, registered in the molecule's label register
    int32_t kind;         // kIsoEntityFixed, kIsoEntityAdjustable or kIsoEntitySlice
    int32_t similar;      // entities of the molecule that compared equal when this one was made
    int32_t disp;         // 1 shown, 0 hidden, -1 cannot be shown (data pending or failed)
    int32_t dmode;        // display mode: 1 dots, 2 mesh, 3 solid; bit 0x40000000 translucent
    int32_t pdisp;        // 1 mapped property shown, 0 not, -1 no property
    int32_t hostCount;
    IsoHost** hosts;      // owned array of owned hosts, in the order of the info strings
    _IsoEntity* next;
};

// ============================================== surface records (sur)

// Cuts the status word off info (in place), then appends a new zeroed mesh
// record to the molecule's surface list. Null (after an alert) when out of
// memory. The record is owned by the list.
sur* insertSurface(_Molecule* molecule, char* info);
// Releases the mesh, property and colour arrays, zeroes the counts and reach,
// gives back the uses of both linked volumes. reset: range back to -100..100.
void freeSurfaceData(sur* surface, int reset);
// freeSurfaceData, then frees the texts and the record (not unlinked).
void deleteSurface(sur* surface);
// Records from this one to the end of its list.
int CountSurfaces(const sur* surface);

// ================================================= volume records (_vl)

// Cuts the status word off info (in place), then appends a new zeroed volume
// record to the molecule's volume list. Null (after an alert) when out of
// memory.
_vl* insertVolume(_Molecule* molecule, char* info);
// Frees the values and zeroes the use count, grid, range and reach; texts,
// status and data position stay.
void freeVolumeData(_vl* volume);
// Gives back one use of the volume's values: the last use frees them.
void releaseVolumeUse(_vl* volume);
// freeVolumeData, then frees the texts and the record (not unlinked).
void deleteVolume(_vl* volume);
// The "volume=" word of info with an orbital offset in square brackets
// ("homo-1" gives "homo[-1]"), into out (at least strlen(info) + 3 bytes).
void parseVolType(const char* info, char* out);

// ================================================= slices

// Appends a new slice with the default settings to the molecule's slice
// list: a 60 x 60 sheet of one layer spanning -2 to 2 in molecule units,
// drawn as 9 contour lines with its frame. Null when out of memory.
SliceRec* makeSlice(_Molecule* molecule, const char* info);
// Shows a slice whose volume is loaded: transform sharing over the list
// (apply-to-all), sheet, reach, property range ("PVAL=" or the volume's),
// samples and colours; marks the entity shown.
void SetSliceOnEnvironment(_Molecule* molecule, _IsoEntity* entity, SliceRec* slice);
// Apply-to-all turned on (share) or off for the list: the slices of the
// list's other molecules move with the matching slice of current (one
// reference of its transform), or take a copy of the shared transform as
// their own again.
void ShareListSlices(_MoleculeList* list, _Molecule* current, bool share);
// (Re)builds the sheet and frame arrays; colour indexes start at 256.
void loadPlaneSlice(SliceRec* slice);
// Samples the volume at every sample point through the transform, then
// recolours; nothing when the volume's values are not loaded.
void loadValuesSlice(SliceRec* slice);
void assignColorsSlice(SliceRec* slice);
// Turns the slice matrix by a rotation given in view coordinates about the
// slice's own centre.
void sliceRotate(const float* rotation, float* matrix, const _Molecule* molecule);
// Moves the slice matrix along the view's x ('x') or y ('y') axis by amount
// view units, or scales it by amount about its own centre ('z').
void sliceTrans(int axis, float amount, float* matrix, const _Molecule* molecule);
// After a motion of the slice's transform: its radius when it moved, and
// every shown slice on that transform samples again.
void SliceTransformMoved(SliceRec* slice, int translated);
// The distance of the sheet's centre from the molecule's origin, also
// stored as the transform's radius.
float radiusSlice(SliceRec* slice);
// The value at the point where the ray r0-r1 (sheet coordinates) meets the
// triangle named `name` (two a cell, see processPickedSlice); picked[0] the
// meeting point, picked[1] one unit along the normal towards r0. The cell
// whose first sample is s names its triangles 2s and 2s + 1. 1, or 0 for a
// name of no cell.
int sliceValueOnRay(const SliceRec* slice, int32_t name, const float* r0, const float* r1, float* value,
                    float picked[2][3]);
// The value at point of triangle abc with corner values va, vb, vc.
float linearValue(const float* point, const float* a, const float* b, const float* c, float va, float vb, float vc);
// Frees the slice's arrays and gives back its use of its volume.
void freeSliceData(SliceRec* slice);
// freeSliceData, then frees the info string, gives back the transforms and
// frees the record.
void deleteSlice(SliceRec* slice);

// ===================================================== info strings

// Longest info string the text functions handle (longer input is cut).
constexpr size_t kInfoStringMax = 1023;

// Status code of an info string (2 pending, 3 completed, 1 failed, 0 none);
// cuts the word, the blanks before it and everything after it off the text.
int StripSurfaceStatus(char* text);
// The status word of a code: "unknown", "failed", "pending" or "completed".
const char* SurfaceStatusWord(int status);
// Where word begins when text ends with it (case-insensitive), else null.
const char* isInfoStatus(const char* text, const char* word);
// 1 when "value=0.08" occurs in text (case-insensitive).
int isInfoBondDensityValue(const char* text);
// 1 when text contains "homo" or "lumo" (case-insensitive).
int isOrbital(const char* text);
// Value of key (case-sensitive) up to a blank, tab or the end, copied into
// out (outSize bytes). out when the value is non-empty, else null with out
// emptied.
char* InfoParseString(const char* text, char* out, size_t outSize, const char* key);

// Word readers: find the key (case-insensitive), copy what follows it up to
// the first blank into out (outSize bytes); the offset of the value in text,
// or -1 with out emptied when the key is absent.
int parseVol(const char* text, char* out, size_t outSize);
int parseSurf(const char* text, char* out, size_t outSize);
int parseProp(const char* text, char* out, size_t outSize);
int parseValue(const char* text, char* out, size_t outSize);
int parseChar(const char* text, char* out, size_t outSize, char key);

// flag: encloses text in vertical bars in place (the buffer holds two more
// characters); 0: removes every '|'.
void makeTextAbsolute(char* text, int flag);
// Copy text into out (outSize bytes) with the orbital offsets of the
// "volume=", "surface=" and "property=" values in braces ("homo{-1}"), or
// with every brace removed. The offset of the rewritten "property=" value in
// out, or -1 when there is none.
int addInfoBrackets(char* out, size_t outSize, const char* text);
int removeInfoBrackets(char* out, size_t outSize, const char* text);

// ===================================================== iso-entities

// Longest keyword string, and longest value of one of its items.
constexpr size_t kIsoKeywordsMax = 1023;
constexpr size_t kIsoValueMax = 79;

// Keyword string for a request: name "surface", "volume", "slice" or null.
// New heap string (free() it), or null for a null or empty info string.
char* MakeIsoEntityString(const char* info, const char* name);
// Value of key into out (outSize bytes): out, possibly empty, when the key
// is present; else null with out emptied.
char* GetIEKeywordValue(const char* keywords, char* out, size_t outSize, const char* key);
// Rebuilds the entity's keyword string in canonical order with key set to
// value; returns the new string (owned by the entity), or null when out of
// memory (the old string stays).
char* SetIEKeywordValue(_IsoEntity* entity, const char* key, const char* value);
// 1 when every deciding key has the same value (or default), case-insensitive.
int CompareIsoEntities(const char* a, const char* b);
// Appends a new entity with a host for each info string; null when the
// molecule is null, there are no info strings, or memory runs out.
_IsoEntity* AddIsoEntity(_Molecule* molecule, const char* keywords, const char* const* infos, int count);
// The entity of the molecule that matches entity (same similar index
// preferred), or null.
_IsoEntity* GetSimilarIsoEntity(const _IsoEntity* entity, _Molecule* molecule);
// The mesh of the entity's first host, or null (a slice, no host).
sur* IsoEntityMesh(const _IsoEntity* entity);
// First entity of the molecule with a host of that kind on that record.
_IsoEntity* HostDataIsOwned(_Molecule* molecule, const void* data, int kind);
// Gives the entity's label back; with a text takes a new one (mode 1: next
// free numbered label of that prefix; mode 0: the text itself when free,
// else its prefix and the next free number) and writes it into the
// entity's LABEL item, so that what is saved is what is shown.
void SetIELabel(_Molecule* molecule, _IsoEntity* entity, const char* text, int mode);
// Derives display flag, property display and the first host's status.
void SetIsoEntityStatus(_IsoEntity* entity);
// Marks the entity's records pending and the entity not displayable; a
// shown entity is hidden first (the model hook `surfaceOff`).
void InvalidateIsoEntity(_Molecule* molecule, _IsoEntity* entity);
// Every entity of the molecule, then its surface lists refill (the model
// hook `invalidateSurfaces`, when its results are dropped).
void InvalidateAllIsoEntities(_Molecule* molecule);
// Unlinks the entity from the molecule's list and frees it; the records stay.
void RemoveIsoEntity(_Molecule* molecule, _IsoEntity* entity);
// Frees the entity with its hosts and gives its label back; clears *entity.
// Does not unlink it. Records it owned lose their owner link.
void freeIsoEntity(_Molecule* molecule, _IsoEntity** entity);
// Frees the molecule's entities, meshes, slices and volumes (the lists' record stays).
void freeMoleculeSurfaceData(_Molecule* molecule);

// ============================================ document sections (text)

struct OVString;

// 1 for a mesh made by the graphics engine (NaN isovalue) that an entity
// shows: its data are stored with the document.
int IsStoredEngineMesh(_Molecule* molecule, const sur* surface);
// Appends the ISOENTITY section: each entity's keyword string, then one
// "@" line per host. Nothing for a molecule without entities.
int WriteIsoEntitySection(_Molecule* molecule, OVString** text);
// Appends the ISODATA section without data: one header line per stored
// record ("<info> <status word>~0"). Nothing without entities or records.
int WriteIsoDataSectionHeaders(_Molecule* molecule, OVString** text);
// Makes pending records, without data, from the header lines of an ISODATA
// section (the text after its "BEGINISODATA" line).
int LoadIsoDataHeadersOnly(_Molecule* molecule, const char* text);
// Makes the entities of an ISOENTITY section (the text after its
// "BEGINISOENTITY" line).
int readIsoEntities(_Molecule* molecule, const char* text);
// The entities of the document's ISOENTITY section (none is no error); those
// shown when it was saved are loaded from the document and shown again. The
// first failure of a display is returned.
int loadIsoEntities(_Molecule* molecule, FILE* file);
// Replaces the destination's surface records and entities with pending
// copies of the source's. Returns the entity reader's status.
int CloneIsoEntityTree(_Molecule* source, _Molecule* destination);
// Makes a record for each header line of the ISODATA section at the
// molecule's recorded offset, with its data position in file (engine meshes
// get the NaN isovalue). 0; 400 no section, 401, 403, or -39 for a
// truncated section.
int loadIsoData(_Molecule* molecule, FILE* file);
// After a document was written: every record whose info string begins with
// a header's takes its data position, size and status; hosts and entities
// follow. -38 for a null file. The document writer calls it on the file it
// has just written (the documents' `reloadSurfaceOffsets`).
int ReloadSurfaceOffsets(_Molecule* molecule, FILE* file);
// The same matched through the hosts' info strings; the matched records'
// loaded data are released.
int ReloadIsoData(_Molecule* molecule, FILE* file);
// Appends the surface request text (the "info" file of a molecule
// directory): "<info>  <status word or dependent>" and the request name, per
// mesh and per owned volume. 0 or the first append error.
int composeSurfaceInfoString(_Molecule* molecule, OVString** text);
// The graphics files of a molecule directory being written into folder:
// "info" with every request, and "gr_request.<n>" with the data of each
// stored record that has them (from where they lie now: the previous
// document, a work folder or directory, the exchange file's mesh in
// memory); without keep, or without data, a stored record is "pending".
// Nothing without requests. 0, or the first write error (a file that
// cannot be made is passed over).
int WriteORVANTAGraphics(_Molecule* molecule, FILE* previous, int keep, const char* folder);
// Reads a molecule directory's "info" (the folder of inputPath) into the
// molecule: a mesh or volume record for each request, completed with its
// request file when that is there and not empty, failed when the engine
// said so, else pending; a fixed entity for each engine mesh and an
// adjustable one for each "dependent" mesh over its volumes. Marks the
// records' data as lying in the directory. A missing or empty "info" is 0
// with nothing done.
int loadORVANTAGraphics(_Molecule* molecule, const char* inputPath);

// ============================================================ measures

// Area of both meshes together, and the sum of the absolute volumes they
// enclose (orientation from the vertex normals).
void calcSurfaceAreaVolume(const sur* surface, double* area, double* volume);
// Sets the mesh's centre, radius (1.1 x the farthest vertex), box and reach
// from point (the molecule's centre, three doubles).
void calcSurfaceSphere(sur* surface, const double* point);
// Van der Waals volume and area of the molecule's atoms (free valences as
// hydrogen; dummy atoms and ligand points left out). Out values are left
// untouched when the computation fails. Always 1.
int checkSurfaceAreaVolume(_Molecule* molecule, double* volume, double* area);

// ============================================ surface and volume files

// Reads a volume file from the start of f into v (grid and values). 0, or 2
// after an alert naming the failing field; values null then.
int loadVolumeData(_vl* v, FILE* f);
// Scans the values for their range; stores and returns it.
int MinMaxVolume(_vl* v, float* minimum, float* maximum);
// Reads a surface file into s. mode 0: the block at s's data offset and
// size; mode 1: the whole file. 0; 1 format or memory error, 2 incomplete
// data (both after an alert; the owner entity is invalidated); -38 when the
// file's size cannot be had.
int loadSurfaceData(sur* s, _Molecule* m, FILE* f, int mode);
// The bytes of a surface, in order, from wherever they are kept.
struct MeshByteSource {
    virtual ~MeshByteSource() = default;
    // Copies up to n bytes into out; how many arrived.
    virtual size_t Read(void* out, size_t n) = 0;
    // Passes over n bytes; false when that cannot be done.
    virtual bool Skip(int64_t n) = 0;
};
// Reads a surface from the stream of a Windows-version document (a surface
// file's bytes, its length not counted): mesh blocks follow until a strip
// count no longer arrives. The steps before the blocks report in messages
// of their own ("Error reading the moldat record. ..."), those of the
// blocks as loadSurfaceData; every failure is 2, after the same alert.
int loadSurfaceStream(sur* s, _Molecule* m, MeshByteSource& stream);
// Reads a volume from the stream of a Windows-version document (`size`
// bytes, a volume file's): as loadVolumeData, with the stream's own words
// for a header that is no volume's ("Surface of unrecognized type ...") and
// a short title ("Error reading the title record. %d items were read.").
int loadVolumeStream(_vl* v, MeshByteSource& stream, int64_t size);
// Exchanges the two phases of an orbital surface that has both.
void swapSurfPhases(sur* s);
// Range of the mapped property values; 0..0 without a property.
void minMaxProperty(sur* s);

// ============================================================ sampling

// Value of the volume at point (three floats) by trilinear interpolation;
// the 0x7FF00000 NaN outside the grid's box (the border is inside) or for a
// grid without a cell along some axis.
float linearSlice(const float* point, const _vl* v);
// Unit normal at point towards lower values (central differences, one-sided
// and doubled at the border); zero where the field is flat.
void linearPosGrad(const float* point, float* normal, const _vl* v);
// Samples the property volume at every positive vertex (absolute values for
// an orbital property) and sets the range over the valued ones; v becomes
// the property volume (the caller has counted the use).
void loadSurfProp(sur* s, _vl* v);

// The detached graphics file next to a single-file document ("<document>
// graphics"): a mesh record and an entity for each surface record, its
// display text applied. 0, or kDocNoDetachedGraphics when the file cannot
// be opened. The record count is bounded by the file's size.
constexpr int kDocNoDetachedGraphics = 400;
int ReadPlusDetachedGraphicsPath(_Molecule* m, const char* documentPath);
// The same for the molecule's own document. 0, kDocNoDetachedGraphics
// without the file, or the error of finding the document's path.
int ReadPlusDetachedGraphicsFile(_Molecule* m);
// Reads a fixed entity's mesh from the document's detached graphics file
// (its block); 0 when the file cannot be opened or the entity is of
// another kind, else the reader's status.
struct _DocInfo;
int DisplayPlusSurface(_Molecule* m, _DocInfo* doc, _IsoEntity* e);
// Reads a fixed entity's mesh from the molecule's exchange file; other
// kinds give 0 without reading.
int DisplayExchangeSurface(_Molecule* m, _IsoEntity* e);
// A Windows-version mesh stream base64-encoded into a scratch file, rewound,
// handed back in *out; the record's data size becomes the encoded length.
// 0; -108 without memory for the stream, -38 without a scratch file (the
// record unchanged), or the stream reader's status.
int ConvertPCSurfaceFile(_Molecule* m, sur* s, FILE** out);
// Applies a detached file's display text ("PROP=", "TRANSP=", "DISPTYPE=",
// "MAXPOT=", "MINPOT=" items) to an entity and its mesh.
void ApplyPlusDisplayText(_IsoEntity* e, sur* s, const char* text);

// ====================================================== marching cubes

// Rebuilds the positive mesh of s from v at isovalue (strips of 3 to 7
// vertices, unit normals towards lower values); stores the isovalue and the
// geometry volume (the caller counts its use). A null volume, a grid without
// cells or a failed allocation leaves the mesh empty.
void PosMcube(sur* s, _vl* v, float isovalue);
// The same for the negative mesh (the caller passes the negated isovalue);
// the isovalue is not stored.
void NegMcube(sur* s, _vl* v, float isovalue);
// Emits the strips of cell (i, j, k), corner 0 at (x, y, z), edge d: sizes
// appended to stripSizes, positions (normals zero) to vertices. The caller
// guarantees room for 4 strips and 12 vertices.
void marchCube(float x, float y, float z, int32_t i, int32_t j, int32_t k, const _vl* v, float d, int32_t* stripCount,
               int32_t* stripSizes, int32_t* vertexCount, float* vertices, float isovalue);

// ====================================================== display model

// Loads a volume's values when it has no user yet (the document's base64
// block, or the directory's request file), then links it to target (a
// mesh's geometry or property volume, a slice's volume) and counts the use.
// 0; -1 no data, -43 no request file, -38 or a seek, decoding or reader
// status.
int loadVolume(_Molecule* m, _IsoEntity* e, void* target, _vl* v, FILE* document);
// Reads a volume's grid from its stream of a Windows-version document (its
// request name is the stream's path). 0, or the reader's status.
int LoadPCVolumeData(_Molecule* m, _vl* v);
// Reads a mesh from its base64 block of a single-file document.
int loadProSurface(_Molecule* m, sur* s, FILE* document);
// Loads and builds an entity's data from the molecule's single-file
// document (opened read-only for the span of the call when it is closed).
int DisplayProEntity(_Molecule* m, _IsoEntity* e);
// The same from an open document file.
int DisplayProEntityFrom(_Molecule* m, _IsoEntity* e, FILE* document);
// The same from a molecule directory's request files.
int DisplayORVANTASurface(_Molecule* m, _IsoEntity* e);
// A request file of the molecule's directory, opened read-only (a plain
// file name of that directory only; no link followed); null otherwise.
FILE* OpenSurfaceRequestFile(const _Molecule* m, const char* name);
// The same in the molecule's work folder (MCsurface); null without one.
FILE* OpenWorkFolderRequest(const _Molecule* m, const char* name);
// The file that holds a record's data while they still lie outside the
// molecule's document (data-elsewhere flag): the molecule directory's
// request file from its start (*length -1: all of it), or else the detached
// graphics file from the record's offset (*length = size). Null when there
// is none or it cannot be opened; the caller closes it.
FILE* OpenDataElsewhere(const _Molecule* m, const char* requestName, int32_t offset, int32_t size, int64_t* start,
                        int64_t* length);
// The path of the molecule's document, or empty.
std::string SurfaceDocumentPath(const _Molecule* m);
// The ISODATA section of a single-file document as text: a header line and
// the base64 block of each stored engine mesh and volume. Data come from the
// document the molecule was read from (previous, copied as they stand), or,
// while they lie elsewhere, from the molecule directory's request file or
// the detached graphics file (encoded here); a record without a source, or
// every record when keep is 0, is written pending without data. Nothing
// without entities or records.
int WriteIsoDataSection(_Molecule* molecule, FILE* previous, int keep, OVString** text);
// The range of "PVAL=<min>@<max>": 1, or 0 without the item.
int GetIEPropRange(const _IsoEntity* e, float* minimum, float* maximum);
struct _MoleculeList;
// The molecules a surface change applies to, [from, to): the whole list
// with apply-to-all, else the current molecule.
void GetSurfChangeRange(const _MoleculeList* list, int* from, int* to);

// Builds host 0's mesh of a volume entity from its geometry volume at
// isovalue: both phases for an orbital ("mo" in TYPE=, then the SWAP= phase
// swap), else one mesh with the property volume sampled onto it; then its
// sphere about the molecule's centre.
void MakeIsoSurface(_Molecule* molecule, _IsoEntity* e, float isovalue);
// Swaps host 0's phases when the keyword string has "SWAP=1".
void CheckSwapPhases(_IsoEntity* e);
// Colour indexes from the property values and range: 0..255 on the ramp
// (a reversed range reverses it), 128 for an empty range, 256 without a
// value. Two-phase surfaces are left alone.
void assignSurfaceColors(sur* s);
// Rounds a range to the digits shown (six significant, within +-9999.99),
// maximum first; the texts (9 bytes each, may be null) keep to 8 characters.
void correctPotentials(float* minimum, float* maximum, char* minText, char* maxText);
// Sets "PVAL=" to the rounded range "<min>@<max>".
void SetIEPropVals(_IsoEntity* e, float minimum, float maximum);
// The label of a property name, in place: orbitals "|HOMO|" (two more
// characters), others lower case.
void MakePropertyAbsolute(char* text);
