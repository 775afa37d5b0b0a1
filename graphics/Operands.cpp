// Operand expressions: splitting at ".".
#include "graphics/Operands.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "graphics/ArchiveMolecule.h"
#include "graphics/DensityMatrices.h"
#include "graphics/EngineState.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/RequestList.h"
#include "kx/KXOutput.h"
#include "kx/KXTokens.h"

// Turns the operand text of a request into terms ready to be drawn or evaluated.
// add_expression_terms drives the work: it splits the text at the dots, takes operands from the
// even parts and operators from the odd ones, and appends one term per operand. An operand is
// first cut into a word and a qualifier, which may create a new transition density on the way. The
// word then selects the flags and default values, and a density is looked up by name.
// ExpressionState carries isovalue, cut-off, size and post-HF switch from operand to operand, so
// their order matters.
int split_operands(const char* word, std::vector<std::string>* parts) {
  parts->clear();
  const char* equals = std::strchr(word, '=');
  // Only the first "=" is cut away, so the "=" signs of a transition list survive:
  // "surface=density[eadd=7]" leaves "density[eadd=7]". A word without "=" is the expression
  // itself.
  const std::string expression = equals ? equals + 1 : word;
  try {
    size_t start = 0;
    for (;;) {
      const size_t dot = expression.find('.', start);
      const size_t end = dot == std::string::npos ? expression.size() : dot;
      // The checks come before the part is stored, so the limits hold at all times. An empty part
      // covers a doubled dot as well as a leading or trailing one: after "density." the search
      // starts at the end of the text and finds nothing there.
      if (end == start || end - start > kMaxOperandPartLength ||
          parts->size() >= static_cast<size_t>(kMaxOperandParts)) {
        parts->clear();
        return 17;
      }
      parts->push_back(expression.substr(start, end - start));
      if (dot == std::string::npos) return 0;
      start = dot + 1;
    }
  } catch (const std::bad_alloc&) {
    parts->clear();
    return 2;
  }
}

// ---------------------------------------------------------------------------
// Operand words

namespace {

constexpr size_t kMaxOperandText = 79;  // word and qualifier of one operand
// Number of the next transition density, shared by all requests. It also advances when creating
// the density fails.
int g_transitionCounter = 1;

// With no molecule loaded this is null, and that null travels on into the term, so later steps
// have to allow for it.
ArchiveMolecule* first_molecule() { return g_moleculeList.empty() ? nullptr : g_moleculeList[0]; }

ArchiveMolecule* molecule_named(const std::string& name) {
  return static_cast<ArchiveMolecule*>(lookup_graphic_by_name(3, name.c_str(), nullptr));
}

// Reads a decimal integer at text; false when there is none.
bool read_int(const char* text, int* n) { return std::sscanf(text, "%d", n) == 1; }

}  // namespace

int parse_operator(const char* part) {
  // The cast keeps tolower defined for characters with a negative value. An empty part shows its
  // terminating zero here and ends up in the default case.
  switch (std::tolower(static_cast<unsigned char>(part[0]))) {
    case '+': return 1;
    case '-': return 2;
    case '*': return 3;
    case '/': return 4;
    case 'r': return 5;
    case 'p': return 6;
    default: return 0;
  }
}

