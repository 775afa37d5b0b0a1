// The request list and the graphics commands of the job input.
#include "graphics/RequestList.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "graphics/EngineState.h"
#include "graphics/RequestFiles.h"
#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/KXStart.h"
#include "kx/KXTokens.h"

// Builds the table of graphics requests, then lets the job input edit it. read_graphics_commands
// loads the slots from the request list, or from the Graphic files when the list does not open,
// and only then scans the input, because renames and added keywords act on slots already present.
// Graphics-section lines are expanded for macros and split into tokens that change the settings or
// the slots. Edits keep the number and order of slots. Rerun words are collected during the scan
// and applied after it.
std::vector<RequestSlot> g_requestTable;
GraphicsSettings g_graphicsSettings;

namespace {

constexpr int kMaxListLines = 2 * kMaxRequests;  // 130
constexpr int kReadLineSize = 256;               // gFGETS keeps at most 254 characters
constexpr int kTokenSize = 48;

// The macros of the graphics section, by digit.
const char* macro_text(char digit) {
  switch (digit) {
    case '1': return "*:SIZE=3.2 RENAME=POTENTIAL~POTTRUNC ";
    case '2':
      return "RENAME=HOMO-91~IONIZATION1 RENAME=HOMO-92~IONIZATION2 "
             "RENAME=HOMO-93~IONIZATION3 RENAME=HOMO-94~IONIZATION4 ";
    default: return nullptr;
  }
}

// Position of needle in text ignoring case, or npos.
size_t find_nocase(const std::string& text, const char* needle, size_t from = 0) {
  const size_t n = std::strlen(needle);
  // Adding n on the left avoids the unsigned wrap that text.size() - n would give for a text
  // shorter than needle.
  for (size_t i = from; i + n <= text.size(); ++i) {
    if (strncasecmp(text.c_str() + i, needle, n) == 0) return i;
  }
  return std::string::npos;
}

bool begins_nocase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// One line of a text file without its line end; false at end of file.
bool next_line(std::FILE* file, std::string* line) {
  char buffer[kReadLineSize];
  if (!gFGETS(buffer, kReadLineSize, file)) return false;
  // Cuts at the first CR or LF, so both kinds of line end read alike. A blank line still returns
  // true and counts as a line of the request list.
  buffer[std::strcspn(buffer, "\r\n")] = '\0';
  *line = buffer;
  return true;
}

// True when a blank-, tab- or newline-separated word of line is one of the
// words (case ignored).
bool has_word(const std::string& line, std::initializer_list<const char*> words) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::strchr(" \t\n", line[i])) ++i;
    size_t end = i;
    while (end < line.size() && !std::strchr(" \t\n", line[end])) ++end;
    const std::string word = line.substr(i, end - i);
    for (const char* w : words) {
      if (!word.empty() && strcasecmp(word.c_str(), w) == 0) return true;
    }
    i = end;
  }
  return false;
}

// Sets the line of slot, or marks the slot when the line would not fit.
void set_request_line(RequestSlot* slot, std::string line) {
  // A refused edit keeps the old line. At 250 characters, adding " SIZE=3.2" would give 259, over
  // 255, so only tooLong is set; later edits that fit are still accepted, and the mark stays.
  if (line.size() > static_cast<size_t>(kRequestLineMax)) {
    slot->tooLong = 1;
    return;
  }
  slot->line = std::move(line);
}

// RENAME=old~new on one request line.
void rename_in_line(RequestSlot* slot, const std::string& oldText, const std::string& newText,
                    const char* token) {
  std::string line = slot->line;
  size_t pos = 0;
  for (;;) {
    // Only values before the first '#' are renamed. Each rename appends its own token after a '#',
    // and that token contains '=' and the old text, so without this limit the loop would match its
    // own note. MO=HOMO-91 becomes MO=IONIZATION1 #RENAME=HOMO-91~IONIZATION1, and the limit then
    // falls at the '#'.
    const size_t limit = std::min(line.find('#'), line.size());
    const size_t equals = line.find('=', pos);
    if (equals == std::string::npos || equals >= limit) break;
    if (strncasecmp(line.c_str() + equals + 1, oldText.c_str(), oldText.size()) == 0) {
      const size_t rest = equals + 1 + oldText.size();
      line = line.substr(0, equals + 1) + newText + line.substr(rest) + " #" + token;
      // a new text with "=" in it can be renamed again: the room ends it
      if (line.size() > static_cast<size_t>(kRequestLineMax)) break;
      pos = rest;
    } else {
      pos = equals + 1;
    }
  }
  set_request_line(slot, std::move(line));
}

// Whether request k is selected by the selector character (0: none).
bool selected(char selector, const RequestSlot& slot) {
  // A digit picks the slots whose whole target line is that digit, so '2' takes target "2" but not
  // "21". Targets taken from Graphic files are longer than one character, so only '*' selects
  // those.
  if (selector == '*') return true;
  return std::isdigit(static_cast<unsigned char>(selector)) && slot.target.size() == 1 &&
         slot.target[0] == selector;
}

