// Cell definitions, cell lines, molecule cell sections and files, cell
// cards, objects by label and rule look-ups (see Cells.h).
#include "CLMacGUI/sheet/Cells.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/OVString.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "kx/KXRuntime.h"
#include "mechanics/driver/MmFormula.h"

namespace {

constexpr size_t kCellLineMax = 1023;

char* CopyOrNull(const char* text) {
  if (text == nullptr || text[0] == '\0') return nullptr;
  return strdup(text);
}

bool SameNoCase(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

// ====================================================================
// Cached cell lists
// ====================================================================

void AddCachedCell(__OVCell** list, const char* name, const char* rule) {
  if (list == nullptr) return;
  __OVCell* cell = static_cast<__OVCell*>(std::calloc(1, sizeof(__OVCell)));
  if (cell == nullptr) return;
  cell->name = CopyOrNull(name);
  cell->rule = CopyOrNull(rule);
  if ((name != nullptr && name[0] != '\0' && cell->name == nullptr) || (rule != nullptr && rule[0] != '\0' && cell->rule == nullptr)) {
    std::free(cell->name);
    std::free(cell->rule);
    std::free(cell);
    return;
  }
  int32_t position = 1;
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

const char* GetNamedCachedCellRule(const __OVCell* list, const char* name) {
  if (name == nullptr) return nullptr;
  for (; list != nullptr; list = list->next) {
    if (SameNoCase(list->name, name)) return list->rule;
  }
  return nullptr;
}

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
    size_t at;
    while ((at = rule.find(oldText)) != std::string::npos) rule.replace(at, std::strlen(oldText), newText);
    char* copy = CopyOrNull(rule.c_str());
    if (copy == nullptr && !rule.empty()) continue;
    std::free(list->rule);
    list->rule = copy;
  }
}

const char* ListCellsRuleByIndex(const ListCells* cells, int index, const char** name) {
  if (cells == nullptr || index < 0 || index >= cells->count) return nullptr;
  const ListCell& cell = cells->cells[index];
  if (name != nullptr) *name = cell.name;
  if (cell.rule != nullptr && std::strcmp(cell.rule, "=") == 0) return nullptr;
  return cell.rule;
}

int ListCellsIndexByName(const ListCells* cells, const char* name) {
  if (cells == nullptr || name == nullptr) return -1;
  for (int i = 0; i < cells->count; ++i) {
    if (SameNoCase(cells->cells[i].name, name)) return i;
  }
  return -1;
}

const char* ListCellsRuleByName(const ListCells* cells, const char* name) {
  const int i = ListCellsIndexByName(cells, name);
  return i >= 0 ? cells->cells[i].rule : nullptr;
}

// ====================================================================
// Cell lines
// ====================================================================

namespace {

// Steps 1 to 4 of splitting a cell line: name, then the rule from "=" on.
void SplitCellText(const char* line, std::string* name, std::string* rule) {
  name->clear();
  rule->clear();
  if (line == nullptr) return;
  std::string work(line, strnlen(line, kCellLineMax));
  const char* p = work.c_str();
  while (IsBlank(*p)) ++p;
  std::vector<char> buffer(work.size() + 2);
  if (*p == '"') {
    if (parseString(&p, buffer.data(), buffer.size()) == kTokenQuoted) {
      *name = buffer.data();
    } else {
      // No closing quote: the name is the rest of the text.
      *name = p + 1;
      return;
    }
  } else {
    parseTitle(&p, buffer.data(), buffer.size());
    *name = buffer.data();
    while (*p != '\0' && *p != '=') ++p;
  }
  while (IsBlank(*p)) ++p;
  if (*p == '=') *rule = p;
}

// Removes every space outside double quotes.
std::string WithoutSpaces(const std::string& rule) {
  std::string out;
  bool inside = false;
  for (char c : rule) {
    if (c == '"') inside = !inside;
    if (c == ' ' && !inside) continue;
    out.push_back(c);
  }
  return out;
}

bool IsIdentifier(const char* name) {
  if (name == nullptr || name[0] == '\0') return true;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return false;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (!letter(*p) && !(*p >= '0' && *p <= '9') && *p != '_') return false;
  }
  return true;
}

std::string QuoteName(const char* name, char quote) {
  if (name == nullptr) return "";
  if (IsIdentifier(name)) return name;
  return std::string(1, quote) + name + quote;
}

}  // namespace

