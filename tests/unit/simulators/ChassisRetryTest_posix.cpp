// A chassis that could not be read is read again at the next check point: a failure that
// passes (here no descriptor free) is not kept until the file changes.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "SimulatorFixture.h"
#include "include/KVPXIeSMu.h"

namespace kvsimtest {
namespace {

// Every descriptor slot in use under a limit of `limit`, until destroyed.
class NoDescriptorFree {
public:
    explicit NoDescriptorFree(rlim_t limit) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;) taken_.push_back(fd);
    }
    ~NoDescriptorFree() {
        for (const int fd : taken_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

using ChassisRetry = SimulatorTest;

TEST_F(ChassisRetry, AChassisUnreadForWantOfDescriptorsIsReadOnceTheyAreFree) {
    const struct {
        const char* checkPoint;
        int32_t (*call)();
    } cases[] = {
        {"enumeration", [] {
             uint32_t count = 0;
             int32_t status = 1;
             uint64_t* list = kvsmbus_ListControllers(&count, &status);
             kvsmbus_ReleaseControllerList(list ? count : 0, list);
             return status == 0 && count != 2 ? -1 : status;
         }},
        {"connection", [] {
             uint64_t connection = 0;
             const int32_t status = kvsmbus_OpenConnection("B", &connection);
             if (status == 0) kvsmbus_CloseConnection(connection);
             return status;
         }},
        {"session", [] {
             const int32_t status = kvpxibaf_Open();
             if (status == 0) kvpxibaf_Close();
             return status;
         }},
    };
    int made = 0;
    for (const auto& c : cases) {
        for (const rlim_t limit : {3, 5, 8}) {
            SCOPED_TRACE(std::string(c.checkPoint) + ", limit " + std::to_string(limit));
            kvsim_smbus_Reset();
            kvsim_pxibaf_Reset();
            // A new file each time, so that the first call is the first to read it.
            UseChassis(R"({"controllers": [{"name": "A"}, {"name": "B"}], "pci": []})",
                       "chassis" + std::to_string(++made) + ".json");
            testing::internal::CaptureStderr();
            {
                const NoDescriptorFree exhausted(limit);
                EXPECT_EQ(c.call(), KVSIM_ERROR_CHASSIS_UNREADABLE);
                EXPECT_EQ(c.call(), KVSIM_ERROR_CHASSIS_UNREADABLE) << "tried again, still none free";
            }
            const std::string complaints = testing::internal::GetCapturedStderr();
            EXPECT_EQ(c.call(), 0) << "the descriptors are free again";
            EXPECT_EQ(std::count(complaints.begin(), complaints.end(), '\n'), 1) << complaints;
        }
    }
}

}  // namespace
}  // namespace kvsimtest
