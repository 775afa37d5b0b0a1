// Operand expressions of requests and density definitions: the value after
// the first "=" of a word, in parts separated by "." (operand, operator,
// operand, ...).
#pragma once

#include <string>
#include <vector>

constexpr int kMaxOperandParts = 30;       // parts of one expression
constexpr int kMaxOperandPartLength = 99;  // characters of one part

// Splits the expression of word into parts. 0; 17 when there is no part, a
// part is empty, or the expression exceeds the room above; 2 out of memory.
int split_operands(const char* word, std::vector<std::string>* parts);

struct ArchiveMolecule;
struct GraphicsRequest;

// Operators between operands: "+" 1, "-" 2, "*" 3, "/" 4, "r" 5 (local
// correlation), "p" 6 (Petke similarity), by the part's first character;
// 0 for anything else.
int parse_operator(const char* part);

// Takes one operand word apart: word, word_qualifier, word(qualifier),
// word[name], word[name,qualifier], word[eadd=...,edel=...] and
// word[name,eadd=...]. With molecule null no molecule is looked up, the
// bracket content is the qualifier, and the comma and transition forms are
// malformed (file names). A qualifier "mp2" becomes "total_mp2"; a
// transition list becomes the name of its new density. 0; 17 malformed
// word, unknown molecule or failed transition list; 2 out of memory.
int parse_request_tokens(const char* word, std::vector<std::string>* parts,
                         ArchiveMolecule** molecule);

// An orbital word: mo<n>, homo, homo-<n>, somo, somo-<n>, lumo,
// lumo+<n>, each optionally with an "a" or "b" prefix (spin) and a "g"
// suffix (gradient). 0 with the orbital number (not range-checked), spin 1
// or 2 and the gradient mark; -1 when the word is none or its number is
// malformed; 3 for beta on a closed-shell molecule or a beta "somo".
int parse_mo_spec(const char* word, int* orbital, int* spin, const ArchiveMolecule* molecule,
                  int* gradient);

// One orbital of a transition list: an orbital word (text with
// "mo") or an optional "a"/"b" and a number, between 1 and the orbital
// count. 0; 1 a malformed orbital word; 2 no number; 3 outside the
// orbitals; 4 beta on a closed-shell molecule.
int parse_transition_orbital(const char* text, const ArchiveMolecule* molecule, int* orbital,
                             int* spin);

// A density with electrons moved between orbitals, from the comma-separated
// eadd=<orbital> and edel=<orbital> items of content; *name gets its name
// (DMAT#01, DMAT#02, ...). 0 or 17.
int build_transition_density(const char* content, std::string* name, ArchiveMolecule* molecule);

// The running state of one request line while its expressions are parsed.
struct ExpressionState {
  int postHF = 0;     // the post-HF switch of the line
  float value = 0;    // the isovalue (filled in by kind-1 terms while 0)
  float cutoff = 0;   // the cut-off (likewise)
  float size = 0;     // the size factor (raised by kind-1 terms)
};

// Turns the expression of the SURFACE/VOLUME (kind 1) or PROPERTY (kind 2)
// word into terms appended to the request. 0 or the code of the failure,
// whose message has been printed.
int add_expression_terms(GraphicsRequest* request, const char* word, int kind,
                         ExpressionState* state);

// Starts the transition-density counter again (tests).
void reset_transition_counter();
