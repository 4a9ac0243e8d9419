// Windows: WMI reads no file, so the scene adds nothing.
#include "SmBiosScene.h"

namespace sweep {

struct SmBiosScene::tProvider {};

SmBiosScene::SmBiosScene(const std::filesystem::path&) {}
SmBiosScene::~SmBiosScene() = default;
std::string SmBiosScene::ProductKey() const { return ""; }
void SmBiosScene::Fresh() {}

}  // namespace sweep
