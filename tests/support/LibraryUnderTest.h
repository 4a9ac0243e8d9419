// The built library loaded at run time for end-to-end tests.
#pragma once

#include "loader/KvpxiLibrary.h"

namespace kvtest {

using kvloader::Binding;
using kvloader::DynamicLibrary;
using kvloader::Exports;
using kvloader::LibraryFileName;
using kvloader::PlatformHasOrdinals;
using kvloader::ProgramFolder;
using LibraryUnderTest = kvloader::KvpxiLibrary;

}  // namespace kvtest
