// Token and title parsers for keyword texts, quoted lines and the case and
// blank handling of C strings, shared by the readers and writers of the
// program's files. Every output buffer comes with its size; a longer token
// is cut to fit (the cursor still moves past all of it).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Kinds of parseString.
enum : int { kTokenWord = 1, kTokenQuoted = 2, kTokenNone = 5 };

// One token starting exactly at the cursor: a word (a letter, then letters,
// digits and "_"), or a double-quoted string (backslash-quote gives a quote,
// backslash-backslash a backslash; any other backslash is copied).
int parseString(const char** cursor, char* out, size_t outSize);
int NDParseString(const char* text, char* out, size_t outSize);
// The text up to "=" or the end, trailing blanks, tabs and newlines cut;
// the cursor stands after the title's last visible character. Returns 2.
int parseTitle(const char** cursor, char* out, size_t outSize);
int NDParseTitle(const char* text, char* out, size_t outSize);
// Quotes written as backslash-quote, lone backslashes doubled.
void MakeEscapedQuotedString(const char* text, char* out, size_t outSize);
// 1 and the text between the quotes when the line is a quoted line.
int quotedLine(char* line);
void upcase(char* text);
void downcase(char* text);
// Cuts trailing ASCII blanks and control characters (bytes 0-32 and 127);
// bytes of UTF-8 characters are kept.
void TrimSpaces(char* text);
char* TermNextSpace(char* text);

// Line ends, read one way by every reader of the program's documents: a
// CR LF pair and a lone CR each end a line as LF does (files that editors
// and transfers left with other line ends read as written).
// The bytes with every line end made LF, in place; the new size.
size_t ToLFLineEnds(char* bytes, size_t size);
// The next line of file, its end given as one LF (the last line may have
// none). False at the end of the file or on an error (ferror tells).
bool ReadDocumentLine(FILE* file, std::string* line);
