// A child process follows the chassis file on its own: it sees the changes it makes, and
// the parent still sees them after it, though both started from the same notices.
#include <sys/wait.h>
#include <unistd.h>

#include "SimulatorFixture.h"

namespace kvsimtest {
namespace {

uint16_t Bus() {
    uint32_t count = 0;
    int32_t status = 0;
    uint64_t* list = kvsmbus_ListControllers(&count, &status);
    uint16_t bus = 0;
    if (list != nullptr && count > 0) kvsmbus_GetControllerAttribute(list[0], kSmbusAttributeBus, &bus);
    kvsmbus_ReleaseControllerList(list ? count : 0, list);
    return bus;
}

using ChassisAfterFork = SimulatorTest;

TEST_F(ChassisAfterFork, ChildAndParentEachSeeTheChildsChange) {
    const auto path = UseChassis(R"({"controllers": [{"name": "A", "bus": 1}]})");
    for (int call = 0; call < 3; ++call) ASSERT_EQ(Bus(), 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kvtest::WriteFile(path, R"({"controllers": [{"name": "A", "bus": 22}]})");
        const bool seen = Bus() == 22;
        kvtest::WriteFile(path, R"({"controllers": [{"name": "A", "bus": 333}]})");
        _exit(seen && Bus() == 333 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child missed its own change";
    EXPECT_EQ(Bus(), 333);
}

}  // namespace
}  // namespace kvsimtest
