// The INI text reader: signature check, line reader, parser, continuation keys and
// lookups. Every byte of memory it holds comes from the allocation hook.
#include "pxidrivertools/inifile/IniReader.h"

#include <cstring>
#include <utility>

#include "pxidrivertools/winlap/Filesystem.h"
#include "quarks/memory/containers.h"
#include "quarks/memory/memory.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

// Open addressing with linear probing over a power-of-two table at most three quarters
// full, so that merging a repeated header, adding a key and every lookup cost O(1)
// amortised. A slot holds the list position of the first element with its name;
// positions stay valid while the list only grows, and a section whose entries are
// joined gets a new index.
struct tIniNameIndex {
    struct tSlot {
        uint32_t position;  // 0: free
        uint32_t hash;
    };
    tVector<tSlot> slots;
    size_t count = 0;
    bool exact = false;  // the case rule the names were hashed and compared by
};

namespace {

static_assert(sizeof(void*) == kIniListElementSize, "list elements hold one pointer");

constexpr size_t kFirstBufferSize = 256;
constexpr size_t kResultSlack = 1024;  // the result buffer shrinks when this much too large
constexpr uint32_t kLargestListCount = 0x7FFFFFFF;
constexpr uint32_t kFirstListCapacity = 4;

char* CopyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(KvAllocateRaw(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// ---- tIniList ----

void** ListElements(const tIniList& list) {
    return reinterpret_cast<void**>(list.block + kIniListHeaderWords);
}

uint32_t ListCount(const tIniList& list) { return list.block[kIniListCountWord]; }

bool ListCreate(tIniList& list) {
    const size_t bytes = kIniListHeaderWords * sizeof(uint32_t);
    list.block = static_cast<uint32_t*>(KvAllocateRaw(bytes));
    list.byteSize = list.block == nullptr ? 0 : bytes;
    if (list.block == nullptr) return false;
    list.block[kIniListTagWord] = kIniListTag;
    list.block[kIniListReserved1Word] = kIniListReserved1;
    list.block[kIniListReserved2Word] = kIniListReserved2;
    list.block[kIniListCapacityWord] = 0;
    list.block[kIniListElementSizeWord] = kIniListElementSize;
    list.block[kIniListCountWord] = 0;
    return true;
}

// A full list doubles its capacity (four elements at first) into a new block, so that
// appending n elements copies fewer than 2n; the header keeps the capacity and the count.
bool ListAppend(tIniList& list, void* element) {
    const uint32_t count = ListCount(list);
    if (count == kLargestListCount) return false;
    const uint32_t capacity = list.block[kIniListCapacityWord];
    if (count == capacity) {
        const uint32_t grown = capacity == 0 ? kFirstListCapacity
                               : capacity > kLargestListCount / 2 ? kLargestListCount
                                                                  : capacity * 2;
        const size_t bytes = kIniListHeaderWords * sizeof(uint32_t) + size_t{grown} * kIniListElementSize;
        auto* block = static_cast<uint32_t*>(KvAllocateRaw(bytes));
        if (block == nullptr) return false;
        std::memcpy(block, list.block, list.byteSize);
        KvFreeRaw(list.block);
        list.block = block;
        list.byteSize = bytes;
        list.block[kIniListCapacityWord] = grown;
    }
    ListElements(list)[count] = element;
    list.block[kIniListCountWord] = count + 1;
    return true;
}

// Null outside 1 to the count.
void* ListAt(const tIniList& list, uint32_t position) {
    if (position < 1 || position > ListCount(list)) return nullptr;
    return ListElements(list)[position - 1];
}

// Empties the list; its block stays for the next parse.
void ListClear(tIniList& list) { list.block[kIniListCountWord] = 0; }

using tListMatch = bool (*)(const void* element, const void* context);

// The first position whose element matches, or 0.
uint32_t ListFindFirst(const tIniList& list, tListMatch match, const void* context) {
    const uint32_t count = ListCount(list);
    void** elements = ListElements(list);
    for (uint32_t i = 0; i < count; ++i) {
        if (match(elements[i], context)) return i + 1;
    }
    return 0;
}

void ListFree(tIniList& list) {
    KvFreeRaw(list.block);
    list.block = nullptr;
    list.byteSize = 0;
}

// ---- names ----

bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

char FoldAsciiCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct tSpan {
    const char* begin;
    size_t length;
};

tSpan TrimmedSpan(const char* text) {
    while (IsWhitespace(*text)) ++text;
    size_t length = std::strlen(text);
    while (length > 0 && IsWhitespace(text[length - 1])) --length;
    return {text, length};
}

// A name looked up, prepared once per scan.
struct tWantedName {
    const char* name;
    tSpan trimmed;
    bool exact;
};

tWantedName PrepareName(const char* name, bool exact) {
    return {name, exact ? tSpan{name, 0} : TrimmedSpan(name), exact};
}

// Exact: every byte equal. Otherwise surrounding whitespace is ignored and ASCII letters
// compare without regard to case.
bool NameMatches(const char* stored, const tWantedName& wanted) {
    if (wanted.exact) return std::strcmp(stored, wanted.name) == 0;
    const tSpan span = TrimmedSpan(stored);
    if (span.length != wanted.trimmed.length) return false;
    for (size_t i = 0; i < span.length; ++i) {
        if (FoldAsciiCase(span.begin[i]) != FoldAsciiCase(wanted.trimmed.begin[i])) return false;
    }
    return true;
}

bool SectionMatches(const void* element, const void* context) {
    return NameMatches(static_cast<const tIniSection*>(element)->name,
                       *static_cast<const tWantedName*>(context));
}

bool EntryMatches(const void* element, const void* context) {
    return NameMatches(static_cast<const tIniEntry*>(element)->name,
                       *static_cast<const tWantedName*>(context));
}

// ---- name index ----

// Shorter lists are scanned: as fast as hashing the name, and no index to hold.
constexpr uint32_t kIndexedFrom = 8;
constexpr size_t kFirstIndexSize = 16;

// FNV-1a over the bytes that decide a match: all of them when names compare exactly,
// otherwise the trimmed name with ASCII letters folded.
uint32_t NameHash(const tWantedName& wanted) {
    uint32_t hash = 2166136261u;
    const auto mix = [&hash](char c) { hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u; };
    if (wanted.exact) {
        for (const char* p = wanted.name; *p != '\0'; ++p) mix(*p);
    } else {
        for (size_t i = 0; i < wanted.trimmed.length; ++i) mix(FoldAsciiCase(wanted.trimmed.begin[i]));
    }
    // FNV's low bits, which pick the slot, differ little between names that differ in
    // their last characters ("S1", "S2", ...): a final mix spreads them.
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    hash ^= hash >> 16;
    return hash;
}

template <class T>
T* IndexFind(const tIniNameIndex& index, const tIniList& list, const tWantedName& wanted, uint32_t hash) {
    const size_t size = index.slots.Size();
    if (size == 0) return nullptr;
    for (size_t i = hash & (size - 1);; i = (i + 1) & (size - 1)) {
        const tIniNameIndex::tSlot& slot = index.slots[i];
        if (slot.position == 0) return nullptr;
        auto* element = static_cast<T*>(ListAt(list, slot.position));
        if (slot.hash == hash && NameMatches(element->name, wanted)) return element;
    }
}

void PlaceInSlots(tVector<tIniNameIndex::tSlot>& slots, uint32_t position, uint32_t hash) {
    const size_t mask = slots.Size() - 1;
    size_t i = hash & mask;
    while (slots[i].position != 0) i = (i + 1) & mask;
    slots[i] = {position, hash};
}

// Room for one more name, so that the IndexAdd after it cannot fail; false when memory
// is short, with the index unchanged.
bool IndexMakeRoom(tIniNameIndex& index) {
    const size_t size = index.slots.Size();
    if ((index.count + 1) * 4 <= size * 3) return true;
    tVector<tIniNameIndex::tSlot> grown;
    if (!grown.Resize(size == 0 ? kFirstIndexSize : size * 2)) return false;
    for (const tIniNameIndex::tSlot& slot : index.slots) {
        if (slot.position != 0) PlaceInSlots(grown, slot.position, slot.hash);
    }
    index.slots = std::move(grown);
    return true;
}

void IndexAdd(tIniNameIndex& index, uint32_t position, uint32_t hash) {
    PlaceInSlots(index.slots, position, hash);
    ++index.count;
}

// An index of every element of `list`, the first of each name winning; null when memory
// is short.
template <class T>
tIniNameIndex* IndexList(const tIniList& list, bool exact) {
    void* memory = KvAllocateRaw(sizeof(tIniNameIndex));
    if (memory == nullptr) return nullptr;
    auto* index = new (memory) tIniNameIndex;
    index->exact = exact;
    for (uint32_t position = 1; position <= ListCount(list); ++position) {
        const tWantedName wanted = PrepareName(static_cast<T*>(ListAt(list, position))->name, exact);
        const uint32_t hash = NameHash(wanted);
        if (IndexFind<T>(*index, list, wanted, hash) != nullptr) continue;
        if (!IndexMakeRoom(*index)) {
            KvDelete(index);
            return nullptr;
        }
        IndexAdd(*index, position, hash);
    }
    return index;
}

// Appends an element whose name the list does not hold yet, under the case rule
// `exact`, indexing the list once it is long enough. On failure nothing changes, so an
// element is in both the list and its index or in neither.
template <class T>
bool AppendNamed(tIniList& list, tIniNameIndex*& index, bool exact, T* element) {
    if (index == nullptr && ListCount(list) + 1 >= kIndexedFrom) {
        index = IndexList<T>(list, exact);
        if (index == nullptr) return false;
    }
    if (index != nullptr && !IndexMakeRoom(*index)) return false;
    if (!ListAppend(list, element)) return false;
    if (index != nullptr) IndexAdd(*index, ListCount(list), NameHash(PrepareName(element->name, exact)));
    return true;
}

// The first element of `list` that matches: through the index when it was built under
// the wanted name's case rule, otherwise by a scan of the list.
template <class T>
T* FindByName(const tIniList& list, const tIniNameIndex* index, const tWantedName& wanted,
              tListMatch match) {
    if (index != nullptr && index->exact == wanted.exact) {
        return IndexFind<T>(*index, list, wanted, NameHash(wanted));
    }
    return static_cast<T*>(ListAt(list, ListFindFirst(list, match, &wanted)));
}

// ---- sections and entries ----

// An entry's name and a section's name live in the record's own block, after it: a name
// never grows, so one allocation serves both.
void FreeEntry(tIniEntry* entry) {
    KvFreeRaw(entry->value);
    KvFreeRaw(entry);
}

void FreeSection(tIniSection* section) {
    if (section->entries.block != nullptr) {
        for (uint32_t position = ListCount(section->entries); position >= 1; --position) {
            FreeEntry(static_cast<tIniEntry*>(ListAt(section->entries, position)));
        }
        ListFree(section->entries);
    }
    KvDelete(section->index);
    KvFreeRaw(section);
}

void RemoveAllSections(tIniDocument& document) {
    const uint32_t count = ListCount(document.sections);
    for (uint32_t position = count; position >= 1; --position) {
        FreeSection(static_cast<tIniSection*>(ListAt(document.sections, position)));
    }
    ListClear(document.sections);
    KvDelete(document.sectionIndex);
    document.sectionIndex = nullptr;
    document.lastFound = nullptr;
}

tIniSection* FindSectionNamed(tIniDocument& document, const tWantedName& wanted) {
    return FindByName<tIniSection>(document.sections, document.sectionIndex, wanted, SectionMatches);
}

// The parser's lookup of an existing section; leaves the last-found section alone.
tIniSection* ScanSections(tIniDocument& document, const char* name) {
    return FindSectionNamed(document, PrepareName(name, document.exactNames));
}

// A record of type T with a copy of `name` after it, or null.
template <class T>
T* NewNamedRecord(const char* name) {
    const size_t length = std::strlen(name);
    auto* record = static_cast<T*>(KvAllocateRaw(sizeof(T) + length + 1));
    if (record == nullptr) return nullptr;
    record->name = reinterpret_cast<char*>(record + 1);
    std::memcpy(record->name, name, length + 1);
    return record;
}

tIniSection* AppendSection(tIniDocument& document, const char* name) {
    auto* section = NewNamedRecord<tIniSection>(name);
    if (section == nullptr) return nullptr;
    section->index = nullptr;
    if (!ListCreate(section->entries) ||
        !AppendNamed(document.sections, document.sectionIndex, document.exactNames, section)) {
        FreeSection(section);
        return nullptr;
    }
    return section;
}

bool AppendEntry(tIniSection& section, bool exact, const char* name, const char* value, int quote) {
    auto* entry = NewNamedRecord<tIniEntry>(name);
    if (entry == nullptr) return false;
    entry->value = CopyText(value, std::strlen(value));
    entry->quote = quote;
    if (entry->value == nullptr ||
        !AppendNamed(section.entries, section.index, exact, entry)) {
        FreeEntry(entry);
        return false;
    }
    return true;
}

// ---- line reader ----

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

// The reader lives on the parse's stack: a heap block of its size (over 1 KiB) would
// make the allocator sweep its free lists at every parse, a tenth of a small file's cost.
void StartLineReader(tIniLineReader& reader, void* source, tIniReadFunction read) {
    reader.source = source;
    reader.read = read;
    reader.unread = 0;
    reader.position = 0;
    reader.previousLineEnd = -1;
}

enum class tLineState { kNoData, kEnded, kUnfinished };

// Reads the current line on into line[length ..], keeping room for the end byte, and
// ends the text. kUnfinished: the room filled before the line ended. kNoData: the data
// ended before any byte of a line.
int ReadLine(tIniLineReader& reader, char* line, size_t capacity, size_t& length,
             tLineState& state) {
    bool readAny = false;
    for (;;) {
        if (reader.unread == 0) {
            size_t delivered = 0;
            const int result = reader.read(reader.source, kIniChunkSize, &delivered, reader.buffer);
            if (result < 0) return result;
            if (delivered == 0) {
                state = readAny ? tLineState::kEnded : tLineState::kNoData;
                break;
            }
            reader.unread = delivered;
            reader.position = 0;
        }
        const char* next = reader.buffer + reader.position;
        if (IsLineEnd(*next)) {
            const int lineEnd = static_cast<unsigned char>(*next);
            ++reader.position;
            --reader.unread;
            // A different line-end byte right after a line end completes that line end.
            if (reader.previousLineEnd >= 0 && lineEnd != reader.previousLineEnd) {
                reader.previousLineEnd = -1;
                continue;
            }
            reader.previousLineEnd = lineEnd;
            state = tLineState::kEnded;
            break;
        }
        const size_t room = capacity - 1 - length;
        if (room == 0) {
            state = tLineState::kUnfinished;
            break;
        }
        const size_t limit = reader.unread < room ? reader.unread : room;
        size_t run = 0;
        while (run < limit && !IsLineEnd(next[run])) ++run;
        std::memcpy(line + length, next, run);
        length += run;
        reader.position += run;
        reader.unread -= run;
        reader.previousLineEnd = -1;
        readAny = true;
    }
    line[length] = '\0';
    return kIniResultOk;
}

// ---- parser ----

// The line and the three texts taken from it; they always have the same size, so
// whatever a line holds fits each of them.
struct tLineBuffers {
    char* line = nullptr;
    char* sectionName = nullptr;
    char* keyName = nullptr;
    char* value = nullptr;
    size_t capacity = 0;

    ~tLineBuffers() { Release(); }

    void Release() {
        KvFreeRaw(line);
        KvFreeRaw(sectionName);
        KvFreeRaw(keyName);
        KvFreeRaw(value);
        line = sectionName = keyName = value = nullptr;
    }

    // All four at `size`, the line keeping its first `kept` bytes; on failure nothing
    // changes.
    bool Resize(size_t size, size_t kept) {
        char* newLine = static_cast<char*>(KvAllocateRaw(size));
        char* newSection = static_cast<char*>(KvAllocateRaw(size));
        char* newKey = static_cast<char*>(KvAllocateRaw(size));
        char* newValue = static_cast<char*>(KvAllocateRaw(size));
        if (newLine == nullptr || newSection == nullptr || newKey == nullptr || newValue == nullptr) {
            KvFreeRaw(newLine);
            KvFreeRaw(newSection);
            KvFreeRaw(newKey);
            KvFreeRaw(newValue);
            return false;
        }
        if (kept > 0) std::memcpy(newLine, line, kept);
        Release();
        line = newLine;
        sectionName = newSection;
        keyName = newKey;
        value = newValue;
        capacity = size;
        return true;
    }
};

void CopySpan(const char* begin, const char* end, char* to) {
    const size_t length = static_cast<size_t>(end - begin);
    std::memcpy(to, begin, length);
    to[length] = '\0';
}

const char* SkipWhitespace(const char* p, const char* end) {
    while (p < end && IsWhitespace(*p)) ++p;
    return p;
}

const char* TrimEnd(const char* begin, const char* end) {
    while (end > begin && IsWhitespace(end[-1])) --end;
    return end;
}

// "[ name ]": the name up to the first closing bracket, trimmed; no bracket or an empty
// name makes the line one to ignore.
int ActOnSectionHeader(tIniDocument& document, tLineBuffers& buffers, const char* p,
                       const char* end, tIniSection*& current) {
    const char* name = SkipWhitespace(p + 1, end);
    const auto* close = static_cast<const char*>(std::memchr(name, ']', static_cast<size_t>(end - name)));
    if (close == nullptr) return kIniResultOk;
    const char* nameEnd = TrimEnd(name, close);
    if (nameEnd == name) return kIniResultOk;
    CopySpan(name, nameEnd, buffers.sectionName);
    tIniSection* existing = ScanSections(document, buffers.sectionName);
    current = existing != nullptr ? existing : AppendSection(document, buffers.sectionName);
    return current == nullptr ? kIniResultOutOfMemory : kIniResultOk;
}

// "key = value": split at the first equals sign; an empty key or value, or no current
// section, makes the line one to ignore.
int ActOnKeyLine(tIniDocument& document, tLineBuffers& buffers, const char* p, const char* end,
                 tIniSection* current) {
    const auto* equals = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
    if (equals == nullptr || current == nullptr) return kIniResultOk;
    const char* keyEnd = TrimEnd(p, equals);
    const char* value = SkipWhitespace(equals + 1, end);
    const char* valueEnd = TrimEnd(value, end);
    if (keyEnd == p || valueEnd == value) return kIniResultOk;
    int quote = 0;
    if (valueEnd - value >= 2 && *value == '"' && valueEnd[-1] == '"') {
        ++value;
        --valueEnd;
        quote = '"';
    }
    CopySpan(p, keyEnd, buffers.keyName);
    CopySpan(value, valueEnd, buffers.value);

    tIniEntry* existing = IniFindEntry(current, document.exactNames, buffers.keyName);
    if (existing == nullptr) {
        return AppendEntry(*current, document.exactNames, buffers.keyName, buffers.value, quote) ? kIniResultOk
                                                                              : kIniResultOutOfMemory;
    }
    char* replacement = CopyText(buffers.value, static_cast<size_t>(valueEnd - value));
    if (replacement == nullptr) return kIniResultOutOfMemory;
    KvFreeRaw(existing->value);
    existing->value = replacement;
    existing->quote = quote;
    return kIniResultOk;
}

int ActOnLine(tIniDocument& document, tLineBuffers& buffers, size_t length, tIniSection*& current) {
    const char* end = buffers.line + length;
    const char* p = SkipWhitespace(buffers.line, end);
    if (p == end || *p == ';') return kIniResultOk;
    if (*p == '[') return ActOnSectionHeader(document, buffers, p, end, current);
    return ActOnKeyLine(document, buffers, p, end, current);
}

// Reads and acts on every line, then joins continuation keys. A list that cannot grow
// ends the parse with -12 like any other refused allocation, so that a document never
// lacks a section or key without its parse having failed.
int ParseLines(tIniDocument& document, tIniLineReader& reader) {
    tLineBuffers buffers;
    if (!buffers.Resize(kFirstBufferSize, 0)) return kIniResultOutOfMemory;
    tIniSection* current = nullptr;
    for (;;) {
        size_t length = 0;
        tLineState state = tLineState::kNoData;
        int result = ReadLine(reader, buffers.line, buffers.capacity, length, state);
        while (result == kIniResultOk && state == tLineState::kUnfinished) {
            if (buffers.capacity > SIZE_MAX / 2 || !buffers.Resize(buffers.capacity * 2, length)) {
                return kIniResultOutOfMemory;
            }
            result = ReadLine(reader, buffers.line, buffers.capacity, length, state);
            if (state == tLineState::kNoData) state = tLineState::kEnded;  // the data ended it
        }
        if (result < 0) return result;
        if (state == tLineState::kNoData) break;
        result = ActOnLine(document, buffers, length, current);
        if (result < 0) return result;
    }
    buffers.Release();
    return IniJoinContinuationLines(&document);
}

// ---- byte sources ----

struct tByteSource {
    void* context;
    tIniReadFunction read;
    int (*seek)(void* context, long offset);  // 0 or a negative result
};

int ReadStream(void* source, size_t wanted, size_t* delivered, char* buffer) {
    FILE* stream = static_cast<FILE*>(source);
    *delivered = std::fread(buffer, 1, wanted, stream);
    return *delivered < wanted && std::ferror(stream) ? kIniResultReadError : kIniResultOk;
}

int SeekStream(void* source, long offset) { return std::fseek(static_cast<FILE*>(source), offset, SEEK_SET); }

struct tMemorySource {
    const char* bytes;
    size_t length;
    size_t position;
};

int ReadMemory(void* source, size_t wanted, size_t* delivered, char* buffer) {
    auto* memory = static_cast<tMemorySource*>(source);
    const size_t left = memory->length - memory->position;
    *delivered = wanted < left ? wanted : left;
    if (*delivered > 0) std::memcpy(buffer, memory->bytes + memory->position, *delivered);
    memory->position += *delivered;
    return kIniResultOk;
}

int SeekMemory(void* source, long offset) {
    auto* memory = static_cast<tMemorySource*>(source);
    memory->position = static_cast<size_t>(offset) < memory->length ? static_cast<size_t>(offset)
                                                                    : memory->length;
    return kIniResultOk;
}

// Where the text begins after its signature (0, or 3 after UTF-8's), or -3 for a
// UTF-16 or UTF-32 signature.
long TextStart(const unsigned char* lead, size_t count) {
    if (count >= 4 && ((lead[0] == 0xFF && lead[1] == 0xFE && lead[2] == 0 && lead[3] == 0) ||
                       (lead[0] == 0 && lead[1] == 0 && lead[2] == 0xFE && lead[3] == 0xFF))) {
        return kIniResultUnicodeSignature;
    }
    if (count >= 3 && lead[0] == 0xEF && lead[1] == 0xBB && lead[2] == 0xBF) return 3;
    if (count >= 2 && ((lead[0] == 0xFF && lead[1] == 0xFE) || (lead[0] == 0xFE && lead[1] == 0xFF))) {
        return kIniResultUnicodeSignature;
    }
    return 0;
}

int ParseSource(tIniDocument& document, const tByteSource& source) {
    // Sections of an earlier parse never pass for this one's, even when it fails early.
    RemoveAllSections(document);
    // The signature is looked for at the start, wherever the source stands.
    int result = source.seek(source.context, 0);
    if (result < 0) return result;
    char lead[4];
    size_t count = 0;
    result = source.read(source.context, sizeof lead, &count, lead);
    if (result < 0) return result;
    const long start = TextStart(reinterpret_cast<const unsigned char*>(lead), count);
    if (start < 0) return static_cast<int>(start);
    result = source.seek(source.context, start);
    if (result < 0) return result;
    tIniLineReader reader;
    StartLineReader(reader, source.context, source.read);
    return ParseLines(document, reader);
}

// ---- continuation keys ----

// The number of a key "Base Line<digits>" (fitting a signed 32-bit value) with the
// length of "Base", or -1 when the key is no continuation key.
int64_t ContinuationNumber(const char* name, size_t& baseLength) {
    static const char kMarker[] = " Line";
    const char* marker = std::strstr(name, kMarker);
    if (marker == nullptr) return -1;
    const char* digits = marker + sizeof kMarker - 1;
    if (*digits == '\0') return -1;
    int64_t number = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        number = number * 10 + (*p - '0');
        if (number > 0x7FFFFFFF) return -1;
    }
    baseLength = static_cast<size_t>(marker - name);
    return number;
}

// Joins the values of the `length` entries of `run` into the first, renamed to its base
// name (of any length, cut from its own), and frees the others. On failure nothing changes.
int JoinRun(tIniEntry* const* run, uint32_t length, size_t baseLength) {
    size_t total = 0;
    for (uint32_t i = 0; i < length; ++i) total += std::strlen(run[i]->value);
    tIniEntry* head = run[0];
    char* joined = static_cast<char*>(KvAllocateRaw(total + 1));
    if (joined == nullptr) return kIniResultOutOfMemory;
    size_t used = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const size_t part = std::strlen(run[i]->value);
        std::memcpy(joined + used, run[i]->value, part);
        used += part;
    }
    joined[used] = '\0';
    head->name[baseLength] = '\0';  // the base name is the name's start
    KvFreeRaw(head->value);
    head->value = joined;
    for (uint32_t i = 1; i < length; ++i) FreeEntry(run[i]);
    return kIniResultOk;
}

// The entries from `first` (0-based) that continue a run begun before it: numbered keys
// other than 1.
uint32_t RunLength(tIniEntry* const* entries, uint32_t first, uint32_t count) {
    uint32_t last = first;
    while (last + 1 < count) {
        size_t ignored = 0;
        const int64_t number = ContinuationNumber(entries[last + 1]->name, ignored);
        if (number < 0 || number == 1) break;
        ++last;
    }
    return last - first + 1;
}

// One pass over the list: each run starting at a "Base Line1" key becomes its joined
// head, and the entries after it move down as it goes, so that a section of many runs
// costs no more than one of a single run. After a failure the rest stay as they were.
int JoinRuns(tIniSection& section, bool& joined) {
    const uint32_t count = ListCount(section.entries);
    auto** entries = reinterpret_cast<tIniEntry**>(ListElements(section.entries));
    int result = kIniResultOk;
    uint32_t kept = 0;
    uint32_t next = 0;
    while (next < count) {
        size_t baseLength = 0;
        if (result == kIniResultOk && ContinuationNumber(entries[next]->name, baseLength) == 1) {
            const uint32_t length = RunLength(entries, next, count);
            result = JoinRun(entries + next, length, baseLength);
            if (result == kIniResultOk) {
                joined = true;
                entries[kept++] = entries[next];
                next += length;
                continue;
            }
        }
        entries[kept++] = entries[next++];
    }
    section.entries.block[kIniListCountWord] = kept;
    return result;
}

// Joins rename and remove entries, so the index is made again from the list. A section
// whose index cannot be made is left without one: its lookups scan, and the join
// reports the shortage.
int JoinSection(tIniSection& section) {
    bool joined = false;
    int result = JoinRuns(section, joined);
    if (joined && section.index != nullptr) {
        const bool exact = section.index->exact;
        KvDelete(section.index);
        section.index = IndexList<tIniEntry>(section.entries, exact);
        if (section.index == nullptr && result == kIniResultOk) result = kIniResultOutOfMemory;
    }
    return result;
}

// ---- string read ----

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Applies the escapes of a stored value; writes to `out` when it is given and returns
// the length either way. "\x" without two hexadecimal digits after it is no escape: its
// backslash disappears like any other and the x stays, so nothing past the value is read.
size_t TranslateEscapes(const char* value, char* out) {
    size_t length = 0;
    bool escaped = false;
    for (const char* p = value; *p != '\0'; ++p) {
        char c = *p;
        if (!escaped && c == '\\') {
            escaped = true;
            continue;
        }
        if (escaped) {
            if (c == 'n') {
                c = '\n';
            } else if (c == 't') {
                c = '\t';
            } else if (c == 'x' && IsHexDigit(p[1]) && IsHexDigit(p[2])) {
                c = static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
                p += 2;
            }
            escaped = false;
        }
        if (out != nullptr) out[length] = c;
        ++length;
    }
    return length;
}

// Keeps the result buffer unless the text does not fit or it is more than kResultSlack
// too large; a new buffer holds at least kFirstBufferSize zero bytes.
bool FitResultBuffer(tIniDocument& document, size_t needed) {
    if (needed <= document.resultCapacity && document.resultCapacity - needed <= kResultSlack) return true;
    const size_t capacity = needed > kFirstBufferSize ? needed : kFirstBufferSize;
    char* buffer = static_cast<char*>(KvAllocateRaw(capacity));
    if (buffer == nullptr) return false;
    std::memset(buffer, 0, capacity);
    KvFreeRaw(document.result);
    document.result = buffer;
    document.resultCapacity = capacity;
    return true;
}

tIniEntry* FindEntryOf(tIniDocument* document, const char* section, const char* key) {
    if (document == nullptr) return nullptr;
    return IniFindEntry(IniFindSection(document, section), document->exactNames, key);
}

}  // namespace

