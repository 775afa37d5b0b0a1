// Property dictionary and property archive: adding, looking up, writing
// and reading properties.
#include "kx/PropArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"

namespace {

// ===========================================================================
// Process-wide archive state
// ===========================================================================

PropDict gGlobalDict;
// Set from a by-atom entry that was read with at least one row, and used as the row count of later
// BYATOM layouts and as the least atom count of pair entries. Adding an entry from the program
// leaves it alone. Zero means no by-atom entry has been read yet.
int gKnownAtoms = 0;       // atoms known to the archive
// Counts calls of addEntry, including those that fail. Entries read from an archive go straight to
// linkEntry and do not count, so finishprop_ can tell a changed dictionary from one that was only
// read.
long gAdditions = 0;       // properties added since start
// Kept with its line end, since writePropArc prints it without adding one. While it is empty the
// writer uses its built-in header.
std::string gHeaderLine;   // first line of the archive read, without leading blanks

// Names are cut to this length both when added and when read, so one property gets the same key
// either way.
constexpr int kNameMax = 79;
// Texts are cut to this many characters wherever they enter an entry. The buffer in quoted() is
// sized from it, so a new way in must apply the same cut.
constexpr int kTextMax = 255;
constexpr int kTagMax = 6;
constexpr int kLineSize = 1024;

// A null list stands for the process-wide dictionary throughout the public functions.
PropDict* orGlobal(PropDict* list) { return list != nullptr ? list : &gGlobalDict; }

bool isPairClass(int c) { return c == kPropPairs || c == kPropTextPairs; }
// These classes keep their strings in the texts array. The single-text classes kPropValueText and
// kPropText are left out on purpose of storage: their string is in the text member, so code that
// indexes texts must not be reached with them.
bool isTextClass(int c) { return c == kPropTextByAtom || c == kPropTexts || c == kPropTextPairs || c == kPropTextTagged; }

// ===========================================================================
// Adding
// ===========================================================================

std::string entryName(const char* name, int nameLength) {
  // The name ends at the first blank, at a NUL, after 79 characters or after nameLength
  // characters, whichever comes first. A nameLength of 0 or less means the name is NUL-terminated.
  // "ENERGY  " with length 8 gives "ENERGY", and a null name gives an empty one.
  std::string result;
  for (int i = 0; name != nullptr && i < kNameMax && (nameLength <= 0 || i < nameLength); ++i) {
    if (name[i] == '\0' || name[i] == ' ') break;
    result.push_back(name[i]);
  }
  while (!result.empty() && std::isspace(static_cast<unsigned char>(result.back()))) result.pop_back();
  return result;
}

// The text source of an addition: packed fixed-length texts, an array of C
// texts, or one C text.
class TextSource {
 public:
  // A positive itemLength selects packed texts and makes the array flag irrelevant. Otherwise the
  // flag tells an array of char pointers from a single char pointer. The memory is only borrowed,
  // so it must outlive this object.
  TextSource(const void* texts, int itemLength, bool array)
      : texts_(texts), itemLength_(itemLength), array_(array) {}

  std::string item(std::size_t index) const {
    if (texts_ == nullptr) return "?\?-error-?\?";
    if (itemLength_ > 0) {
      // Packed items lie end to end without terminators: with a length of 8, item 2 starts at byte
      // 16. The scan below must therefore stop at itemLength_ and not rely on a NUL.
      const char* p = static_cast<const char*>(texts_) + index * static_cast<std::size_t>(itemLength_);
      // The item starts at its first non-blank and ends at the next blank.
      std::string s;
      int i = 0;
      while (i < itemLength_ && p[i] == ' ') ++i;
      for (; i < itemLength_ && p[i] != '\0' && p[i] != ' ' && s.size() < static_cast<std::size_t>(kTextMax); ++i) {
        s.push_back(p[i]);
      }
      return s;
    }
    // For a single text the index is ignored, so item() gives the same string whatever row is
    // asked for.
    const char* p = array_ ? static_cast<const char* const*>(texts_)[index] : static_cast<const char*>(texts_);
    if (p == nullptr) return "?\?-error-?\?";
    // strnlen stops looking after 255 characters, so a longer text is cut without reading on to
    // its end.
    return std::string(p, strnlen(p, kTextMax));
  }

 private:
  const void* texts_;
  int itemLength_;
  bool array_;
};

// Fills the pair index of a pair entry from (i, j) rows, 1-based. Rows are
// ordered by first then second atom; a row with i > j is turned round. Rows
// naming no valid pair are dropped. Returns the kept rows' order.
std::vector<std::size_t> buildPairs(PropEntry* e, const std::vector<std::pair<int, int>>& rows, int atoms) {
  // Builds a compressed row index. For the rows (3,1), (1,2), (2,3) with 3 atoms the returned
  // order is 1, 0, 2, pairStart becomes 0, 2, 3, 3 and pairPartner 1, 2, 2 (0-based). The partners
  // of atom a, counted from 0, are at pairStart[a] up to but not including pairStart[a+1].
  std::vector<std::size_t> order;
  int maxAtom = atoms;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    int i = std::min(rows[r].first, rows[r].second);
    int j = std::max(rows[r].first, rows[r].second);
    // After the swap i is the smaller atom, so this one test covers both numbers being below 1 and
    // also an atom paired with itself.
    if (i < 1 || i == j) {
      KX_printf(" WARNING: property %s: atom pair %d %d dropped\n", e->name.c_str(), rows[r].first,
                rows[r].second);
      continue;
    }
    // An atom number above the given count enlarges the index instead of dropping the row, so that
    // pairStart has a slot for it.
    maxAtom = std::max(maxAtom, j);
    order.push_back(r);
  }
  auto key = [&](std::size_t r) {
    return std::make_pair(std::min(rows[r].first, rows[r].second), std::max(rows[r].first, rows[r].second));
  };
  // The sort must be stable: duplicates of a pair stay in input order, and the binary search in
  // propDGetValue then finds the first one given. The partners of one atom also come out
  // ascending, which that search depends on.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  e->atomCount = maxAtom;
  // This replaces the count of rows handed in by the count of rows kept. Callers must take the old
  // count before the call if they still need it.
  e->count = static_cast<int>(order.size());
  // One slot more than there are atoms, so that the last atom's range has an end too; the final
  // element equals the number of pairs.
  e->pairStart.assign(static_cast<std::size_t>(maxAtom) + 1, 0);
  e->pairPartner.clear();
  std::vector<int> perAtom(static_cast<std::size_t>(maxAtom), 0);
  for (std::size_t r : order) {
    perAtom[static_cast<std::size_t>(key(r).first - 1)]++;
    e->pairPartner.push_back(key(r).second - 1);
  }
  for (int a = 0; a < maxAtom; ++a) e->pairStart[a + 1] = e->pairStart[a] + perAtom[a];
  return order;
}

// Puts an entry in the list: in place of one of the same name, else at the end.
void linkEntry(PropDict* list, PropEntry* entry) {
  // Walking with a pointer to the link lets the head and the later entries be replaced or appended
  // by the same code. The list owns the entry from here on.
  PropEntry** slot = &list->first;
  while (*slot != nullptr) {
    // Names compare without regard to case, so adding "energy" replaces "ENERGY". The new entry
    // takes over the old one's position in the list.
    if (strcasecmp((*slot)->name.c_str(), entry->name.c_str()) == 0) {
      PropEntry* old = *slot;
      entry->next = old->next;
      *slot = entry;
      // The replaced entry is freed, so pointers to it or into its values and texts, as findProp
      // and propDGetValue return them, are dead after an addition of the same name.
      delete old;
      return;
    }
    slot = &(*slot)->next;
  }
  entry->next = nullptr;
  *slot = entry;
}

