// CFraction: an exact rational number. Atoms keep their formal charge in it
// so that delocalised charges (1/2, 1/3) stay exact; the structure text, the
// SMILES code and the property records use its arithmetic and text form.
//
// Invariant after every operation that ends in Normalize: the denominator
// is positive, the two fields share no factor above 1, zero is 0/1.
// Equality compares the fields and so relies on it. A formal charge of
// 0x7fff/1 means "not set" (see kFormalChargeUnset).
//
// Arithmetic runs in 64 bits and is narrowed after reduction; a result that
// would still not fit in 32 bits, and any zero denominator, becomes 0/1,
// so no operation divides by zero or overflows.
#pragma once

#include <cstdint>
#include <string>

class CFraction {
  public:
    int32_t numerator;    // carries the sign
    int32_t denominator;  // positive once normalised; 1 for whole numbers

    CFraction() : numerator(0), denominator(1) {}
    CFraction(int n, int d);
    CFraction(const CFraction& other) = default;
    CFraction& operator=(const CFraction& other) = default;
    CFraction& operator=(int n);

    CFraction operator+(const CFraction& other) const;
    CFraction& operator+=(const CFraction& other);
    CFraction& operator-=(const CFraction& other);
    bool operator<(const CFraction& other) const;
    bool operator>(const CFraction& other) const;
    bool operator==(const CFraction& other) const;
    bool operator!=(const CFraction& other) const;
    // Fractional part of value / n, sign of the numerator: 7/2 % 3 is 1/6.
    CFraction operator%(int n) const;
    CFraction& operator++();
    CFraction& operator--();
    CFraction operator++(int);
    CFraction operator--(int);

    // "n" or "n/d", a leading '-' for negative values, no blanks or '+'.
    void PutToString(std::string& text) const;
    // Reads "-1/2", "0.5", "1.25", "2/4"; other characters are skipped
    // (so "x1y" is 1); "3/", "3/0", the empty text and numbers too large
    // for 32 bits read as 0. A '+' is skipped like a blank.
    void GetFromString(std::string text);

    // Greatest common factor; 1 when either argument is 0 or +-1.
    static int GCF(int a, int b);
    static int LCM(int a, int b);
    void Normalize();

  private:
    void setReduced(int64_t n, int64_t d);
};

// Numerator of a formal charge that has not been set (over 1).
constexpr int32_t kFormalChargeUnset = 0x7fff;