void apply_rename(const char* token, char selector) {
  const char* text = token + std::strlen("RENAME=");
  const size_t oldLength = std::strcspn(text, "~ ");
  if (text[oldLength] != '~') return;
  const std::string oldText(text, std::min<size_t>(oldLength, 31));
  const char* fresh = text + oldLength + 1;
  const std::string newText(fresh, std::min<size_t>(std::strcspn(fresh, " "), 32));
  for (RequestSlot& slot : g_requestTable) {
    // Without a selector a rename reaches every slot, unlike added keywords, which need one.
    if (selector == 0 || selected(selector, slot)) rename_in_line(&slot, oldText, newText, token);
  }
}

// The macro of a graphics-section line, when it has one.
void apply_macro(std::string* line) {
  size_t at;
  while ((at = find_nocase(*line, "GRAPH:MACRO:")) != std::string::npos) {
    const char digit = (*line)[at + 12];
    if (const char* text = macro_text(digit)) {
      *line += ' ';
      *line += text;
      *line += '\n';
    } else {
      KX_printf(" Unknown graphics MACRO '%c' (%s)\n", digit, line->c_str() + at);
    }
    // Blanks out the macro word, known or not, so that the next search moves on and the loop ends.
    // The appended text is read later as ordinary tokens of the same line.
    const size_t end = std::min(line->find(' ', at), line->size());
    std::fill(line->begin() + static_cast<long>(at), line->begin() + static_cast<long>(end), ' ');
  }
}

// The property section's words.
void apply_property_line(const std::string& line, int* rerun) {
  if (has_word(line, {"NOPOSTHF"})) g_graphicsSettings.noPostHF = 1;
  if (has_word(line, {"GRAPH:RERUN"})) *rerun = 1;
}

float token_number(const char* value) {
  // Text that does not start with a number counts as 0 and is not reported.
  float number = 0;
  return std::sscanf(value, "%f", &number) == 1 ? number : 0.0f;
}

// The request list "info"; 1 when it does not open.
int read_request_list() {
  char path[kKXPathMax];
  getfilename2_("INFO", path, nullptr, 0, kKXPathMax);
  std::FILE* file = std::fopen(path, "r");
  if (!file) return 1;
  std::vector<std::string> lines;
  std::string line;
  while (next_line(file, &line)) {
    lines.push_back(line);
    // The 131st line fails the whole list. The code is 17 and not 1, so the caller does not turn
    // to the Graphic files.
    if (lines.size() > static_cast<size_t>(kMaxListLines)) {
      KX_printf("WARNING: Error too many graphic requests.  MAX=%d\n", kMaxRequests);
      std::fclose(file);
      return 17;
    }
  }
  std::fclose(file);
  // Steps by pairs; a last line without a partner is dropped, so five lines give two requests.
  for (size_t k = 0; k + 1 < lines.size(); k += 2) {
    g_requestTable.push_back(RequestSlot{lines[k], lines[k + 1], 0});
  }
  return 0;
}

// One request per "Graphic*" file, in name order.
int read_graphic_files() {
  DIR* dir = opendir(".");
  if (!dir) return 17;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "Graphic", 7) != 0) continue;
    if (names.size() >= static_cast<size_t>(kMaxRequests)) {
      closedir(dir);
      return 17;
    }
    names.push_back(entry->d_name);
  }
  closedir(dir);
  if (names.empty()) return 17;
  // readdir promises no order. The sort compares bytes, so Graphic10 comes before Graphic2.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    RequestSlot slot;
    slot.line = read_graphic_file_request(name.c_str());
    slot.target = name.substr(0, kRequestLineMax);
    g_requestTable.push_back(slot);
  }
  g_graphicsSettings.rewriteInfo = 0;
  return 0;
}

// The job input: rerun words, the sections after ENDCART.
void read_input(int* rerun) {
  char path[kKXPathMax];
  getfilename2_("INPUT", path, nullptr, 0, kKXPathMax);
  std::FILE* file = std::fopen(path, "r");
  if (!file) return;
  std::string line;
  bool headerLines = true, afterCart = false;
  int section = 0;  // 1 graphics, 2 property
  bool first = true;
  while (next_line(file, &line)) {
    // Rerun words in the header count on the first line and on the unbroken run of "C " lines
    // after it; the first other line ends this test for good.
    if (headerLines && (first || line.rfind("C ", 0) == 0)) {
      if (has_word(line, {"GRAPHRERUN", "GRAPH:RERUN"})) *rerun = 1;
    } else {
      headerLines = false;
    }
    first = false;
    if (!afterCart) {
      if (begins_nocase(line.c_str(), "ENDCART")) afterCart = true;
      continue;
    }
    // END is tested before the section's own words, so the closing line is not read as a keyword.
    if (section != 0 && begins_nocase(line.c_str(), "END")) {
      section = 0;
    } else if (section == 1) {
      apply_graphics_line(line.c_str(), rerun);
    } else if (section == 2) {
      apply_property_line(line, rerun);
    } else if (begins_nocase(line.c_str(), "BEGINGRAPH")) {
      section = 1;
    } else if (begins_nocase(line.c_str(), "BEGINPROPI")) {
      section = 2;
    }
  }
  std::fclose(file);
}

}  // namespace

