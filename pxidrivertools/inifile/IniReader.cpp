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

// The records and the text copy of one parse come from a few large blocks, freed
// together with the parse, so that a file of many short lines costs a few allocations
// instead of several per line. The handed-out bytes follow the header.
struct tIniArenaBlock {
    tIniArenaBlock* previous;
    size_t size;   // bytes after the header
    size_t used;
    size_t total;  // the sizes of this block and all before it
};

namespace {

static_assert(sizeof(void*) == kIniListElementSize, "list elements hold one pointer");

constexpr size_t kFirstBufferSize = 256;
constexpr size_t kResultSlack = 1024;  // the result buffer shrinks when this much too large
constexpr uint32_t kLargestListCount = 0x7FFFFFFF;
constexpr uint32_t kFirstListCapacity = 4;

// The records of a description need about twice its text. A later block is half the
// blocks before it, so that n records take O(log n) blocks and at most a third of the
// blocks lie unused.
constexpr size_t kRecordRoomPerTextByte = 2;

// 8-byte aligned room from the newest block, or from a new one of at least `reserve`
// bytes; null when memory is short.
void* BlockAllocate(tIniDocument& document, size_t bytes, size_t reserve = 0) {
    bytes = (bytes + 7) & ~size_t{7};
    tIniArenaBlock* block = document.blocks;
    if (block == nullptr || block->size - block->used < bytes) {
        size_t size = block == nullptr || block->total / 2 < kFirstBufferSize ? kFirstBufferSize
                                                                             : block->total / 2;
        if (size < reserve) size = reserve;
        if (size < bytes) size = bytes;
        if (size > SIZE_MAX - sizeof(tIniArenaBlock)) return nullptr;
        auto* fresh = static_cast<tIniArenaBlock*>(KvAllocateRaw(sizeof(tIniArenaBlock) + size));
        if (fresh == nullptr) return nullptr;
        fresh->previous = block;
        fresh->size = size;
        fresh->used = 0;
        fresh->total = block == nullptr ? size : block->total + size;
        document.blocks = block = fresh;
    }
    void* memory = reinterpret_cast<char*>(block + 1) + block->used;
    block->used += bytes;
    return memory;
}

void FreeBlocks(tIniDocument& document) {
    while (document.blocks != nullptr) {
        tIniArenaBlock* previous = document.blocks->previous;
        KvFreeRaw(document.blocks);
        document.blocks = previous;
    }
}

// ---- tIniList ----

void** ListElements(const tIniList& list) {
    return reinterpret_cast<void**>(list.block + kIniListHeaderWords);
}

uint32_t ListCount(const tIniList& list) { return list.block[kIniListCountWord]; }

// A list's block comes from the document's blocks (`blocks`) or, when that is null, from
// the heap.
uint32_t* NewListBlock(tIniDocument* blocks, size_t bytes) {
    return static_cast<uint32_t*>(blocks != nullptr ? BlockAllocate(*blocks, bytes) : KvAllocateRaw(bytes));
}

bool ListCreate(tIniList& list, tIniDocument* blocks) {
    const size_t bytes = kIniListHeaderWords * sizeof(uint32_t);
    list.block = NewListBlock(blocks, bytes);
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
bool ListAppend(tIniList& list, void* element, tIniDocument* blocks) {
    const uint32_t count = ListCount(list);
    if (count == kLargestListCount) return false;
    const uint32_t capacity = list.block[kIniListCapacityWord];
    if (count == capacity) {
        const uint32_t grown = capacity == 0 ? kFirstListCapacity
                               : capacity > kLargestListCount / 2 ? kLargestListCount
                                                                  : capacity * 2;
        const size_t bytes = kIniListHeaderWords * sizeof(uint32_t) + size_t{grown} * kIniListElementSize;
        uint32_t* block = NewListBlock(blocks, bytes);
        if (block == nullptr) return false;
        std::memcpy(block, list.block, list.byteSize);
        if (blocks == nullptr) KvFreeRaw(list.block);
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
// compare without regard to case. A stored name never starts with whitespace (the parser
// skips it; a joined name may keep some before its marker at the end), so it is compared
// from its first byte up to the first that differs, without being measured first.
bool NameMatches(const char* stored, const tWantedName& wanted) {
    if (wanted.exact) return std::strcmp(stored, wanted.name) == 0;
    const size_t length = wanted.trimmed.length;
    for (size_t i = 0; i < length; ++i) {
        // A shorter stored name stops here at its zero byte, which no wanted byte equals.
        if (FoldAsciiCase(stored[i]) != FoldAsciiCase(wanted.trimmed.begin[i])) return false;
    }
    for (const char* rest = stored + length; *rest != '\0'; ++rest) {
        if (!IsWhitespace(*rest)) return false;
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
        // The element is looked at only when the hash agrees: it is a cache miss away.
        if (slot.hash != hash) continue;
        auto* element = static_cast<T*>(ListAt(list, slot.position));
        if (NameMatches(element->name, wanted)) return element;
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
bool AppendNamed(tIniList& list, tIniNameIndex*& index, bool exact, T* element, tIniDocument* blocks) {
    if (index == nullptr && ListCount(list) + 1 >= kIndexedFrom) {
        index = IndexList<T>(list, exact);
        if (index == nullptr) return false;
    }
    if (index != nullptr && !IndexMakeRoom(*index)) return false;
    if (!ListAppend(list, element, blocks)) return false;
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

void RemoveAllSections(tIniDocument& document) {
    const uint32_t count = ListCount(document.sections);
    for (uint32_t position = count; position >= 1; --position) {
        KvDelete(static_cast<tIniSection*>(ListAt(document.sections, position))->index);
    }
    ListClear(document.sections);
    KvDelete(document.sectionIndex);
    document.sectionIndex = nullptr;
    document.lastFound = nullptr;
    FreeBlocks(document);
}

tIniSection* FindSectionNamed(tIniDocument& document, const tWantedName& wanted) {
    return FindByName<tIniSection>(document.sections, document.sectionIndex, wanted, SectionMatches);
}

// A name the parser has just ended in place, from its first byte to its last that is no
// whitespace: nothing to measure or trim again.
tWantedName ParsedName(const char* name, const char* end, bool exact) {
    return {name, {name, static_cast<size_t>(end - name)}, exact};
}

tIniEntry* FindEntryNamed(tIniSection& section, const tWantedName& wanted) {
    return FindByName<tIniEntry>(section.entries, section.index, wanted, EntryMatches);
}

// A record of type T named by `name`, which lives in the document's text, or null.
template <class T>
T* NewNamedRecord(tIniDocument& document, char* name) {
    auto* record = static_cast<T*>(BlockAllocate(document, sizeof(T)));
    if (record != nullptr) record->name = name;
    return record;
}

tIniSection* AppendSection(tIniDocument& document, char* name) {
    auto* section = NewNamedRecord<tIniSection>(document, name);
    if (section == nullptr) return nullptr;
    section->index = nullptr;
    if (!ListCreate(section->entries, &document) ||
        !AppendNamed(document.sections, document.sectionIndex, document.exactNames, section, nullptr)) {
        return nullptr;
    }
    return section;
}

bool AppendEntry(tIniDocument& document, tIniSection& section, char* name, char* value, int quote) {
    auto* entry = NewNamedRecord<tIniEntry>(document, name);
    if (entry == nullptr) return false;
    entry->value = value;
    entry->quote = quote;
    return AppendNamed(section.entries, section.index, document.exactNames, entry, &document);
}

// ---- parser ----

bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

char* SkipWhitespace(char* p, const char* end) {
    while (p < end && IsWhitespace(*p)) ++p;
    return p;
}

char* TrimEnd(const char* begin, char* end) {
    while (end > begin && IsWhitespace(end[-1])) --end;
    return end;
}

// "[ name ]": the name up to the first closing bracket, trimmed; no bracket or an empty
// name makes the line one to ignore. The name is ended in place.
int ActOnSectionHeader(tIniDocument& document, char* p, char* end, tIniSection*& current) {
    char* name = SkipWhitespace(p + 1, end);
    auto* close = static_cast<char*>(std::memchr(name, ']', static_cast<size_t>(end - name)));
    if (close == nullptr) return kIniResultOk;
    char* nameEnd = TrimEnd(name, close);
    if (nameEnd == name) return kIniResultOk;
    *nameEnd = '\0';
    // The parser's lookup leaves the last-found section alone.
    tIniSection* existing = FindSectionNamed(document, ParsedName(name, nameEnd, document.exactNames));
    current = existing != nullptr ? existing : AppendSection(document, name);
    return current == nullptr ? kIniResultOutOfMemory : kIniResultOk;
}

// "key = value": split at the first equals sign; an empty key or value, or no current
// section, makes the line one to ignore. The key and the value are ended in place.
int ActOnKeyLine(tIniDocument& document, char* p, char* end, tIniSection* current) {
    auto* equals = static_cast<char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
    if (equals == nullptr || current == nullptr) return kIniResultOk;
    char* keyEnd = TrimEnd(p, equals);
    char* value = SkipWhitespace(equals + 1, end);
    char* valueEnd = TrimEnd(value, end);
    if (keyEnd == p || valueEnd == value) return kIniResultOk;
    int quote = 0;
    if (valueEnd - value >= 2 && *value == '"' && valueEnd[-1] == '"') {
        ++value;
        --valueEnd;
        quote = '"';
    }
    *keyEnd = '\0';
    *valueEnd = '\0';

    tIniEntry* existing = FindEntryNamed(*current, ParsedName(p, keyEnd, document.exactNames));
    if (existing == nullptr) {
        return AppendEntry(document, *current, p, value, quote) ? kIniResultOk : kIniResultOutOfMemory;
    }
    existing->value = value;
    existing->quote = quote;
    return kIniResultOk;
}

int ActOnLine(tIniDocument& document, char* line, char* end, tIniSection*& current) {
    char* p = SkipWhitespace(line, end);
    if (p == end || *p == ';') return kIniResultOk;
    if (*p == '[') return ActOnSectionHeader(document, p, end, current);
    return ActOnKeyLine(document, p, end, current);
}

// Acts on every line of `text`, which has a zero byte at text[length]. A line ends at a
// line feed, carriage return or zero byte; a different one of them right after it
// completes that line end. A list that cannot grow ends the parse with -12 like any
// other refused allocation, so that a document never lacks a section or key without its
// parse having failed.
int ParseLines(tIniDocument& document, char* text, size_t length) {
    char* const end = text + length;
    tIniSection* current = nullptr;
    for (char* line = text; line < end;) {
        char* lineEnd = line;
        while (!IsLineEnd(*lineEnd)) ++lineEnd;
        char* next = lineEnd;
        if (next < end) {
            const char closing = *next++;
            if (next < end && IsLineEnd(*next) && *next != closing) ++next;
        }
        *lineEnd = '\0';
        const int result = ActOnLine(document, line, lineEnd, current);
        if (result < 0) return result;
        line = next;
    }
    return kIniResultOk;
}

// Where the text begins after its signature (0, or 3 after UTF-8's), or -3 for a
// UTF-16 or UTF-32 signature.
long TextStart(const char* text, size_t length) {
    const auto* lead = reinterpret_cast<const unsigned char*>(text);
    const size_t count = length < 4 ? length : 4;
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

// Parses the lines of `length` bytes from a copy in the document's first block, which
// also has room for the records of a typical text; joins continuation keys when `join`.
int ParseCopy(tIniDocument& document, const char* bytes, size_t length, bool join) {
    const size_t textRoom = (length + 8) & ~size_t{7};
    if (length > (SIZE_MAX / 2 - 8) / (kRecordRoomPerTextByte + 1)) return kIniResultOutOfMemory;
    auto* text = static_cast<char*>(BlockAllocate(document, length + 1, textRoom + length * kRecordRoomPerTextByte));
    if (text == nullptr) return kIniResultOutOfMemory;
    if (length > 0) std::memcpy(text, bytes, length);
    text[length] = '\0';
    const int result = ParseLines(document, text, length);
    if (result < 0 || !join) return result;
    return IniJoinContinuationLines(&document);
}

// The bytes of a stream, in one heap block.
struct tStreamBytes {
    char* bytes = nullptr;
    size_t length = 0;
    ~tStreamBytes() { KvFreeRaw(bytes); }
};

constexpr size_t kStreamChunk = 64 * 1024;

// Reads a stream whole from its first byte: 0, -12, the seek's own failure, or -5002
// with the bytes read before the failure kept.
int ReadWholeStream(FILE* stream, tStreamBytes& whole) {
    if (const int sought = std::fseek(stream, 0, SEEK_SET); sought != 0) return sought;
    size_t capacity = 0;
    for (;;) {
        if (whole.length == capacity) {
            if (capacity > SIZE_MAX / 4) return kIniResultOutOfMemory;
            const size_t grown = capacity == 0 ? kStreamChunk : capacity * 2;
            auto* bytes = static_cast<char*>(KvAllocateRaw(grown));
            if (bytes == nullptr) return kIniResultOutOfMemory;
            if (whole.length > 0) std::memcpy(bytes, whole.bytes, whole.length);
            KvFreeRaw(whole.bytes);
            whole.bytes = bytes;
            capacity = grown;
        }
        const size_t wanted = capacity - whole.length;
        const size_t delivered = std::fread(whole.bytes + whole.length, 1, wanted, stream);
        whole.length += delivered;
        if (delivered < wanted) return std::ferror(stream) ? kIniResultReadError : kIniResultOk;
    }
}

// The length of the lines of `text` that a line end closes.
size_t CompleteLinesLength(const char* text, size_t length) {
    while (length > 0 && !IsLineEnd(text[length - 1])) --length;
    return length;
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
int JoinRun(tIniDocument& document, tIniEntry* const* run, uint32_t length, size_t baseLength) {
    size_t total = 0;
    for (uint32_t i = 0; i < length; ++i) total += std::strlen(run[i]->value);
    tIniEntry* head = run[0];
    auto* joined = static_cast<char*>(BlockAllocate(document, total + 1));
    if (joined == nullptr) return kIniResultOutOfMemory;
    size_t used = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const size_t part = std::strlen(run[i]->value);
        std::memcpy(joined + used, run[i]->value, part);
        used += part;
    }
    joined[used] = '\0';
    head->name[baseLength] = '\0';  // the base name is the name's start
    head->value = joined;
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
int JoinRuns(tIniDocument& document, tIniSection& section, bool& joined) {
    const uint32_t count = ListCount(section.entries);
    auto** entries = reinterpret_cast<tIniEntry**>(ListElements(section.entries));
    int result = kIniResultOk;
    uint32_t kept = 0;
    uint32_t next = 0;
    while (next < count) {
        size_t baseLength = 0;
        if (result == kIniResultOk && ContinuationNumber(entries[next]->name, baseLength) == 1) {
            const uint32_t length = RunLength(entries, next, count);
            result = JoinRun(document, entries + next, length, baseLength);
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
int JoinSection(tIniDocument& document, tIniSection& section) {
    bool joined = false;
    int result = JoinRuns(document, section, joined);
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
    document->blocks = nullptr;
    if (document->result == nullptr || !ListCreate(document->sections, nullptr)) {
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

// A read failure keeps what the lines closed before it gave, without the join.
int IniParseStream(tIniDocument* document, FILE* stream) {
    if (document == nullptr || stream == nullptr) return kIniResultCannotOpen;
    // Sections of an earlier parse never pass for this one's, even when it fails early.
    RemoveAllSections(*document);
    tStreamBytes whole;
    const int read = ReadWholeStream(stream, whole);
    if (read < 0 && read != kIniResultReadError) return read;
    const long start = TextStart(whole.bytes, whole.length);
    if (start < 0) return static_cast<int>(start);
    const char* text = whole.bytes + start;
    const size_t length = whole.length - static_cast<size_t>(start);
    if (read == kIniResultOk) return ParseCopy(*document, text, length, true);
    const int result = ParseCopy(*document, text, CompleteLinesLength(text, length), false);
    return result < 0 ? result : kIniResultReadError;
}

int IniParseMemory(tIniDocument* document, const char* bytes, size_t length) {
    if (document == nullptr || (bytes == nullptr && length > 0)) return kIniResultCannotOpen;
    RemoveAllSections(*document);
    const long start = TextStart(bytes, length);
    if (start < 0) return static_cast<int>(start);
    return ParseCopy(*document, bytes + start, length - static_cast<size_t>(start), true);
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
    return FindEntryNamed(*section, PrepareName(name, exactNames));
}

int IniGetString(tIniDocument* document, const char* section, const char* key, const char** text) {
    const tIniEntry* entry = FindEntryOf(document, section, key);
    if (entry == nullptr || text == nullptr) return 0;
    // Most values hold no escape: they are copied as they are, in one pass.
    size_t length = std::strlen(entry->value);
    const bool escapes = std::memchr(entry->value, '\\', length) != nullptr;
    if (escapes) length = TranslateEscapes(entry->value, nullptr);
    if (!FitResultBuffer(*document, length + 1)) return kIniResultOutOfMemory;
    if (escapes) {
        TranslateEscapes(entry->value, document->result);
    } else {
        std::memcpy(document->result, entry->value, length);
    }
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
        const int result = JoinSection(*document, *static_cast<tIniSection*>(ListAt(document->sections, position)));
        if (result < 0) return result;
    }
    return kIniResultOk;
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
