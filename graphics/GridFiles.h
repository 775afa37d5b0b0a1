// Grid files and point lists: written for requests that ask for them
// (WRITEVOLUME, WRITESURFACE) and read back by READVOLUME and READSURFACE.
// Both come in a binary form (big-endian 32-bit words) and a text form.
//
// Grid file, binary (lengths in Angstrom):
//   OFFSET SIZE MEANING
//   0      48   xmin xmax xstep nx ymin ymax ystep ny zmin zmax zstep nz,
//               twelve floats (the counts too)
//   48     4n   n = nx*ny*nz values, x fastest: floats (value type 2) or ints
// Grid file, text: three lines "%13.7e %13.7e %13.7e %d" (minimum, maximum,
// step and count of x, y, z), then the values, one or more per line.
//
// Point list, binary: count (int), then all x, all y, all z (floats,
// Angstrom), then the values (floats or ints; not read back).
// Point list, text: "%d" count, then "x y z value" per line.
#pragma once

struct GraphicObject;
struct GraphicsRequest;

// Writes the grid to the request's gridFile, text when the request has
// flag 0x100. 0; 2 no memory; 11 the file cannot be written.
int write_grid_points(const GraphicsRequest* request, const GraphicObject* grid);
// Writes the points and values to the request's pointFile, likewise.
int write_point_list(const GraphicsRequest* request, const GraphicObject* points);

// READVOLUME: reads the grid file named after "=" of word ("name" or
// "name[binary]"/"name[ascii]") into a grid object named label. 0; 17 bad
// word, bad name or unreadable file or text header; 6 binary header
// unreadable; 7 bad box or values (no object left behind); 2 no memory.
int read_grid_file(const char* label, const char* word);
// READSURFACE: reads the point list named after "=" of word into a new
// point object (values zero). 0; 17; 6; 7; 2 as above.
int read_file_grid(const char* word, GraphicObject** points);