void apply_graphics_line(const char* text, int* rerun) {
  std::string line = text;
  apply_macro(&line);
  char token[kTokenSize], value[kTokenSize];
  const char* p = line.c_str();
  while ((p = nextKeyToken(p, token, value, kTokenSize)) != nullptr) {
    if (token[0] == '#') continue;
    char* word = token;
    // Prefixes are stripped in order, leaving an optional selector and the keyword: GRAPH:2:SIZE=3
    // becomes 2:SIZE=3, then selector '2' and word SIZE=3.
    if (std::strncmp(word, "GRAPH:", 6) == 0) word += 6;
    if (std::strncmp(word, "GRAPH", 5) == 0 && word[5] != '\0' && word[5] != ':' && word[6] == ':') {
      word += 7;
    }
    char selector = 0;
    if (word[0] != '\0' && word[1] == ':') {
      if (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '*') selector = word[0];
      word += 2;
    }
    // Setting names are tested before the selector, so a prefixed setting such as 2:NEW_MC still
    // changes the whole run. RENAME takes the selector along, and only words that match nothing in
    // this chain are appended to the selected requests.
    if (tokcmp("DUMPVOLUME", word)) {
      g_graphicsSettings.dumpVolume = 1;
    } else if (tokcmp("C", word)) {
    } else if (tokcmp("SOLVENT_RADIUS=*", word)) {
      const float radius = token_number(value);
      if (radius >= 0) g_graphicsSettings.solventRadius = radius;
    } else if (tokcmp("PRUNEBYVDW=*", word)) {
      g_graphicsSettings.pruneByVdw = token_number(value);
    } else if (tokcmp("ISA_SCALE=*", word)) {
      g_graphicsSettings.isaScale = token_number(value);
    } else if (tokcmp("PRINTLEV=*", word)) {
      const int level = std::atoi(word + 9);
      if (level > 0) g_graphicsPrintLevel = level;
    } else if (tokcmp("NEW_MC", word)) {
      g_graphicsSettings.newMC = 1;
    } else if (tokcmp("ORIG_MC", word)) {
      g_graphicsSettings.newMC = 0;
    } else if (tokcmp("RERUN|GRAPHRERUN", word)) {
      *rerun = 1;
    } else if (tokcmp("RENAME=*", word)) {
      apply_rename(word, selector);
    } else if (selector != 0) {
      for (RequestSlot& slot : g_requestTable) {
        if (selected(selector, slot)) set_request_line(&slot, slot.line + " " + word);
      }
    } else if (g_graphicsPrintLevel > 0) {
      KX_printf(" Unknown graphics keyword '%s'\n", word);
    }
  }
}

std::string read_graphic_file_request(const char* name) {
  std::string text = " ";
  std::FILE* file = open_request_file(name);
  if (!file) return text;
  unsigned char header[150];
  const size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  if (got != sizeof header || header[8] != 'P' || header[9] != 'C') return text;
  text.clear();
  // Offsets 30 to 148 give at most 119 characters, well within kRequestLineMax. A NUL, a newline
  // or a byte from 0x80 up ends the text, so the result is empty when one of these stands at
  // offset 30.
  for (int i = 30; i < 149; ++i) {
    const unsigned char c = header[i];
    if (c == '\0' || c == '\n' || c >= 0x80) break;
    text += c < ' ' ? ' ' : static_cast<char>(c);
  }
  return text;
}

// Slots are appended to what the table already holds, so a second load needs
// reset_graphics_commands before it.
int read_graphics_commands(int* count) {
  int status = read_request_list();
  if (status == 1) status = read_graphic_files();
  if (status != 0) {
    g_requestTable.clear();
    *count = 0;
    return 17;
  }
  *count = static_cast<int>(g_requestTable.size());
  int rerun = 0;
  read_input(&rerun);
  if (rerun) {
    for (RequestSlot& slot : g_requestTable) {
      const size_t at = find_nocase(slot.line, "completed");
      // "pending" is padded to the nine characters of "completed", so the line keeps its length
      // and the text behind it keeps its position. Only the first occurrence in each line changes.
      if (at != std::string::npos) slot.line.replace(at, 9, "pending  ");
    }
  }
  return 0;
}

// g_graphicsPrintLevel is not part of the settings, so a level set by PRINTLEV outlasts this
// reset.
void reset_graphics_commands() {
  g_requestTable.clear();
  g_graphicsSettings = GraphicsSettings();
}
