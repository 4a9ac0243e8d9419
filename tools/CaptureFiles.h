// The files of a capture: written into a folder of its own where nothing is overwritten,
// read from where the library reads them on this platform, and replayed.
#pragma once

#include <cstddef>
#include <string>

namespace kvclient {

// Makes `folder` ready for a capture: creates it (its parent must exist), or takes it
// when it is an empty folder. "" or why not, naming the folder.
std::string PrepareCaptureFolder(const std::string& folder);
// Makes the folder `path` inside the capture. "" or why not.
std::string MakeFolder(const std::string& path);
// Writes `bytes` to the new file `path`; a file already there is never replaced. "" or
// why not.
std::string WriteNewFile(const std::string& path, const std::string& bytes);
// Reads the regular file `path` whole, at most `limit` bytes; a device or a FIFO is never
// opened so that it could block. "" or why not.
std::string ReadSourceFile(const std::string& path, size_t limit, std::string& bytes);
// The folder the library reads the raw SMBIOS tables from (KVPXI_SMBIOS_DIR or its
// default); "" where they come through another service (Windows: WMI).
std::string SmbiosTablesFolder();

}  // namespace kvclient
