// Windows: no notices are followed. A folder's change notice may be signalled after the
// writer's call has returned, and the listing gives each file's stamp at no cost anyway.
#include "pxidrivertools/winlap/FolderNotices.h"

namespace nKvPxieSM_4_0_1 {
namespace nKvPxiDriverTools_1_0 {

tFolderNotices::~tFolderNotices() = default;

void tFolderNotices::Stop() {}

void tFolderNotices::Take(const char*) {}

bool tFolderNotices::MayHaveChanged(const tString&) const { return true; }

}  // namespace nKvPxiDriverTools_1_0
}  // namespace nKvPxieSM_4_0_1
