// The request parser: keywords, actions, definitions and assembly.
#include "graphics/RequestParser.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "graphics/ArchiveMolecule.h"
#include "graphics/CoreCharges.h"
#include "graphics/DensityMatrices.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/GridFiles.h"
#include "graphics/Operands.h"
#include "graphics/RequestFiles.h"
#include "graphics/RequestList.h"
#include "kx/KXOutput.h"

namespace {

constexpr float kBohrPerAngstrom = 1.8897259885789233f;
constexpr size_t kMaxWords = 40;         // words of one line
constexpr size_t kMaxWordLength = 139;   // characters of one word
constexpr size_t kMaxTransitionWords = 22;
constexpr size_t kMaxTransitionLength = 39;

// The values start at 1 and follow the order of kKeywords, because lookup_request_keyword returns
// the table position plus one; 0 stays free for a word without an action. kX, kY and kZ must stay
// next to each other, since act subtracts kX to get the axis.
enum Keyword {
  kLabel = 1, kValue, kResolution, kSize, kCutoff, kX, kY, kZ, kPostHF, kDenmat, kExact, kDual,
  kEadd, kEdel, kWriteVolume, kGroup, kSurface, kVolume, kProperty, kPending, kCompleted, kFailed,
  kReadVolume, kReadSurface, kWriteSurface, kISurface, kDependent
};

const char* const kKeywords[] = {
    "label",   "value",     "resolution", "size",       "cutoff",      "x",
    "y",       "z",         "posthf",     "denmat",     "exact",       "dual",
    "eadd",    "edel",      "writevolume", "group",     "surface",     "volume",
    "property", "pending",  "completed",  "failed",     "readvolume",  "readsurface",
    "writesurface", "isurface", "dependent"};
// Must equal the number of entries in kKeywords, as the lookup loop runs to this bound.
constexpr int kKeywordCount = 27;

// The common grid box of GROUP definitions, kept for the whole run.
struct GroupState {
  int on = 0;
  float box[6] = {};  // xmin xmax ymin ymax zmin zmax, bohr
  float resolution = 0.5f;
  float size = 3.0f;
};
// Set by a GROUP line and read by the requests built after it, so the order in which lines are
// built matters.
GroupState g_group;
int g_gridFileCounter = 1;

// Everything the scan of one line gathers.
struct LineWords {
  // skip drops the line without building anything; definition sends it to run_definitions instead
  // of making a request.
  bool skip = false, definition = false;
  bool surface = false, volume = false, property = false, readSurface = false;
  bool exact = false, dual = false, group = false, denmat = false, readVolume = false;
  bool hasResolution = false, hasSize = false, ascii = false;
  bool axisGiven[3] = {false, false, false};
  float range[3][2] = {};
  float value = 0, cutoff = 0, resolution = 0.5f, size = 0;
  int postHF = 0;
  std::string label;
  bool hasLabel = false;
  std::string gridFile, pointFile;
  std::string gridExpression, propertyExpression;
  std::string denmatWord, readVolumeWord, readSurfaceWord;
  std::vector<std::string> transitions;
  std::string unknown;
};

std::string lower(const std::string& text) {
  std::string out = text;
  // std::tolower is undefined for negative values other than EOF, so a byte above 127 has to pass
  // through unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void say(const char* text) { KXGenericStdout(text); }

// A file-name value of WRITEVOLUME or WRITESURFACE: "name" or
// "name(binary|ascii)". 0 or 17 (message printed).
int file_name_value(const char* value, std::string* name, bool* ascii) {
  std::vector<std::string> parts;
  const int parsed = parse_request_tokens(value, &parts, nullptr);
  bool ok = parsed == 0 && (parts.size() == 1 || parts.size() == 2);
  if (ok && parts.size() == 2) {
    if (strcasecmp(parts[1].c_str(), "ascii") == 0) {
      *ascii = true;
    } else if (strcasecmp(parts[1].c_str(), "binary") != 0) {
      ok = false;
    }
  }
  if (ok) {
    *name = parts[0];
    trim_trailing_blanks(name);
    ok = valid_request_file_name(name->c_str()) != 0;
  }
  free_word_list(&parts);  // the parts of a file-name value live only here
  if (!ok) {
    say("\nInvalid filename specified\n");
    return 17;
  }
  return 0;
}

// A number keyword: 0, or 17 with the numeric message.
int number_of(const std::string& word, float* number) {
  if (parse_float_value(word.c_str(), number) != 0) {
    say("\nNumeric value must be specified\n");
    return 17;
  }
  return 0;
}

// Runs the action of one keyword word. 0 or the failure code.
int act(int keyword, const std::string& written, LineWords* w) {
  // The lower-case copy serves for matching and numbers, while label, file and expression text is
  // taken from the word as written to keep its case.
  const std::string word = lower(written);
  const bool hasEquals = word.find('=') != std::string::npos;
  switch (keyword) {
    case kLabel: {
      // A label comes either as "label=dens1" or as "dens1:", which the lookup also sends here;
      // without "=" the last character is dropped, so both give "dens1".
      const size_t equals = written.find('=');
      w->label = equals != std::string::npos ? written.substr(equals + 1)
                                             : written.substr(0, written.size() - 1);
      if (strcasecmp(w->label.c_str(), "none") == 0) {
        say("\nInvalid label\n");
        return 17;
      }
      w->hasLabel = true;
      return 0;
    }
    case kValue: return number_of(word, &w->value);
    case kResolution: {
      float r = 0;
      // The names are looked for anywhere in the word before a number is tried, so
      // "resolution=medium" gives 0.5 and only a word without such a name has to parse as a number
      // above zero.
      if (word.find("high") != std::string::npos) r = 0.25f;
      else if (word.find("inter") != std::string::npos) r = 0.375f;
      else if (word.find("med") != std::string::npos) r = 0.5f;
      else if (word.find("low") != std::string::npos) r = 0.7f;
      else if (word.find("acc") != std::string::npos) r = 0.0855f;
      else {
        if (number_of(word, &r) != 0) return 17;
        if (r <= 0) {
          say("\nResolution must be greater than 0.0\n");
          return 17;
        }
      }
      w->resolution = r;
      w->hasResolution = true;
      return 0;
    }
    case kSize:
      if (number_of(word, &w->size) != 0) return 17;
      if (w->size <= 0) {
        say("\nSize must be greater than 0.0\n");
        return 17;
      }
      w->hasSize = true;
      return 0;
    case kCutoff: return number_of(word, &w->cutoff);
    case kX: case kY: case kZ: {
      const int axis = keyword - kX;
      float lo = 0, hi = 0;
      if (parse_float_range(word.c_str(), &lo, &hi) != 0) {
        say("\nNumeric value must be specified\n");
        return 17;
      }
      if (hi <= lo) {
        static const char* const kMessages[] = {"\nXmax must be greater than Xmin\n",
                                                "\nYmax must be greater than Ymin\n",
                                                "\nZmax must be greater than Zmin\n"};
        say(kMessages[axis]);
        return 17;
      }
      // Limits are typed in Angstrom and kept in bohr, so "x=-2~2" is stored as about -3.78 to
      // 3.78.
      w->range[axis][0] = lo * kBohrPerAngstrom;
      w->range[axis][1] = hi * kBohrPerAngstrom;
      w->axisGiven[axis] = true;
      return 0;
    }
    case kPostHF:
      if (g_dftFlag != 0) {
        say("\nPOSTHF has no meaning for DFT-based graphics\n");
      } else {
        w->postHF = 1;
      }
      return 0;
    case kDenmat:
      w->denmat = w->definition = true;
      w->denmatWord = word;
      return 0;
    case kExact: w->exact = true; return 0;
    case kDual: w->dual = true; return 0;
    case kEadd: case kEdel:
      if (!hasEquals) {
        say(keyword == kEadd ? "\nMO must be specified\n" : "\nInvalid mo specification\n");
        return 17;
      }
      // Both limits are checked before the word is stored, so a 23rd transition word or one of 40
      // characters fails.
      if (w->transitions.size() >= kMaxTransitionWords || word.size() > kMaxTransitionLength) {
        KX_printf("\nToo many or too long e- transition words (%s)\n", written.c_str());
        return 17;
      }
      w->transitions.push_back(word);
      w->definition = true;
      return 0;
    case kWriteVolume:
      if (!hasEquals) {
        char name[32];
        // The counter gives each unnamed grid its own file, grid_file.1 first, and it runs on
        // across lines until reset_request_parser.
        std::snprintf(name, sizeof name, "grid_file.%d", g_gridFileCounter++);
        w->gridFile = name;
        return 0;
      }
      return file_name_value(written.c_str() + written.find('=') + 1, &w->gridFile, &w->ascii);
    case kGroup: {
      bool first = true;
      for (ArchiveMolecule* m : g_moleculeList) {
        // The box is written straight into g_group while the line is still being scanned;
        // run_definitions later replaces the axes that x, y or z gave. The last argument is 1 for
        // the first molecule and 0 for the rest.
        atoms_bounding_box(m, 3.0f, &g_group.box[0], &g_group.box[1], &g_group.box[2],
                           &g_group.box[3], &g_group.box[4], &g_group.box[5], first ? 1 : 0);
        first = false;
      }
      g_group.on = 1;
      w->group = w->definition = true;
      return 0;
    }
    case kSurface:
      if (word.find("none") == std::string::npos) {
        w->surface = true;
        w->gridExpression = written;
      }
      return 0;
    case kVolume:
      if (word.find("none") == std::string::npos) {
        w->volume = true;
        w->gridExpression = written;
      }
      return 0;
    case kProperty: {
      if (!hasEquals) return 0;
      const std::string value = word.substr(word.find('=') + 1);
      if (value == "none" || value == "curvature" || value == "accessible") return 0;
      w->property = true;
      w->propertyExpression = written;
      return 0;
    }
    case kPending: case kCompleted: case kFailed: return 0;
    case kReadVolume:
      if (!hasEquals) {
        say("\nFilename must be specified");
        return 17;
      }
      w->readVolume = w->definition = true;
      w->readVolumeWord = written;
      return 0;
    case kReadSurface:
      if (!hasEquals) {
        say("\nFilename must be specified\n");
        return 17;
      }
      w->readSurface = true;
      w->readSurfaceWord = written;
      return 0;
    case kWriteSurface:
      if (!hasEquals) {
        say("\nFilename must be specified\n");
        return 17;
      }
      return file_name_value(written.c_str() + written.find('=') + 1, &w->pointFile, &w->ascii);
    case kISurface: case kDependent: w->skip = true; return 0;
    default: return 0;
  }
}

// The EADD/EDEL words of a DENMAT definition into the four lists.
int transition_lists(const LineWords& w, ArchiveMolecule* m, int lists[4][kTransitionSlots],
                     int counts[4]) {
  // Indexed by the status of parse_transition_orbital, which therefore has to stay between 0 and
  // 4; entry 0 is only a filler for success.
  static const char* const kMessages[] = {
      "", "\nInvalid MO specification (1)\n", "\nInvalid MO specification (2)\n",
      "\nInvalid MO specification (3)\n", "\nClosed-shell molecule\n"};
  for (const std::string& word : w.transitions) {
    int orbital = 0, spin = 1;
    const int status = parse_transition_orbital(word.c_str() + word.find('=') + 1, m, &orbital, &spin);
    if (status != 0) {
      say(kMessages[status]);
      return 17;
    }
    const bool add = word.find("add") != std::string::npos;
    // Spin picks the pair and add or del the place in it: add with spin 1 goes to list 0, del to
    // 1, add with spin 2 to 2, del to 3. select_density_matrix gets them in this order.
    const int list = (spin == 2 ? 2 : 0) + (add ? 0 : 1);
    if (counts[list] >= kTransitionSlots) {
      say("\nToo many e- transitions specified\n");
      return 17;
    }
    lists[list][counts[list]++] = orbital;
  }
  return 0;
}

// GROUP, DENMAT and READVOLUME of a definition line. 0 or the code.
int run_definitions(const LineWords& w) {
  if (w.group) {
    for (int axis = 0; axis < 3; ++axis) {
      // Only axes named on the line replace the molecules' box, so "group x=-5~5" keeps the
      // computed y and z limits.
      if (w.axisGiven[axis] && w.range[axis][0] != w.range[axis][1]) {
        g_group.box[2 * axis] = w.range[axis][0];
        g_group.box[2 * axis + 1] = w.range[axis][1];
      }
    }
    if (w.hasResolution) g_group.resolution = w.resolution;
    if (w.hasSize) g_group.size = w.size;
  }
  if (w.denmat) {
    const std::string& word = w.denmatWord;
    // The first molecule in the list is used unless a name in brackets picks another; if none is
    // found the definition fails with 7.
    ArchiveMolecule* m = g_moleculeList.empty() ? nullptr : g_moleculeList[0];
    const size_t open = word.find('[');
    if (open != std::string::npos) {
      const size_t close = word.find(']', open);
      const std::string name = word.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                                 : close - open - 1);
      m = static_cast<ArchiveMolecule*>(lookup_graphic_by_name(3, name.c_str(), nullptr));
    }
    if (!m) {
      say("\nUnable to find specified molecule\n");
      return 7;
    }
    const size_t equals = word.find('=');
    // The bracket part is cut out and the key put in full, so "denmat[mol2]=scf" becomes
    // "DENMAT=scf" whatever abbreviation was typed.
    const std::string spec = "DENMAT" + (equals == std::string::npos ? "" : word.substr(equals));
    // Zero-filled, so the unused slots after the stored orbitals read as 0; the counts themselves
    // are not passed on.
    int lists[4][kTransitionSlots] = {};
    int counts[4] = {};
    const int status = transition_lists(w, m, lists, counts);
    if (status != 0) return status;
    if (select_density_matrix(w.label.c_str(), spec.c_str(), m, w.postHF,
                              w.transitions.empty() ? 0 : 1, lists[0], lists[1], lists[2],
                              lists[3]) != 0) {
      say("\nDensity matrix failure\n");
      return 7;
    }
  }
  if (w.readVolume && read_grid_file(w.label.c_str(), w.readVolumeWord.c_str()) != 0) {
    say("\nUnable to read grid\n");
    return 17;
  }
  return 0;
}

// Cuts the line into words at blanks. False when the line has more words,
// or longer ones, than a line has room for.
bool split_words(const std::string& line, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    // find returns npos, the largest size_t, when no blank follows; std::min then ends the last
    // word at the end of the line.
    const size_t end = std::min(line.find(' ', i), line.size());
    if (words->size() >= kMaxWords || end - i > kMaxWordLength) return false;
    words->push_back(line.substr(i, end - i));
    i = end;
  }
  return true;
}

}  // namespace

