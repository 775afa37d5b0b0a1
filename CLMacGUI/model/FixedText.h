// Copying text into the fixed-size text fields of the job records.
#pragma once

#include <cstddef>
#include <cstring>

// Copies text into field, cut to its room ("Thermochemical Recipes" does
// not fit the 20 bytes of a theory), always terminated.
template <size_t N>
void SetFixedText(char (&field)[N], const char* text) {
    size_t n = strnlen(text ? text : "", N - 1);
    std::memmove(field, text ? text : "", n);
    field[n] = '\0';
}