tIniDocument* IniCreateDocument() {
    auto* document = static_cast<tIniDocument*>(KvAllocateRaw(sizeof(tIniDocument)));
    if (document == nullptr) return nullptr;
    document->lastFound = nullptr;
    document->exactNames = false;
    document->resultCapacity = kFirstBufferSize;
    document->result = static_cast<char*>(KvAllocateRaw(kFirstBufferSize));
    document->sectionIndex = nullptr;
    if (document->result == nullptr || !ListCreate(document->sections)) {
        KvFreeRaw(document->result);
        KvFreeRaw(document);
        return nullptr;
    }
    std::memset(document->result, 0, kFirstBufferSize);
    return document;
}

void IniFreeDocument(tIniDocument* document) {
    if (document == nullptr) return;
    RemoveAllSections(*document);
    ListFree(document->sections);
    KvFreeRaw(document->result);
    KvFreeRaw(document);
}

int IniLoadFile(tIniDocument* document, const char16_t* path) {
    if (document == nullptr || path == nullptr) return kIniResultCannotOpen;
    tStatus status;
    tFileBytes bytes;
    ReadWholeFile(path, kIniLargestFile, bytes, status);
    if (status.code == kStatusOutOfMemory) return kIniResultOutOfMemory;
    if (status.IsError()) return kIniResultCannotOpen;
    return IniParseMemory(document, bytes.Data(), bytes.Size());
}

