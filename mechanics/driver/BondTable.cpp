// The connection table of a mechanics run and the force-field hint table.
#include "mechanics/driver/BondTable.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kx/KXOutput.h"
#include "mechanics/forcefield/BondTableRows.h"

namespace {

// Stores the bonds of a run in one flat array of 32-bit ints and keeps force-field hints as short
// texts with integer codes. A bond is entered in the rows of both its atoms; a row that fills up
// continues in an overflow row taken from the end, linked by a negative partner. Readers stop at
// the first zero partner, so additions fill the first free pair and removals close the gap they
// make. Hint entries are referred to by position, which is why resolving one rewrites it in place.
int32_t* pairAt(int32_t* table, int row, int pair) {
  // The row product is formed in 64 bits, and the width comes from the table's own header, which
  // must be set before this is called.
  return table + static_cast<int64_t>(row) * 2 * table[kBtWidth] + 2 * pair;
}

}  // namespace

int32_t* mallocBondTable(int capacity, int width, double factor) {
  // Four pairs make a row of eight ints, enough for the six header fields that occupy row 0.
  if (width < 4) {
    KX_printf("Bond Connection Table (ic) must have at least 4 bonds/atoms\n");
    return nullptr;
  }
  // Capacity 100 with factor 1.5 gives (int)(104 * 1.5) + 1 = 157 rows, and the rows beyond the
  // atoms serve as overflow rows.
  const int rows = static_cast<int>(static_cast<float>(capacity + 4) * static_cast<float>(factor)) + 1;
  // Computed in 64 bits so that an oversized request is caught against INT32_MAX before the total
  // is narrowed into the header.
  const int64_t total = (8LL * rows + 16) * width;
  int32_t* table = (capacity < 0 || total > INT32_MAX)
                       ? nullptr
                       : static_cast<int32_t*>(std::calloc(static_cast<size_t>(total), sizeof(int32_t)));
  if (table == nullptr) {
    KX_printf("Unable to allocate memory for bond table\n");
    return nullptr;
  }
  table[kBtCapacity] = capacity + 4;
  table[kBtRows] = rows;
  table[kBtWidth] = width;
  table[kBtTotal] = static_cast<int32_t>(total);
  return table;
}

void clearBondTable(int32_t* table) {
  if (table == nullptr) return;
  // The wipe covers row 0 as well, so the four sizes are saved and put back; the overflow and bond
  // counts stay zero, which frees the overflow rows again.
  const int32_t keep[4] = {table[kBtCapacity], table[kBtRows], table[kBtWidth], table[kBtTotal]};
  std::memset(table, 0, static_cast<size_t>(table[kBtTotal]) * sizeof(int32_t));
  table[kBtCapacity] = keep[0];
  table[kBtRows] = keep[1];
  table[kBtWidth] = keep[2];
  table[kBtTotal] = keep[3];
}

// Chain links are row offsets and not pointers, so a plain byte copy is a complete, independent
// table that the caller releases with freeBondTable.
int32_t* dupBondTable(const int32_t* table) {
  if (table == nullptr) return nullptr;
  const size_t bytes = static_cast<size_t>(table[kBtTotal]) * sizeof(int32_t);
  auto* copy = static_cast<int32_t*>(std::malloc(bytes));
  if (copy == nullptr) {
    KX_printf("Unable to allocate memory for bond table\n");
    return nullptr;
  }
  std::memcpy(copy, table, bytes);
  return copy;
}

void freeBondTable(int32_t* table) { std::free(table); }

