// Engine run-time utilities: timers, date text, line reader, engineering
// notation, error function, memory helpers.
#include "kx/KXRuntime.h"

#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kx/KXOutput.h"
#include "kx/KXStart.h"

namespace {

// Gives the engine routines timing, line reading, number formatting and memory through small
// functions that mostly stand alone. The time reports combine cputime_ and elaptime_ in
// printRunTimes, and the latter counts from its own first call, so it must be called early for the
// wall time to mean anything. Memory requests meet in allocateDoubles, which uses the allocator
// set by KXSetAllocator or else malloc. That allocator, the last grabbed block and the ring of
// dble2eng are plain process-wide state without locking.
double ticksPerSecond() {
  static const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return ticks > 0 ? ticks : 100.0;
}

// Label of the time report: at most 60 characters (or length when > 0).
void timeLabel(const char* label, int length, char* out /* 61 bytes */) {
  // The limit of 60 leaves the last of the 61 bytes for the NUL; a label that is empty or all
  // blanks ends up as "Job".
  int limit = 60;
  if (length > 0) limit = std::min(limit, length);
  int n = 0;
  while (label != nullptr && n < limit && label[n] != '\0') {
    out[n] = label[n];
    ++n;
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
  if (n == 0) std::strcpy(out, "Job");
}

void splitTime(double seconds, int* hours, int* minutes, double* rest) {
  // Written as a negated test so that NaN becomes 0 along with negative times. 3725.5 seconds then
  // splits into 1 hour, 2 minutes and 5.5 seconds.
  if (!(seconds > 0)) seconds = 0;
  *hours = static_cast<int>(seconds / 3600.0);
  seconds -= *hours * 3600.0;
  *minutes = static_cast<int>(seconds / 60.0);
  seconds -= *minutes * 60.0;
  *rest = std::max(0.0, seconds);
}

KXAllocator gAllocator = nullptr;  // null: malloc
double* gGrabbed = nullptr;        // the last block of memgrab_

double* allocateDoubles(int n) {
  if (n < 1) return nullptr;
  std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
  // memfre_ releases blocks with std::free whatever allocator is installed, so a replacement must
  // return memory that free accepts.
  return static_cast<double*>(gAllocator != nullptr ? gAllocator(bytes) : std::malloc(bytes));
}

// Ring of dble2eng.
char gEngRing[30][kEngBufferSize];
// Starting at 29 makes the first call use slot 0, since (29 + 1) % 30 is 0.
int gEngRingIndex = 29;

}  // namespace

double cputime_() {
  struct tms t;
  times(&t);
  // Tick counts are divided by the tick rate: at 100 ticks per second, 250 ticks are 2.5 seconds.
  return static_cast<double>(t.tms_utime + t.tms_cutime) / ticksPerSecond();
}

double sptim_() { return cputime_(); }

double systime_() {
  struct tms t;
  times(&t);
  return static_cast<double>(t.tms_stime + t.tms_cstime) / ticksPerSecond();
}

double elaptime_() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();
  static std::atomic<bool> first{true};
  // exchange lets exactly one caller see true, so the first call returns a plain 0 even when
  // threads race for it.
  if (first.exchange(false)) return 0.0;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void printRunTimes(const char* label, int length, double cpuSeconds, double wallSeconds,
                   std::FILE* file) {
  char name[61];
  timeLabel(label, length, name);
  char text[256];
  int h, m;
  double s;
  splitTime(cpuSeconds, &h, &m, &s);
  int used = std::snprintf(text, sizeof text, "  %s CPU Time : %3d:%02d:%04.1f\n", name, h, m, s);
  splitTime(wallSeconds, &h, &m, &s);
  // The second line is appended at the offset returned for the first. With a 60-character label
  // and hours of up to three digits the two lines take 173 characters, well within the buffer.
  std::snprintf(text + used, sizeof text - used, "  %s Wall Time: %3d:%02d:%04.1f\n\n", name, h, m, s);
  if (file != nullptr) {
    std::fputs(text, file);
  } else {
    KX_printf("%s", text);
  }
}

void printFinalTime(const char* label, int length) {
  printRunTimes(label, length, cputime_(), elaptime_(), nullptr);
}

void printFinalTime2(const char* label, int length, std::FILE* file) {
  // A null file must be stopped here, because printRunTimes would take it as a request to print
  // through KX_printf.
  if (file == nullptr) return;
  printRunTimes(label, length, cputime_(), elaptime_(), file);
}

void datestr_(char* text, int* count, int size) {
  std::time_t now = std::time(nullptr);
  struct tm local;
  char date[64];
  std::size_t n = 0;
  if (localtime_r(&now, &local) != nullptr) {
    // The asctime() layout in the C locale, without its newline.
    n = std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &local);
  }
  int copied = 0;
  if (text != nullptr && size > 0) {
    copied = static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(size)));
    std::memcpy(text, date, static_cast<std::size_t>(copied));
    // The NUL is written only if there is room: the 24 characters fill a size of 24 completely,
    // while 25 leaves space for it.
    if (copied < size) text[copied] = '\0';
  }
  if (count != nullptr) *count = copied;
}

