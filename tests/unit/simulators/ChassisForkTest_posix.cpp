// A child process follows the chassis file on its own: it sees the changes it makes, and
// the parent still sees them after it, though both started from the same notices.
#include <sys/wait.h>
#include <unistd.h>

#include "SimulatorFixture.h"

namespace kvsimtest {
namespace {

using ChassisAfterFork = SimulatorTest;

TEST_F(ChassisAfterFork, ChildAndParentEachSeeTheChildsChange) {
    const auto path = UseChassis(R"({"controllers": [{"name": "A", "bus": 1}]})");
    for (int call = 0; call < 3; ++call) ASSERT_EQ(BusOfFirstControllerOrNone(), 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        kvtest::WriteFile(path, R"({"controllers": [{"name": "A", "bus": 22}]})");
        const bool seen = BusOfFirstControllerOrNone() == 22;
        kvtest::WriteFile(path, R"({"controllers": [{"name": "A", "bus": 333}]})");
        _exit(seen && BusOfFirstControllerOrNone() == 333 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child missed its own change";
    EXPECT_EQ(BusOfFirstControllerOrNone(), 333);
}

}  // namespace
}  // namespace kvsimtest