// The delimiter that counts is a bracket standing before any underscore, then an underscore, then
// a parenthesis. Thus "density[my_job]" keeps "my_job" whole, while "density_a[b]" has the
// qualifier "a[b]". One or two parts come back, and *molecule is written only on success.
int parse_request_tokens(const char* text, std::vector<std::string>* parts,
                         ArchiveMolecule** molecule) {
  parts->clear();
  try {
    const std::string word = text;
    const size_t underscore = word.find('_');
    const size_t bracket = word.find('[');
    const size_t paren = word.find('(');
    std::string head, qualifier;
    bool hasQualifier = false;
    ArchiveMolecule* chosen = molecule ? first_molecule() : nullptr;
    if (bracket != std::string::npos && (underscore == std::string::npos || bracket < underscore)) {
      head = word.substr(0, bracket);
      std::string content = word.substr(bracket + 1);
      // The closing bracket is dropped when it is there but is not required, unlike the closing
      // parenthesis further down.
      if (!content.empty() && content.back() == ']') content.pop_back();
      if (!molecule) {
        if (content.find(',') != std::string::npos || content.find('=') != std::string::npos) return 17;
        qualifier = content;
        hasQualifier = true;
      } else {
        const size_t comma = content.find(',');
        const std::string first = content.substr(0, comma);
        // An "=" in the first piece means a transition list without a molecule name. The whole
        // content goes on, not just this piece, because the list may have more items after the
        // comma.
        if (first.find('=') != std::string::npos) {
          // word[eadd=...,edel=...] on the first molecule
          if (build_transition_density(content.c_str(), &qualifier, chosen) != 0) return 17;
          hasQualifier = true;
        } else if (comma == std::string::npos) {
          // A lone word in brackets is tried as a molecule name first and becomes a density
          // qualifier only when no molecule has that name. A molecule therefore hides a density of
          // the same name.
          if (ArchiveMolecule* named = molecule_named(first)) {
            chosen = named;
          } else {
            qualifier = first;
            hasQualifier = true;
          }
        } else {
          // Before a comma the word can only be a molecule, so there is no fallback. The lookup
          // must precede the transition list, whose orbitals are checked against this molecule.
          chosen = molecule_named(first);
          if (!chosen) return 17;
          const std::string rest = content.substr(comma + 1);
          if (rest.find('=') != std::string::npos) {
            if (build_transition_density(rest.c_str(), &qualifier, chosen) != 0) return 17;
          } else {
            qualifier = rest;
          }
          hasQualifier = true;
        }
      }
    } else if (underscore != std::string::npos) {
      head = word.substr(0, underscore);
      qualifier = word.substr(underscore + 1);
      hasQualifier = true;
    } else if (paren != std::string::npos) {
      if (word.back() != ')') return 17;
      head = word.substr(0, paren);
      // The check for ")" above guarantees at least two characters from the parenthesis on, so the
      // length cannot wrap below zero. For "elpot(nbo)" it is 10 - 5 - 2 = 3, giving "nbo".
      qualifier = word.substr(paren + 1, word.size() - paren - 2);
      hasQualifier = true;
    } else {
      head = word;
    }
    if (head.size() > kMaxOperandText || qualifier.size() > kMaxOperandText) return 17;
    if (hasQualifier && qualifier == "mp2") qualifier = "total_mp2";
    parts->push_back(head);
    // A qualifier that is present but empty, as in "density_", still makes a second part.
    if (hasQualifier) parts->push_back(qualifier);
    if (molecule) *molecule = chosen;
    return 0;
  } catch (const std::bad_alloc&) {
    parts->clear();
    return 2;
  }
}

int parse_mo_spec(const char* text, int* orbital, int* spin, const ArchiveMolecule* molecule,
                  int* gradient) {
  std::string word = text;
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Every accepted form contains "mo", so other words leave here before the prefix and suffix
  // rules touch them. Without this test a word that merely starts with "b" would be reported as
  // beta on a closed-shell molecule.
  if (word.find("mo") == std::string::npos) return -1;
  *gradient = 0;
  // Suffix and prefix come off before the name is matched. On an open-shell molecule with 5 beta
  // electrons, "bhomo-1g" becomes "homo-1" with the gradient mark and spin 2, hence orbital 4.
  if (!word.empty() && word.back() == 'g') {
    *gradient = 1;
    word.pop_back();
  }
  *spin = 1;
  if (!word.empty() && word[0] == 'a') {
    word.erase(0, 1);
  } else if (!word.empty() && word[0] == 'b') {
    if (!molecule || !molecule->unrestricted) return 3;
    *spin = 2;
    word.erase(0, 1);
  }
  // Without a molecule the occupied count is 0, so "homo" gives 0 and "lumo" gives 1. The caller
  // has to check the range.
  const int alphaOcc = molecule ? molecule->alphaOccupied : 0;
  const int occ = *spin == 2 && molecule ? molecule->betaOccupied : alphaOcc;
  const char* w = word.c_str();
  int n = 0;
  // Calling rfind from position 0 tests for a prefix. The forms with a sign must be tried before
  // the bare ones, since "homo" would also match "homo-2" and lose the offset.
  if (word.rfind("mo", 0) == 0) {
    if (!read_int(w + 2, &n)) return -1;
    *orbital = n;
  } else if (word.rfind("homo-", 0) == 0) {
    if (!read_int(w + 5, &n)) return -1;
    *orbital = occ - n;
  } else if (word.rfind("homo", 0) == 0) {
    *orbital = occ;
  } else if (word.rfind("somo-", 0) == 0) {
    if (*spin == 2) return 3;
    if (!read_int(w + 5, &n)) return -1;
    *orbital = alphaOcc - n;
  } else if (word.rfind("somo", 0) == 0) {
    if (*spin == 2) return 3;
    *orbital = alphaOcc;
  } else if (word.rfind("lumo+", 0) == 0) {
    // The first empty orbital is occ + 1, so with 5 occupied orbitals "lumo+1" is orbital 7.
    if (!read_int(w + 5, &n)) return -1;
    *orbital = occ + 1 + n;
  } else if (word.rfind("lumo", 0) == 0) {
    *orbital = occ + 1;
  } else {
    return -1;  // "mo" inside another word ("lemon") is no orbital
  }
  return 0;
}

