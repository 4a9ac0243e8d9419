// The INI text reader: plain functions that parse INI text into an in-memory document
// and answer lookups on it. Works on bytes; reports plain integer result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// Result codes of the reader (cIniFile turns them into status codes).
enum : int {
    kIniResultOk = 0,
    kIniResultUnicodeSignature = -3,  // the text starts with a UTF-16 or UTF-32 signature
    kIniResultOutOfMemory = -12,
    kIniResultCannotOpen = -5001,     // also: no document or no source given
    kIniResultReadError = -5002,
    kIniResultNotANumber = -5022,     // IniGetUInt32: malformed, negative or too large
};

// A growable array of pointers in one allocated block: a header of 32-bit words
// (tag, two reserved words, capacity, element size, signed count), then the elements.
// Positions count from 1.
struct tIniList {
    uint32_t* block;
    size_t byteSize;
};

enum : uint32_t {
    kIniListTag = 0x4C495354,  // "LIST" stored little-endian
    kIniListReserved1 = 10,
    kIniListReserved2 = 4,
    kIniListElementSize = 8,
};

// Word positions inside the list header; the elements follow the header.
enum : size_t {
    kIniListTagWord = 0,
    kIniListReserved1Word = 1,
    kIniListReserved2Word = 2,
    kIniListCapacityWord = 3,
    kIniListElementSizeWord = 4,
    kIniListCountWord = 5,
    kIniListHeaderWords = 6,
};

// Finds a list's sections or entries by name under one case rule; defined by the reader.
struct tIniNameIndex;
// A chain of large blocks holding a parsed text and its records; defined by the reader.
struct tIniArenaBlock;

// Names and values point into the document's copy of the text (or, for joined
// continuation values, into the same blocks); they stay valid until the next parse or
// the document's end.
struct tIniEntry {
    char* name;
    char* value;
    int quote;  // the quote character removed from the value: '"' or 0
};

struct tIniSection {
    char* name;
    tIniList entries;  // tIniEntry*, in file order; its blocks live in the document's blocks
    tIniNameIndex* index;  // the entries by name; null: lookups scan the list
};

struct tIniDocument {
    tIniList sections;         // tIniSection*, in order of first appearance
    tIniNameIndex* sectionIndex;  // the sections by name; null: lookups scan the list
    tIniSection* lastFound;    // the section of the last successful IniFindSection
    bool exactNames;           // set before parsing: names compare byte for byte
    char* result;              // the value of the last IniGetString
    size_t resultCapacity;
    tIniArenaBlock* blocks;    // the newest block of the parsed text and its records
};

// A new empty document, or null when memory is short.
tIniDocument* IniCreateDocument();
// Frees every block, index and list, the result buffer and the document.
void IniFreeDocument(tIniDocument* document);

// The largest file IniLoadFile reads. A description is about 2 KiB; a file far larger is
// no description, and reading it would hold the caller (and its lock) for long.
constexpr size_t kIniLargestFile = size_t{1} << 20;

// Reads the file at a UTF-16 path whole, as bytes, and parses it. A file that cannot be
// opened, is no regular file or is larger than kIniLargestFile gives -5001.
int IniLoadFile(tIniDocument* document, const char16_t* path);
// Parses an open byte stream from its first byte, or from byte 3 after a UTF-8
// signature, wherever it stood before. The stream stays open.
int IniParseStream(tIniDocument* document, FILE* stream);
// Parses `length` bytes of memory by the same rules as a stream.
int IniParseMemory(tIniDocument* document, const char* bytes, size_t length);

// Null when there is no such section (or no document or name).
tIniSection* IniFindSection(tIniDocument* document, const char* name);
tIniEntry* IniFindEntry(tIniSection* section, bool exactNames, const char* name);

// 1 found, 0 not found, or -12. `text` then points into the document's result buffer,
// valid until the next IniGetString on that document; it is left alone otherwise.
int IniGetString(tIniDocument* document, const char* section, const char* key,
                 const char** text);
// 1 found, 0 not found or blank (`value` left alone), or -5022.
int IniGetUInt32(tIniDocument* document, const char* section, const char* key,
                 uint32_t* value);

// Joins each run "Base Line1", "Base Line2", ... into one key "Base". 0 or -12.
int IniJoinContinuationLines(tIniDocument* document);


}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
