// The run's list of graphics requests and the graphics commands of the job
// input. Requests come from the molecule directory's request list ("info",
// two lines per request: the request line, then the target file), or, when
// there is none, one per "Graphic*" file of the directory from the title in
// its header. The input's BEGINGRAPHIN and BEGINPROPIN sections set the
// run-wide settings below and may edit the request lines (renames, keywords
// added to selected requests, reruns of completed requests).
#pragma once

#include <string>
#include <vector>

// Longest request or target line, in characters.
constexpr int kRequestLineMax = 255;
// Most request slots; one more line than 2 * kMaxRequests is an error.
constexpr int kMaxRequests = 65;

// One request of the table.
struct RequestSlot {
  std::string line;    // the request line, at most kRequestLineMax characters
  std::string target;  // the target line: the file that receives the result
  int tooLong = 0;     // 1 when an edit would have grown the line past its room
};

// The request table: one slot per complete pair of lines, in list order.
extern std::vector<RequestSlot> g_requestTable;

// Run-wide graphics settings (start values in parentheses).
struct GraphicsSettings {
  int dumpVolume = 0;          // DUMPVOLUME: text dumps of the writers (off)
  float solventRadius = 1.0f;  // SOLVENT_RADIUS, Angstrom (1.0)
  float pruneByVdw = 0.0f;     // PRUNEBYVDW, Angstrom (0)
  float isaScale = 0.0f;       // ISA_SCALE (0)
  int newMC = 0;               // NEW_MC on, ORIG_MC off (off)
  int noPostHF = 0;            // NOPOSTHF of the BEGINPROPIN section (off)
  int rewriteInfo = 1;         // off when the requests came from Graphic files (on)
};
extern GraphicsSettings g_graphicsSettings;

// Loads the request table and the commands of the job input; *count gets
// the number of requests. 0, or 17 when the requests cannot be read (too
// many lines, no request list and no Graphic file, unreadable directory).
int read_graphics_commands(int* count);

// The request text in the header of a graphic file written by this engine
// (bytes 30 to 149 after a "PC" at bytes 8 and 9), control characters as
// blanks; a single blank when the file has none. The name is one path
// component of the working directory.
std::string read_graphic_file_request(const char* name);

// Applies one graphics-section line of the job input (macros, renames,
// keywords for selected requests, settings); rerun is set by RERUN words.
void apply_graphics_line(const char* line, int* rerun);

// Resets the table and the settings to their start values (tests).
void reset_graphics_commands();
