// The trace file is the one KVSIM_TRACE names at each call, however the environment came
// to name it: a value replaced, an entry added after another went, entries shifted by a
// removal, a caller's own buffer, a whole new environ, an emptied one.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "SimulatorFixture.h"

extern char** environ;

namespace kvsimtest {
namespace {

class TraceEnvironment : public SimulatorTest {
protected:
    void TearDown() override {
        unsetenv("KVSIMTEST_FILLER");
        SimulatorTest::TearDown();
    }
    std::filesystem::path File(const char* name) const { return dir_.Path() / name; }
    // One call of 1023 and 1024, which need no chassis.
    static void Call() {
        kvpxibaf_Open();
        kvpxibaf_Close();
    }
    static std::vector<std::string> Lines(const std::filesystem::path& file) {
        return std::filesystem::exists(file) ? kvtest::ReadLines(file) : std::vector<std::string>{};
    }
};

// What Call() traces without a chassis.
const std::vector<std::string> kOneCall = {"kvpxibaf 1023 -> " + std::to_string(KVSIM_ERROR_NO_CHASSIS),
                                           "kvpxibaf 1024 -> " + std::to_string(KVSIM_ERROR_NOT_OPEN)};

TEST_F(TraceEnvironment, ANewValueIsSeenByTheNextCall) {
    setenv("KVSIM_TRACE", File("a").c_str(), 1);
    Call();
    setenv("KVSIM_TRACE", File("b").c_str(), 1);
    Call();
    setenv("KVSIM_TRACE", File("a").c_str(), 1);  // the C library may hand back its old text
    Call();
    EXPECT_EQ(Lines(File("a")).size(), 4u);
    EXPECT_EQ(Lines(File("b")), kOneCall);
}

TEST_F(TraceEnvironment, AnEntryAddedAfterAnotherWentIsSeen) {
    setenv("KVSIMTEST_FILLER", "x", 1);
    Call();
    unsetenv("KVSIMTEST_FILLER");
    setenv("KVSIM_TRACE", File("a").c_str(), 1);  // as many entries as before
    Call();
    EXPECT_EQ(Lines(File("a")), kOneCall);
}

TEST_F(TraceEnvironment, EntriesShiftedByARemovalKeepTheirValues) {
    setenv("KVSIMTEST_FILLER", "x", 1);
    setenv("KVSIM_TRACE", File("a").c_str(), 1);
    Call();
    unsetenv("KVSIMTEST_FILLER");
    Call();
    unsetenv("KVSIM_TRACE");
    Call();
    EXPECT_EQ(Lines(File("a")).size(), 4u);
}

TEST_F(TraceEnvironment, ACallersBufferIsReadWhereItStands) {
    std::string text = "KVSIM_TRACE=" + File("a").string();
    std::string other = "KVSIM_TRACE=" + File("b").string();
    ASSERT_EQ(text.size(), other.size());
    putenv(text.data());
    Call();
    std::memcpy(text.data(), other.data(), text.size());  // the environment changes with it
    Call();
    unsetenv("KVSIM_TRACE");
    EXPECT_EQ(Lines(File("a")), kOneCall);
    EXPECT_EQ(Lines(File("b")), kOneCall);
}

TEST_F(TraceEnvironment, AWholeNewEnvironmentAndAnEmptyOne) {
    char** const saved = environ;
    std::string entry = "KVSIM_TRACE=" + File("a").string();
    char* replacement[] = {entry.data(), nullptr};
    char* empty[] = {nullptr};
    Call();
    environ = replacement;
    Call();
    environ = empty;
    Call();
    environ = nullptr;
    Call();
    environ = replacement;
    Call();
    environ = saved;
    Call();
    EXPECT_EQ(Lines(File("a")).size(), 4u);
    EXPECT_TRUE(Lines(trace_).empty());
}

}  // namespace
}  // namespace kvsimtest