int parse_transition_orbital(const char* text, const ArchiveMolecule* molecule, int* orbital,
                             int* spin) {
  *spin = 1;
  int n = 0;
  // The test is case-sensitive and relies on the caller having lowered the text.
  if (std::strstr(text, "mo")) {
    int gradient = 0;
    // The gradient mark is read and dropped, as it has no meaning for moving an electron.
    if (parse_mo_spec(text, &n, spin, molecule, &gradient) != 0) return 1;
  } else {
    const char* p = text;
    if (*p == 'a' || *p == 'A') {
      ++p;
    } else if (*p == 'b' || *p == 'B') {
      // The molecule is used without a null check here and below, so the caller must supply one.
      if (!molecule->unrestricted) return 4;
      *spin = 2;
      ++p;
    }
    if (!read_int(p, &n)) return 2;
  }
  // Both ways of writing an orbital meet here, because parse_mo_spec leaves its number unchecked.
  // *orbital is set only after this test, while *spin may already have changed on a failure.
  if (n < 1 || n > molecule->orbitalCount) return 3;
  *orbital = n;
  return 0;
}

int build_transition_density(const char* content, std::string* name, ArchiveMolecule* molecule) {
  if (!molecule) return 17;
  // The counts are not passed on with the lists, so unused slots must stay 0, a number no accepted
  // orbital can have.
  int lists[4][kTransitionSlots] = {};  // added alpha, deleted alpha, added beta, deleted beta
  int counts[4] = {};
  std::string text = content;
  size_t start = 0;
  // Each pass takes the text up to the next comma or the end. The last item sets start to one past
  // the size, which ends the loop; empty items, and items with neither prefix, are passed over.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    std::string item = text.substr(start, comma - start);
    for (char& c : item) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool add = item.rfind("eadd=", 0) == 0;
    if (add || item.rfind("edel=", 0) == 0) {
      int orbital = 0, spin = 1;
      if (parse_transition_orbital(item.c_str() + 5, molecule, &orbital, &spin) != 0) return 17;
      // Spin picks the pair and the action the place in it: deleting a beta electron gives 2 + 1 =
      // 3. The order must match the arguments of select_density_matrix below.
      const int list = (spin == 2 ? 2 : 0) + (add ? 0 : 1);
      if (counts[list] >= kTransitionSlots) return 17;
      lists[list][counts[list]++] = orbital;
    }
    start = comma + 1;
  }
  char density[16];
  std::snprintf(density, sizeof density, "DMAT#%2d", g_transitionCounter++ % 100);
  // The format pads a single digit with a blank, so 7 prints as "DMAT# 7" and becomes "DMAT#07".
  // Only the last two digits of the counter are used, so names repeat after 100 densities.
  if (density[5] == ' ') density[5] = '0';
  if (select_density_matrix(density, "DENMAT=total", molecule, 0, 1, lists[0], lists[1], lists[2],
                            lists[3]) != 0) {
    return 17;
  }
  *name = density;
  return 0;
}

void reset_transition_counter() { g_transitionCounter = 1; }

