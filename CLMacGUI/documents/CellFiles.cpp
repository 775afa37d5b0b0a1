// Cell lines, cell sections and files of molecule documents, cell cards
// and the look-ups of a list's cached rules (see CellFiles.h).
#include "CLMacGUI/documents/CellFiles.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
#include "kx/KXRuntime.h"
#include "mechanics/driver/MmFormula.h"

namespace {

// Limit on the characters SplitCellText and labelFormula take from a line; strnlen applies it, so
// a longer line is cut there.
constexpr size_t kCellLineMax = 1023;

// A null matches nothing, not even another null, so a cell without a name cannot be found by name.
bool SameNoCase(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

// A bare "=" counts as no rule here and gives null, but the name has been stored by then. An index
// out of range leaves the name untouched.
const char* ListCellsRuleByIndex(const ListCells* cells, int index, const char** name) {
  if (cells == nullptr || index < 0 || index >= cells->count) return nullptr;
  const ListCell& cell = cells->cells[index];
  if (name != nullptr) *name = cell.name;
  if (cell.rule != nullptr && std::strcmp(cell.rule, "=") == 0) return nullptr;
  return cell.rule;
}

// The first match in list order wins when two names differ only in case.
int ListCellsIndexByName(const ListCells* cells, const char* name) {
  if (cells == nullptr || name == nullptr) return -1;
  for (int i = 0; i < cells->count; ++i) {
    if (SameNoCase(cells->cells[i].name, name)) return i;
  }
  return -1;
}

// Unlike the look-up by index, this one returns a bare "=" as it stands.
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
  // Both outputs are emptied first, so each early return leaves defined values.
  name->clear();
  rule->clear();
  if (line == nullptr) return;
  std::string work(line, strnlen(line, kCellLineMax));
  const char* p = work.c_str();
  while (IsBlank(*p)) ++p;
  // No token can be longer than the text it comes from, so this size has room for any of them and
  // the NUL.
  std::vector<char> buffer(work.size() + 2);
  if (*p == '"') {
    if (parseString(&p, buffer.data(), buffer.size()) == kTokenQuoted) {
      *name = buffer.data();
    } else {
      // No closing quote: the name is the rest of the text.
      *name = p + 1;
      // The rule stays empty: without a closing quote there is no telling where the name ends and
      // the rule begins.
      return;
    }
  } else {
    // For an unquoted name, whatever stands between the title and the "=" is skipped and belongs
    // to neither output.
    parseTitle(&p, buffer.data(), buffer.size());
    *name = buffer.data();
    while (*p != '\0' && *p != '=') ++p;
  }
  while (IsBlank(*p)) ++p;
  // The rule keeps its "=". Text after a quoted name that does not start with "=" is dropped, and
  // the rule stays empty.
  if (*p == '=') *rule = p;
}

// Removes every space outside double quotes.
std::string WithoutSpaces(const std::string& rule) {
  // Each double quote switches the state, so ="a b" + c becomes ="a b"+c. Tabs are kept, since
  // just the space character is tested.
  std::string out;
  bool inside = false;
  for (char c : rule) {
    if (c == '"') inside = !inside;
    if (c == ' ' && !inside) continue;
    out.push_back(c);
  }
  return out;
}

// Null and empty names pass, so QuoteName gives them back without quotes. Otherwise an ASCII
// letter must come first: A_1 passes, 1A does not.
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

// For "L", "N" = A + B the rule becomes =A+B. A label alone is a success with an empty name and
// rule; a comma with nothing readable after it gives 5, with the label already filled in.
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
  // Any other character after the label ends the parse with success, and the rest of the line is
  // ignored.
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
  // For the name a"b and the rule =1 the line is ""a\"b"=1" and a line feed. A null rule leaves
  // two quotes in a row after the name.
  return "\"\"" + escaped + "\"" + (rule != nullptr ? rule : "") + "\"\n";
}

int AddCellFromLine(__OVCell** list, const char* line) {
  if (line == nullptr) return 0;
  std::string text(line, strnlen(line, 1024));
  // quotedLine gets a writable, terminated copy, because the caller's line is const; formula then
  // splits what is left in that copy.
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

int WriteCells(_Molecule* molecule, OVString** out) {
  if (molecule == nullptr || out == nullptr) return -50;
  // This has to run before the loop, or values still held by the open sheet would be missing from
  // the text. The hook may be unset.
  if (auto store = OVGetIoHooks().storeCells) store(molecule);  // the open sheet's row first
  for (const __OVCell* cell = molecule->cells; cell != nullptr; cell = cell->next) {
    // The first failed append stops the loop; lines appended before it stay in the output.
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
  // 400 stands for an absent section, which is normal for a document without cells. Other codes go
  // back to the caller.
  if (s == 400) return 0;
  if (s != 0) return s;
  char line[1026];
  while ((s = EndOfSectionPOSIX(file, line, sizeof line, kSectionCells)) == 0) AddCellFromLine(&molecule->cells, line);
  // 404 is the regular end marker. After any other code the cells read so far remain in the list.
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
      // The markers are compared by prefix and without regard to case, so the line feed after them
      // does not matter. Lines ahead of the start marker are skipped; without an end marker the
      // file is read to its end.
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
  // The order is the card's field order. A null text is written as "", so the number of fields
  // stays the same. The name A with the rule =1 gives 8 + 2 + 1 + 3 + 4 + 4 = 22 bytes.
  const char* const texts[] = {cell->name, "", cell->rule};
  for (const char* text : texts) {
    const char* source = text != nullptr ? text : "";
    char* converted = source[0] != '\0' ? MacToWinText(source) : nullptr;
    // When the conversion yields nothing, the unconverted text is written instead.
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
  // The stream is opened even for a null list, which is how an empty list comes to write an empty
  // stream.
  if (!stream.fopen(path, "wb", file)) return kCellStreamNotWritten;
  for (; list != nullptr; list = list->next) OVCellWriteCard(list, stream);
  stream.fclose();
  return kCellStreamWritten;
}

int OVCellListReadCards(__OVCell** list, const void* bytes, size_t size) {
  if (list == nullptr) return -50;
  // The record points into the caller's bytes without copying them, so they must stay valid until
  // the loop is done.
  MemFileRec mem = {static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes),
                    static_cast<const uint8_t*>(bytes) + size};
  CardRec* card = NewCard();
  if (card == nullptr) return -108;
  int status = 0;
  while (true) {
    uint32_t id = 0;
    // Cells from cards ahead of a bad record stay in the list, although the result is -39.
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
    // The empty middle string has to be read to bring the position to the rule. The two integers
    // after the rule are left unread, as the next read loads a new record.
    CardGetWinStringAsMacString(card, &empty);
    CardGetWinStringAsMacString(card, &rule);
    AddCachedCell(list, name, rule);
    std::free(name);
    std::free(empty);
    std::free(rule);
  }
  // Each way out of the loop passes here, so the card is disposed of on errors too.
  DisposeCard(&card);
  return status;
}
