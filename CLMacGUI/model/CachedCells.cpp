// Cached cell lists (see CachedCells.h).
#include "CLMacGUI/model/CachedCells.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Null can mean an empty source or a failed strdup, so callers have to look at the source text to
// tell them apart.
char* CopyOrNull(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  return strdup(text);
}

// Null equals nothing, not even another null, so cells without a name are never found by name.
bool SameNoCase(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

}  // namespace

// Appends without looking for duplicates; the look-ups by name return the first match, so an
// earlier cell hides a later one of the same name.
void AddCachedCell(__OVCell** list, const char* name, const char* rule) {
  if (list == nullptr) return;
  __OVCell* cell = static_cast<__OVCell*>(std::calloc(1, sizeof(__OVCell)));
  if (cell == nullptr) return;
  cell->name = CopyOrNull(name);
  cell->rule = CopyOrNull(rule);
  // A null copy is a failure only if its source had text. The cell is then dropped whole and the
  // list stays unchanged.
  if ((name != nullptr && name[0] != '\0' && cell->name == nullptr) || (rule != nullptr && rule[0] != '\0' && cell->rule == nullptr)) {
    std::free(cell->name);
    std::free(cell->rule);
    std::free(cell);
    return;
  }
  int32_t position = 1;
  // Walking the address of each link lets an empty list and a longer one be extended by the same
  // assignment.
  __OVCell** tail = list;
  while (*tail != nullptr) {
    tail = &(*tail)->next;
    ++position;
  }
  cell->position = position;
  *tail = cell;
}

void FreeCellTree(__OVCell** list) {
  if (list == nullptr) return;
  __OVCell* cell = *list;
  *list = nullptr;
  while (cell != nullptr) {
    // Read before the cell is freed, since its memory may not be touched afterwards.
    __OVCell* next = cell->next;
    std::free(cell->name);
    std::free(cell->rule);
    std::free(cell);
    cell = next;
  }
}

int CachedCellCount(const __OVCell* list) {
  int n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}

// The result belongs to the cell and dies with it or when its rule is replaced. Null means either
// no such cell or a cell without a rule.
const char* GetNamedCachedCellRule(const __OVCell* list, const char* name) {
  if (name == nullptr) return nullptr;
  for (; list != nullptr; list = list->next) {
    if (SameNoCase(list->name, name)) return list->rule;
  }
  return nullptr;
}

// Counts from 0, so the first cell gives 0 although its stored position is 1.
int GetCachedCellIndexByName(const __OVCell* list, const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; list != nullptr; list = list->next, ++i) {
    if (SameNoCase(list->name, name)) return i;
  }
  return -1;
}

const char* GetCachedCellRuleByIndex(const __OVCell* list, int index, const char** name) {
  if (index < 0) return nullptr;
  for (int i = 0; list != nullptr && i < index; ++i) list = list->next;
  if (list == nullptr) return nullptr;
  // Stored before the "=" test, so a caller still gets the name when the rule comes back as null.
  if (name != nullptr) *name = list->name;
  if (list->rule != nullptr && std::strcmp(list->rule, "=") == 0) return nullptr;
  return list->rule;
}

void CachedCellReplaceRuleText(__OVCell* list, const char* oldText, const char* newText) {
  if (oldText == nullptr || newText == nullptr || oldText[0] == '\0') return;
  // A new text that holds the old one would never end; such a call changes nothing.
  if (std::strstr(newText, oldText) != nullptr) return;
  for (; list != nullptr; list = list->next) {
    if (list->rule == nullptr || std::strstr(list->rule, oldText) == nullptr) continue;
    std::string rule = list->rule;
    // Each search restarts at the beginning, so matches formed by an earlier replacement go too:
    // removing "ab" from "aabb" leaves "ab", then nothing.
    size_t at;
    while ((at = rule.find(oldText)) != std::string::npos) rule.replace(at, std::strlen(oldText), newText);
    char* copy = CopyOrNull(rule.c_str());
    // A failed copy keeps the old rule, while a rule that has become empty is stored as null.
    if (copy == nullptr && !rule.empty()) continue;
    std::free(list->rule);
    list->rule = copy;
  }
}
