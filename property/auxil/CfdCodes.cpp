// Feature code tables of alignment centres and their names.
#include "property/auxil/CfdCodes.h"

#include <cstdio>
#include <cstring>

namespace {

struct CodeName {
  uint32_t code;
  const char* name;
};

const CodeName kPrimary[] = {
    {0x80000001u, "HBA_center"},     {0x80000002u, "HBA_lp"},         {0x80000010u, "HBD_CENTER"},
    {0x80000020u, "HBD"},            {0x80000040u, "HBD_EMPTY"},      {0x80000100u, "HPHOBE_general"},
    {0x80000200u, "HPHOBE_halogen"}, {0x80000400u, "HPHOBE_aryl"},    {0x80000800u, "HPHOBE_ring"},
    {0x80010000u, "RING_arom"},      {0x80020000u, "RING_empty"},     {0x80040000u, "POS"},
    {0x80080000u, "NEG"},            {0xC0000000u, "EMPTY"},          {0x80000080u, "DIRECTION"},
};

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

const char* getCFDstring(int32_t code, char* text) {
  const uint32_t u = static_cast<uint32_t>(code);
  const char* name = (u == 0 || u == 0x80000000u) ? "UNUSED_CFD" : exactName(u);
  if (name != nullptr) {
    if (text == nullptr) return name;
    std::strcpy(text, name);
    return text;
  }
  if (text == nullptr) return "UNKNOWN_CFD";
  text[0] = '\0';
  if (u & 0x80000000u) {
    const uint32_t bits = u & 0x7FFFFFFFu;
    for (const CodeName& row : kPrimary) {
      if ((row.code & bits) == 0) continue;
      if (text[0] != '\0') std::strcat(text, "|");
      std::strcat(text, row.name);
    }
    if (text[0] == '\0') std::sprintf(text, " 0x%x", u);
    return text;
  }
  // TODO(model): the element symbol comes from getAtomLabel of the molecule
  // model, which this library cannot reach yet; atomic numbers print as
  // numbers until then.
  std::sprintf(text, " %d", code);
  return text;
}
