// Fixture paths and list contents for the description and database tests.
#include "DatabaseTestSupport.h"

namespace kvtest {

std::string DescriptionFixture(const std::string& name) {
    return LibraryPath(std::filesystem::path(KV_DESCRIPTION_FIXTURES) / name);
}

std::vector<std::string> Texts(const nKvPxieSM_4_0_1::tVector<nKvPxieSM_4_0_1::tString>& list) {
    std::vector<std::string> texts;
    for (const auto& text : list) texts.emplace_back(text.CStr());
    return texts;
}

}  // namespace kvtest
