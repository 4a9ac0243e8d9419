// Operations of the status record: initialise, record, merge, clear.
#include "tStatus.h"

#include <cstring>

namespace nKvPxieSM_4_0_1 {
namespace {

// Copies up to the field's width, fills the rest with NUL and forces the last byte to NUL.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
    size_t i = 0;
    if (text != nullptr) {
        for (; i < N && text[i] != '\0'; ++i) field[i] = text[i];
    }
    for (; i < N; ++i) field[i] = '\0';
    // A longer text is cut: the loop puts ten characters of a twelve-character name into
    // component[10], and this overwrites the tenth, leaving nine.
    field[N - 1] = '\0';
}

void ResetDiagnostics(tStatus& status) {
    CopyText(status.component, nullptr);
    CopyText(status.file, nullptr);
    status.line = 0;
    // The remaining 72 bytes keep whatever they held.
    std::memset(status.extension, 0, 8);
}

}  // namespace

void tStatus::Init() {
    size = kFullSize;
    code = 0;
    ResetDiagnostics(*this);
}

bool tStatus::Record(int32_t newCode, const char* componentName, const char* fileName,
                     uint32_t lineNumber) {
    // The first error stays: -52000 replaces a held 313300, but a later -52003 or 240050 is
    // refused.
    const bool taken = (code == 0 && newCode != 0) || (code > 0 && newCode < 0);
    if (!taken) return false;
    code = newCode;
    // With size below 208, only the code is stored and the later fields stay untouched.
    if (IsFull()) {
        CopyText(component, componentName);
        CopyText(file, fileName);
        line = lineNumber;
        std::memset(extension, 0, 8);
    }
    return true;
}

bool tStatus::Merge(const tStatus& from) {
    const bool fromFull = from.IsFull();
    if (!Record(from.code, fromFull ? from.component : nullptr, fromFull ? from.file : nullptr,
                fromFull ? from.line : 0)) {
        return false;
    }
    // Must follow Record, which zeroes the first 8 extension bytes.
    if (fromFull && IsFull()) std::memcpy(extension, from.extension, sizeof extension);
    return true;
}

void tStatus::Clear() {
    code = 0;
    // Unlike Init, size is kept, so a short record stays short.
    if (IsFull()) ResetDiagnostics(*this);
}

}  // namespace nKvPxieSM_4_0_1