// ---------------------------------------------------------------------------
// Property words

namespace {

// Charge type of a potential qualifier, 0 for none.
int charge_type(const std::string& qualifier) {
  // The code ends up in the term's c. A nonzero one also tells add_expression_terms that the
  // qualifier of a potential names charges and not a density.
  const char* q = qualifier.c_str();
  if (strcasecmp(q, "mulliken") == 0) return 2;
  if (strcasecmp(q, "nbo") == 0 || strcasecmp(q, "natural") == 0) return 3;
  if (strcasecmp(q, "elcharge") == 0 || strcasecmp(q, "charges") == 0) return 4;
  if (strcasecmp(q, "mech") == 0) return 5;
  if (strcasecmp(q, "q") == 0 || strcasecmp(q, "approx") == 0) return 6;
  if (strcasecmp(q, "q2") == 0) return 7;
  return 0;
}

// Size rules of the property words.
enum SizeRule { kSizeNone, kSizeA, kSizeB, kSizeThree };

// What one property word puts into its term and the request.
struct WordDefaults {
  float value = 0, cutoff = 0;
  SizeRule size = kSizeNone;
};

float size_for(SizeRule rule, float value) {
  // The absolute value admits negative isovalues such as the potential's -5. Zero would give an
  // infinite size, but every word with a size rule has a nonzero default. For 0.002 the logarithm
  // is about -6.21, so kSizeA yields about 1.99.
  const float lnValue = std::log(std::fabs(value));
  switch (rule) {
    case kSizeA: return 0.261f - 0.279f * lnValue;
    case kSizeB: return 0.826f - 0.26f * lnValue;
    case kSizeThree: return 3.0f;
    default: return 0.0f;
  }
}

// Fills the term from the property word (lower case). 0, 17 with a message,
// or 1 when the word is an orbital out of range (the caller reports it).
int fill_property_term(RequestTerm* term, const std::string& word, const std::string& written,
                       const std::string* qualifier, int kind, WordDefaults* d) {
  const ArchiveMolecule* m = term->molecule;
  const char* w = word.c_str();
  // Each branch sets all of the term's numbers and the defaults through this one call, so nothing
  // is left over from elsewhere. The branches that refuse a word return before it.
  auto set = [&](int flags, int a, int b, int c, float value, float cutoff, SizeRule size) {
    term->propertyFlags = flags;
    term->a = a;
    term->b = b;
    term->c = c;
    *d = WordDefaults{value, cutoff, size};
  };
  if (word == "locali" || word == "ionization" || tokcmp("ionization?", w)) {
    if (g_dftFlag != 0) {
      KXGenericStdout("\nLOCALI is not supported at this time for DFT-based");
      KXGenericStdout(" graphics\n");
      return 17;
    }
    // "ionization" has ten letters, so a digit can only be at index 10 of an 11-letter word:
    // "ionization3" sets c to 3, and "locali" sets it to 0.
    const char digit = word.size() == 11 ? word[10] : '0';
    set(0x10, 4, 1, digit >= '1' && digit <= '9' ? digit - '0' : 0, 12.0f, 200.0f, kSizeA);
  } else if (word == "lipo" || word == "lipo1") {
    set(0x420, 4, 1, 0, 12.0f, 200.0f, kSizeThree);
  } else if (word == "lipo2") {
    set(0x820, 4, 1, 0, 12.0f, 200.0f, kSizeThree);
  } else if (word == "lipo3") {
    set(0x1020, 4, 1, 0, 12.0f, 200.0f, kSizeThree);
  } else if (word == "lipo4") {
    set(0x2020, 4, 1, 0, 12.0f, 200.0f, kSizeThree);
  } else if (word == "density") {
    set(1, 4, 0, 0, 0.002f, 0.7f, kSizeA);
  } else if (kind == 1 && word.rfind("vdw", 0) == 0) {
    set(0x100000, 0, 0, 0, 0.0f, 200.0f, kSizeNone);
  } else if (kind == 1 && word.rfind("sas", 0) == 0) {
    set(0x100000, 0, 0, 1, 0.0f, 400.0f, kSizeNone);
  } else if (kind == 1 && word.rfind("extreme1+", 0) == 0) {
    set(0x4000, 4, 0, std::atoi(w + 9), 0.0035f, 0.7f, kSizeNone);
  } else if (word == "fdensity") {
    set(0x41, 4, 0, 0, 0.002f, 0.7f, kSizeA);
  } else if (word == "densityg") {
    set(0x201, 4, 0, 0, 0.002f, 0.7f, kSizeA);
  } else if (word == "spin") {
    set(1, 8, 0, 0, 0.002f, 0.7f, kSizeA);
  } else if (word == "sping") {
    set(0x201, 8, 0, 0, 0.002f, 0.7f, kSizeA);
  } else if (word == "elpot+polpot" || word == "polpot") {
    if (m && m->unrestricted) {
      KXGenericStdout("\nNot supported for open-shell molecules\n");
      return 17;
    }
    if (g_dftFlag != 0) {
      KXGenericStdout("\nPOLPOT is not supported for DFT-based graphics\n");
      return 17;
    }
    set(4, 4, word == "polpot" ? 5 : 6, 0, -5.0f, 500.0f, kSizeThree);
  } else if (word == "elpot" || word == "potential" || word.compare(0, 7, "pottrun") == 0 ||
             word == "elpotg") {
    const int type = qualifier ? charge_type(*qualifier) : 0;
    const bool gradient = word == "elpotg";
    // The base is 7 with a charge type and 3 without. Kind 1 adds 300 for the "pottrun" words or
    // 200 when pruning is on, so "pottrun(nbo)" gives 307 with c = 3. The gradient form takes
    // neither addition.
    int b = type ? 7 : 3;
    if (!gradient && kind == 1) {
      if (word.compare(0, 7, "pottrun") == 0) {
        b += 300;
      } else if (g_graphicsSettings.pruneByVdw != 0) {
        b += 200;
      }
    }
    set(gradient ? 0x204 : 4, type ? 0 : 4, b, type, -5.0f, 500.0f, kSizeThree);
  } else {
    int orbital = 0, spin = 1, gradient = 0;
    if (parse_mo_spec(w, &orbital, &spin, m, &gradient) == 0) {
      // A word that reads as an orbital but lies outside the molecule, or has no molecule at all,
      // is an error. One that parse_mo_spec rejects for whatever reason goes to the branch below
      // instead.
      if (!m || orbital < 1 || orbital > m->orbitalCount) return 1;
      set(gradient ? 0x202 : 2, orbital, spin, 0, 0.032f, 3.2f, kSizeB);
    } else {
      set(8, 0, 0, 0, 0.002f, 0.7f, kSizeNone);
      // The label keeps the spelling as typed, since the lowered copy serves only for matching.
      term->label = written;
    }
  }
  return 0;
}

// The post-HF check of a kind-1 operand: a correlated result draws its
// post-HF density when the archive has one (unless NOPOSTHF), else its SCF
// density, and says so: the engines leave the SCF orbitals of a correlated
// job, and MP3, MP4, CCSD(T) and the like have no density of their own.
int check_post_hf(const ArchiveMolecule* m, ExpressionState* state) {
  if (!m) return 0;
  char reference[kLevelTextMax + 1], methodName[kLevelTextMax + 1], options[kLevelTextMax + 1];
  int classWord = 0;
  parselevel_(m->method, m->basis, reference, methodName, options, &classWord, 0, 0, 0, 0, 0);
  if (!(classWord & kLevelCorrelated)) return 0;
  if (!m->postHFDensity.empty()) {
    // The switch belongs to the whole line, so it also affects the operands that follow, including
    // those of another molecule.
    if (!g_graphicsSettings.noPostHF) state->postHF = 1;
    return 0;
  }
  // Cleared because an earlier operand may have set it. Terms already built keep the density they
  // were given.
  state->postHF = 0;
  if (!g_graphicsSettings.noPostHF) {
    KX_printf(" The archive holds no %s density: the surface is of the SCF density.\n", m->method);
  }
  return 0;
}

DensityMatrix* density_named(const ArchiveMolecule* m, const char* name) {
  return static_cast<DensityMatrix*>(lookup_graphic_by_name(1, name, m));
}

}  // namespace

