// Key filters of edit-text fields, numeric checks and quoted labels.
#include "CLMacGUI/shell/KeyFilters.h"

#include <cctype>
#include <cstring>

#include "CLMacGUI/shell/Alerts.h"

// Null until InitKeyFilters has run, so that call must come before a dialog installs one of them.
ControlKeyFilterUPP gFloatCharFilter = nullptr;
ControlKeyFilterUPP gNavKeysOnlyFilter = nullptr;
ControlKeyFilterUPP gNormalASCIIOnlyFilter = nullptr;
ControlKeyFilterUPP gPosIntsFilter = nullptr;

namespace {

// Enter (3, on the keypad) and Return (13) are different characters, and several filters treat
// them differently.
constexpr int kEnter = 3, kBackspace = 8, kTab = 9, kReturn = 13, kSpace = 32;

// 28 to 31 are the characters the Mac sends for the left, right, up and down arrows.
bool isArrow(int c) { return c >= 28 && c <= 31; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isLower(int c) { return c >= 'a' && c <= 'z'; }
bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }
bool isFloatChar(int c) { return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e'; }

ControlKeyFilterResult pass() { return kControlKeyFilterPassKey; }
ControlKeyFilterResult block() { return kControlKeyFilterBlockKey; }
ControlKeyFilterResult beep() {
    OVringbell();
    return kControlKeyFilterBlockKey;
}

}  // namespace

ControlKeyFilterResult AppAcceptOnlyPepFloatChars(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    int c = *charCode;
    // Space is blocked silently here; in AppAcceptOnlyFloatChars it falls through to the beep.
    if (c == kEnter || c == kReturn || c == kSpace) return block();
    if (c == kBackspace || c == kTab || isArrow(c) || isFloatChar(c)) return pass();
    return beep();
}

ControlKeyFilterResult AppAcceptOnlyFloatChars(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    int c = *charCode;
    if (c == kEnter || c == kReturn) return block();
    if (c == kBackspace || c == kTab || isArrow(c) || isFloatChar(c)) return pass();
    return beep();
}

ControlKeyFilterResult AppAcceptOnlyNavKeys(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    int c = *charCode;
    if (c == kEnter) return block();
    // Backspace is not in the list, so the field's text can be neither typed nor erased.
    if (c == kTab || isArrow(c)) return pass();
    return beep();
}

ControlKeyFilterResult AppPepSeqFilter(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    int c = *charCode;
    if (c == kSpace) return block();
    if (c == kBackspace || isArrow(c) || c == '-' || c == '.' || isLower(c)) return pass();
    // Upper case is accepted as lower case by changing the character in place: "G" (71) reaches
    // the field as "g" (103).
    if (isUpper(c)) {
        *charCode = SInt16(c - 'A' + 'a');
        return pass();
    }
    return beep();
}

ControlKeyFilterResult AppAcceptOnlyNormalASCII(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    int c = *charCode;
    if (c == kEnter) return block();
    // The range starts at 28 rather than 32 to let the arrows through with the printable
    // characters.
    if (c == kBackspace || (c >= 28 && c <= 127)) return pass();
    return beep();
}

ControlKeyFilterResult AppCalcOptionBox(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    int c = *charCode;
    if (c == kEnter) return block();
    // The ranges leave out exactly the lower-case letters, 97 to 122, which are raised to upper
    // case below, and "~" (126), which beeps.
    if (c == kBackspace || (c >= 28 && c <= 96) || (c >= 123 && c <= 125)) return pass();
    if (isLower(c)) {
        *charCode = SInt16(c - 'a' + 'A');
        return pass();
    }
    return beep();
}

ControlKeyFilterResult AppMultChargeBox(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    int c = *charCode;
    if (c == kEnter) return block();
    if (c == kBackspace || isArrow(c) || c == '+' || c == '-' || isDigit(c) || isUpper(c)) return pass();
    if (isLower(c)) {
        *charCode = SInt16(c - 'a' + 'A');
        return pass();
    }
    return beep();
}

ControlKeyFilterResult AppAcceptOnlyPosInts(ControlRef, SInt16*, SInt16* charCode, EventModifiers*) {
    int c = *charCode;
    if (c == kEnter || c == kReturn) return block();
    // Digits include 0, so a field with this filter can still hold zero.
    if (c == kBackspace || isArrow(c) || isDigit(c)) return pass();
    return beep();
}

void InitKeyFilters() {
    gFloatCharFilter = NewControlKeyFilterUPP(AppAcceptOnlyFloatChars);
    gNavKeysOnlyFilter = NewControlKeyFilterUPP(AppAcceptOnlyNavKeys);
    gNormalASCIIOnlyFilter = NewControlKeyFilterUPP(AppAcceptOnlyNormalASCII);
    gPosIntsFilter = NewControlKeyFilterUPP(AppAcceptOnlyPosInts);
}

int isNumericVal(const char* text, int count) {
    if (!text) return 1;
    for (int i = 0; i < count && text[i]; ++i) {
        char c = text[i];
        // Characters are checked one by one, not the form of the number, so "1-2" or "e" passes as
        // well. The loop ends at a zero byte, which strchr would otherwise find as the end of its
        // list.
        if (!isDigit(c) && !std::strchr("+-.DEde", c)) return 0;
    }
    return 1;
}

void copyShortenedLabel(char* destination, const char* source, int limit) {
    // Limit 0 leaves an empty text; a negative limit writes nothing at all.
    if (limit < 1) {
        if (limit == 0) destination[0] = 0;
        return;
    }
    int length = int(std::strlen(source));
    if (length <= limit) {
        std::memcpy(destination, source, size_t(length) + 1);
        return;
    }
    // Alternately from the start and the end towards the middle; the middle
    // gets the "~".
    int head = 0, tail = 0;
    // limit - 1 characters are shared out, the start getting the odd one. "ABCDEFGHIJ" with limit
    // 6 places 5, head 3 and tail 2, and becomes "ABC~IJ"; limit 1 leaves only "~".
    for (int placed = 0; placed < limit - 1; ++placed) {
        if (placed % 2 == 0)
            ++head;
        else
            ++tail;
    }
    std::memcpy(destination, source, size_t(head));
    destination[head] = '~';
    std::memcpy(destination + head + 1, source + length - tail, size_t(tail));
    destination[limit] = 0;
}

int get_label(const char** cursor, char* destination, int size) {
    const char* p = *cursor;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p != '"') {
        *cursor = p;
        return 0;
    }
    ++p;
    constexpr int kWorkSize = 132;
    char work[kWorkSize + 1];
    int n = 0;
    while (*p && *p != '"' && n < kWorkSize) {
        // Stepping over the backslash lets a quoted quotation mark into the label without ending
        // it. A backslash that is the last character of the text is kept as it is.
        if (*p == '\\' && p[1]) ++p;
        work[n++] = *p++;
    }
    if (*p == '"') ++p;
    *cursor = p;
    work[n] = 0;
    while (n > 1 && std::isspace(static_cast<unsigned char>(work[n - 1]))) work[--n] = 0;
    int start = 0;
    while (start < n && std::isspace(static_cast<unsigned char>(work[start]))) ++start;
    // An empty or blank label counts as none: destination is left untouched, though the cursor has
    // already moved past the opening quote.
    if (start >= n || (n - start == 1 && std::isspace(static_cast<unsigned char>(work[start])))) return 0;
    if (size <= 0) return 0;
    // One byte of size is reserved for the closing zero.
    copyShortenedLabel(destination, work + start, size - 1);
    int length = n - start;
    // A result equal to size means the label was shortened: 10 characters into a size of 7 store 6
    // and return 7.
    return length < size ? length : size;
}