// Fills a new entry from an addition; false for an unknown class.
bool fillEntry(PropEntry* e, const double* values, const TextSource& texts, const char** lastText) {
  // Taken before buildPairs changes e->count; the loops below go over the caller's rows, not the
  // rows kept.
  const std::size_t rows = static_cast<std::size_t>(std::max(e->count, 0));
  const std::size_t width = static_cast<std::size_t>(e->width);
  const std::size_t cells = rows * width;
  auto copyValues = [&](std::size_t n) {
    // With no values given the entry still gets its full size, filled with zeros, so that indexing
    // by count and width stays within the array.
    e->values.assign(n, 0.0);
    if (values != nullptr) std::copy(values, values + n, e->values.begin());
  };
  auto copyTexts = [&](std::size_t n) {
    e->texts.clear();
    for (std::size_t t = 0; t < n; ++t) e->texts.push_back(texts.item(t));
    // The pointer leads into a string owned by the entry. It is taken after the last push_back
    // because growing the vector may move the strings.
    if (!e->texts.empty()) *lastText = e->texts.back().c_str();
  };
  switch (e->propClass) {
    case kPropValue:
      e->value = values != nullptr ? values[0] : 0.0;
      return true;
    case kPropByAtom:
    case kPropVector:
    case kPropBlock:
      copyValues(cells);
      return true;
    case kPropValueText:
    case kPropText:
      e->text = texts.item(0);
      *lastText = e->text.c_str();
      return true;
    case kPropTextByAtom:
    case kPropTexts:
    case kPropTextTagged:
      // For kPropTextTagged the tag is the first text of a row, so width counts it and one array
      // holds tags and texts alike.
      copyTexts(cells);
      return true;
    case kPropTagged:
    case kPropVibrations:
      copyValues(cells);
      // One text per row here, not per cell: the tag of a tagged row or the label of a mode, kept
      // apart from the numbers.
      copyTexts(rows);
      return true;
    case kPropPairs:
    case kPropTextPairs: {
      // The width held in memory counts the two atom columns. A narrower request is widened, and
      // numeric rows are then read from the caller three numbers at a time.
      if (e->width < 3) e->width = 3;  // two atom columns and at least one value
      const std::size_t perPair = static_cast<std::size_t>(e->width) - 2;
      // Numeric pair rows hold the atoms and their values together, so the step is the full width.
      // For text pairs the values array holds just the two atom numbers of a row, while the texts
      // come from their own source.
      const std::size_t stride = e->propClass == kPropPairs ? static_cast<std::size_t>(e->width) : 2;
      std::vector<std::pair<int, int>> pairs;
      for (std::size_t r = 0; r < rows && values != nullptr; ++r) {
        pairs.emplace_back(static_cast<int>(values[r * stride]), static_cast<int>(values[r * stride + 1]));
      }
      // The sorted order is needed to bring the values into line with the index. A numeric row (3,
      // 1, 0.5) of width 3 is filed as pair 1-3, and its 0.5 is fetched from values[r * 3 + 2] of
      // the input row r.
      std::vector<std::size_t> order = buildPairs(e, pairs, std::max(e->atomCount, gKnownAtoms));
      e->values.clear();
      e->texts.clear();
      for (std::size_t r : order) {
        for (std::size_t k = 0; k < perPair; ++k) {
          if (e->propClass == kPropPairs) {
            e->values.push_back(values[r * stride + 2 + k]);
          } else {
            // Texts are numbered without the atom columns, so row r starts at r * perPair and not
            // at r * width.
            e->texts.push_back(texts.item(r * perPair + k));
          }
        }
      }
      if (!e->texts.empty()) *lastText = e->texts.back().c_str();
      return true;
    }
    default:
      KX_printf(" WARNING: unknown property class %d\n", e->propClass);
      return false;
  }
}

