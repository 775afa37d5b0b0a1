// TextEdit stand-in: the record of a single-style text editor that a grid
// keeps for in-place cell editing.
//
//   [x] TENew, TEDispose (null accepted), TEAutoView
//   [x] TESetText, TEGetText, TESetSelect, TEActivate, TEDeactivate
//   [ ] keys, clicks, caret blinking, drawing, scrolling (come with the
//       grid's in-place editing)
//
// Differences from the Mac behaviour:
//   - The text lives in a std::string; TEGetText gives a pointer that stays
//     valid until the next change of the text.
//   - Nothing is drawn: the record only keeps what the grid places and
//     reads back.
#pragma once

#include <string>

#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDTypes.h"

struct TERec {
  Rect destRect;     // where the text is laid out, port-local
  Rect viewRect;     // the visible part, port-local
  CGrafPtr inPort;   // the port current at TENew (may be null)
  std::string text;  // the editor's text, Mac Roman bytes
  int32_t selStart;  // selection start, 0 <= selStart <= selEnd
  int32_t selEnd;    // selection end, <= text length
  bool autoView;     // scroll the selection into view as it moves (TEAutoView)
  bool active;       // caret shown and keys accepted (TEActivate)
};
typedef TERec* TEPtr;
typedef TEPtr* TEHandle;

// A new empty editor over the two rectangles in the current port; null when
// memory runs out. The caller owns it and frees it with TEDispose.
TEHandle TENew(const Rect* destRect, const Rect* viewRect);
void TEDispose(TEHandle te);
void TEAutoView(Boolean fAuto, TEHandle te);
// Replaces the text (length bytes of text); the selection goes to its end.
void TESetText(const void* text, int32_t length, TEHandle te);
// The text, NUL-terminated; "" for a null editor.
const char* TEGetText(TEHandle te);
// Selects [selStart, selEnd), clamped to the text.
void TESetSelect(int32_t selStart, int32_t selEnd, TEHandle te);
void TEActivate(TEHandle te);
void TEDeactivate(TEHandle te);
