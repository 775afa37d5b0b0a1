// Cached cell lists: the rules a molecule or a list keeps while its sheet
// is closed and whenever documents are read or written, one cell per
// column title, row legend or data item.
#pragma once

#include <cstdint>

// One cached cell definition; name and rule are private heap copies, null
// for none (an empty text is stored as null).
struct __OVCell {
  __OVCell* next;
  int32_t position;  // 1-based place in its list when appended
  char* name;        // column title, row legend or data-item name
  char* rule;        // normally begins with "="
};

void AddCachedCell(__OVCell** list, const char* name, const char* rule);
void FreeCellTree(__OVCell** list);
const char* GetNamedCachedCellRule(const __OVCell* list, const char* name);
int GetCachedCellIndexByName(const __OVCell* list, const char* name);
// The rule at the 0-based place (null for "=" or a short list); the cell's
// name is stored when the place exists.
const char* GetCachedCellRuleByIndex(const __OVCell* list, int index, const char** name);
void CachedCellReplaceRuleText(__OVCell* list, const char* oldText, const char* newText);
int CachedCellCount(const __OVCell* list);