// The path shared by the adding functions. It returns the last text stored, owned by the entry, or
// null. Null comes from failures but also from entries that hold no texts, so it does not by
// itself mean that nothing was added.
const char* addEntry(PropDict* list, const char* name, int nameLength, int count, int width, int propClass,
                     const double* values, const void* texts, int textLength, int atomCount = 0) {
  ++gAdditions;
  if (width < 1) width = 1;
  bool array = true;
  // In the packed classes width gives the length of one text, not a number of columns. Three names
  // of 8 characters arrive as count 3, width 8 and are stored as 3 rows of width 1 with a text
  // length of 8.
  if (propClass == kPropPackedTextByAtom || propClass == kPropPackedTexts) {
    textLength = width;
    width = 1;
    propClass = propClass == kPropPackedTextByAtom ? kPropTextByAtom : kPropTexts;
  } else if (propClass == kPropValueText || propClass == kPropText) {
    // Only the single-text classes take texts as one C text; with the other classes and no text
    // length it is read as an array of pointers.
    array = false;
  }
  auto* e = new (std::nothrow) PropEntry;
  if (e == nullptr) return nullptr;
  e->name = entryName(name, nameLength);
  e->count = std::max(count, 0);
  e->width = width;
  e->propClass = propClass;
  e->atomCount = atomCount;
  if (propClass == kPropByAtom || propClass == kPropTextByAtom) e->byAtom = 1;
  if (isPairClass(propClass)) e->qualifiers |= kPropQualPairs;
  if (propClass == kPropTagged || propClass == kPropTextTagged) e->qualifiers |= kPropQualTagged;
  const char* lastText = nullptr;
  // The entry is filled completely before it is linked. If memory runs out or the class is unknown
  // it is deleted here, and an older entry of the same name stays in the list untouched.
  try {
    if (!fillEntry(e, values, TextSource(texts, textLength, array), &lastText)) {
      delete e;
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    delete e;
    return nullptr;
  }
  linkEntry(orGlobal(list), e);
  return lastText;
}

// ===========================================================================
// Writing
// ===========================================================================

// A text as written: quoted, escaped, and on one line (a line end inside
// it becomes a blank).
std::string quoted(std::string text) {
  // The readers work line by line and end a quoted text at a line end, so a line end left inside
  // would cut the text when it is read back.
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  // Room for 255 characters each doubled by an escape, two quotes and the NUL: 513 of 514 bytes.
  char buffer[2 * kTextMax + 4];
  kxQuoteStr(text.c_str(), buffer, '"', sizeof buffer);
  return buffer;
}

void writeNumber(std::FILE* f, double v) {
  // Middle-sized magnitudes are written with seven fixed decimals, the rest with eight significant
  // digits: 1.5 becomes 1.5000000 and 1234567.0 becomes 1234567.0. Zero also takes the second
  // form. The trailing blank separates numbers even when one fills its field.
  double a = std::fabs(v);
  if (a > 0.09 && a < 999000) {
    std::fprintf(f, "% 15.7f ", v);
  } else {
    std::fprintf(f, "%#15.8G ", v);
  }
}

// The classes from kPropValue to kPropValueText are tested as a range, so renumbering the enum
// changes the word written and with it the class made on reading.
const char* typeWord(int c) {
  return (c >= kPropValue && c <= kPropValueText) || c == kPropTagged ? "VALUE" : "STRING";
}

// Width of an entry as written: a pair entry's values only.
int fileWidth(const PropEntry* e) { return isPairClass(e->propClass) ? std::max(e->width - 2, 1) : e->width; }

// Texts go one to a line. Numbers of narrow rows (up to three columns) share lines of up to six,
// while wider, pair and tagged rows end with their own line. A vector of 8 single values gives a
// line of six and a line of two.
void writeRows(const PropEntry* e, std::FILE* f) {
  const int c = e->propClass;
  const bool pairs = isPairClass(c);
  const int perRow = fileWidth(e);
  // Carried from row to row on purpose, so that several narrow rows can fill one line.
  int onLine = 0;  // numbers on the current line
  bool lineStarted = false;
  int first = 0;  // first atom of the current pair; rows are ordered by it
  for (int r = 0; r < e->count; ++r) {
    int firstColumn = 0;
    if (c == kPropTagged) {
      // A row without a stored tag still gets a quoted empty one, because the reader takes the
      // first word of a tagged row as its tag whatever it is.
      std::fprintf(f, " %15s", quoted(r < static_cast<int>(e->texts.size()) ? e->texts[r] : "").c_str());
      lineStarted = true;
    } else if (c == kPropTextTagged) {
      std::fprintf(f, "%s", quoted(e->texts[static_cast<std::size_t>(r) * e->width]).c_str());
      lineStarted = true;
      // The tag was just written from column 0 of this row, so the text columns start at 1.
      firstColumn = 1;
    }
    // Pair rows store only the partner, so the first atom is recovered by moving on while its
    // range ends at or before r; atoms without pairs are passed over this way. With pairStart 0,
    // 2, 3, 3, row 2 gives first = 1, written as atom 2.
    if (pairs) {
      while (first < e->atomCount && e->pairStart[first + 1] <= r) ++first;
      std::fprintf(f, "  %3d %3d ", first + 1, e->pairPartner[static_cast<std::size_t>(r)] + 1);
      lineStarted = true;
    }
    if (isTextClass(c)) {
      for (int col = firstColumn; col < perRow; ++col) {
        if (!lineStarted) std::fprintf(f, "%*s", 2 * (col + 1), "");
        std::fprintf(f, " %s\n", quoted(e->texts[static_cast<std::size_t>(r) * perRow + col]).c_str());
        lineStarted = false;
      }
      if (lineStarted) std::fprintf(f, "\n");  // a tagged row of its tag alone
      lineStarted = false;
      continue;
    }
    for (int col = 0; col < perRow; ++col) {
      if (!lineStarted) {
        // Ten blanks match the width of the two atom numbers with their spacing, so continued
        // values of a pair line up under the first ones.
        std::fprintf(f, pairs ? "          " : "  ");
        lineStarted = true;
      }
      writeNumber(f, e->values[static_cast<std::size_t>(r) * perRow + col]);
      ++onLine;
      // Breaks inside a row, which happens for rows of more than six numbers. The test on col
      // leaves the break after the last column to the code behind the loop, so no empty line
      // appears.
      if (onLine % 6 == 0 && col + 1 < perRow) {
        std::fprintf(f, "\n");
        lineStarted = false;
        onLine = 0;
      }
    }
    // Three columns give two rows to a line, two columns give three and one column gives six; in
    // each of these cases onLine reaches 6 exactly at a row's end.
    if (pairs || c == kPropTagged || perRow > 3 || onLine >= 6) {
      std::fprintf(f, "\n");
      lineStarted = false;
      onLine = 0;
    }
  }
  // Closes a last line that was not full, so that the END written next starts a line of its own.
  if (lineStarted) std::fprintf(f, "\n");
}

// ===========================================================================
// Reading
// ===========================================================================

// Lines of the archive with one line of look-ahead.
class LineReader {
 public:
  explicit LineReader(std::FILE* f) : file_(f) {}
  // The returned pointer leads to the reader's single buffer, which the next line read overwrites.
  // A caller that needs a line for longer must copy it.
  const char* next() {
    if (pending_) {
      pending_ = false;
      return line_;
    }
    return gFGETS(line_, kLineSize, file_);
  }
  // Hands the line read last out again. Only one line can be held back, and only as long as
  // nothing has been read since.
  void pushBack() { pending_ = true; }

 private:
  std::FILE* file_;
  char line_[kLineSize];
  bool pending_ = false;
};

bool beginsWith(const char* line, const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

bool beginsWithLetter(const char* line) { return std::isalpha(static_cast<unsigned char>(line[0])) != 0; }

// Splits a line into blank-separated words and quoted texts (quotes
// removed, \" and \\ unescaped).
std::vector<std::string> wordsOf(const char* line, std::vector<bool>* wasQuoted = nullptr) {
  // 1 "a \"b\"" gives the two words 1 and a "b". A quoted empty text counts as a word, and a quote
  // opens a text only at the start of a word; inside a bare word it is an ordinary character.
  std::vector<std::string> words;
  const char* p = line;
  while (true) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') break;
    std::string w;
    bool q = *p == '"';
    if (q) {
      ++p;
      while (*p != '\0' && *p != '"' && *p != '\n' && *p != '\r') {  // a text never spans lines
        if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
        w.push_back(*p++);
      }
      if (*p == '"') ++p;
    } else {
      while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) w.push_back(*p++);
    }
    words.push_back(w);
    // Pushed together with the word, so both vectors can be indexed alike.
    if (wasQuoted != nullptr) wasQuoted->push_back(q);
  }
  return words;
}

// Splits a line at white space only (mode labels are plain words).
std::vector<std::string> plainWordsOf(const char* line) {
  std::vector<std::string> words;
  const char* p = line;
  while (*p != '\0') {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p > start) words.emplace_back(start, p);
  }
  return words;
}

