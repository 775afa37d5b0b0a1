// The top level of ov_graphics: set-up, loading of the molecule, the
// requests in list order, and the one exit path that reports the reason,
// the run times and the return-code file.
#pragma once

// Exit statuses of ov_graphics besides the archive reader's codes.
enum GraphicsExitStatus {
  kGraphicsSuccess = 0,
  kGraphicsNoMemory = 2,
  kGraphicsIncomplete = 5,      // some request could not be built or processed
  kGraphicsNotWritten = 11,     // the request list could not be rewritten
  kGraphicsNoWorkspace = 12,    // the numerics ran out of room
  kGraphicsBadCommands = 17,    // the commands or the request list could not be read
};

// Program number of ov_graphics in the return-code file.
constexpr int kGraphicsProgramNumber = 165;

// The whole run; does not return.
[[noreturn]] void graphics_main(int argc, char** argv);

// Prints the text on standard output; flushes after a complete line.
void graphics_print_callback(const char* text);
// The run time's exit callback: ends the run with the status.
int graphics_exit_callback(int status, const char* reason);
// Ends the run with the status and message (length 0 or less: the whole
// text; null: no message). Does not return.
[[noreturn]] void graphics_exit(int status, const char* message, int length);
[[noreturn]] void graphics_exit_code(const int* status);
[[noreturn]] void graphics_fatal_exit(const int* status, const char* message, int length);
