// Counting readers; see CountingRead.h.
#include "CLMacGUI/formats/CountingRead.h"

namespace {

// Shared body of the fixed-size readers below. It makes one fread over the whole run and returns
// the count of whole values, so a file that ends early shows up as a count below n.
template <typename T>
int ReadItems(T* values, int n, FILE* file, int64_t& offset) {
    // Rejecting n below 1 here also keeps a negative count from turning into a huge size_t in the
    // multiplication.
    if (!values || n <= 0 || !file) return 0;
    // Bytes, so that a partial last value still counts in the offset.
    size_t bytes = fread(values, 1, sizeof(T) * size_t(n), file);
    offset += int64_t(bytes);
    // The division drops a partial value: 10 bytes read for int32_t return 2, while the offset has
    // grown by 10.
    return int(bytes / sizeof(T));
}

}  // namespace

int fread_float(float* value, FILE* file, int64_t& offset) { return ReadItems(value, 1, file, offset); }
int fread_double(double* value, FILE* file, int64_t& offset) { return ReadItems(value, 1, file, offset); }
int fread_int(int32_t* value, FILE* file, int64_t& offset) { return ReadItems(value, 1, file, offset); }
int fread_char(char* value, FILE* file, int64_t& offset) { return ReadItems(value, 1, file, offset); }
int fread_float_array(float* values, int n, FILE* file, int64_t& offset) { return ReadItems(values, n, file, offset); }
int fread_double_array(double* values, int n, FILE* file, int64_t& offset) {
    return ReadItems(values, n, file, offset);
}
int fread_int_array(int32_t* values, int n, FILE* file, int64_t& offset) { return ReadItems(values, n, file, offset); }
int fread_char_array(char* values, int n, FILE* file, int64_t& offset) { return ReadItems(values, n, file, offset); }

int fread_string(char* destination, int capacity, FILE* file, int64_t& offset) {
    if (!destination || capacity < 1 || !file) return -1;
    int length = 0;
    for (;;) {
        int c = fgetc(file);
        if (c == EOF) {
            destination[length < capacity ? length : capacity - 1] = '\0';
            return -1;
        }
        // The terminating NUL is counted too, but the end of the file is not.
        ++offset;
        if (c == 0) break;
        // Bytes that don't fit are still consumed, leaving the file just past the NUL. With
        // capacity 4, "abcdef" stores "abc", length reaches 6 and 3 is returned.
        if (length < capacity - 1) destination[length] = char(c);
        ++length;
    }
    int stored = length < capacity - 1 ? length : capacity - 1;
    destination[stored] = '\0';
    return stored;
}