int IniParseStream(tIniDocument* document, FILE* stream) {
    if (document == nullptr || stream == nullptr) return kIniResultCannotOpen;
    return ParseSource(*document, {stream, ReadStream, SeekStream});
}

int IniParseMemory(tIniDocument* document, const char* bytes, size_t length) {
    if (document == nullptr || (bytes == nullptr && length > 0)) return kIniResultCannotOpen;
    tMemorySource memory{bytes, length, 0};
    return ParseSource(*document, {&memory, ReadMemory, SeekMemory});
}

tIniSection* IniFindSection(tIniDocument* document, const char* name) {
    if (document == nullptr || name == nullptr) return nullptr;
    const tWantedName wanted = PrepareName(name, document->exactNames);
    if (document->lastFound != nullptr && NameMatches(document->lastFound->name, wanted)) {
        return document->lastFound;
    }
    tIniSection* section = FindSectionNamed(*document, wanted);
    if (section != nullptr) document->lastFound = section;
    return section;
}

tIniEntry* IniFindEntry(tIniSection* section, bool exactNames, const char* name) {
    if (section == nullptr || name == nullptr) return nullptr;
    return FindByName<tIniEntry>(section->entries, section->index, PrepareName(name, exactNames), EntryMatches);
}

int IniGetString(tIniDocument* document, const char* section, const char* key, const char** text) {
    const tIniEntry* entry = FindEntryOf(document, section, key);
    if (entry == nullptr || text == nullptr) return 0;
    const size_t length = TranslateEscapes(entry->value, nullptr);
    if (!FitResultBuffer(*document, length + 1)) return kIniResultOutOfMemory;
    TranslateEscapes(entry->value, document->result);
    document->result[length] = '\0';
    *text = document->result;
    return 1;
}

int IniGetUInt32(tIniDocument* document, const char* section, const char* key, uint32_t* value) {
    const tIniEntry* entry = FindEntryOf(document, section, key);
    if (entry == nullptr || value == nullptr) return 0;
    const char* p = entry->value;
    while (IsWhitespace(*p)) ++p;
    if (*p == '\0') return 0;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return kIniResultNotANumber;
    uint64_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + static_cast<uint64_t>(*p - '0');
        if (number > 0xFFFFFFFFu) return kIniResultNotANumber;
    }
    while (IsWhitespace(*p)) ++p;
    if (*p != '\0' || negative) return kIniResultNotANumber;
    *value = static_cast<uint32_t>(number);
    return 1;
}

int IniJoinContinuationLines(tIniDocument* document) {
    if (document == nullptr) return kIniResultOk;
    for (uint32_t position = 1; position <= ListCount(document->sections); ++position) {
        const int result = JoinSection(*static_cast<tIniSection*>(ListAt(document->sections, position)));
        if (result < 0) return result;
    }
    return kIniResultOk;
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