// The whole word must be a decimal number: "12x" and "1.5" are refused and *out is then unchanged.
// errno is cleared first because strtol sets it on overflow but does not reset it on success.
bool toInt(const std::string& w, int* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(w.c_str(), &end, 10);
  if (end == w.c_str() || *end != '\0' || errno != 0 || v < -2147483647L || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

// Takes what strtod takes, including inf and nan, as long as the whole word is used up. A Fortran
// exponent such as 1.0D-3 is refused, because strtod stops at the D.
bool toDouble(const std::string& w, double* out) {
  char* end = nullptr;
  double v = std::strtod(w.c_str(), &end);
  if (end == w.c_str() || *end != '\0') return false;
  *out = v;
  return true;
}

// Reads the value of a "= ..." line: a quoted text runs to the next quote
// not preceded by a backslash.
std::string quotedValue(const char* line) {
  const char* eq = std::strchr(line, '=');
  const char* q = eq != nullptr ? std::strchr(eq, '"') : nullptr;
  std::string text;
  if (q == nullptr) return text;
  for (const char* p = q + 1; *p != '\0' && *p != '"' && *p != '\n' && *p != '\r'; ++p) {
    // Skips the backslash so that the next character is stored as it is and an escaped quote does
    // not end the loop.
    if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) ++p;
    text.push_back(*p);
  }
  return text.substr(0, kTextMax);
}

// The parser of one archive.
class ArchiveParser {
 public:
  ArchiveParser(std::FILE* f, PropDict* list, const char* stopText)
      : lines_(f), list_(list), stopText_(stopText) {}

  // Returns 0, 1 when an entry was refused, or 8 when memory ran out. A refused entry does not end
  // the reading. The count is of entries read, so a name that occurs twice counts twice although
  // the later one replaces the earlier in the list.
  int run(int* count) {
    int entries = 0;
    try {
      while (const char* line = lines_.next()) {
        // The stop line is compared from its first character and is already used up when the loop
        // ends; a caller that reads on from the same file starts behind it.
        if (stopText_ != nullptr && stopText_[0] != '\0' && beginsWith(line, stopText_)) break;
        PropEntry* e = nullptr;
        std::vector<std::string> words = wordsOf(line);
        // The shortest header has the keyword, a type, a name and one layout word. Lines that
        // match no keyword are passed over without a message.
        if (!words.empty() && words[0] == "PROP" && words.size() >= 4) {
          e = readProp(line, words);
        } else if (!words.empty() && (words[0] == "DIPOLE" || words[0] == "CHELP" || words[0] == "NPA" ||
                                      words[0] == "MULLIKEN")) {
          e = readBlock(words[0]);
        } else if (!words.empty() && (words[0] == "VIBFREQ" || words[0] == "AVIBFREQ")) {
          e = readModes(words[0]);
        }
        if (e != nullptr) {
          linkEntry(list_, e);
          ++entries;
        }
      }
    } catch (const std::bad_alloc&) {
      // Entries linked before memory ran out stay in the list. The one being built is held by a
      // unique_ptr and is freed on the way here.
      result_ = 8;
    }
    if (count != nullptr) *count = entries;
    return result_;
  }

 private:
  void reject(const char* warning, const char* line) {
    KX_printf("%s", warning);
    KX_printf("  > %s\n", line);
    // The first failure sets the result and reading goes on, so the caller learns that something
    // was refused while the good entries are kept.
    if (result_ == 0) result_ = 1;
  }

  // Next word of the entry's body, across lines; false at END or end of file.
  bool nextWord(std::string* word) {
    // Rows are a stream of words and need not match the lines of the file, so a row may be spread
    // over several lines. The loop also steps over blank lines, which give no words.
    while (wordIndex_ >= words_.size()) {
      const char* line = lines_.next();
      if (line == nullptr) return false;
      // The words must start in the first column. The writer puts a blank or a quote at the start
      // of its rows, so a text such as "END" inside a row does not match.
      if (beginsWith(line, "END") || beginsWith(line, "PROP")) {
        if (beginsWith(line, "PROP")) lines_.pushBack();  // an entry that ended early
        sawEnd_ = true;
        return false;
      }
      words_ = wordsOf(line);
      wordIndex_ = 0;
    }
    *word = words_[wordIndex_++];
    return true;
  }

  PropEntry* readProp(const char* line, const std::vector<std::string>& words) {
    // The type and its qualifiers.
    std::string type = words[1];
    std::vector<std::string> qualifiers;
    // The type word carries its qualifiers: VALUE:TAGGED:AB is split into the type VALUE and the
    // qualifiers TAGGED and AB. Empty pieces, as in VALUE::TAGGED, are skipped.
    std::size_t colon = type.find(':');
    if (colon != std::string::npos) {
      std::string rest = type.substr(colon + 1);
      type.resize(colon);
      std::size_t start = 0;
      while (start <= rest.size()) {
        std::size_t stop = rest.find_first_of(":;", start);
        if (stop == std::string::npos) stop = rest.size();
        if (stop > start) qualifiers.push_back(rest.substr(start, stop - start));
        start = stop + 1;
      }
    }
    if (type != "VALUE" && type != "STRING") {
      KX_printf("Unsupported entry in proparc file %s\n", words[2].c_str());
      KX_printf("  >  %s\n", line);
      if (result_ == 0) result_ = 1;
      return nullptr;
    }
    const bool isValue = type == "VALUE";
    auto e = std::make_unique<PropEntry>();
    e->name = words[2].substr(0, kNameMax);

    // Layout words.
    std::size_t w = 3;
    bool tagged = false;
    bool pairs = false;
    bool byAtom = false;
    int count = 0;
    // The one-line form: the value follows the equals sign, there is no BEGIN or END, and the
    // function returns before the layout words are looked at.
    if (words[w] == "=") {
      e->count = 1;
      if (words.size() < 5) {
        reject("WARNING: bad value count in proparc\n", line);
        return nullptr;
      }
      std::vector<bool> wasQuoted;
      std::vector<std::string> raw = wordsOf(line, &wasQuoted);
      const bool isQuoted = std::strchr(std::strchr(line, '=') + 1, '"') != nullptr && wasQuoted.size() > 4 &&
                            wasQuoted[4];
      // The quotes decide the class, not just the type word: a VALUE with a quoted value becomes
      // kPropValueText and keeps its text. An unquoted STRING keeps only its first word.
      if (isQuoted) {
        e->propClass = isValue ? kPropValueText : kPropText;
        e->text = quotedValue(line);
      } else if (isValue) {
        e->propClass = kPropValue;
        if (!toDouble(words[4], &e->value)) {
          reject("WARNING: bad value in proparc\n", line);
          return nullptr;
        }
      } else {
        e->propClass = kPropText;
        e->text = words[4].substr(0, kTextMax);
      }
      applyQualifiers(e.get(), qualifiers);
      return e.release();
    }
    // The layout words come in a fixed order: TAGGED if present, then BYATOM, or BYBOND or
    // SPARSE_ATOMPAIR with a count, or a bare count, then the width if it is not 1, then BEGIN. w
    // points at the next word not yet used.
    if (words[w] == "TAGGED") {
      tagged = true;
      ++w;
    }
    if (w < words.size() && words[w] == "BYATOM") {
      byAtom = true;
      // BYATOM in the layout has no count of its own; it relies on a by-atom entry read earlier.
      // When none was read the count is 0 and readBody takes rows up to END.
      count = gKnownAtoms;
      ++w;
    } else if (w < words.size() && (words[w] == "BYBOND" || words[w] == "SPARSE_ATOMPAIR")) {
      pairs = true;
      if (words.size() < w + 3 || !toInt(words[w + 1], &count) || count < 1) {
        reject("WARNING: bad count in BYBOND line of proparc\n", line);
        return nullptr;
      }
      w += 2;
    } else {
      // A count of 0 is accepted when it is written with a leading 0, because the writer stores
      // empty entries too; negative counts are refused.
      if (w >= words.size() || !toInt(words[w], &count) || (count < 1 && words[w][0] != '0')) {
        reject("WARNING: bad value count in proparc\n", line);
        return nullptr;
      }
      ++w;
    }
    // The writer states the kind of entry as a qualifier and gives a plain count, so the
    // qualifiers must be able to set the same flags as the layout words.
    for (const std::string& q : qualifiers) {
      if (q == "BYATOM") byAtom = true;
      if (q == "BYBOND" || q == "SPARSE_ATOMPAIR") pairs = true;
      if (q == "TAGGED") tagged = true;
    }

    // Width, then BEGIN on this line or the next.
    int width = 1;
    if (w < words.size() && words[w] != "BEGIN") {
      if (!toInt(words[w], &width) || width < 1) {
        char message[80];
        std::snprintf(message, sizeof message, "WARNING: bad vector length in proparc (%d)\n", width);
        reject(message, line);
        return nullptr;
      }
      ++w;
    }
    if (w >= words.size()) {
      const char* next = lines_.next();
      if (next == nullptr || !beginsWith(next, "BEGIN")) {
        KX_printf("WARNING: Expected BEGIN in proparc \n > %s \n", line);
        if (result_ == 0) result_ = 1;
        // The line may be the header of the next entry, so it is given back and run() looks at it
        // afresh.
        if (next != nullptr) lines_.pushBack();
        return nullptr;
      }
    }

    e->width = width;
    e->count = count;
    if (pairs) {
      e->propClass = isValue ? kPropPairs : kPropTextPairs;
    } else if (tagged) {
      e->propClass = isValue ? kPropTagged : kPropTextTagged;
    } else if (byAtom) {
      e->propClass = isValue ? kPropByAtom : kPropTextByAtom;
    } else {
      e->propClass = isValue ? kPropVector : kPropTexts;
    }
    applyQualifiers(e.get(), qualifiers);
    // Only a by-atom entry with count 0 is read with an open end; its row count is then whatever
    // stands before END.
    const bool countKnown = !(byAtom && count == 0);
    if (!readBody(e.get(), countKnown, line)) return nullptr;
    // Later entries in the file use this count, so the order of the entries in the archive matters
    // to the reader.
    if (e->byAtom && e->count > 0) gKnownAtoms = e->count;
    return e.release();
  }

  void applyQualifiers(PropEntry* e, const std::vector<std::string>& qualifiers) {
    // The class was chosen from the layout and the qualifiers (pairs before
    // tags before atoms); the flags follow it.
    for (const std::string& q : qualifiers) {
      bool known = q == "BYATOM" || q == "BYBOND" || q == "SPARSE_ATOMPAIR" || q == "TAGGED";
      // The first qualifier that is not a layout word and has at most six characters becomes the
      // tag; longer or further ones are dropped. The writer puts the tag last, after the layout
      // qualifier.
      if (!known && q.size() <= static_cast<std::size_t>(kTagMax) && e->tag.empty()) e->tag = q;
    }
    const int c = e->propClass;
    e->byAtom = c == kPropByAtom || c == kPropTextByAtom ? 1 : 0;
    if (isPairClass(c)) e->qualifiers |= kPropQualPairs;
    if (c == kPropTagged || c == kPropTextTagged) e->qualifiers |= kPropQualTagged;
  }

  // Reads the rows of a counted entry up to END or count rows.
  bool readBody(PropEntry* e, bool countKnown, const char* header) {
    words_.clear();
    wordIndex_ = 0;
    sawEnd_ = false;
    // Reading the body overwrites the line buffer that header points into, so a copy is kept for
    // the warning at the end.
    const std::string headerLine = header;
    const int c = e->propClass;
    const bool pairs = isPairClass(c);
    const bool text = isTextClass(c);
    std::vector<std::pair<int, int>> atoms;
    int rows = 0;
    std::string word;
    bool bad = false;
    while (!countKnown || rows < e->count) {
      if (!nextWord(&word)) break;
      bool rowOk = true;
      if (pairs) {
        int i = 0;
        int j = 0;
        std::string second;
        if (!toInt(word, &i) || !nextWord(&second) || !toInt(second, &j)) {
          KX_printf("error reading start of byPair row\n");
          bad = true;
          break;
        }
        // The atoms are collected as they stand in the file; ordering them and checking their
        // range is left to buildPairs after the last row.
        atoms.emplace_back(i, j);
        // The column loop expects the first value of the row in word already. Having used that
        // word for an atom or a tag, these branches must fetch the next one; a plain row arrives
        // with it in place.
        if (!nextWord(&word)) {
          rowOk = false;
        }
      } else if (c == kPropTagged) {
        e->texts.push_back(word.substr(0, kTextMax));
        if (!nextWord(&word)) rowOk = false;
      }
      for (int col = 0; rowOk && col < e->width; ++col) {
        if (col > 0 && !nextWord(&word)) {
          rowOk = false;
          break;
        }
        if (text) {
          e->texts.push_back(word.substr(0, kTextMax));
        } else {
          double v = 0;
          if (!toDouble(word, &v)) {
            bad = true;
            rowOk = false;
            break;
          }
          e->values.push_back(v);
        }
      }
      if (!rowOk) break;
      ++rows;
    }
    if (countKnown && rows < e->count) bad = true;
    // Runs for bad entries as well, so that reading goes on at the next entry and not in the
    // middle of this one. Rows beyond the stated count are passed over here too.
    if (!sawEnd_) skipToEnd();
    if (bad) {
      reject("WARNING: proparc entry is short or holds a bad value\n", headerLine.c_str());
      return false;
    }
    e->count = rows;
    if (pairs) {
      const int perPair = e->width;
      // The file counts only the values of a pair, the entry also counts its two atom columns: a
      // file width of 1 becomes 3. fileWidth() takes the two off again on writing.
      e->width = perPair + 2;
      int known = std::max(gKnownAtoms, 0);
      std::vector<std::size_t> order = buildPairs(e, atoms, known);
      // A shorter order means buildPairs dropped a row; the whole entry is then given up, with the
      // warning printed there.
      if (order.size() != atoms.size()) return false;
      std::vector<double> values;
      std::vector<std::string> texts;
      for (std::size_t r : order) {
        for (int k = 0; k < perPair; ++k) {
          // Brings values or texts from file order into index order. With two values per pair,
          // input row 1 occupies positions 2 and 3, and both move together to the place of that
          // pair.
          std::size_t at = r * static_cast<std::size_t>(perPair) + static_cast<std::size_t>(k);
          if (text) {
            texts.push_back(e->texts[at]);
          } else {
            values.push_back(e->values[at]);
          }
        }
      }
      e->values.swap(values);
      e->texts.swap(texts);
    }
    return true;
  }

  void skipToEnd() {
    while (const char* line = lines_.next()) {
      if (beginsWith(line, "END")) return;
      // An entry without END is closed by the header of the next one, which is given back so that
      // it is not lost.
      if (beginsWith(line, "PROP")) {
        lines_.pushBack();
        return;
      }
    }
  }

  // Numbers on the following lines up to one that begins with a letter.
  std::vector<double> numbersToNextWord(std::size_t limit) {
    std::vector<double> numbers;
    // The limit is tested between lines, so the result can hold more numbers than asked for when a
    // line goes past it; readBlock trims a dipole to three.
    while (numbers.size() < limit) {
      const char* line = lines_.next();
      if (line == nullptr) break;
      // Number lines are recognised by not having a letter in the first column, which is why the
      // writer indents them.
      if (beginsWithLetter(line)) {
        lines_.pushBack();
        break;
      }
      for (const std::string& w : wordsOf(line)) {
        double v = 0;
        // Words that are not numbers are passed over without a message.
        if (toDouble(w, &v)) numbers.push_back(v);
      }
    }
    return numbers;
  }

  PropEntry* readBlock(const std::string& name) {
    auto e = std::make_unique<PropEntry>();
    e->name = name;
    e->propClass = kPropBlock;
    const bool dipole = name == "DIPOLE";
    // Only the dipole has a fixed size. The other blocks state no count in the file, so the
    // largest size_t serves as no limit and the count is taken from what was found.
    e->values = numbersToNextWord(dipole ? 3 : static_cast<std::size_t>(-1));
    e->count = dipole ? 1 : static_cast<int>(e->values.size());
    e->width = dipole ? 3 : 1;
    // Trims surplus numbers and fills missing ones with zeros, so that the three columns promised
    // by width exist.
    if (dipole) e->values.resize(3, 0.0);
    return e.release();
  }

  // The layout is the number of modes on its own line, then one line per mode with frequency and
  // label, then the displacements of all modes in sequence.
  PropEntry* readModes(const std::string& name) {
    const char* line = lines_.next();
    int modes = 0;
    std::vector<std::string> words = line != nullptr ? wordsOf(line) : std::vector<std::string>{};
    if (words.empty() || !toInt(words[0], &modes) || modes < 0) {
      KX_printf("proparc error: Error reading modes in '%s'\n --> '%s'\n", name.c_str(), line != nullptr ? line : "");
      if (result_ == 0) result_ = 1;
      return nullptr;
    }
    auto e = std::make_unique<PropEntry>();
    e->name = name;
    e->propClass = kPropVibrations;
    e->count = modes;
    std::vector<double> frequencies;
    for (int m = 0; m < modes; ++m) {
      line = lines_.next();
      std::vector<std::string> w = line != nullptr ? plainWordsOf(line) : std::vector<std::string>{};
      double f = 0;
      if (w.empty() || !toDouble(w[0], &f)) {
        KX_printf("proparc error: Error reading modes in '%s'\n --> '%s'\n", name.c_str(), line != nullptr ? line : "");
        if (result_ == 0) result_ = 1;
        return nullptr;
      }
      frequencies.push_back(f);
      // A missing label is stored as an empty text so that texts keeps one element per mode and
      // can be indexed by mode.
      e->texts.push_back(w.size() > 1 ? w[1].substr(0, kTextMax) : std::string());
    }
    // The displacements run to the next line that begins with a letter; the
    // modes share them equally (3 x atoms each).
    std::vector<double> displacements = numbersToNextWord(static_cast<std::size_t>(-1));
    std::size_t perMode = modes > 0 ? displacements.size() / static_cast<std::size_t>(modes) : 0;
    // The number of atoms is not stated, so an uneven division is the sign of a damaged table.
    // Three modes with 27 numbers give 9 each; 26 numbers would be refused, and so would none at
    // all.
    if (modes > 0 && (perMode == 0 || displacements.size() != perMode * static_cast<std::size_t>(modes))) {
      KX_printf("proparc error: Error reading modes in '%s'\n --> '%s'\n", name.c_str(), "displacements");
      if (result_ == 0) result_ = 1;
      return nullptr;
    }
    // A row is the frequency followed by that mode's displacements, the same layout that
    // addvibs2prop_ hands to addEntry. Nine displacements therefore make a width of 10.
    e->width = static_cast<int>(perMode) + 1;
    for (int m = 0; m < modes; ++m) {
      e->values.push_back(frequencies[static_cast<std::size_t>(m)]);
      auto first = displacements.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m) * perMode);
      e->values.insert(e->values.end(), first, first + static_cast<std::ptrdiff_t>(perMode));
    }
    return e.release();
  }

  LineReader lines_;
  PropDict* list_;
  const char* stopText_;
  // 0, or the code of a failure: 1 for a refused entry, 8 for lack of memory. A later good entry
  // does not clear it.
  int result_ = 0;
  // The words of the body line being read and the position of the next one to use. readBody clears
  // both first, so leftovers of one entry do not run into the next.
  std::vector<std::string> words_;
  std::size_t wordIndex_ = 0;
  // Tells readBody whether nextWord already reached the end of the entry. Without it skipToEnd
  // would run on through the following entry.
  bool sawEnd_ = false;
};

}  // namespace

