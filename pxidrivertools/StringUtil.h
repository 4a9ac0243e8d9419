// Text conversion between UTF-8 and UTF-16.
#pragma once

#include "protons/status/tStatus.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

void ToWideString(const char* text, tWideString& out, tStatus& status);
void ToNarrowString(const char16_t* text, tString& out, tStatus& status);

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