void formula(const char* line, std::string* name, std::string* rule) {
  SplitCellText(line, name, rule);
  *rule = WithoutSpaces(*rule);
}

void rawFormula(const char* line, std::string* name, std::string* rule) { SplitCellText(line, name, rule); }

int labelFormula(const char* line, std::string* label, std::string* name, std::string* rule) {
  label->clear();
  name->clear();
  rule->clear();
  if (line == nullptr) return 5;
  std::string work(line, strnlen(line, kCellLineMax));
  std::vector<char> buffer(work.size() + 2);
  const char* p = work.c_str();
  while (IsBlank(*p)) ++p;
  if (parseString(&p, buffer.data(), buffer.size()) == kTokenNone) return 5;
  *label = buffer.data();
  while (IsBlank(*p)) ++p;
  if (*p != ',') return 0;
  ++p;
  while (IsBlank(*p)) ++p;
  if (parseString(&p, buffer.data(), buffer.size()) == kTokenNone) return 5;
  *name = buffer.data();
  while (IsBlank(*p)) ++p;
  if (*p == '=') *rule = WithoutSpaces(p);
  return 0;
}

std::string doubleQuoteName(const char* name) { return QuoteName(name, '"'); }
std::string singleQuoteName(const char* name) { return QuoteName(name, '\''); }

std::string MakeCellLine(const char* name, const char* rule) {
  // Quotes and backslashes of the name are escaped, as the reader expects.
  std::string escaped;
  for (const char* p = name != nullptr ? name : ""; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\') escaped.push_back('\\');
    escaped.push_back(*p);
  }
  return "\"\"" + escaped + "\"" + (rule != nullptr ? rule : "") + "\"\n";
}

int AddCellFromLine(__OVCell** list, const char* line) {
  if (line == nullptr) return 0;
  std::string text(line, strnlen(line, 1024));
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  if (!quotedLine(buffer.data())) return 0;
  std::string name, rule;
  formula(buffer.data(), &name, &rule);
  AddCachedCell(list, name.c_str(), rule.c_str());
  return 1;
}

// ====================================================================
// Molecule cells
// ====================================================================

void SaveMolCells(_Molecule* molecule, LWRec* grid, Point row) {
  if (molecule == nullptr || grid == nullptr) return;
  FreeCellTree(&molecule->cells);
  if (grid->colCount < 2) return;
  for (int32_t c = 1; c < grid->colCount; ++c) {
    SSCellRec* cell = SheetCell(grid, LWCell(row.v, c));
    SSCellRec* title = SheetCell(grid, LWCell(0, c));
    if (cell == nullptr || cell->rule == nullptr || title == nullptr) continue;
    AddCachedCell(&molecule->cells, title->name, cell->rule);
  }
}

int WriteCells(_Molecule* molecule, OVString** out) {
  if (molecule == nullptr || out == nullptr) return -50;
  _MoleculeList* list = molecule->view != nullptr ? molecule->view->list : nullptr;
  LWRec* grid = SpreadsheetGridOfList(list);
  if (grid != nullptr) {
    for (int32_t r = 1; r < grid->rowCount; ++r) {
      SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
      if (legend != nullptr && legend->molecule == molecule) {
        SaveMolCells(molecule, grid, LWCell(r, 0));
        break;
      }
    }
  }
  for (const __OVCell* cell = molecule->cells; cell != nullptr; cell = cell->next) {
    const int s = AddToOVString(out, MakeCellLine(cell->name, cell->rule).c_str());
    if (s != 0) return s;
  }
  return 0;
}