int add_expression_terms(GraphicsRequest* request, const char* word, int kind,
                         ExpressionState* state) {
  std::vector<std::string> parts;
  if (split_operands(word, &parts) != 0) {
    KXGenericStdout("\nUnable to parse command\n");
    return 17;
  }
  // In "density.-.spin" the first pass handles "density" with "-" and the second handles "spin".
  // Terms are appended as they are finished, so those of earlier passes stay in the request when a
  // later one fails.
  for (size_t i = 0; i < parts.size(); i += 2) {
    std::vector<std::string> tokens;
    ArchiveMolecule* molecule = nullptr;
    const int parsed = parse_request_tokens(parts[i].c_str(), &tokens, &molecule);
    if (parsed == 2) return 2;
    if (parsed != 0 || tokens.empty() || tokens.size() > 2) {
      KXGenericStdout("\nUnable to parse command\n");
      return 17;
    }
    if (kind == 1) {
      // This must run before the density is chosen below, because it decides between the post-HF
      // and the SCF names. Kind 2 uses the switch as the line left it.
      const int status = check_post_hf(molecule, state);
      if (status != 0) return status;
    }
    std::unique_ptr<RequestTerm> term(new (std::nothrow) RequestTerm());
    if (!term) {
      KXGenericStdout(kind == 1 ? "\nUnable to allocate graphic Request\n"
                                : "\nUnable to allocate graphics Request\n");
      return 2;
    }
    term->kind = kind;
    term->molecule = molecule;
    std::string lower = tokens[0];
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string* qualifier = tokens.size() == 2 ? &tokens[1] : nullptr;
    WordDefaults defaults;
    const int filled = fill_property_term(term.get(), lower, tokens[0], qualifier, kind, &defaults);
    if (filled == 1) {
      KXGenericStdout(kind == 1 ? "\nInvalid MO specification (4)\n"
                                : "\nInvalid MO specification (5)\n");
      return 17;
    }
    if (filled != 0) return filled;
    if (kind == 1) {
      // Zero means not yet set, so a value given earlier wins, and otherwise the first operand
      // with a nonzero default decides for those after it.
      if (state->value == 0) state->value = defaults.value;
      if (state->cutoff == 0) state->cutoff = defaults.cutoff;
      if (defaults.size != kSizeNone) {
        // The size follows the isovalue in force, not the word's own default. It is only ever
        // raised, so the line ends with the largest minimum among its operands.
        const float minimum = size_for(defaults.size, state->value);
        if (state->size < minimum) state->size = minimum;
      }
    }
    // Only the "vdw" and "sas" surfaces carry exactly this flag value, and they need no density.
    if (term->propertyFlags != 0x100000) {
      const bool spin = (term->propertyFlags & 1) && term->a == 8;
      const char* plain = spin ? "spin" : "total";
      const char* post = spin ? "spin_mp2" : "total_mp2";
      DensityMatrix* density = state->postHF ? density_named(molecule, post) : nullptr;
      // A missing post-HF density falls back to the plain one. This default must exist even when a
      // qualifier replaces it just below.
      if (!density) density = density_named(molecule, plain);
      if (!density) return 3;
      term->density = density;
      const bool potential = (term->propertyFlags & 4) != 0;
      if (qualifier && !(potential && charge_type(*qualifier) != 0)) {
        density = density_named(molecule, qualifier->c_str());
        if (!density) {
          KXGenericStdout(kind == 1 ? "\nUnable to find density matrix (1)\n"
                                    : "\nUnable to find density matrix (2)\n");
          return 17;
        }
        term->density = density;
      }
    }
    if (i + 1 < parts.size()) {
      // The operator is stored in the term on its left. An expression ending in an operator, such
      // as "density.-", is refused before that term is appended.
      term->op = parse_operator(parts[i + 1].c_str());
      if (term->op == 0) {
        KXGenericStdout("\nInvalid operator\n");
        return 17;
      }
      if (i + 2 >= parts.size()) {
        KXGenericStdout("\nBadly formed command\n");
        return 17;
      }
    }
    // Ownership passes to the request here; on the earlier returns the unique_ptr frees the term.
    if (append_request_term(request, std::move(term)) != 0) {
      KXGenericStdout("\nUnable to attach graphics Request\n");
      return 2;
    }
  }
  return 0;
}
