// The request parser: one request line of keywords into a GraphicsRequest
// with its operands, or a definition (common grid box, named density
// matrix, named grid read from a file), or nothing (a line not pending).
// Keywords may be abbreviated to any unambiguous prefix.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct GraphicsRequest;

// Builds request line index of the request table; a built request is
// stored in (*requests)[index]. 0 (also for definitions and skipped lines);
// 2 out of memory; 3 a needed density or point set is missing; 7 a
// definition failed; 17 a malformed request. Messages go to the output.
int build_request(int index, std::vector<std::unique_ptr<GraphicsRequest>>* requests);

// The keyword index (1 label ... 27 dependent) of word in *index: 0; 0 with
// index 0 for a "#rename=" record; 17 when no keyword or several match.
int lookup_request_keyword(const char* word, int* index);
// The number after "=" of word. 0 or -1.
int parse_float_value(const char* word, float* value);
// "key=min~max": 0 or -1.
int parse_float_range(const char* word, float* minimum, float* maximum);
// Lower case, then trailing blanks removed (the first character stays).
void lowercase_trim(std::string* text);
// Trailing blanks removed (the first character stays).
void trim_trailing_blanks(std::string* text);

// Starts the run-wide parser state again: group box, grid-file counter and
// transition-density counter (tests).
void reset_request_parser();