// Follows a's chain until it meets a free pair, b itself or a link. The partner must be positive:
// 0 marks a free pair and a negative value a link.
int add1Bond_(int32_t* table, const int* a, const int* b, const int* type) {
  const int rows = table[kBtRows];
  const int width = table[kBtWidth];
  int row = *a;
  if (row > 0 && row < rows) {
    // Bounding the hops by the row count ends the walk even if damaged links form a loop.
    for (int hops = 0; hops <= rows; ++hops) {
      for (int p = 0; p < width; ++p) {
        int32_t* pair = pairAt(table, row, p);
        if (pair[0] == 0) {
          pair[0] = *b;
          pair[1] = *type;
          return 0;
        }
        if (pair[0] == *b) {
          pair[1] = *type;
          return 0;
        }
        // A link of -1 in a table of 157 rows leads to row 156.
        if (pair[0] < 0) {
          row = rows + pair[0];
          break;
        }
        if (p == width - 1) {
          // Last pair holds another partner: open an overflow row.
          const int used = table[kBtOverflow];
          // With 157 rows and a stored capacity of 104 the left side is 51, so the 49th overflow
          // row is still granted and the 50th refused.
          if (rows - table[kBtCapacity] - 2 < used + 3) {
            KX_printf("Too Many Bonds In Molecule\n");
            return 12;
          }
          const int k = used + 1;
          table[kBtOverflow] = k;
          // The displaced partner moves to the new row before its pair becomes the link. At width
          // 4, a row holding 2, 3, 4, 5 that receives 6 ends as 2, 3, 4, -1, and row R - 1 as 5,
          // 6; the next hop places the 6.
          int32_t* first = pairAt(table, rows - k, 0);
          first[0] = pair[0];
          first[1] = pair[1];
          pair[0] = -k;
          pair[1] = 0;
          row = rows - k;
        }
      }
      if (row <= 0 || row >= rows) break;
    }
  }
  KX_printf("Didn't add bond %d %d %d (IC data overwritten?)\n", *a, *b, *type);
  return 12;
}

int add_bondType_(int32_t* table, const int* a, const int* b, const int* type) {
  ++table[kBtBonds];
  // Both directions are tried even if the first fails, and the first failure is the one returned.
  int status = add1Bond_(table, a, b, type);
  const int second = add1Bond_(table, b, a, type);
  return status != 0 ? status : second;
}

// Fills the hole with the last pair of the chain, so the chain stays free of gaps but its order
// can change.
int delBondEntry(int32_t* table, int a, int b) {
  const int rows = table[kBtRows];
  const int width = table[kBtWidth];
  if (a <= 0 || a >= rows) return 1;
  int32_t* found = nullptr;
  int32_t* last = nullptr;       // last occupied pair of the chain
  int32_t* lastChain = nullptr;  // pair that chained into last's row
  bool lastIsRowStart = false;
  int32_t* chainIntoRow = nullptr;
  int row = a;
  for (int hops = 0; hops <= rows; ++hops) {
    int next = 0;
    for (int p = 0; p < width; ++p) {
      int32_t* pair = pairAt(table, row, p);
      if (pair[0] == 0) break;
      if (pair[0] < 0) {
        next = rows + pair[0];
        chainIntoRow = pair;
        break;
      }
      if (pair[0] == b && found == nullptr) found = pair;
      last = pair;
      // Only an overflow row can be unlinked; the atom's own row has no link leading to it.
      lastIsRowStart = (p == 0 && row != a);
      lastChain = lastIsRowStart ? chainIntoRow : nullptr;
    }
    if (next <= 0 || next >= rows) break;
    row = next;
  }
  if (found == nullptr) return 1;
  if (last != found) {
    found[0] = last[0];
    found[1] = last[1];
  }
  last[0] = 0;
  last[1] = 0;
  // The removed pair was the only one in its overflow row, so the link to that row is cleared and
  // becomes the free pair that ends the chain.
  if (lastIsRowStart && lastChain != nullptr) {
    lastChain[0] = 0;  // the overflow row leaves the chain
    lastChain[1] = 0;
  }
  return 0;
}

int del_bond_(int32_t* table, const int* a, const int* b) {
  const bool first = delBondEntry(table, *a, *b) == 0;
  const bool second = delBondEntry(table, *b, *a) == 0;
  if ((first || second) && table[kBtBonds] > 0) --table[kBtBonds];
  return (first || second) ? 1 : 0;
}

