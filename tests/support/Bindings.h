// The ways a client reaches the exports on this platform, as test parameters: by name
// everywhere, by ordinal where exports have ordinals (Windows).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LibraryUnderTest.h"

namespace kvtest {

inline std::vector<Binding> PlatformBindings() {
    std::vector<Binding> bindings{Binding::ByName};
    if (PlatformHasOrdinals()) bindings.push_back(Binding::ByOrdinal);
    return bindings;
}

inline std::string BindingName(const testing::TestParamInfo<Binding>& info) {
    return info.param == Binding::ByName ? "ByName" : "ByOrdinal";
}

}  // namespace kvtest