// ===========================================================================
// Public interface
// ===========================================================================

PropDict* globalPropDict() { return &gGlobalDict; }

// Numbers come by pointer, as Fortran passes them. A missing count is taken as 0 and a missing
// width as 1.
const char* addPropEntry(PropDict* list, const char* name, const int* count, const int* width,
                         const int* propClass, const double* values, const void* texts, int nameLength,
                         int textLength) {
  return addEntry(list, name, nameLength, count != nullptr ? *count : 0, width != nullptr ? *width : 1,
                  propClass != nullptr ? *propClass : 0, values, texts, textLength);
}

const char* add2prop_(const char* name, const int* count, const int* width, const int* propClass,
                      const double* values, const void* texts, int nameLength, int textLength) {
  return addPropEntry(nullptr, name, count, width, propClass, values, texts, nameLength, textLength);
}

const char* add2propC(const char* name, int count, int width, int propClass, const double* values,
                      const void* texts) {
  // Zero lengths mean NUL-terminated names and C texts in place of packed ones.
  return addEntry(nullptr, name, 0, count, width, propClass, values, texts, 0);
}

const char* add2propCg(PropDict* list, const char* name, int count, int width, int propClass,
                       const double* values, const void* texts) {
  return addEntry(list, name, 0, count, width, propClass, values, texts, 0);
}

