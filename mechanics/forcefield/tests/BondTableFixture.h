// Test fixtures of job connection tables: a BondTable laid out like the
// driver's (width-4 rows, overflow rows taken from the end) built from a
// list of bonds, plus a few molecules as bond lists.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace fixture {

struct Bond {
    int a, b;   // 1-based atoms
    int kind;
};

class BondTable {
public:
    explicit BondTable(int atoms, int width = 4) : width_(width) {
        rows_ = static_cast<int>((atoms + 4) * 2.0f) + 1;
        ints_.assign(static_cast<size_t>(8 * rows_ + 16) * width_, 0);
        ints_[0] = atoms + 4;
        ints_[1] = rows_;
        ints_[2] = width_;
        ints_[4] = static_cast<int32_t>(ints_.size());
    }
    BondTable(int atoms, const std::vector<Bond>& bonds, int width = 4) : BondTable(atoms, width) {
        for (const Bond& b : bonds) add(b.a, b.b, b.kind);
    }
    void add(int a, int b, int kind) {
        addOne(a, b, kind);
        addOne(b, a, kind);
        ++ints_[5];
    }
    const int32_t* data() const { return ints_.data(); }

private:
    void addOne(int a, int b, int kind) {
        int row = a;
        for (;;) {
            int32_t* pairs = &ints_[static_cast<size_t>(row) * 2 * width_];
            for (int p = 0; p < width_; ++p) {
                if (pairs[2 * p] < 0) {
                    row = rows_ + pairs[2 * p];
                    goto nextRow;
                }
                if (pairs[2 * p] == 0 || pairs[2 * p] == b) {
                    pairs[2 * p] = b;
                    pairs[2 * p + 1] = kind;
                    return;
                }
            }
            {
                // Row full: its last pair moves to a new overflow row.
                const int k = ++ints_[3];
                int32_t* over = &ints_[static_cast<size_t>(rows_ - k) * 2 * width_];
                over[0] = pairs[2 * (width_ - 1)];
                over[1] = pairs[2 * (width_ - 1) + 1];
                pairs[2 * (width_ - 1)] = -k;
                pairs[2 * (width_ - 1) + 1] = 0;
                row = rows_ - k;
            }
        nextRow:;
        }
    }
    int width_;
    int rows_;
    std::vector<int32_t> ints_;
};

}  // namespace fixture
