// Feature code tables of alignment centres and their names.
#include "property/auxil/CfdCodes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "geometry/ElementSymbols.h"

namespace {

struct CodeName {
  uint32_t code;
  const char* name;
};

// Each row holds the high bit and one flag of its own. Row order is the order of names in a joined
// text, so DIRECTION comes last although its flag is 0x80.
const CodeName kPrimary[] = {
    {0x80000001u, "HBA_center"},     {0x80000002u, "HBA_lp"},         {0x80000010u, "HBD_CENTER"},
    {0x80000020u, "HBD"},            {0x80000040u, "HBD_EMPTY"},      {0x80000100u, "HPHOBE_general"},
    {0x80000200u, "HPHOBE_halogen"}, {0x80000400u, "HPHOBE_aryl"},    {0x80000800u, "HPHOBE_ring"},
    {0x80010000u, "RING_arom"},      {0x80020000u, "RING_empty"},     {0x80040000u, "POS"},
    {0x80080000u, "NEG"},            {0xC0000000u, "EMPTY"},          {0x80000080u, "DIRECTION"},
};

// Codes with several flags that have a name of their own. 0x8000FF00 stands here twice: a search
// by code stops at HPHOBE, while a search by name accepts both spellings.
const CodeName kCombined[] = {
    {0x8000FF00u, "HPHOBE"},          {0x80000011u, "HB_center"},
    {0x80000042u, "HB_empty"},        {0x80010800u, "AROM_HPHOBE"},
    {0x8000FF00u, "HPHOBE_wildcard"}, {0x8001FF00u, "HPHOBE_wildcard|AROMATIC"},
    {0x80040011u, "POS_HB_center"},   {0x80040001u, "POS_HB_acceptor"},
};

const char* exactName(uint32_t code) {
  for (const CodeName& row : kCombined) {
    if (row.code == code) return row.name;
  }
  for (const CodeName& row : kPrimary) {
    if (row.code == code) return row.name;
  }
  return nullptr;
}

}  // namespace

const char* getCFDstring(int32_t code, char* text, size_t size) {
  // The unsigned form lets the high bit be compared and masked without sign trouble.
  const uint32_t u = static_cast<uint32_t>(code);
  const char* name = (u == 0 || u == 0x80000000u) ? "UNUSED_CFD" : exactName(u);
  if (text == nullptr) return name != nullptr ? name : "UNKNOWN_CFD";
  if (size == 0) return text;
  if (name != nullptr) {
    std::snprintf(text, size, "%s", name);
    return text;
  }
  text[0] = '\0';
  if (u & 0x80000000u) {
    // Every row of kPrimary carries the high bit, so it must be masked off or each row would
    // match. For 0x80000003 the remaining bits are 3, which select HBA_center and HBA_lp.
    const uint32_t bits = u & 0x7FFFFFFFu;
    size_t used = 0;
    for (const CodeName& row : kPrimary) {
      if ((row.code & bits) == 0) continue;
      const int wrote = std::snprintf(text + used, size - used, "%s%s", used > 0 ? "|" : "", row.name);
      // snprintf returns the length it wanted to write. With size 12, HBA_center uses 10 and
      // leaves 2; "|HBA_lp" wants 7, so the terminator goes back to position 10.
      if (wrote < 0 || static_cast<size_t>(wrote) >= size - used) {
        text[used] = '\0';  // cut after the last name that fits
        break;
      }
      used += static_cast<size_t>(wrote);
    }
    // Reached when no flag has a name, as for 0x80100000, or when not even the first name fits.
    if (text[0] == '\0') std::snprintf(text, size, " 0x%x", u);
    return text;
  }
  const char* symbol = getAtomLabel(code, nullptr);
  if (symbol != nullptr && symbol[0] != '\0') {
    std::snprintf(text, size, "%s", symbol);
  } else {
    std::snprintf(text, size, " %d", code);
  }
  return text;
}

namespace {

// The code of one feature name (any case), 0 when it has none.
uint32_t namedCode(const char* name, size_t length) {
  for (const CodeName& row : kCombined) {
    // The length is compared first because a part of a joined name ends at a bar, not at a null,
    // and because a mere prefix must not match.
    if (std::strlen(row.name) == length && strncasecmp(row.name, name, length) == 0) return row.code;
  }
  for (const CodeName& row : kPrimary) {
    if (std::strlen(row.name) == length && strncasecmp(row.name, name, length) == 0) return row.code;
  }
  return 0;
}

// Keys 0 and 3 share one name, so a name does not lead back to a single key.
const struct {
  int key;
  const char* name;
} kPriorities[] = {{0, "MUST_EXIST"}, {3, "MUST_EXIST"}, {1, "MUST_FIT"}, {2, "NEAR_FIT"}, {4, "OK_TO_MISS"}};

}  // namespace

uint32_t getCFDcode(const char* name) {
  if (name == nullptr) return 0;
  if (std::strcmp(name, "UNUSED_CFD") == 0) return 0x80000000u;
  const size_t length = std::strlen(name);
  // The whole text is tried before it is split: "HPHOBE_wildcard|AROMATIC" is a table name, but
  // its part AROMATIC is not.
  uint32_t code = namedCode(name, length);
  if (code != 0) return code;
  // "|"-joined feature names: the union of their flags, when every part is
  // a name.
  if (std::strchr(name, '|') != nullptr) {
    uint32_t joined = 0;
    const char* part = name;
    for (;;) {
      const char* bar = std::strchr(part, '|');
      const size_t partLength = bar != nullptr ? static_cast<size_t>(bar - part) : std::strlen(part);
      const uint32_t partCode = namedCode(part, partLength);
      if (partCode == 0) {
        // One unknown part discards the flags gathered so far, and the text goes on to the element
        // and number readings.
        joined = 0;
        break;
      }
      joined |= partCode;
      if (bar == nullptr) break;
      part = bar + 1;
    }
    if (joined != 0) return joined;
  }
  const int z = atomName2Num(name);
  if (z != 0) return static_cast<uint32_t>(z);
  // Base 0 lets the prefix choose the radix, so "010" gives 8 and "42" gives 42; text without
  // digits gives 0.
  return static_cast<uint32_t>(std::strtoul(name, nullptr, 0));
}

const char* getCFDpriorityString(int key, char* text) {
  for (const auto& row : kPriorities) {
    if (row.key != key) continue;
    if (text == nullptr) return row.name;
    std::strcpy(text, row.name);
    return text;
  }
  if (text == nullptr) return "????";
  std::sprintf(text, "%d", key);
  return text;
}