int connected_atoms_(const int32_t* table, const int* atom, int* count, int* list) {
  int n = 0;
  int status = 0;
  forEachBond(table, *atom, [&](int partner, int) {
    // The callback has no way to end the walk, so after the 31st partner the remaining calls do
    // nothing and the message appears once.
    if (status != 0) return;
    if (n == kMaxConnected) {
      KX_printf("Atom number %d is connected by more than %d atoms\n", *atom, kMaxConnected);
      KX_printf("         Possibly too many ligand points.\n");
      KX_printf("         Ignoring bond %d-%d (maybe others)\n", *atom, partner);
      status = 12;
      return;
    }
    list[n++] = partner;
  });
  // With exactly 30 partners there is no closing zero, so callers must go by the count.
  if (n < kMaxConnected) list[n] = 0;
  *count = n;
  return status;
}

int isConn_(const int32_t* table, const int* a, const int* b) { return bondKindBetween(table, *a, *b); }

int isConnc(const int32_t* table, int a, int b) { return bondKindBetween(table, a + 1, b + 1); }

// --- Hint table ------------------------------------------------------------

namespace {

// A positive number written without a sign: its value, else -1.
int unsignedNumber(const char* text) {
  if (text[0] == '\0') return -1;
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    value = value * 10 + (*p - '0');
    // Stops long before the value can overflow; a larger number is treated as text, as is zero.
    if (value > 1000000) return -1;
  }
  return value > 0 ? static_cast<int>(value) : -1;
}

bool growHints(MmHintText** hints, int* capacity) {
  const int grown = 2 * *capacity + 10;
  // Realloc's result is held apart so that on failure the old array stays valid and owned by the
  // caller. Capacity grows 0, 10, 30, 70.
  auto* bigger = static_cast<MmHintText*>(std::realloc(*hints, static_cast<size_t>(grown) * sizeof(MmHintText)));
  if (bigger == nullptr) return false;
  *hints = bigger;
  *capacity = grown;
  return true;
}

}  // namespace

void addHint(int atom, const char* text, MmHintText** hints, int* count, int* capacity, int32_t* codes) {
  if (text == nullptr || hints == nullptr || count == nullptr || capacity == nullptr) return;
  const bool quoted = text[0] == '"';
  if (quoted) ++text;
  if (atom >= 0 && codes != nullptr) {
    // A quoted "12" still ends in its closing quote here, so it is kept as text, while a bare 12
    // gives the code -1012.
    const int number = unsignedNumber(text);
    if (number > 0) {
      codes[atom] = -1000 - number;
      return;
    }
  }
  if (*count >= *capacity && !growHints(hints, capacity)) return;
  char* entry = (*hints)[*count];
  std::strncpy(entry, text, kHintWidth - 1);
  // strncpy leaves no terminator when the text fills the width.
  entry[kHintWidth - 1] = '\0';
  const size_t n = std::strlen(entry);
  if (quoted && n > 0 && entry[n - 1] == '"') entry[n - 1] = '\0';
  ++*count;
  // The count is already raised, so the first entry gets -2001.
  if (atom >= 0 && codes != nullptr) codes[atom] = -2000 - *count;
}

const char* getHintStr(int index, const MmHintText* hints, int count) {
  if (hints == nullptr || index < 0 || index >= count) return nullptr;
  return hints[index];
}

void cleanHints(int atomCount, int32_t* codes, const char* names, int nameWidth, MmHintText* hints, int count) {
  if (hints == nullptr || names == nullptr || codes == nullptr) return;
  for (int k = 0; k < count; ++k) {
    char* entry = hints[k];
    char* mark = std::strstr(entry, "~~");
    if (mark == nullptr) continue;
    const size_t nameLength = static_cast<size_t>(mark - entry);
    for (int i = 0; i < atomCount; ++i) {
      const char* name = names + static_cast<int64_t>(i) * nameWidth;
      // Names sit in fixed-width fields that may lack a terminator. Lengths must agree too, or C
      // would match CA.
      const size_t atomNameLength = strnlen(name, static_cast<size_t>(nameWidth));
      if (atomNameLength != nameLength || std::strncmp(name, entry, nameLength) != 0) continue;
      // Source and target overlap, hence memmove. For the first atom named CA, "CA~~5" becomes "5"
      // and the code -1005; the entry keeps its place so that other codes stay valid.
      std::memmove(entry, mark + 2, std::strlen(mark + 2) + 1);
      const int number = unsignedNumber(entry);
      codes[i] = number > 0 ? -1000 - number : -2000 - (k + 1);
      break;
    }
  }
}
