// The INI file class: owns one parsed document and turns the reader's result codes
// into status codes.
#include "pxidrivertools/inifile/cIniFile.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "pxidrivertools/StringUtil.h"
#include "pxidrivertools/inifile/IniReader.h"
#include "pxidrivertools/inifile/IniTextEncoding.h"
#include "pxidrivertools/winlap/Filesystem.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {
namespace {

const char kStatusFile[] = "cIniFile";

std::atomic<uint64_t> gLoadCount{0};

bool IsMissing(const char* path) { return path == nullptr || path[0] == '\0'; }
bool IsMissing(const char16_t* path) { return path == nullptr || path[0] == u'\0'; }

// The status code for a negative result of the reader: its out-of-memory code is -52000,
// every other failure `otherwise`.
int32_t ReaderFailure(int result, int32_t otherwise) {
    return result == kIniResultOutOfMemory ? kStatusOutOfMemory : otherwise;
}

// Parses the bytes read for a document; UTF-16 text with its mark is parsed as its UTF-8
// text, so that a file an editor saved as "Unicode" reads like the same file in UTF-8.
void ParseText(tIniDocument* document, const char* bytes, size_t length, tStatus& status) {
    tString converted;
    if (IsUtf16Text(bytes, length)) {
        tStatus conversion;
        Utf16TextToUtf8(bytes, length, converted, conversion);
        if (conversion.IsError()) {
            KV_RECORD(status, conversion.code);
            return;
        }
        bytes = converted.CStr();
        length = converted.Length();
    }
    const int result = IniParseMemory(document, bytes, length);
    if (result < 0) KV_RECORD(status, ReaderFailure(result, kStatusFileUnreadable));
}

}  // namespace

uint64_t KvIniFileLoadCount() { return gLoadCount.load(std::memory_order_relaxed); }

cIniFile::cIniFile() = default;

cIniFile::~cIniFile() { IniFreeDocument(document_); }

bool cIniFile::StartLoad(const char* path, uint32_t options, tStatus& status) {
    if (status.IsError()) return false;
    if (IsMissing(path)) {
        KV_RECORD(status, kStatusIniFileName);
        return false;
    }
    IniFreeDocument(document_);
    document_ = nullptr;
    if (!path_.Assign(path)) {
        KvCheckAllocation(path_, status);
        return false;
    }
    document_ = IniCreateDocument();
    if (document_ == nullptr) {
        KV_RECORD(status, kStatusIniDocument);
        return false;
    }
    optionFlag_ = static_cast<uint8_t>(options & kIniLoadOption1);
    document_->exactNames = (options & kIniLoadExactCaseNames) != 0;
    return true;
}

void cIniFile::Load(const char* path, uint32_t options, tStatus& status) {
    if (!StartLoad(path, options, status)) return;
    // The UTF-16 path serves the open only; the object keeps the UTF-8 one.
    tWideString widePath;
    ToWideString(path, widePath, status);
    if (status.IsError()) return;
    gLoadCount.fetch_add(1, std::memory_order_relaxed);
    // Out of memory is not a property of the file: it is reported as such, so that
    // callers that skip unreadable files do not lose a good one under memory pressure.
    tFileBytes bytes;
    tStatus read;
    ReadWholeFile(widePath.CStr(), kIniLargestFile, bytes, read);
    if (read.IsError()) {
        KV_RECORD(status, read.code == kStatusOutOfMemory ? kStatusOutOfMemory : kStatusFileUnreadable);
        return;
    }
    ParseText(document_, bytes.Data(), bytes.Size(), status);
}

void cIniFile::LoadText(const char* path, const char* bytes, size_t length, uint32_t options,
                        tStatus& status) {
    if (!StartLoad(path, options, status)) return;
    gLoadCount.fetch_add(1, std::memory_order_relaxed);
    ParseText(document_, bytes, length, status);
}

void cIniFile::Load(const char16_t* path, uint32_t options, tStatus& status) {
    if (status.IsError()) return;
    if (IsMissing(path)) {
        KV_RECORD(status, kStatusIniFileName);
        return;
    }
    tString narrowPath;
    ToNarrowString(path, narrowPath, status);
    if (status.IsError()) return;
    // Through the virtual table, so that a derived class's UTF-8 load runs.
    this->Load(narrowPath.CStr(), options, status);
}

void cIniFile::GetString(const char* section, const char* key, tString& value, tStatus& status) {
    if (status.IsError()) return;
    if (document_ == nullptr) {
        KV_RECORD(status, kStatusIniNotLoaded);
        return;
    }
    const char* text = nullptr;
    const int result = IniGetString(document_, section, key, &text);
    if (result < 0) {
        KV_RECORD(status, ReaderFailure(result, kStatusValueInvalid));
    } else if (result == 0) {
        KV_RECORD(status, kStatusKeyMissing);
    } else if (!value.Assign(text)) {
        KvCheckAllocation(value, status);
    }
}

void cIniFile::GetUInt(const char* section, const char* key, uint32_t& value, tStatus& status) {
    if (status.IsError()) return;
    if (document_ == nullptr) {
        KV_RECORD(status, kStatusIniNotLoaded);
        return;
    }
    const int result = IniGetUInt32(document_, section, key, &value);
    if (result < 0) {
        KV_RECORD(status, kStatusValueInvalid);
    } else if (result == 0) {
        KV_RECORD(status, kStatusKeyMissing);
    }
}

void cIniFile::GetStringList(const char* section, const char* key, tVector<tString>& list,
                             tStatus& status) {
    if (status.IsError()) return;
    if (document_ == nullptr) {
        KV_RECORD(status, kStatusIniNotLoaded);
        return;
    }
    tString text;
    GetString(section, key, text, status);
    if (status.IsError() || text.Empty()) return;
    // Every comma ends a piece; a comma at the very end starts none.
    const char* begin = text.CStr();
    const char* end = begin + text.Length();
    while (begin < end) {
        const auto* comma = static_cast<const char*>(std::memchr(begin, ',', static_cast<size_t>(end - begin)));
        const char* pieceEnd = comma != nullptr ? comma : end;
        tString piece;
        if (!piece.Assign(begin, static_cast<size_t>(pieceEnd - begin))) {
            KvCheckAllocation(piece, status);
            return;
        }
        if (!list.PushBack(std::move(piece))) {
            KvCheckAllocation(list, status);
            return;
        }
        begin = pieceEnd + 1;
    }
}

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
