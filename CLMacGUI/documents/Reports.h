// The reports of the documents and the layers above them: the file-error
// alert that turns an error code into a sentence, the support address the
// report texts name, and the fatal internal error. The alerts go through
// the model's message hook (ModelHooks.h).
#pragma once

#include <string>

struct HFSUniStr255;

// Fatal internal error: a stop alert asking the user to report the message,
// then the process ends at once.
[[noreturn]] void debugStr(const char* message);
// Stop alert for a failed file operation: ""name" couldn't be <verb>." with
// an explanation chosen by the error code. -128 shows nothing. fileName may
// be null (an empty name).
int FriendlyError(int errorCode, const HFSUniStr255* fileName, const char* verb);
// Stop alert for a document that cannot be read as written: ""name"
// couldn't be opened." with why (which part, what is missing). Returns -39,
// the code of a file its reader has reported already.
int AlertUnreadableDocument(const char* name, const std::string& why);
// The sentence FriendlyError explains errorCode with ("" for none); name is
// the file's name (UTF-8).
std::string FriendlyErrorExplanation(int errorCode, const char* name);

// The words for a system error code ("file already open for writing"), ""
// for a code without its own; and the sentence that reports it: "A system
// error [-49] occurred: file already open for writing." (without the words
// when there are none).
std::string SystemErrorName(int errorCode);
std::string SystemErrorSentence(int errorCode);

// The support address the report texts name (the bundle's
// "OVSupportAddress" value).
std::string SupportAddress();