// Works on a lower-case copy: the rename and label forms are settled first, then the key before
// "=" or "[" is compared as a prefix with the whole table. "vol=1" finds only volume, while "v"
// fits value and volume and gives 17.
int lookup_request_keyword(const char* text, int* index) {
  std::string word = text;
  lowercase_trim(&word);
  *index = 0;
  // Has to come before the "#" test, which would take the record for a label.
  if (word.rfind("#rename=", 0) == 0) return 0;
  if (word.find(':') != std::string::npos || word.find('#') != std::string::npos) {
    *index = kLabel;
    return 0;
  }
  // the key ends at "=", or at the "[" of denmat[molecule]=...
  const std::string key = word.substr(0, word.find_first_of("=["));
  int found = 0;
  for (int k = 0; k < kKeywordCount; ++k) {
    // Comparing just key.size() characters is what allows abbreviations. An empty key, as in "=5",
    // fits each entry and so ends as ambiguous at the second one.
    if (std::strncmp(kKeywords[k], key.c_str(), key.size()) == 0) {
      if (found != 0) return 17;
      found = k + 1;
    }
  }
  if (found == 0) return 17;
  *index = found;
  return 0;
}

// *value is written only when a number follows the "="; text after that number is ignored, so
// "value=0.02abc" gives 0.02.
int parse_float_value(const char* word, float* value) {
  const char* equals = std::strchr(word, '=');
  if (!equals || std::sscanf(equals + 1, "%f", value) != 1) return -1;
  return 0;
}

