// The desktop clipboard on X11: the scrap's desktop back end
// (OVSetDesktopClipboard). A copy of this program is offered to other
// programs through the CLIPBOARD selection, in every type at once; a copy
// that another program owns is read from it. The clipboard speaks through a
// connection of its own to the display that DISPLAY names, watched by the
// event loop, so SDL's event handling never sees the selection traffic.
//
//   [x] owner: TARGETS, TIMESTAMP and each offered MIME type; "text/plain"
//       also as UTF8_STRING, STRING, TEXT and "text/plain;charset=utf-8";
//       data larger than one request goes in INCR pieces
//   [x] reader: the owner's TARGETS and the bytes of one type, INCR
//       included; each answer is waited for at most a few seconds
//   [ ] the PRIMARY selection, MULTIPLE, a clipboard manager's SAVE_TARGETS
//       (a copy goes with the program)
//
// Differences from the Mac behaviour:
//   - Other programs see a copy only while this program runs.
//   - STRING is answered with the UTF-8 bytes of the text (SMILES and
//     molfiles are ASCII).
//
// Main thread only.
#pragma once

// Runs fn(data) so that a display lost inside it comes back as false (the
// presenter's guard); null runs it directly.
typedef bool (*OVDisplayGuard)(void (*fn)(void* data), void* data);

// Connects to the X display named by DISPLAY and installs the scrap's
// desktop back end: 0, or -1 without an X display.
int OVStartDesktopClipboard(OVDisplayGuard guard);
// Removes the back end and closes the connection (the desktop loses what
// this program offered). Safe when not started.
void OVStopDesktopClipboard();
// The display is gone: the back end goes without a word to the server.
void OVAbandonDesktopClipboard();
