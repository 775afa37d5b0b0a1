// Engine text output, exit callbacks and print routines.
#include "kx/KXOutput.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Set by the host before engine work starts, read from any engine thread.
std::atomic<OVOutputCallback> gOutputCB{nullptr};
std::atomic<OVExitCallback> gExitCB{nullptr};
std::FILE* gPrivateIO = nullptr;

// Working width of the print routines.
constexpr int kPrintWidth = 132;

bool isPrintable(unsigned char c) { return c >= 32 && c <= 126; }

// Copies the printable start of a by-reference text into buffer (at least
// kPrintWidth + 1 bytes), trims trailing blanks but keeps the first
// `keep` characters, and unescapes it.
void takePrintText(const char* text, int length, int keep, char* buffer) {
  int n = 0;
  if (text != nullptr) {
    while (n < kPrintWidth && (length <= 0 || n < length) &&
           isPrintable(static_cast<unsigned char>(text[n]))) {
      buffer[n] = text[n];
      ++n;
    }
  }
  while (n > keep && (buffer[n - 1] == ' ' || !isPrintable(static_cast<unsigned char>(buffer[n - 1])))) {
    --n;
  }
  buffer[n] = '\0';
  unescapeFortranText(buffer, kPrintWidth);
}

// Kinds of printf conversion a one-value format may hold.
enum class Conversion { None, Floating, Integer, Other, Several };

// Finds the single conversion of a printf format ("%%" does not count).
Conversion singleConversion(const char* format) {
  Conversion found = Conversion::None;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && std::strchr("-+ #0123456789.'", *p) != nullptr) ++p;
    if (*p == '*') return Conversion::Other;  // a width argument we do not have
    const char* modifiers = p;
    while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) ++p;
    if (*p == '\0') return Conversion::Other;
    std::size_t modifierCount = static_cast<std::size_t>(p - modifiers);
    // A double may carry a lone 'l' (ignored by printf); an int none.
    bool floatingOk = modifierCount == 0 || (modifierCount == 1 && *modifiers == 'l');
    Conversion kind = std::strchr("eEfFgGaA", *p) != nullptr && floatingOk ? Conversion::Floating
                      : std::strchr("diuxXoc", *p) != nullptr && modifierCount == 0 ? Conversion::Integer
                                                                                     : Conversion::Other;
    if (found != Conversion::None) return Conversion::Several;
    found = kind;
  }
  return found;
}

}  // namespace

int KX_printf(const char* format, ...) {
  char buffer[kKXPrintfBufferSize];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) buffer[0] = '\0';
  KXGenericStdout(buffer);
  return length;
}

void KXGenericStdout(const char* text) {
  OVOutputCallback callback = gOutputCB.load(std::memory_order_acquire);
  if (callback != nullptr && text != nullptr) callback(text);
}

void unixPrintOut(const char* text) {
  if (text == nullptr) return;
  std::fputs(text, stdout);
  // A lone progress mark is seen at once; lines follow the stream's buffering.
  if (text[0] != '\0' && text[0] != ' ' && text[1] == '\0') std::fflush(stdout);
}

void OVSetOutputCB(OVOutputCallback callback) { gOutputCB.store(callback, std::memory_order_release); }

int isOVOutputSet() { return gOutputCB.load(std::memory_order_acquire) != nullptr ? 1 : 0; }

void OVSetExitCB(OVExitCallback callback) { gExitCB.store(callback, std::memory_order_release); }

OVExitCallback OVGetExitCB() { return gExitCB.load(std::memory_order_acquire); }

int OV_GLB_EXIT(int code, const char* reason) {
  OVExitCallback callback = gExitCB.load(std::memory_order_acquire);
  return callback != nullptr ? callback(code, reason) : 0;
}

int FORT_EXIT(int code, const char* reason) { return OV_GLB_EXIT(code, reason); }

void setPrivateIOFile(std::FILE* file) { gPrivateIO = file; }

void privateIO(const char* text) {
  if (gPrivateIO == nullptr || text == nullptr) return;
  std::fputs(text, gPrivateIO);
  std::fflush(gPrivateIO);
}

int kxQuoteStr(const char* source, char* destination, char quote, int size) {
  if (destination == nullptr || size <= 0) return 1;
  if (size < 3) {  // not even the two quotes and the NUL fit
    destination[0] = '\0';
    return 1;
  }
  int out = 0;
  destination[out++] = quote;
  int truncated = 0;
  for (const char* p = source != nullptr ? source : ""; *p != '\0'; ++p) {
    int need = (*p == '\\' || *p == quote) ? 2 : 1;
    if (out + need + 2 > size) {  // keep room for the closing quote and the NUL
      truncated = 1;
      break;
    }
    if (need == 2) destination[out++] = '\\';
    destination[out++] = *p;
  }
  destination[out++] = quote;
  destination[out] = '\0';
  return truncated;
}

void unescapeFortranText(char* text, int limit) {
  if (text == nullptr) return;
  int in = 0;
  int out = 0;
  while (in < limit && text[in] != '\0') {
    if (text[in] == '\\' && in + 1 < limit && (text[in + 1] == 'n' || text[in + 1] == '\\')) {
      text[out++] = text[in + 1] == 'n' ? '\n' : '\\';
      in += 2;
    } else {
      text[out++] = text[in++];
    }
  }
  if (out < in) text[out] = '\0';
}

void println_(const char* text, int length) {
  char buffer[kPrintWidth + 1];
  takePrintText(text, length, 2, buffer);
  KX_printf("%s\n", buffer);
}

void prints_(const char* text, int length) {
  char buffer[kPrintWidth + 1];
  takePrintText(text, length, 2, buffer);
  KX_printf("%s", buffer);
}

namespace {

// Prints a one-value format: with the value when the format holds exactly
// one conversion of the value's kind, else as plain text.
template <typename Value>
void printOneValue(const char* format, const Value* value, int length, Conversion wanted) {
  char buffer[kPrintWidth + 1];
  takePrintText(format, length, 1, buffer);
  if (value != nullptr && singleConversion(buffer) == wanted) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    KX_printf(buffer, *value);
#pragma GCC diagnostic pop
  } else {
    KX_printf("%s", buffer);
  }
}

}  // namespace

void printd_(const char* format, const double* value, int length) {
  printOneValue(format, value, length, Conversion::Floating);
}

void printi_(const char* format, const int* value, int length) {
  printOneValue(format, value, length, Conversion::Integer);
}

extern "C" void xerbla_(const char* name, const int* info, std::size_t nameLength) {
  char routine[7];
  std::size_t n = 0;
  while (name != nullptr && n < 6 && n < nameLength && name[n] != '\0') {
    routine[n] = name[n];
    ++n;
  }
  while (n > 0 && routine[n - 1] == ' ') --n;
  routine[n] = '\0';
  KX_printf(" ** On entry to %s parameter number %d had an illegal value\n", routine,
            info != nullptr ? *info : 0);
}
