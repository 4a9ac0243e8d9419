// Windows: the capture's folder and files through the wide calls, created exclusively.
#include "CaptureFiles.h"

#include <windows.h>

#include <vector>

namespace kvclient {

namespace {

// Gives the capture its file system access through the wide Windows calls, turning UTF-8 paths
// into UTF-16 on the way in. Results are text: empty for success, else a message naming the path.
// PrepareCaptureFolder comes first, then MakeFolder, then WriteNewFile, which refuses a path that
// already exists; ReadSourceFile works independently of them.
std::wstring Wide(const std::string& text) {
    // The length -1 makes the count include the closing zero: "ab" gives 3. The same size is then
    // used for the buffer, and the returned string stops at that zero.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    return std::wstring(wide.data());
}

// GetLastError holds the result of the latest call on this thread, so this must run before a
// clean-up call can replace it.
std::string Why(const std::string& what) {
    return what + ": Windows error " + std::to_string(GetLastError());
}

bool IsEmptyFolder(const std::string& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    bool empty = true;
    do {
        const std::wstring name = found.cFileName;
        // The pattern also matches the folder's own "." and ".." entries, which do not count as
        // content.
        if (name != L"." && name != L"..") empty = false;
    } while (empty && FindNextFileW(search, &found));
    FindClose(search);
    return empty;
}

}  // namespace

std::string PrepareCaptureFolder(const std::string& folder) {
    if (CreateDirectoryW(Wide(folder).c_str(), nullptr)) return "";
    // This error is also given when a plain file has the name, hence the attribute check that
    // follows.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return Why("cannot create the folder '" + folder + "'");
    const DWORD attributes = GetFileAttributesW(Wide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return "'" + folder + "' exists and is not a folder; name a new folder";
    }
    if (!IsEmptyFolder(folder)) {
        return "'" + folder +
               "' is not empty: capture writes into a new or empty folder, so that it never "
               "overwrites a file; name a new folder";
    }
    return "";
}

std::string MakeFolder(const std::string& path) {
    return CreateDirectoryW(Wide(path).c_str(), nullptr)
               ? ""
               : Why("cannot create the folder '" + path + "'");
}

std::string WriteNewFile(const std::string& path, const std::string& bytes) {
    // CREATE_NEW fails if the path exists, and share mode 0 keeps others from opening the file
    // until it is closed.
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Why("cannot create '" + path + "'");
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // The message is made before CloseHandle, which could change the last error.
    const std::string why = ok && written == bytes.size() ? "" : Why("cannot write '" + path + "'");
    CloseHandle(file);
    return why;
}

std::string ReadSourceFile(const std::string& path, size_t limit, std::string& bytes) {
    bytes.clear();
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Why("cannot open '" + path + "'");
    std::string why;
    // Setting why here also keeps the loop below from reading a pipe or a console.
    if (GetFileType(file) != FILE_TYPE_DISK) why = "'" + path + "' is not a regular file";
    char chunk[16384];
    DWORD n = 0;
    while (why.empty() && ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n > 0) {
        bytes.append(chunk, n);
        // Checked after each chunk, so bytes can exceed the limit by at most one chunk before the
        // refusal; exactly limit bytes are accepted.
        if (bytes.size() > limit) {
            why = "'" + path + "' holds more than " + std::to_string(limit) + " bytes";
        }
    }
    CloseHandle(file);
    return why;
}

// The tables come through WMI: the capture writes tables of the product name it read.
std::string SmbiosTablesFolder() { return ""; }

}  // namespace kvclient
