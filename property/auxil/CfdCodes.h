// Names of alignment-centre (pharmacophore feature) codes. A code with the
// high bit set is a set of feature flags; any other code is an atomic
// number.
#pragma once

#include <cstdint>

// The name of a code. With text (at least 32 bytes, more for joined names)
// the name is written there and text returned; without, a constant name
// ("UNKNOWN_CFD" when the code has no name of its own).
const char* getCFDstring(int32_t code, char* text);
