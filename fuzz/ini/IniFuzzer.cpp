// Fuzz target of the INI reader: parses the input from memory and from a stream, checks
// that both give the same document, then runs every lookup kind on what was parsed and
// on names taken from the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pxidrivertools/inifile/IniReader.h"

using namespace nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0;

namespace {

template <class T>
std::vector<T*> Items(const tIniList& list) {
    const auto count = static_cast<int32_t>(list.block[kIniListCountWord]);
    T* const* elements = reinterpret_cast<T* const*>(list.block + kIniListHeaderWords);
    return std::vector<T*>(elements, elements + count);
}

std::string Dump(const tIniDocument& document) {
    std::string out;
    for (const tIniSection* section : Items<tIniSection>(document.sections)) {
        out += std::string("[") + section->name + "]\n";
        for (const tIniEntry* entry : Items<tIniEntry>(section->entries)) {
            out += std::string(entry->name) + "\x01" + entry->value + "\x02" + std::to_string(entry->quote) + "\n";
        }
    }
    return out;
}

void Require(bool condition) {
    if (!condition) std::abort();
}

bool HasLineEnd(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// Every stored name is found again, and every read of it answers.
void LookUpEverything(tIniDocument* document) {
    for (tIniSection* section : Items<tIniSection>(document->sections)) {
        Require(section->name[0] != '\0' && !HasLineEnd(section->name));
        tIniSection* found = IniFindSection(document, section->name);
        Require(found == section && document->lastFound == section);  // repeats merged
        for (tIniEntry* entry : Items<tIniEntry>(section->entries)) {
            Require(!HasLineEnd(entry->name) && !HasLineEnd(entry->value));
            // Joined continuation keys may repeat a name: the first one answers.
            const tIniEntry* first = IniFindEntry(section, document->exactNames, entry->name);
            Require(first != nullptr);
            const char* text = nullptr;
            const int read = IniGetString(document, section->name, entry->name, &text);
            Require(read == 1 || read == kIniResultOutOfMemory);
            if (read == 1) Require(std::strlen(text) <= std::strlen(first->value));
            uint32_t number = 0;
            const int numeric = IniGetUInt32(document, section->name, entry->name, &number);
            Require(numeric == 1 || numeric == 0 || numeric == kIniResultNotANumber);
        }
    }
}

// Names cut from the input itself, so that near misses are looked up too.
void LookUpInputNames(tIniDocument* document, const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < input.size() && start < 4096; start += 1 + input.size() / 16) {
        const std::string name = input.substr(start, input.find_first_of("\n\r=]", start) - start);
        const char* text = nullptr;
        uint32_t number = 0;
        IniGetString(document, name.c_str(), name.c_str(), &text);
        IniGetUInt32(document, name.c_str(), name.c_str(), &number);
        IniFindEntry(IniFindSection(document, name.c_str()), document->exactNames, name.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses exact name matching; the text is all of the input.
    const bool exactNames = size > 0 && (data[0] & 1) != 0;
    tIniDocument* fromMemory = IniCreateDocument();
    tIniDocument* fromStream = IniCreateDocument();
    Require(fromMemory != nullptr && fromStream != nullptr);
    fromMemory->exactNames = exactNames;
    fromStream->exactNames = exactNames;

    const char* text = reinterpret_cast<const char*>(data);
    const int memoryResult = IniParseMemory(fromMemory, text, size);
    if (size > 0) {
        FILE* stream = fmemopen(const_cast<char*>(text), size, "rb");
        Require(stream != nullptr);
        const int streamResult = IniParseStream(fromStream, stream);
        std::fclose(stream);
        Require(streamResult == memoryResult);
        Require(Dump(*fromStream) == Dump(*fromMemory));
    }
    LookUpEverything(fromMemory);
    LookUpInputNames(fromMemory, data, size);

    // A second parse of the same document starts from nothing.
    Require(IniParseMemory(fromMemory, text, size) == memoryResult);
    LookUpEverything(fromMemory);

    IniFreeDocument(fromMemory);
    IniFreeDocument(fromStream);
    return 0;
}