const char* addToPropArc(PropDict* list, const char* name, int count, int width, int propClass,
                         const double* values, const void* texts) {
  return addEntry(list, name, 0, count, width, propClass, values, texts, 0);
}

// Interleaves the two tables into rows of frequency and displacements. With 2 modes and 3
// displacements each, eight numbers are stored: f1, its three, f2, its three. The displacements
// must lie mode after mode in the input.
void addvibs2prop_(const char* name, const int* modes, const int* dispPerMode, const double* displacements,
                   const double* frequencies, const char* labels, int nameLength, int labelLength) {
  const int m = modes != nullptr ? std::max(*modes, 0) : 0;
  const int d = dispPerMode != nullptr ? std::max(*dispPerMode, 0) : 0;
  std::vector<double> rows;
  for (int i = 0; i < m; ++i) {
    rows.push_back(frequencies != nullptr ? frequencies[i] : 0.0);
    for (int k = 0; k < d; ++k) {
      rows.push_back(displacements != nullptr ? displacements[static_cast<std::size_t>(i) * d + k] : 0.0);
    }
  }
  addEntry(nullptr, name, nameLength, m, d + 1, kPropVibrations, rows.data(), labels,
           labels != nullptr && labelLength > 0 ? labelLength : 0);
}

void addpairs2prop_(const char* name, const double* matrix, const int* n, const double* threshold,
                    const int* format, int nameLength) {
  if (format == nullptr || *format != 1) {
    KX_printf("ERROR: call to save pairs with unknown format\n");
    return;
  }
  if (matrix == nullptr || n == nullptr || *n < 2) return;
  const std::size_t size = static_cast<std::size_t>(*n);
  const double limit = threshold != nullptr ? *threshold : 0.0;
  std::vector<double> rows;
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = i + 1; j < size; ++j) {
      // Row i, column j of a matrix stored by columns. Only elements above the diagonal are read,
      // so the lower half need not be filled.
      double v = matrix[i + j * size];
      // The comparison is strict: with no threshold the limit is 0 and exact zeros are left out.
      if (std::fabs(v) > limit) {
        rows.insert(rows.end(), {static_cast<double>(i + 1), static_cast<double>(j + 1), v});
      }
    }
  }
  // When no element passes the threshold nothing is added, and an entry of that name from an
  // earlier call stays as it was.
  if (rows.empty()) return;
  // The matrix size goes along as the atom count, so that the index covers trailing atoms that
  // have no pair above the threshold.
  addEntry(nullptr, name, nameLength, static_cast<int>(rows.size() / 3), 3, kPropPairs, rows.data(), nullptr, 0,
           *n);
}

void appendPropArray(const char* name, double value, PropDict* list) {
  PropEntry* old = findProp(name, list);
  std::vector<double> values;
  if (old != nullptr && old->propClass == kPropVector) {
    // A copy is needed because addEntry replaces the entry of the same name and frees it, values
    // included.
    values = old->values;
    values.push_back(value);
  } else if (old != nullptr) {
    values.assign(static_cast<std::size_t>(std::max(old->count, 0)) + 1, 0.0);
    values[0] = value;
  } else {
    values.push_back(value);
  }
  addEntry(list, name, 0, static_cast<int>(values.size()), 1, kPropVector, values.data(), nullptr, 0);
}

// Searches without regard to case and returns null when the name is absent. The entry still
// belongs to the list, so the pointer is good only until it is replaced or deleted.
PropEntry* findProp(const char* name, PropDict* list) {
  if (name == nullptr) return nullptr;
  for (PropEntry* e = orGlobal(list)->first; e != nullptr; e = e->next) {
    if (strcasecmp(e->name.c_str(), name) == 0) return e;
  }
  return nullptr;
}

int propGetCount(const char* name, int* textFlag, int* width, int* propClass, PropDict* list) {
  PropEntry* e = findProp(name, list);
  if (e == nullptr) return 0;
  if (textFlag != nullptr) {
    *textFlag = e->propClass == kPropValueText || e->propClass == kPropText || e->propClass == kPropTextTagged;
  }
  if (width != nullptr) *width = e->width;
  if (propClass != nullptr) *propClass = e->propClass;
  // An entry without rows gives 0 just as a missing one does; findProp tells the two apart.
  return e->count;
}

