// TextEdit stand-in: the editor record (see TextEdit.h).
#include "platform/carbon/textedit/TextEdit.h"

#include <algorithm>
#include <new>

TEHandle TENew(const Rect* destRect, const Rect* viewRect) {
  // The master pointer and the record are two allocations, as a handle and
  // its block were; the handle stays valid for the record's whole life.
  TEHandle handle = new (std::nothrow) TEPtr(nullptr);
  if (handle == nullptr) return nullptr;
  *handle = new (std::nothrow) TERec();
  if (*handle == nullptr) {
    delete handle;
    return nullptr;
  }
  TERec& te = **handle;
  // TERec() zeroes the plain fields first, so a null rectangle leaves an all-zero one.
  if (destRect != nullptr) te.destRect = *destRect;
  if (viewRect != nullptr) te.viewRect = *viewRect;
  CGrafPtr port = nullptr;
  GetPort(&port);
  te.inPort = port;
  te.selStart = te.selEnd = 0;
  te.autoView = false;
  te.active = false;
  return handle;
}

void TEDispose(TEHandle te) {
  if (te == nullptr) return;
  // The record goes first, because its address is read from the master pointer.
  delete *te;
  delete te;
}

void TEAutoView(Boolean fAuto, TEHandle te) {
  if (te != nullptr) (*te)->autoView = fAuto != 0;
}

// Copies length bytes, so the source needs no NUL at its end. A null text or a negative length
// empties the editor and puts the selection at 0.
void TESetText(const void* text, int32_t length, TEHandle te) {
  if (te == nullptr) return;
  TERec& rec = **te;
  if (text == nullptr || length < 0) length = 0;
  rec.text.assign(static_cast<const char*>(text), static_cast<size_t>(length));
  rec.selStart = rec.selEnd = static_cast<int32_t>(rec.text.size());
}

const char* TEGetText(TEHandle te) { return te != nullptr ? (*te)->text.c_str() : ""; }

void TESetSelect(int32_t selStart, int32_t selEnd, TEHandle te) {
  if (te == nullptr) return;
  TERec& rec = **te;
  const int32_t n = static_cast<int32_t>(rec.text.size());
  // The start is clamped first because it is the lower bound for the end. With 8 bytes of text,
  // (5, 99) becomes 5 to 8, and (6, 2) becomes the empty selection 6 to 6.
  selStart = std::clamp(selStart, 0, n);
  selEnd = std::clamp(selEnd, selStart, n);
  rec.selStart = selStart;
  rec.selEnd = selEnd;
}

void TEActivate(TEHandle te) {
  if (te != nullptr) (*te)->active = true;
}

void TEDeactivate(TEHandle te) {
  if (te != nullptr) (*te)->active = false;
}
