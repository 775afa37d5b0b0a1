// CStream: one interface for reading and writing bytes and text lines over
// a plain stdio file, a caller's memory buffer, or a stream inside a
// compound file (CSSFile). One target is open at a time, chosen in that
// order: compound-file stream, plain file, memory buffer.
//
// Line reads go through a private 2048-byte read-ahead (plain files and
// compound streams); binary reads, seeks and offsets use the position past
// what was fetched ahead, so lines and binary data are not mixed on one
// open stream. Text written to memory and compound streams gets CR LF line
// ends (the Windows version's convention); plain files keep LF.
// Every call into a compound file holds that file's lock around the single
// file operation; one CStream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

class CSSFile;

class CStream {
public:
    CStream();
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    int fopen(const char* path, const char* mode);                     // plain file: 1 or 0
    int fopen(char* buffer, const char* mode, int32_t size);           // memory: 1 or 0
    int fopen(const char* streamPath, const char* mode, CSSFile* file);  // compound stream: 1 or 0
    int fopen(const std::string& streamPath, const char* mode, CSSFile* file) {
        return fopen(streamPath.c_str(), mode, file);
    }
    void fclose();

    char* ReadString(char* buffer, int size);  // one line, or null at the end
    int ReadString(std::string& line);         // 1, or 0 at the end
    int WriteString(const char* text);         // 1, or 0 on failure
    int WriteBinary(const void* bytes, int32_t count);
    int32_t ReadBinary(void* buffer, int32_t count);
    int32_t ReadSwappedFloat(float* values, int32_t count);      // whole values read
    int32_t ReadSwappedInteger(int32_t* values, int32_t count);  // whole values read
    int64_t GetSize();
    int Seek(int64_t offset, int origin);  // origin 0 start, 1 current, 2 end
    void Rewind();
    void Clear();
    int64_t GetOffset();
    char* GetStringPtr() { return memory_; }
    void DetachString() { memory_ = nullptr; }

    // Creates the file name (one path component, at most 255 UTF-16 units) in
    // folder with Finder type fileType and creator "    ", replacing an
    // object of that name (a link is replaced, never followed; a folder that
    // is not empty stays and its fBsyErr is returned), and opens it as a
    // plain file for reading and writing. The File Manager's status; ioErr
    // when the final open fails (the stream then stays closed).
    OSStatus CreateOpenMacFileStream(CFStringRef name, const FSRef* folder, OSType fileType);

private:
    bool IsCompound() const { return compound_ != nullptr; }
    int FetchAhead();  // 1 fetched, 0 end of data, -1 error
    int NextByte();    // the next byte for the line reader, -1 end, -2 error
    int PeekByte();
    int WriteCompound(const char* bytes, uint32_t count);

    CSSFile* compound_ = nullptr;  // not owned; set while a compound stream is open
    int32_t streamId_ = -1;        // directory index of the open compound stream
    int modeFlags_ = 0;            // 8 read, 4 write, 2 create, 1 truncate
    FILE* file_ = nullptr;         // owned; set while a plain file is open
    char* memory_ = nullptr;       // borrowed from the caller
    int32_t memoryCapacity_ = 0;
    int32_t memoryLength_ = 0;
    int32_t memoryCursor_ = 0;
    bool borrowed_ = false;
    char readAhead_[2048];
    int32_t aheadCount_ = 0;
    int32_t aheadIndex_ = 0;
    uint32_t streamPosition_ = 0;  // next read or write in the compound stream
    std::string lineScratch_;      // the text line read being made (swapped with the caller's)
};
