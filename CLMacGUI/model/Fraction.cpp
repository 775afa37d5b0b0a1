// CFraction arithmetic, comparison and text form.
#include "CLMacGUI/model/Fraction.h"

#include <cstdlib>
#include <utility>

namespace {

// Does exact arithmetic on reduced fractions. Sums, differences, remainders and parsed text are
// worked out in 64 bits and go through setReduced, which moves the sign to the numerator, divides
// by gcf64 and checks the 32-bit range before it stores. Sums with unlike denominators first scale
// both sides to the lcm64 of the denominators. Comparison assumes fields already reduced this way;
// they are public, so code that writes them directly has to call Normalize.
int64_t gcf64(int64_t a, int64_t b) {
    a = std::llabs(a);
    b = std::llabs(b);
    if (a <= 1 || b <= 1) return 1;
    if (a < b) std::swap(a, b);
    while (b != 0) {
        int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Dividing by the common factor before multiplying keeps the steps no larger than the result: 4
// and 6 give 2 * 2 * 3 = 12. A zero argument gives 0, which += and -= test for before they divide.
int64_t lcm64(int64_t a, int64_t b) {
    int64_t g = gcf64(a, b);
    return g * (a / g) * (b / g);
}

}  // namespace

CFraction::CFraction(int n, int d) : numerator(n), denominator(d) { Normalize(); }

CFraction& CFraction::operator=(int n) {
    numerator = n;
    denominator = 1;
    return *this;
}

int CFraction::GCF(int a, int b) { return static_cast<int>(gcf64(a, b)); }
int CFraction::LCM(int a, int b) { return static_cast<int>(lcm64(a, b)); }

void CFraction::setReduced(int64_t n, int64_t d) {
    if (d == 0) {
        numerator = 0;
        denominator = 1;
        return;
    }
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // gcf64 answers 1 for a zero argument, so without this branch 0/6 would keep its 6 and not
    // equal 0/1.
    if (n == 0) {
        numerator = 0;
        denominator = 1;
        return;
    }
    int64_t g = gcf64(n, d);
    if (g > 1) {
        n /= g;
        d /= g;
    }
    // Tested after reduction, so 3000000000/2 is still stored, as 1500000000/1.
    if (n > INT32_MAX || n < INT32_MIN || d > INT32_MAX) {
        numerator = 0;
        denominator = 1;
        return;
    }
    numerator = static_cast<int32_t>(n);
    denominator = static_cast<int32_t>(d);
}

void CFraction::Normalize() { setReduced(numerator, denominator); }

CFraction CFraction::operator+(const CFraction& other) const {
    CFraction sum = *this;
    sum += other;
    return sum;
}

CFraction& CFraction::operator+=(const CFraction& other) {
    if (denominator == other.denominator) {
        setReduced(static_cast<int64_t>(numerator) + other.numerator, denominator);
    } else {
        int64_t l = lcm64(denominator, other.denominator);
        if (l == 0) {
            setReduced(0, 0);
            return *this;
        }
        // For 1/2 + 1/3, l is 6 and the numerator 1 * 3 + 1 * 2 = 5, giving 5/6.
        setReduced(numerator * (l / denominator) + other.numerator * (l / other.denominator), l);
    }
    return *this;
}

CFraction& CFraction::operator-=(const CFraction& other) {
    // Negated in 64 bits because the negative of INT32_MIN does not fit in 32.
    int64_t n = -static_cast<int64_t>(other.numerator);
    if (denominator == other.denominator) {
        setReduced(static_cast<int64_t>(numerator) + n, denominator);
    } else {
        int64_t l = lcm64(denominator, other.denominator);
        if (l == 0) {
            setReduced(0, 0);
            return *this;
        }
        setReduced(numerator * (l / denominator) + n * (l / other.denominator), l);
    }
    return *this;
}

bool CFraction::operator<(const CFraction& other) const {
    if (denominator == other.denominator) return numerator < other.numerator;
    // Cross-multiplying in 64 bits compares the same values as scaling both
    // to the common multiple; denominators are positive after Normalize.
    return static_cast<int64_t>(numerator) * other.denominator <
           static_cast<int64_t>(other.numerator) * denominator;
}

bool CFraction::operator>(const CFraction& other) const { return other < *this; }
bool CFraction::operator==(const CFraction& other) const {
    return numerator == other.numerator && denominator == other.denominator;
}
bool CFraction::operator!=(const CFraction& other) const { return !(*this == other); }

CFraction CFraction::operator%(int n) const {
    CFraction r;
    r.setReduced(numerator, static_cast<int64_t>(denominator) * n);
    // 7/2 % 3 arrives here as 7/6, and 7 % 6 leaves 1/6. The remainder shares no new factor with
    // the denominator, so no second reduction is needed. With n = 0 the value is already 0/1.
    r.numerator = r.numerator % r.denominator;
    if (r.numerator == 0) r.denominator = 1;
    return r;
}

CFraction& CFraction::operator++() {
    // One whole is denominator/denominator, so 1/2 becomes 3/2. The sum cannot gain a common
    // factor; setReduced is needed for its range check.
    setReduced(static_cast<int64_t>(numerator) + denominator, denominator);
    return *this;
}

CFraction& CFraction::operator--() {
    setReduced(static_cast<int64_t>(numerator) - denominator, denominator);
    return *this;
}

CFraction CFraction::operator++(int) {
    CFraction old = *this;
    ++*this;
    return old;
}

CFraction CFraction::operator--(int) {
    CFraction old = *this;
    --*this;
    return old;
}

void CFraction::PutToString(std::string& text) const {
    text = std::to_string(numerator);
    if (denominator != 1) text += "/" + std::to_string(denominator);
}

void CFraction::GetFromString(std::string text) {
    enum State { kStart, kSigned, kWhole, kSlash, kDenominator, kDecimal };
    // Accumulators beyond this are refused rather than overflowed.
    constexpr int64_t kLimit = 100000000000000000LL;  // 1e17
    State state = kStart;
    int64_t sign = 1, whole = 0, denom = 0;
    int decimals = 0;
    bool tooLarge = false;

    for (char c : text) {
        if (c == '-') {
            if (state == kStart) {
                sign = -1;
                state = kSigned;
            }
        } else if (c >= '0' && c <= '9') {
            int digit = c - '0';
            if (state == kStart || state == kSigned || state == kWhole || state == kDecimal) {
                // Digits before and after the point collect in one number: "1.25" gives whole =
                // 125 and decimals = 2, later 125/100 and so 5/4. The limit is tested after each
                // digit, so the next multiplication by 10 still fits in 64 bits.
                whole = whole * 10 + digit;
                if (state == kDecimal) ++decimals;
                else state = kWhole;
                if (whole >= kLimit || decimals > 17) tooLarge = true;
            } else {
                denom = denom * 10 + digit;
                state = kDenominator;
                if (denom >= kLimit) tooLarge = true;
            }
        } else if (c == '.') {
            if (state == kStart || state == kSigned || state == kWhole) state = kDecimal;
        } else if (c == '/') {
            if (state == kWhole) state = kSlash;
        }
        if (tooLarge) break;
    }

    // 0/1 is set first so that text ending in a state the switch does not handle, such as "3/" or
    // "-", reads as 0.
    numerator = 0;
    denominator = 1;
    if (tooLarge) return;
    switch (state) {
    case kWhole: setReduced(sign * whole, 1); break;
    case kDenominator: setReduced(sign * whole, denom); break;
    case kDecimal: {
        int64_t power = 1;
        for (int i = 0; i < decimals; ++i) power *= 10;
        setReduced(sign * whole, power);
        break;
    }
    default: break;
    }
}