long gFTELL(std::FILE* file) { return file != nullptr ? std::ftell(file) : -1L; }

char* gFGETS(char* buffer, int size, std::FILE* file) {
  if (buffer == nullptr || size < 1) return nullptr;
  buffer[0] = '\0';
  if (file == nullptr || size < 3) return nullptr;
  // Two bytes stay reserved for the added newline and the NUL, so a size of 10 stores at most 8
  // characters of the line.
  const int limit = size - 2;
  int n = 0;
  bool ended = false;
  bool sawAny = false;
  while (n < limit) {
    int c = std::fgetc(file);
    if (c == EOF) break;
    sawAny = true;
    if (c == '\n' || c == '\f') {
      ended = true;
      break;
    }
    if (c == '\r') {
      int next = std::fgetc(file);
      // A character after CR that is not LF belongs to the next line and is pushed back; this is
      // how a lone CR and CRLF both count as one line end.
      if (next != '\n' && next != EOF) std::ungetc(next, file);
      ended = true;
      break;
    }
    buffer[n++] = static_cast<char>(c);
  }
  // sawAny separates an empty line, which returns "\n", from the end of the file, which returns
  // null.
  if (!sawAny) return nullptr;
  bool cut = !ended && n == limit;
  if (!cut) buffer[n++] = '\n';
  buffer[n] = '\0';
  return buffer;
}

int sprintEng(char* buffer, int digits, double x) {
  if (buffer == nullptr) return 0;
  digits = std::clamp(digits, 0, 12);  // keeps every form inside the buffer
  double b = std::fabs(x);
  const bool down = b < 1.0;
  int exponent = 0;
  int limit = 300;
  if (down) {
    b *= 1000.0;
    exponent = 3;
    limit = 96;
  }
  // Each step moves the exponent by 3 until the value lies in 1 to 1000: 2500 becomes 2.5 with
  // exponent 3. NaN and infinity never satisfy the range test, so they run to the limit and are
  // printed by the %e form below.
  while (exponent <= limit && !(b >= 1.0 && b < 1000.0)) {
    exponent += 3;
    b = down ? b * 1000.0 : b * 0.001;
  }
  if (exponent > limit) {
    if (!down) return std::snprintf(buffer, kEngBufferSize, "%#*.*e", digits + 10, digits, x);
    // Too small to show a non-zero digit even at the largest scaling, as is zero itself, so 0.0 is
    // printed without an exponent.
    if (b < std::pow(10.0, -digits)) {
      return std::snprintf(buffer, kEngBufferSize, "%6.1f%*s   ", 0.0, digits, "");
    }
  }
  int shown = digits;  // the longer exponent takes the place of a digit
  // Keeps the width constant: with 3 digits, 2500 gives "   2.500e+3" and 1.5e12 gives "
  // 1.50e+12", both 11 characters.
  if (exponent > 10) --shown;
  if (exponent > 100 && !down) --shown;
  shown = std::max(shown, 0);
  double value = x < 0 ? -b : b;
  int n = std::snprintf(buffer, kEngBufferSize, "%#*.*f", shown + 5, shown, value);
  if (n < 0) return 0;
  // Rounding can make the number one character too wide: with 3 digits, -999.9996 prints as
  // "-1000.000", and the suffix then starts over its last zero.
  int at = std::min(n, shown + 5);
  if (exponent == 0) {
    n = at + std::snprintf(buffer + at, kEngBufferSize - at, "   ");
  } else {
    n = at + std::snprintf(buffer + at, kEngBufferSize - at, "e%-+d", down ? -exponent : exponent);
  }
  return std::min(n, kEngBufferSize - 1);
}