// The result points to a double or to a NUL-terminated text, and textFlag says which, so it must
// be looked at before the cast. The indices are 1-based: i and j are row and column, or the two
// atoms of a pair, whose value is then chosen by k. The pointer leads into the entry and ends with
// it.
const void* propDGetValue(const char* name, int* textFlag, int i, int j, int k, PropDict* list) {
  if (textFlag != nullptr) *textFlag = 0;
  const PropEntry* e = findProp(name, list);
  if (e == nullptr) {
    // The atom count of the archive, answered although no entry holds it.
    static double knownAtoms = 0;
    // Reached only when no entry has that name, so a stored one takes precedence. The static
    // variable keeps the address good after the return, but the next such call rewrites it.
    if (name != nullptr && strcasecmp(name, "ORIGINAL_ATOM_COUNT") == 0 && gKnownAtoms > 0) {
      knownAtoms = gKnownAtoms;
      return &knownAtoms;
    }
    return nullptr;
  }
  const int c = e->propClass;
  auto asText = [&](const std::string& s) -> const void* {
    if (textFlag != nullptr) *textFlag = 1;
    return s.c_str();
  };
  if (c == kPropValue) return &e->value;
  if (c == kPropValueText || c == kPropText) return asText(e->text);
  if (isPairClass(c)) {
    // The atoms may be given in either order, because the index files a pair under its smaller
    // atom.
    int a = std::min(i, j);
    int b = std::max(i, j);
    if (a < 1 || a == b || b > e->atomCount || k < 1 || k > e->width - 2) return nullptr;
    auto first = e->pairPartner.begin() + e->pairStart[static_cast<std::size_t>(a - 1)];
    auto last = e->pairPartner.begin() + e->pairStart[static_cast<std::size_t>(a)];
    // A binary search over the sorted partners of atom a. With pairStart 0, 2, 3, 3 and
    // pairPartner 1, 2, 2, asking for atoms 3 and 1 searches positions 0 and 1 for partner 2 and
    // finds position 1, which is also the number of the value row.
    auto at = std::lower_bound(first, last, b - 1);
    if (at == last || *at != b - 1) return nullptr;
    std::size_t element = static_cast<std::size_t>(e->width - 2) * static_cast<std::size_t>(at - e->pairPartner.begin()) +
                          static_cast<std::size_t>(k - 1);
    return c == kPropPairs ? static_cast<const void*>(&e->values[element]) : asText(e->texts[element]);
  }
  // Applies to the tag lookups below as well, so j must be a valid column even when k asks for the
  // tag.
  if (i < 1 || i > e->count || j < 1 || j > e->width) return nullptr;
  const std::size_t element = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(e->width) +
                              static_cast<std::size_t>(j - 1);
  // Only k = 1 asks for the tag of row i; other values of k give the number in column j.
  if (c == kPropTagged && k == 1) return asText(e->texts[static_cast<std::size_t>(i - 1)]);
  if (c == kPropTextTagged && k == 1) {
    return asText(e->texts[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(e->width)]);
  }
  if (isTextClass(c)) return element < e->texts.size() ? asText(e->texts[element]) : nullptr;
  // For vibrations column 1 is the frequency and the displacements start at column 2.
  if (c == kPropVibrations || c == kPropTagged || c == kPropByAtom || c == kPropVector || c == kPropBlock) {
    return element < e->values.size() ? &e->values[element] : nullptr;
  }
  return nullptr;
}

double propDGetDouble(const char* name, int i, int j, int k, PropDict* list) {
  int textFlag = 0;
  const void* v = propDGetValue(name, &textFlag, i, j, k, list);
  // A missing property, an index out of range and a text all give 0.0, so a caller that must tell
  // these from a stored zero should use propDGetValue.
  return v != nullptr && textFlag == 0 ? *static_cast<const double*>(v) : 0.0;
}

double propdgetreal8_(const char* name, const int* i, const int* j, const int* k, int nameLength) {
  std::string n = entryName(name, nameLength);
  // Missing indices fall back to the first row and column, and k to 0, which selects a tagged
  // row's number and not its tag. Pair entries need k of at least 1 to give a value.
  return propDGetDouble(n.c_str(), i != nullptr ? *i : 1, j != nullptr ? *j : 1, k != nullptr ? *k : 0, nullptr);
}

void propdgetname_(const char* name, const int* i, const int* j, const int* k, char* text, int* length,
                   int nameLength, int capacity) {
  std::string n = entryName(name, nameLength);
  int textFlag = 0;
  const void* v = propDGetValue(n.c_str(), &textFlag, i != nullptr ? *i : 1, j != nullptr ? *j : 1,
                                k != nullptr ? *k : 0, nullptr);
  std::string out;
  if (v != nullptr && textFlag != 0) {
    out = static_cast<const char*>(v);
  } else if (v != nullptr) {
    // The largest double has 309 digits before the point; with sign, point, six decimals and NUL
    // that makes 318 bytes.
    char number[400];  // any double in %f
    std::snprintf(number, sizeof number, "%f", *static_cast<const double*>(v));
    out = number;
  }
  int n2 = capacity > 0 ? std::min(static_cast<int>(out.size()), capacity) : 0;
  if (text != nullptr && n2 > 0) std::memcpy(text, out.data(), static_cast<std::size_t>(n2));
  // The NUL is added only when there is room. A text that fills the capacity is not terminated, so
  // the caller must go by length.
  if (text != nullptr && n2 < capacity) text[n2] = '\0';
  if (length != nullptr) *length = n2;
}

// Returns 1 and fills value and text from the first row whose tag matches exactly, case included.
// It returns 0 without touching them when no such row or column exists.
int propDGetTaggedVal(const char* name, const char* tag, int column, double* value, char* text, int textSize,
                      PropDict* list) {
  const PropEntry* e = findProp(name, list);
  if (e == nullptr || tag == nullptr || column < 1) return 0;
  std::string found;
  for (int r = 0; r < e->count; ++r) {
    const std::size_t row = static_cast<std::size_t>(r);
    const std::size_t width = static_cast<std::size_t>(e->width);
    // In a text-tagged row the tag is column 0 of the texts, so valid columns end at width - 1. In
    // a tagged numeric row the tag is kept apart, and the columns run up to width.
    if (e->propClass == kPropTextTagged && e->texts[row * width] == tag && column < e->width) {
      found = e->texts[row * width + static_cast<std::size_t>(column)];
    } else if (e->propClass == kPropTagged && e->texts[row] == tag && column <= e->width) {
      char number[64];
      // The number passes through text, so value gets it back with ten significant digits.
      std::snprintf(number, sizeof number, "%.10G", e->values[row * width + static_cast<std::size_t>(column - 1)]);
      found = number;
    } else {
      continue;
    }
    if (value != nullptr) *value = std::atof(found.c_str());
    if (text != nullptr && textSize > 0) std::snprintf(text, static_cast<std::size_t>(textSize), "%s", found.c_str());
    return 1;
  }
  return 0;
}

void deleteProp(PropEntry* entry, PropDict* list) {
  if (entry == nullptr) return;
  // Searches by address, so an entry that is not in this list is left alone and not freed.
  for (PropEntry** slot = &orGlobal(list)->first; *slot != nullptr; slot = &(*slot)->next) {
    if (*slot == entry) {
      *slot = entry->next;
      delete entry;
      return;
    }
  }
}

void deleteDprop(const char* name) { deleteProp(findProp(name, nullptr), nullptr); }

void deletePropDict(PropDict* list) {
  PropDict* d = orGlobal(list);
  while (PropEntry* e = d->first) {
    // The head is moved on before the entry is freed, since its next link is gone afterwards.
    d->first = e->next;
    delete e;
  }
}

int propArchiveAtomCount() { return gKnownAtoms; }

// Clears the counters and the header but leaves the entries in the global list; deletePropDict
// removes those.
void resetPropArchiveState() {
  gKnownAtoms = 0;
  gAdditions = 0;
  gHeaderLine.clear();
}

