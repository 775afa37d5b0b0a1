// The table of calculation options: which words the engines take, which of
// them carry a value, of what kind, and with what default.
#pragma once

struct OptRow {
    const char* name;          // null in the end row
    const char* defaultValue;  // "" when none
    int compareLength;         // leading characters compared (strncmp)
    int stepMask;              // 1: an option of the property step
    int takesValue;
    int numeric;
};

constexpr int kOptArrayRows = 164;  // 163 options and the end row
extern const OptRow optArray[kOptArrayRows];

// Room a value needs, terminator included.
constexpr int kOptionValueSize = 256;

// The value of word for the row that matched it, into value (at least
// kOptionValueSize bytes): the text after '=' or, when there is none, the
// row's default. 1 when the row takes no value or the value fits its kind
// (a number: digits and "+-.DEde" only), else 0.
int OptionSupplyValue(const OptRow* row, const char* word, char* value);
// 0 when word already stands whole in text; else OptionSupplyValue for the
// first property-step row that matches the start of word, 0 for none.
int ProcessPropOptions(const char* word, const char* text);
