// Entry points shared by the libFuzzer targets and the corpus replay test:
// each takes one input, runs the reader over it and must neither crash,
// hang nor leak, whatever the bytes are.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzCompoundFile(const uint8_t* data, size_t size);
int FuzzCardReader(const uint8_t* data, size_t size);
// A molecule document: header parse, repair and ReadOmolFile on a scratch
// copy of the bytes, and the file-type content rules.
int FuzzOmolDocument(const uint8_t* data, size_t size);
// An exchange file read into a list of its own, then written again.
int FuzzExchangeFile(const uint8_t* data, size_t size);
// A name-database entry read into a list member from the start of the bytes.
int FuzzEntryFile(const uint8_t* data, size_t size);
