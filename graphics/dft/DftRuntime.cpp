/*
 * Run-time support that turns a failed allocation, file operation or bad argument into a message
 * and a process exit, so callers can use results without checking them. The checked wrappers, npow
 * and the archive reader and writer stop through dft_fatal, which hands status 2 to
 * graphics_exit_code, while ov_cwd calls graphics_exit_code itself. The vector loops report
 * nothing and leave their arrays alone when n is zero or negative.
 */
#include "graphics/dft/DftRuntime.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/GraphicsMain.h"

void dft_fatal(const char* message) {
  std::printf("\n Error: %s ... exit to system ...\n", message);
  std::fflush(stdout);
  std::fprintf(stderr, "\n Error: %s ... exit to system ...\n", message);
  const int code = 2;
  // The function is declared [[noreturn]], so this call must not come back; the wrappers below
  // rely on that and go on as if their check had passed.
  graphics_exit_code(&code);
}

void dft_warning(const char* message) {
  std::fprintf(stderr, "\n Warning: %s!\n", message);
  std::printf("\n Warning: %s!\n", message);
  std::fflush(stdout);
}

void* malloc1(size_t bytes) {
  // malloc(0) may return null on success, so an empty request asks for one byte and null can then
  // mean nothing but failure.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (!block) {
    std::printf("NULL value is returned by malloc(%zu)", bytes);
    dft_fatal("in malloc1");
  }
  return block;
}

void* calloc1(size_t count, size_t size) {
  void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (!block) {
    std::printf("NULL value is returned by calloc(%zu,%zu)", count, size);
    dft_fatal("in calloc1");
  }
  return block;
}

std::FILE* dft_open(const char* path, const char* mode, const char* purpose) {
  std::FILE* file = std::fopen(path, mode);
  if (!file) {
    const std::string message = std::string("cannot open ") + path + " to " + purpose;
    dft_fatal(message.c_str());
  }
  return file;
}

void dft_read(void* buffer, size_t size, size_t count, std::FILE* file, const char* message) {
  // fread counts whole items, so an item cut off by the end of the file makes the result smaller
  // than count.
  if (std::fread(buffer, size, count, file) < count) dft_fatal(message);
}

void dft_write(const void* data, size_t size, size_t count, std::FILE* file, const char* message) {
  if (std::fwrite(data, size, count, file) < count) dft_fatal(message);
}

void dft_close(std::FILE* file) {
  if (file) std::fclose(file);
}

void swap_int32(void*, int) {}
void swap_double(void*, int) {}

double npow(double x, int n) {
  // The test comes before n is looked at, so npow(0, 0) stops as well instead of giving 1.
  if (x == 0.0) dft_fatal("x=0 in npow");
  double result = 1.0;
  if (n > 0) {
    for (int i = 0; i < n; ++i) result *= x;
  } else {
    // For npow(2, -3) this divides 1 by 2 three times: 0.5, 0.25, 0.125.
    for (int i = 0; i < -n; ++i) result /= x;
  }
  return result;
}

void dft_print_line(const char* text) {
  std::printf(" %s\n", text);
  std::fflush(stdout);
}

void dft_print_vector(const double* values, int n, const char* label, int stride, int perLine) {
  // A leading space in the label is a switch: it is dropped and no line break is printed before
  // the label. A null or empty label prints no heading.
  if (label && label[0] == ' ')
    std::printf(" %s (%d)", label + 1, n);
  else if (label && label[0] != '\0')
    std::printf("\n %s (%d)", label, n);
  if (stride < 1) stride = 1;
  if (perLine < 1) perLine = 1;
  int printed = 0;
  for (int i = 0; i < n; i += stride, ++printed) {
    // With n = 10, stride 2 and perLine 3 the indices are 0 2 4 | 6 8, so the two lines open with
    // 1 and 7.
    if (printed % perLine == 0) std::printf("\n%3d ", i + 1);
    std::printf(" %13.6e", values[i]);
  }
  std::printf("\n");
  std::fflush(stdout);
}

const char* ov_cwd(char* destination, const char* name, int flag) {
  static std::string result;
  // Room for a path of 128 characters and its terminator; getcwd fails on a longer one.
  char directory[129] = {};
  if (!getcwd(directory, sizeof directory)) {
    std::printf("getcwd failed in ov_cwd");
    const int code = 1;
    graphics_exit_code(&code);
  }
  if (flag == 0) {
    result = std::string(directory) + "/" + name;
  } else {
    const char* slash = std::strrchr(directory, '/');
    if (!slash) {
      std::printf("on return from getcwd in ov_cwd is %s", directory);
      const int code = 2;
      graphics_exit_code(&code);
    }
    // slash still points at the '/', so it also supplies the separator: in /home/ab the name x
    // gives /home/ab/ab.x.
    result = std::string(directory) + slash + "." + name;
  }
  if (destination) std::memcpy(destination, result.c_str(), result.size() + 1);
  return result.c_str();
}

void vec_axpy(int n, double a, const double* x, double* y) {
  // With a = 0 x is not read, so a NaN or infinity in it cannot reach y.
  if (n <= 0 || a == 0.0) return;
  if (a == 1.0) {
    for (int i = 0; i < n; ++i) y[i] += x[i];
    return;
  }
  for (int i = 0; i < n; ++i) y[i] += a * x[i];
}

void vec_scale(int n, double a, const double* x, double* y) {
  if (n <= 0) return;
  if (a == 1.0) {
    for (int i = 0; i < n; ++i) y[i] = x[i];
  } else if (a == 0.0) {
    // Written as plain zeros because 0 times a NaN or infinity in x would be NaN.
    for (int i = 0; i < n; ++i) y[i] = 0.0;
  } else {
    for (int i = 0; i < n; ++i) y[i] = a * x[i];
  }
}

double vec_dot(int n, const double* x, const double* y) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i] * y[i];
  return sum;
}

void vec_product(int n, const float* x, const float* y, float* z) {
  for (int i = 0; i < n; ++i) z[i] = x[i] * y[i];
}

void read_archive_array(void* buffer, int n, int type, std::FILE* file) {
  if (n <= 0) return;
  if (type == 3) {
    double* values = static_cast<double*>(buffer);
    for (int i = 0; i < n; ++i)
      if (std::fscanf(file, "%le", &values[i]) != 1) dft_fatal("in reading archive");
  } else if (type == 1) {
    int* values = static_cast<int*>(buffer);
    for (int i = 0; i < n; ++i)
      if (std::fscanf(file, "%d", &values[i]) != 1) dft_fatal("in reading archive");
  } else {
    dft_fatal("in reading archive");
  }
}

void write_archive_array(const void* values, int n, int type, std::FILE* file) {
  if (n <= 0) return;
  if (type == 3) {
    const double* v = static_cast<const double*>(values);
    for (int i = 0; i < n; ++i) {
      std::fprintf(file, "%19.10E", v[i]);
      // One condition covers both a full line and the last value, so eight doubles end in a single
      // line break, with no blank line after them; six give lines of four and two.
      if ((i + 1) % 4 == 0 || i == n - 1) std::fputc('\n', file);
    }
  } else if (type == 1) {
    const int* v = static_cast<const int*>(values);
    for (int i = 0; i < n; ++i) {
      std::fprintf(file, "%5d ", v[i]);
      if ((i + 1) % 12 == 0 || i == n - 1) std::fputc('\n', file);
    }
  } else {
    dft_fatal("in writing archive");
  }
}
