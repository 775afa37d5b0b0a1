// Names of alignment-centre (pharmacophore feature) codes. A code with the
// high bit set is a set of feature flags; any other code is an atomic
// number.
#pragma once

#include <cstddef>
#include <cstdint>

// The name of a code. With text (size bytes; joined names reach about 170
// characters) the name is written there, cut to fit, and text returned;
// without, a constant name ("UNKNOWN_CFD" when the code has no name of its
// own). Element centres print as the element symbol.
const char* getCFDstring(int32_t code, char* text, size_t size);

// The code of a name: "UNUSED_CFD" (exact case) 0x80000000; a feature name
// (any case; "|"-joined names give the union of their flags); an element
// symbol; else the text as an integer (0x hexadecimal, leading 0 octal),
// 0 when it is none.
uint32_t getCFDcode(const char* name);

// The name of a priority key (MUST_EXIST, MUST_FIT, NEAR_FIT, OK_TO_MISS).
// With text (at least 16 bytes) the name, or the key in decimal when it
// has none, is copied there and text returned; without, a constant name or
// "????".
const char* getCFDpriorityString(int key, char* text);
