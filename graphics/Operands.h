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
