// Helpers of the INI reader tests: a document that frees itself, and a dump of a
// document's sections and entries, in order, as stored.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pxidrivertools/inifile/IniReader.h"

namespace initest {

using namespace nKvPxieSM_4_0_1::nKvPxiDriverTools_1_0;

struct DocumentDeleter {
    void operator()(tIniDocument* document) const { IniFreeDocument(document); }
};
using Document = std::unique_ptr<tIniDocument, DocumentDeleter>;

inline Document NewDocument(bool exactNames = false) {
    Document document(IniCreateDocument());
    if (document) document->exactNames = exactNames;
    return document;
}

template <class T>
std::vector<T*> Items(const tIniList& list) {
    const auto count = static_cast<int32_t>(list.block[kIniListCountWord]);
    T* const* elements = reinterpret_cast<T* const*>(list.block + kIniListHeaderWords);
    return std::vector<T*>(elements, elements + count);
}

// "[A]{k=v|j=w}[B]{}": every section and entry in stored order, values before escapes.
inline std::string Dump(const tIniDocument& document) {
    std::string out;
    for (const tIniSection* section : Items<tIniSection>(document.sections)) {
        out += "[" + std::string(section->name) + "]{";
        bool first = true;
        for (const tIniEntry* entry : Items<tIniEntry>(section->entries)) {
            if (!first) out += "|";
            out += std::string(entry->name) + "=" + entry->value;
            first = false;
        }
        out += "}";
    }
    return out;
}

}  // namespace initest
