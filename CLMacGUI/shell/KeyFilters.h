// Key filters of edit-text fields and the small text readers that go with
// them: numeric checks and quoted labels.
#pragma once

#include <cstddef>

#include "platform/carbon/controls/Controls.h"

// Each filter passes the key, changes its character and passes it, or
// blocks it; keys a field has no use for beep (OVringbell) as they are
// blocked.
ControlKeyFilterResult AppAcceptOnlyPepFloatChars(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*);
ControlKeyFilterResult AppAcceptOnlyFloatChars(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*);
ControlKeyFilterResult AppAcceptOnlyNavKeys(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*);
ControlKeyFilterResult AppPepSeqFilter(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*);
ControlKeyFilterResult AppAcceptOnlyNormalASCII(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*);
ControlKeyFilterResult AppCalcOptionBox(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*);
ControlKeyFilterResult AppMultChargeBox(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*);
ControlKeyFilterResult AppAcceptOnlyPosInts(ControlRef, SInt16* keyCode, SInt16* charCode, EventModifiers*);

// The filters the dialogs install, made once at start-up (InitKeyFilters).
extern ControlKeyFilterUPP gFloatCharFilter;
extern ControlKeyFilterUPP gNavKeysOnlyFilter;
extern ControlKeyFilterUPP gNormalASCIIOnlyFilter;
extern ControlKeyFilterUPP gPosIntsFilter;
void InitKeyFilters();

// 1 when the first count characters (up to a zero byte) are all digits,
// "+", "-", ".", "D", "E", "d" or "e" (also for an empty text), else 0.
int isNumericVal(const char* text, int count);

// Reads a double-quoted label at *cursor (white space first skipped; a
// backslash quotes the next character; at most 132 characters) into
// destination (size bytes), shortened with "~" in the middle when it does
// not fit. Returns the label's length, at most size; 0 when there is no
// quoted label (the cursor then rests on the first non-blank character).
int get_label(const char** cursor, char* destination, int size);
// Copies source into destination (limit + 1 bytes): whole when it fits,
// else its start and end around a "~", exactly limit characters.
void copyShortenedLabel(char* destination, const char* source, int limit);