int ReadMolCells(_Molecule* molecule, FILE* file) {
  if (file == nullptr || molecule == nullptr) return 0;
  const HeaderSectionRec* rows = MoleculeSectionTable(molecule);
  const int32_t offset = rows != nullptr ? rows[kSectionCells].offset : 0;
  int s = StartOfSectionPOSIX(file, kSectionCells, offset);
  if (s == 400) return 0;
  if (s != 0) return s;
  char line[1026];
  while ((s = EndOfSectionPOSIX(file, line, sizeof line, kSectionCells)) == 0) AddCellFromLine(&molecule->cells, line);
  return s == 404 ? 0 : s;
}

int loadORVANTACell(_Molecule* molecule, const char* inputPath) {
  if (molecule == nullptr || inputPath == nullptr) return -50;
  std::string path;
  if (int s = MakeORVANTASectionFilename(inputPath, kSectionCells, &path)) return s;
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  char line[1026];
  bool inside = false;
  while (gFGETS(line, sizeof line, file) != nullptr) {
    if (!inside) {
      inside = strncasecmp(line, "BEGIN_CELL_DEFINITIONS", 22) == 0;
      continue;
    }
    if (strncasecmp(line, "END_CELL_DEFINITIONS", 20) == 0) break;
    AddCellFromLine(&molecule->cells, line);
  }
  std::fclose(file);
  return 0;
}

// ====================================================================
// Cards
// ====================================================================

int OVCellWriteCard(const __OVCell* cell, CStream& stream) {
  CCard card;
  card.Start(kCellCardId);
  const char* const texts[] = {cell->name, "", cell->rule};
  for (const char* text : texts) {
    const char* source = text != nullptr ? text : "";
    char* converted = source[0] != '\0' ? MacToWinText(source) : nullptr;
    card.PutText(converted != nullptr ? converted : source);
    std::free(converted);
  }
  card.PutInteger(-1);
  card.PutInteger(-1);
  card.Write(stream);
  return kCellStreamWritten;
}

int OVCellListWriteToSSFile(const __OVCell* list, CSSFile* file, const std::string& path) {
  if (path.empty() || file == nullptr) return kCellStreamNotWritten;
  CStream stream;
  if (!stream.fopen(path, "wb", file)) return kCellStreamNotWritten;
  for (; list != nullptr; list = list->next) OVCellWriteCard(list, stream);
  stream.fclose();
  return kCellStreamWritten;
}

int OVCellListReadCards(__OVCell** list, const void* bytes, size_t size) {
  if (list == nullptr) return -50;
  MemFileRec mem = {static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes),
                    static_cast<const uint8_t*>(bytes) + size};
  CardRec* card = NewCard();
  if (card == nullptr) return -108;
  int status = 0;
  while (true) {
    uint32_t id = 0;
    if (!CardReadMemFile(card, &mem, &id) || id == kCardInvalid) {
      status = -39;
      break;
    }
    if (id == kCardEndOfData) break;
    if (id != kCellCardId) {
      status = -39;
      break;
    }
    char *name = nullptr, *empty = nullptr, *rule = nullptr;
    CardGetWinStringAsMacString(card, &name);
    CardGetWinStringAsMacString(card, &empty);
    CardGetWinStringAsMacString(card, &rule);
    AddCachedCell(list, name, rule);
    std::free(name);
    std::free(empty);
    std::free(rule);
  }
  DisposeCard(&card);
  return status;
}

// ====================================================================
// Objects by label
// ====================================================================

