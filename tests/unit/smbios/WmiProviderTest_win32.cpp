// The WMI provider on real COM and WMI (under Wine in the build's tests): the step that
// fails is the one reported, and the thread's COM state is as it was after every read.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include <thread>

#include "smbios/cKvSmBiosWindowsProvider.h"

using namespace nKvPxieSM_4_0_1;
using namespace nKvPxieSM_4_0_1::nKVSMBIOS_1_1;

namespace {

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Runs `body` on a thread of its own, so that each test starts with COM untouched.
template <class F>
void OnFreshThread(F body) {
    std::thread thread(body);
    thread.join();
}

// Wine's raw SMBIOS tables class has no version property, so the read stops there;
// real Windows has both properties and a table.
void ExpectReadOutcome(const cKvSmBiosWindowsProvider& provider, const tStatus& status) {
    if (UnderWine()) {
        EXPECT_EQ(status.code, KVPXI_ERROR_WMI_PROPERTY_READ);
        EXPECT_STREQ(status.file, "cKvSmBiosWindowsProvider");
        EXPECT_FALSE(provider.HasTable());
    } else {
        EXPECT_EQ(status.code, 0);
        EXPECT_TRUE(provider.HasTable());
        EXPECT_FALSE(provider.Version().Empty());
    }
}

TEST(WmiProvider, ReadReportsTheStepThatFailedAndEndsItsCom) {
    OnFreshThread([] {
        cKvSmBiosWindowsProvider provider;
        tStatus status;
        provider.ReadTable(status);
        ExpectReadOutcome(provider, status);
        // Any apartment can be entered afresh: the read left none behind.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(WmiProvider, QueryReportsTheReadFailureAndTriesAgain) {
    if (!UnderWine()) GTEST_SKIP() << "the real read succeeds here";
    OnFreshThread([] {
        cKvSmBiosWindowsProvider provider;
        char buffer[1024];
        uint32_t size = sizeof buffer;
        EXPECT_EQ(provider.GetSystemProductName(buffer, &size), KVPXI_ERROR_WMI_PROPERTY_READ);
        EXPECT_EQ(provider.GetSystemProductName(buffer, &size), KVPXI_ERROR_WMI_PROPERTY_READ);
        EXPECT_EQ(size, sizeof buffer);
        EXPECT_FALSE(provider.HasTable());
    });
}

TEST(WmiProvider, MultithreadedApartmentIsKeptAsItWas) {
    OnFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        cKvSmBiosWindowsProvider provider;
        tStatus status;
        provider.ReadTable(status);
        ExpectReadOutcome(provider, status);
        // Still in the multithreaded apartment, with the one initialisation it had.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(WmiProvider, SingleThreadedApartmentIsKeptAsItWas) {
    OnFreshThread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        cKvSmBiosWindowsProvider provider;
        tStatus status;
        provider.ReadTable(status);
        ExpectReadOutcome(provider, status);
        // The read's own "already initialised" success was paired with an uninitialise.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(WmiProcessProvider, IsTheWmiProviderWithNoTableAtStart) {
    auto* provider = dynamic_cast<cKvSmBiosWindowsProvider*>(&KvSmBiosProvider());
    ASSERT_NE(provider, nullptr);
    EXPECT_FALSE(provider->HasTable());
}

}  // namespace
