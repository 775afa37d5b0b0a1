// Operand expressions: splitting at ".".
#include "graphics/Operands.h"

#include <cstring>
#include <new>

int split_operands(const char* word, std::vector<std::string>* parts) {
  parts->clear();
  const char* equals = std::strchr(word, '=');
  const std::string expression = equals ? equals + 1 : word;
  try {
    size_t start = 0;
    for (;;) {
      const size_t dot = expression.find('.', start);
      const size_t end = dot == std::string::npos ? expression.size() : dot;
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