// Blocks and vibrations have formats of their own without PROP and END; the other classes share
// the header built below. What is written here must stay readable by readBlock, readModes and
// readProp.
void writeprop2file(const PropEntry* e, std::FILE* f) {
  if (e == nullptr || f == nullptr) return;
  const int c = e->propClass;
  const std::size_t cells = static_cast<std::size_t>(std::max(e->count, 0)) * static_cast<std::size_t>(e->width);
  if (c == kPropBlock) {
    std::fprintf(f, "%s\n   ", e->name.c_str());
    for (std::size_t i = 0; i < cells && i < e->values.size(); ++i) {
      if (i > 0 && i % 6 == 0) std::fprintf(f, "\n   ");
      std::fprintf(f, " %#15.8G", e->values[i]);
    }
    std::fprintf(f, "\n");
    return;
  }
  if (c == kPropVibrations) {
    std::fprintf(f, "%s\n%4d\n", e->name.c_str(), e->count);
    for (int m = 0; m < e->count; ++m) {
      const std::string& label = e->texts[static_cast<std::size_t>(m)];
      // The label is written bare, matching plainWordsOf on the reading side. Frequencies keep two
      // decimals and displacements four, so a vibration entry loses digits on its way through the
      // file.
      std::fprintf(f, "%10.2f     %-3s\n", e->values[static_cast<std::size_t>(m) * e->width], label.c_str());
    }
    for (int m = 0; m < e->count; ++m) {
      for (int d = 1; d < e->width; ++d) {
        // A displacement that fills its field gets a blank, so that it never
        // runs into the one before it.
        char field[400];  // any double in %f
        std::snprintf(field, sizeof field, "%8.4f", e->values[static_cast<std::size_t>(m) * e->width + d]);
        // -10.5 gives "-10.5000", which fills all eight places and so needs the extra blank; 1.5
        // gives "  1.5000" and does not.
        std::fprintf(f, field[0] == ' ' ? "%s" : " %s", field);
        if (d % 9 == 0 && d + 1 < e->width) std::fprintf(f, "\n");
      }
      std::fprintf(f, "\n");
    }
    return;
  }
  if (c < kPropValue || c > kPropTextTagged) {
    KX_printf(" Warning: class %d not implemented in writeprop2file\n", c);
    std::fprintf(f, " ??? \n");
    return;
  }
  // The class decides the qualifier, so that the reader makes the same class
  // again: pair rows and tagged rows are read only under their qualifier.
  std::string type = typeWord(c);
  // The order pairs, tags, atoms is the one in which readProp picks the class.
  if (isPairClass(c)) {
    type += ":SPARSE_ATOMPAIR";
  } else if (c == kPropTagged || c == kPropTextTagged) {
    type += ":TAGGED";
  } else if (e->byAtom || c == kPropByAtom || c == kPropTextByAtom) {
    type += ":BYATOM";
  }
  if (!e->tag.empty()) type += ":" + e->tag;
  std::fprintf(f, "PROP %s %s ", type.c_str(), e->name.c_str());
  if (c == kPropValue) {
    std::fprintf(f, "= %#17.10G \n", e->value);
    return;
  }
  if (c == kPropValueText || c == kPropText) {
    std::fprintf(f, "= %s\n", quoted(e->text).c_str());
    return;
  }
  // The count is written as a number for by-atom entries as well, so the reader can take it
  // without knowing the atom count beforehand.
  std::fprintf(f, "%d ", e->count);
  // A width of 1 is left out, as the reader assumes it. Ten pairs with two values each, width 4 in
  // memory, give the count 10 and the width 2.
  if (fileWidth(e) > 1) std::fprintf(f, " %d ", fileWidth(e));
  std::fprintf(f, "BEGIN\n");
  writeRows(e, f);
  std::fprintf(f, "END\n");
}

// With a file given it writes there and leaves it open for the caller. Without one it replaces the
// PROPARC file. count receives the number of entries written, or -2 when the archive could not be
// opened or saved.
void writePropArc(PropDict* list, std::FILE* file, int* count) {
  std::FILE* f = file;
  std::string path;
  std::string temp;
  if (f == nullptr) {
    char resolved[kKXPathMax];
    getfilename2_("PROPARC", resolved, nullptr, 0, sizeof resolved);
    path = resolved;
    // The temporary file is made in the archive's own directory, because rename works only within
    // one file system.
    temp = path + ".XXXXXX";
    int fd = path.empty() ? -1 : mkstemp(temp.data());
    // mkstemp creates the file readable by its owner alone; the mode is widened so that the
    // renamed archive can be read by others.
    if (fd >= 0) fchmod(fd, 0644);
    f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
      if (fd >= 0) {
        // fdopen did not take over the descriptor, so it has to be closed here, and the empty
        // temporary file removed.
        close(fd);
        unlink(temp.c_str());
      }
      KX_printf("Error opening property-archive '%s' file,\n", path.c_str());
      KX_printf("   property not saved. (b)\n");
      if (count != nullptr) *count = -2;
      return;
    }
  }
  if (gHeaderLine.empty()) {
    std::fprintf(f, " Orvanta Properties Archive 117\n");
  } else {
    // The stored header has lost its leading blanks and kept its line end, so one blank is put in
    // front and none added behind. Reading and writing in turn thus leaves the line stable.
    std::fprintf(f, " %s", gHeaderLine.c_str());
  }
  std::fprintf(f, "    \n");
  int written = 0;
  for (const PropEntry* e = orGlobal(list)->first; e != nullptr && !e->name.empty(); e = e->next) {
    writeprop2file(e, f);
    ++written;
  }
  if (file == nullptr) {
    // Written beside the archive and renamed over it, so a failed write
    // never destroys the archive that was there.
    bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    // fclose stands first in the expression so that the file is closed even when flushing has
    // already failed. Its own result counts too, since it can report a late write error.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
      unlink(temp.c_str());
      KX_printf("Error opening property-archive '%s' file,\n", path.c_str());
      KX_printf("   property not saved. (b)\n");
      written = -2;
    }
  }
  if (count != nullptr) *count = written;
}

// Adds to the list without clearing it: entries of the same name are replaced, others stay. A null
// file gives 0 and leaves count as it was.
int parsePropArc(std::FILE* file, PropDict* list, int* count, const char* stopText) {
  if (file == nullptr) return 0;
  ArchiveParser parser(file, orGlobal(list), stopText);
  return parser.run(count);
}

int initPropArc(std::FILE* file, PropDict* list, int* count, const char* stopText) {
  deletePropDict(orGlobal(list));
  // Stays at -2 only when there is no file, otherwise the parser overwrites it. The list has been
  // emptied in both cases.
  if (count != nullptr) *count = -2;
  return file != nullptr ? parsePropArc(file, list, count, stopText) : 0;
}

void initproparc_(int* status) {
  // A dictionary that already has entries is not read over; -1 tells the caller that nothing was
  // loaded.
  if (gGlobalDict.first != nullptr) {
    if (status != nullptr) *status = -1;
    return;
  }
  if (status != nullptr) *status = 0;
  std::FILE* f = openCascadingFile("PROPARC");
  // Having no archive is not an error: the status is 0 and the dictionary stays empty.
  if (f == nullptr) return;
  char line[kLineSize];
  if (gFGETS(line, 121, f) != nullptr) {
    const char* start = line;
    while (*start == ' ' || *start == '\t') ++start;
    gHeaderLine = start;
    // writePropArc relies on this line end to keep the header on a line of its own.
    if (gHeaderLine.empty() || gHeaderLine.back() != '\n') gHeaderLine += '\n';
    if (line[std::strlen(line) - 1] != '\n') {  // a header longer than kept: skip the rest of it
      while (gFGETS(line, sizeof line, f) != nullptr && line[std::strlen(line) - 1] != '\n') {
      }
    }
  }
  int count = 0;
  // Only lack of memory reaches the status. Refused entries have printed their warnings and leave
  // it at 0.
  if (parsePropArc(f, nullptr, &count, nullptr) == 8 && status != nullptr) *status = 8;
  std::fclose(f);
}

void finishprop_(int* status) {
  if (status != nullptr) *status = 0;
  // An archive that was only read is not rewritten. Deletions alone do not count as a change,
  // since only additions raise the counter.
  if (gGlobalDict.first == nullptr || gAdditions == 0) return;
  int count = 0;
  writePropArc(nullptr, nullptr, &count);
  if (count == -2 && status != nullptr) *status = -2;
}