// The "~" of a copy is turned into a blank so that one sscanf reads both numbers, and a minus sign
// stays free for negative limits: "x=-3~1.5" gives -3 and 1.5.
int parse_float_range(const char* word, float* minimum, float* maximum) {
  std::string text = word;
  const size_t equals = text.find('=');
  const size_t tilde = text.find('~');
  if (equals == std::string::npos || tilde == std::string::npos) return -1;
  text[tilde] = ' ';
  if (std::sscanf(text.c_str() + equals + 1, "%f %f", minimum, maximum) != 2) return -1;
  return 0;
}

// The loop stops at one character, so a text of blanks shrinks to a single blank and an empty one
// stays empty.
void trim_trailing_blanks(std::string* text) {
  size_t end = text->size();
  while (end > 1 && (*text)[end - 1] == ' ') --end;
  text->resize(end);
}

void lowercase_trim(std::string* text) {
  *text = lower(*text);
  trim_trailing_blanks(text);
}

int append_request_term(GraphicsRequest* request, std::unique_ptr<RequestTerm> term) {
  try {
    request->terms.push_back(std::move(term));
  } catch (const std::bad_alloc&) {
    return 2;
  }
  return 0;
}

void reset_request_parser() {
  g_group = GroupState();
  g_gridFileCounter = 1;
  reset_transition_counter();
}