int ObjPtrByName(_Molecule* molecule, const char* name, void** object) {
  if (molecule == nullptr || name == nullptr || molecule->main == nullptr) return kEntityNone;
  const _Structure* main = molecule->main;
  for (int32_t i = 0; i < main->centreCount; ++i) {
    if (main->centres[i] != nullptr && SameNoCase(main->centres[i]->label, name)) {
      *object = main->centres[i];
      return kEntityAtom;
    }
  }
  for (int32_t i = 0; i < main->linkCount; ++i) {
    if (main->links[i] != nullptr && SameNoCase(main->links[i]->label, name)) {
      *object = main->links[i];
      return kEntityBond;
    }
  }
  for (int32_t i = 0; i < molecule->pointCount; ++i) {
    _Point* point = molecule->points[i];
    if (point == nullptr) continue;
    const std::string label(point->label, strnlen(point->label, sizeof point->label));
    if (SameNoCase(label.c_str(), name)) {
      *object = point;
      return kEntityPoint;
    }
  }
  for (int32_t i = 0; i < molecule->constraintCount; ++i) {
    if (molecule->constraints[i] != nullptr && SameNoCase(molecule->constraints[i]->label, name)) {
      *object = molecule->constraints[i];
      return kEntityConstraint;
    }
  }
  for (_IsoEntity* surface = molecule->isoEntities; surface != nullptr; surface = surface->next) {
    if (SameNoCase(surface->label, name)) {
      *object = surface;
      return kEntitySurface;
    }
  }
  return kEntityNone;
}

// ====================================================================
// Rules
// ====================================================================

namespace {

const char* GridRule(LWRec* grid, Point cell) {
  const SSCellRec* own = SheetCell(grid, cell);
  if (own != nullptr && own->rule != nullptr) return own->rule;
  const SSCellRec* title = SheetCell(grid, LWCell(0, cell.h));
  return title != nullptr ? title->rule : nullptr;
}

// The text without its trailing blanks and control characters.
std::string_view Trimmed(const char* text) {
  std::string_view s = text != nullptr ? text : "";
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= 32 || s.back() == 127)) s.remove_suffix(1);
  return s;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const char* GridRuleByName(LWRec* grid, Point cell, const char* name) {
  const SSCellRec* own = SheetCell(grid, cell);
  if (own != nullptr && own->rule != nullptr) return own->rule;
  const std::string_view wanted = Trimmed(name);
  for (int32_t c = 1; c < grid->colCount; ++c) {
    const SSCellRec* title = SheetCell(grid, LWCell(0, c));
    if (title == nullptr || !SameNameIgnoringCase(Trimmed(title->name), wanted)) continue;
    if (title->rule == nullptr || std::strcmp(title->rule, "=") == 0) {
      const SSCellRec* data = SheetCell(grid, LWCell(cell.v, c));
      return data != nullptr ? data->rule : nullptr;
    }
    return title->rule;
  }
  return nullptr;
}

}  // namespace

const char* GetRule(_MoleculeList* list, Point cell) {
  if (list == nullptr) return nullptr;
  if (LWRec* grid = SpreadsheetGridOfList(list)) return GridRule(grid, cell);
  const int n = list->count;
  if (cell.v == 0) return ListCellsRuleByIndex(&list->columnCells, cell.h - 1, nullptr);
  if (cell.v > n) return ListCellsRuleByIndex(&list->customRowCells, cell.v - n - 1, nullptr);
  const char* title = nullptr;
  const char* columnRule = ListCellsRuleByIndex(&list->columnCells, cell.h - 1, &title);
  _Molecule* molecule = list->molecules[cell.v - 1];
  const char* own = molecule != nullptr ? GetNamedCachedCellRule(molecule->cells, title) : nullptr;
  return own != nullptr ? own : columnRule;
}

const char* GetRuleByName(_MoleculeList* list, Point cell, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  if (LWRec* grid = SpreadsheetGridOfList(list)) return GridRuleByName(grid, cell, name);
  const int n = list->count;
  if (cell.v == 0) return ListCellsRuleByName(&list->columnCells, name);
  if (cell.v > n) return ListCellsRuleByName(&list->customRowCells, name);
  _Molecule* molecule = cell.v >= 1 ? list->molecules[cell.v - 1] : nullptr;
  const char* own = molecule != nullptr ? GetNamedCachedCellRule(molecule->cells, name) : nullptr;
  return own != nullptr ? own : ListCellsRuleByName(&list->columnCells, name);
}