const char* dble2eng(int digits, double x) {
  // Advancing before writing leaves earlier results intact, so several calls can feed a single
  // print statement.
  gEngRingIndex = (gEngRingIndex + 1) % 30;
  sprintEng(gEngRing[gEngRingIndex], digits, x);
  return gEngRing[gEngRingIndex];
}

char* dble2eng_t(char* buffer, int digits, double x) {
  sprintEng(buffer, digits, x);
  return buffer;
}

double derf_(const double* x) { return std::erf(*x); }

double derfc_(const double* x) { return std::erfc(*x); }

double testderf_(const double* /*ignored*/, int* failures) {
  struct Check {
    double x;
    double low;
    double high;
    double sign;
    int weight;
  };
  static const Check checks[] = {
      {0.00368, 0.00415241659033, 0.00415241659035, 1, 1},
      {0.999, 0.8422852702063, 0.8422852702065, 1, 10},
      {1.5, 0.966105146474, 0.966105146476, 1, 100},
      {-1e-10, 1.128379166e-10, 1.128379168e-10, -1, 1000},
  };
  int missed = 0;
  double last = 0;
  for (const Check& c : checks) {
    last = c.sign * derf_(&c.x);
    // Weights are powers of ten, so the sum shows which checks missed: 1010 means the second and
    // the fourth. The negated test also counts NaN as a miss.
    if (!(last >= c.low && last <= c.high)) missed += c.weight;
  }
  if (failures != nullptr) *failures = missed;
  return last;
}

void KXsleep(int hundredths) {
  if (hundredths > 0) usleep(static_cast<useconds_t>(hundredths) * 10000u);
}

double* memget_(const int* n) { return n != nullptr ? allocateDoubles(*n) : nullptr; }

void KXSetAllocator(KXAllocator allocator) { gAllocator = allocator; }

double* memgrab_(const int* n, const int* /*ignored*/, const int* fatal, const int* /*ignored2*/) {
  // Only 0 returns quietly. A negative count gets null from allocateDoubles and is then handled
  // like a failed allocation.
  if (n == nullptr || *n == 0) return nullptr;
  gGrabbed = allocateDoubles(*n);
  if (gGrabbed != nullptr || fatal == nullptr || *fatal != 1) return gGrabbed;
  // The host decides whether a failed allocation ends the process: the
  // application must not be killed by an engine routine running inside it.
  static const char kReason[] = "Memory allocation failed";
  // An exit callback may return, and control then reaches the final return, so callers must test
  // for null even with fatal set to 1.
  if (OVGetExitCB() != nullptr) {
    OV_GLB_EXIT(9, kReason);
  } else if (KXEngineStarted()) {
    const int status = 9;
    exitkxs_(&status, kReason, 0);
  } else {
    KX_printf(" %s\n", kReason);
  }
  return nullptr;
}

double* memgetdbg_(const int* n, const char* /*name*/, int /*length*/) { return memget_(n); }

int memfre_(double** array) {
  if (array != nullptr) {
    std::free(*array);
    *array = nullptr;
  }
  return 0;
}

int spmemq_() { return 0; }

void do_bzero_(const int* count, void* array) {
  if (count != nullptr && *count > 0 && array != nullptr) {
    // The count is in bytes, not elements: clearing 10 doubles takes a count of 80.
    std::memset(array, 0, static_cast<std::size_t>(*count));
  }
}

void dobzero_(const int* count, void* array) { do_bzero_(count, array); }
