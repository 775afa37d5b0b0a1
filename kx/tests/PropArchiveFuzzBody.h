// One fuzzing step of the property-archive reader, shared by the libFuzzer
// target and the corpus replay test: read any bytes, write what was read,
// read that again. The second write must equal the first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kx/PropArchive.h"

// Returns an empty text when the step holds, else what went wrong.
inline std::string propArchiveFuzzStep(const std::uint8_t* data, std::size_t size) {
  auto writeOut = [](PropDict* dict) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    int count = 0;
    writePropArc(dict, out, &count);
    std::fclose(out);
    std::string result(text, length);
    std::free(text);
    return result;
  };
  // Reads bytes into dict and returns the number of entries it holds (an
  // entry read twice replaces the first).
  auto readIn = [](const std::string& bytes, PropDict* dict, int* count) {
    std::FILE* in = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (in == nullptr) return;  // empty input
    int read = 0;
    initPropArc(in, dict, &read, nullptr);
    std::fclose(in);
    for (const PropEntry* e = dict->first; e != nullptr; e = e->next) ++*count;
  };
  resetPropArchiveState();
  PropDict first;
  int count1 = 0;
  readIn(std::string(reinterpret_cast<const char*>(data), size), &first, &count1);
  std::string written1 = writeOut(&first);
  deletePropDict(&first);

  resetPropArchiveState();
  PropDict second;
  int count2 = 0;
  readIn(written1, &second, &count2);
  std::string written2 = writeOut(&second);
  deletePropDict(&second);
  resetPropArchiveState();
  if (count2 != count1) {
    return "entries read " + std::to_string(count1) + " then " + std::to_string(count2) + ":\n" + written1;
  }
  if (written1 != written2) return "rewritten archive differs:\n" + written1 + "----\n" + written2;
  return {};
}