// Scans the words into a LineWords, sorts out skipped lines, definitions and lines not pending,
// then fills the request from what is left. index must lie inside both the request table and
// *requests, as neither access is checked.
int build_request(int index, std::vector<std::unique_ptr<GraphicsRequest>>* requests) {
  const RequestSlot& slot = g_requestTable[static_cast<size_t>(index)];
  if (slot.tooLong) {
    KX_printf("\nRequest line too long after the graphics commands (%s)\n", slot.line.c_str());
    return 17;
  }
  std::vector<std::string> words;
  if (!split_words(slot.line, &words)) {
    KX_printf("\nRequest line has too many or too long words (%s)\n", slot.line.c_str());
    return 17;
  }
  LineWords w;
  for (const std::string& word : words) {
    int keyword = 0;
    if (lookup_request_keyword(word.c_str(), &keyword) != 0) {
      // Only noted, since a later "isurface" or "dependent" word still turns the line into a
      // skipped one; a failure inside act, by contrast, ends the line at once.
      if (w.unknown.empty()) w.unknown = word.substr(0, kMaxWordLength);
      continue;
    }
    if (keyword == 0) continue;
    const int status = act(keyword, word, &w);
    if (status != 0) return status;
  }
  if (w.skip) return 0;
  if (!w.unknown.empty()) {
    KX_printf("\nInvalid or ambiguous command (%s)\n", w.unknown.c_str());
    return 17;
  }
  // The definition test comes before the pending test, so a definition takes effect even on a line
  // already marked completed.
  if (w.definition) return run_definitions(w);
  if (lower(slot.line).find("pending") == std::string::npos) return 0;

  GraphicObject* points = nullptr;
  if (w.readSurface) {
    if (read_file_grid(w.readSurfaceWord.c_str(), &points) != 0) {
      say("\nUnable to read list (1)\n");
      return 17;
    }
  } else if (!w.surface && !w.volume && !w.property) {
    say("\nA SURFACE, VOLUME or PROPERTY keyword must be specified\n");
    return 17;
  } else if (w.surface && w.volume) {
    say("\nSURFACE and VOLUME cannot be specified together\n");
    return 17;
  } else if (w.property && w.volume) {
    say("\nPROPERTY and VOLUME cannot be specified together\n");
    return 17;
  }

  std::unique_ptr<GraphicsRequest> request(new (std::nothrow) GraphicsRequest());
  if (!request) {
    say("\nUnable to allocate Request\n");
    return 2;
  }
  GraphicsRequest* r = request.get();
  // The first flag that is set decides, so a surface takes precedence over a volume and both over
  // a list of points; the later |= lines add to this value.
  r->flags = w.surface ? 6 : w.volume ? 0x22 : w.readSurface ? 1 : 0;
  r->targetFile = slot.target;
  trim_trailing_blanks(&r->targetFile);
  if (!valid_request_file_name(r->targetFile.c_str())) {
    say("\nInvalid filename specified\n");
    return 17;
  }
  if (!w.gridFile.empty()) {
    r->flags |= kRequestWriteGrid;
    r->gridFile = w.gridFile;
  }
  if (!w.pointFile.empty()) {
    r->flags |= kRequestWritePoints;
    r->pointFile = w.pointFile;
  }
  if (w.ascii && (r->flags & (kRequestWriteGrid | kRequestWritePoints))) r->flags |= kRequestAscii;

  ExpressionState state;
  state.postHF = w.postHF;
  state.value = w.value;
  state.cutoff = w.cutoff;
  // Without a surface or volume the points have to come from a file; a line with only a PROPERTY
  // leaves points null and ends with 3.
  if (!w.surface && !w.volume) {
    if (!points) return 3;
    std::unique_ptr<RequestTerm> term(new (std::nothrow) RequestTerm());
    if (!term) {
      say("\nUnable to allocate graphics Request\n");
      return 2;
    }
    term->kind = 4;
    term->object = points;
    term->molecule = g_moleculeList.empty() ? nullptr : g_moleculeList[0];
    if (append_request_term(r, std::move(term)) != 0) {
      say("\nUnable to attach graphics Request\n");
      return 2;
    }
  } else {
    // The size falls back to 2.0 when the line gives none. add_expression_terms works on state by
    // pointer, and value and cutoff are read back from it afterwards, so changes it makes there
    // reach the request.
    state.size = w.hasSize ? w.size : 2.0f;
    const int status = add_expression_terms(r, w.gridExpression.c_str(), 1, &state);
    if (status != 0) return status;
  }
  if (!w.exact) r->flags |= kRequestGridNormals;
  if (w.dual) r->flags |= kRequestDual;
  // The common box wins over the line: once a GROUP is on, the line's own x, y, z, resolution and
  // size words are ignored for these fields.
  if (g_group.on) {
    r->xmin = g_group.box[0]; r->xmax = g_group.box[1];
    r->ymin = g_group.box[2]; r->ymax = g_group.box[3];
    r->zmin = g_group.box[4]; r->zmax = g_group.box[5];
    r->stepX = r->stepY = r->stepZ = g_group.resolution;
    r->size = g_group.size;
  } else {
    r->xmin = w.range[0][0]; r->xmax = w.range[0][1];
    r->ymin = w.range[1][0]; r->ymax = w.range[1][1];
    r->zmin = w.range[2][0]; r->zmax = w.range[2][1];
    r->stepX = r->stepY = r->stepZ = w.resolution;
    r->size = (w.surface || w.volume) ? state.size : 0.0f;
  }
  r->value = state.value;
  r->cutoff = state.cutoff;
  if (w.hasLabel) r->label = w.label;
  (*requests)[static_cast<size_t>(index)] = std::move(request);
  // r still points to the request, which the list now owns. The property terms go in last, with
  // the same state, and their status becomes the result.
  if (w.property) {
    r->flags |= kRequestProperty;
    return add_expression_terms(r, w.propertyExpression.c_str(), 2, &state);
  }
  return 0;
}
