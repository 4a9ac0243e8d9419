// The description classes: which files each accepts, what it keeps, the optional and
// Yes/No key rules and the load options every class chooses for itself.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "DatabaseTestSupport.h"
#include "pxiHardwareDatabase/cPxieEmbeddedControllerIni.h"
#include "pxiHardwareDatabase/cPxieRemoteControllerIni.h"
#include "support/TestSupport.h"

using namespace nKvPxieSM_4_0_1;

namespace {

// Each class's code and the key it names as where it refused the file ("" accepted).
template <class T>
std::string LoadVerdict(const std::string& path) {
    // A new object on each call keeps one file's refused section and key from showing up in the
    // verdict on the next.
    T description;
    tStatus status;
    description.Load(path.c_str(), 0, status);
    // An empty key means that no key was refused, so the text is then the bare code. Otherwise the
    // place is appended, as in "<code> at [ModuleParams] ModuleStyle".
    const std::string where = description.RefusedKey()[0] == '\0'
                                  ? ""
                                  : std::string(" at [") + description.RefusedSection() + "] " +
                                        description.RefusedKey();
    return std::to_string(status.code) + where;
}

// Must build its text exactly as LoadVerdict does, " at " included, because the tests compare the
// two strings. The brackets round the section are already part of where.
std::string Verdict(int32_t code, const char* where) {
    return std::to_string(code) + (where[0] == '\0' ? "" : std::string(" at ") + where);
}

TEST(Descriptions, EachFileIsAcceptedByOneClassOrByNeitherWhichNamesWhere) {
    const char* const style = "[ModuleParams] ModuleStyle";
    // The codes tell how far each class got. An unwanted style is kStatusValueInvalid for the
    // embedded class but kStatusInvalidText for the remote one. In model_missing.ini the embedded
    // class passes the style and stops at Model, while the remote class stops at the style, so the
    // style is judged before the model.
    const struct {
        const char* fixture;
        int32_t embedded;
        const char* embeddedAt;
        int32_t remote;
        const char* remoteAt;
    } cases[] = {
        {"embedded_accepted.ini", 0, "", kStatusInvalidText, style},
        {"embedded_minimal.ini", 0, "", kStatusInvalidText, style},
        {"remote_accepted.ini", kStatusValueInvalid, style, 0, ""},
        {"remote_minimal.ini", kStatusValueInvalid, style, 0, ""},
        {"style_lower_case.ini", kStatusValueInvalid, style, kStatusInvalidText, style},
        {"style_other.ini", kStatusValueInvalid, style, kStatusInvalidText, style},
        {"style_missing.ini", kStatusKeyMissing, style, kStatusKeyMissing, style},
        {"model_missing.ini", kStatusKeyMissing, "[ModuleId] Model", kStatusInvalidText, style},
        {"section_case.ini", kStatusKeyMissing, style, kStatusKeyMissing, style},
        {"integrated_lower_case.ini", kStatusValueInvalid, style, kStatusYesNoValue,
         "[ModuleParams] Integrated"},
        {"possible_link_types_missing.ini", kStatusValueInvalid, style, kStatusKeyMissing,
         "[ModuleParams] PossibleLinkTypes"},
    };
    for (const auto& c : cases) {
        const std::string path = kvtest::DescriptionFixture(c.fixture);
        // Code and place are compared as one string, so a right code reported at the wrong key
        // still fails. The fixture name is streamed because the table rows share this line.
        EXPECT_EQ(LoadVerdict<cPxieEmbeddedControllerIni>(path), Verdict(c.embedded, c.embeddedAt))
            << c.fixture;
        EXPECT_EQ(LoadVerdict<cPxieRemoteControllerIni>(path), Verdict(c.remote, c.remoteAt))
            << c.fixture;
    }
}

TEST(Descriptions, ARejectedStyleIsRecordedByTheClassThatRejectsIt) {
    cPxieEmbeddedControllerIni embedded;
    tStatus embeddedStatus;
    embedded.Load(kvtest::DescriptionFixture("remote_accepted.ini").c_str(), 0, embeddedStatus);
    // The status's file field holds the name of the class that refused the style, not a path.
    EXPECT_STREQ(embeddedStatus.file, "cPxieEmbeddedControllerIni");
    EXPECT_STREQ(embeddedStatus.component, "KVPXIeSMu");

    cPxieRemoteControllerIni remote;
    tStatus remoteStatus;
    // This file passes the remote class's style check and is refused for its Integrated value, so
    // the class name is recorded for that kind of refusal as well.
    remote.Load(kvtest::DescriptionFixture("integrated_lower_case.ini").c_str(), 0, remoteStatus);
    EXPECT_STREQ(remoteStatus.file, "cPxieRemoteControllerIni");
}

TEST(EmbeddedDescription, KeepsVendorModelAndInterfacesInOrder) {
    cPxieEmbeddedControllerIni description;
    tStatus status;
    description.Load(kvtest::DescriptionFixture("embedded_accepted.ini").c_str(), 0, status);
    // Stops the test here if the load failed, since the getters below leave their outputs alone
    // under an error and would only add misleading failures.
    ASSERT_EQ(status.code, 0);
    tString vendor, model;
    description.GetVendor(vendor, status);
    description.GetModel(model, status);
    EXPECT_STREQ(vendor.CStr(), "Kalvern");
    EXPECT_STREQ(model.CStr(), "KV-8840 Embedded");

    tVector<tString> interfaces;
    tString stale;
    // The list goes in with one entry already in it. The getter must replace the contents, so the
    // expected result is the two interfaces and not three texts.
    stale.Assign("stale");
    interfaces.PushBack(stale);
    description.GetSupportedNonBackplaneInterfaces(interfaces, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(kvtest::Texts(interfaces), (std::vector<std::string>{"USB 3.0", "Thunderbolt"}));
}

TEST(EmbeddedDescription, SystemMonitoringKeysAreReadOnDemand) {
    cPxieEmbeddedControllerIni full;
    tStatus status;
    full.Load(kvtest::DescriptionFixture("embedded_accepted.ini").c_str(), 0, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_TRUE(full.SupportsSysMon());
    // Starts at the opposite of the expected value, so a getter that wrote nothing would be
    // noticed.
    bool tempCrc = false;
    full.SupportsTempCRC(tempCrc, status);
    EXPECT_TRUE(tempCrc);
    tString cpu;
    full.GetCpuName(cpu, status);
    EXPECT_STREQ(cpu.CStr(), "Core i7-1185GRE");
    EXPECT_EQ(status.code, 0);

    cPxieEmbeddedControllerIni minimal;
    tStatus minimalStatus;
    minimal.Load(kvtest::DescriptionFixture("embedded_minimal.ini").c_str(), 0, minimalStatus);
    ASSERT_EQ(minimalStatus.code, 0);
    EXPECT_FALSE(minimal.SupportsSysMon());
    tVector<tString> interfaces;
    minimal.GetSupportedNonBackplaneInterfaces(interfaces, minimalStatus);
    EXPECT_TRUE(interfaces.Empty());
    // Set to true first: when the key is absent the getter still writes false, besides recording
    // kStatusKeyMissing.
    tempCrc = true;
    minimal.SupportsTempCRC(tempCrc, minimalStatus);
    EXPECT_FALSE(tempCrc);
    EXPECT_EQ(minimalStatus.code, kStatusKeyMissing);
    // A status of its own is needed here. minimalStatus already holds kStatusKeyMissing, so
    // reusing it could not show that GetCpuName recorded anything.
    tStatus cpuStatus;
    minimal.GetCpuName(cpu, cpuStatus);
    EXPECT_EQ(cpuStatus.code, kStatusKeyMissing);
}

// A description whose SupportsSysMon and SupportsTempCRC values vary.
std::string MonitoredEmbedded(const std::string& sysMon, const std::string& tempCrc) {
    // An empty argument leaves the whole key out rather than writing a key without a value.
    // SupportsSysMon follows Model and so belongs to [ModuleId], while SupportsTempCRC belongs to
    // [SysMon], whose header is written in either case.
    return "[ModuleParams]\nModuleStyle=Embedded\n[ModuleId]\nVendor=V\nModel=M\n" +
           (sysMon.empty() ? "" : "SupportsSysMon=" + sysMon + "\n") + "[SysMon]\n" +
           (tempCrc.empty() ? "" : "SupportsTempCRC=" + tempCrc + "\n");
}

TEST(EmbeddedDescription, NumericFlagsCountOnlyReadableNonZeroValues) {
    // Both flags get the same text but report differently. SupportsSysMon has no status argument,
    // so an absent or unreadable value is simply false; SupportsTempCRC gives the same false and
    // also records why. "7" counts as true, since a number need only be non-zero, while "-1" is
    // refused as a value.
    const struct {
        const char* value;
        bool sysMon;
        int32_t tempCrcCode;
    } cases[] = {
        {"", false, kStatusKeyMissing},
        {"0", false, 0},
        {"1", true, 0},
        {"7", true, 0},
        {"yes", false, kStatusValueInvalid},
        {"-1", false, kStatusValueInvalid},
    };
    kvtest::TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir.Write("d.ini", MonitoredEmbedded(c.value, c.value));
        cPxieEmbeddedControllerIni description;
        tStatus status;
        description.Load(kvtest::LibraryPath(path).c_str(), 0, status);
        // The load succeeds even for "yes" and "-1": the flags are not judged while loading, only
        // when they are asked for.
        ASSERT_EQ(status.code, 0) << c.value;
        EXPECT_EQ(description.SupportsSysMon(), c.sysMon) << c.value;
        // Starts at the opposite of what the row expects, so an output left untouched fails. For
        // "7" it goes from false to true, for "yes" from true to false.
        bool tempCrc = !c.sysMon;
        description.SupportsTempCRC(tempCrc, status);
        EXPECT_EQ(tempCrc, c.sysMon) << c.value;
        EXPECT_EQ(status.code, c.tempCrcCode) << c.value;
    }
}

TEST(RemoteDescription, KeepsTheIntegratedFlagAndBothLinkTypeLists) {
    cPxieRemoteControllerIni full;
    tStatus status;
    full.Load(kvtest::DescriptionFixture("remote_accepted.ini").c_str(), 0, status);
    ASSERT_EQ(status.code, 0);
    EXPECT_TRUE(full.IsIntegrated());
    EXPECT_EQ(kvtest::Texts(full.PossibleLinkTypes()),
              (std::vector<std::string>{"x1", "x4", "x8"}));
    EXPECT_EQ(kvtest::Texts(full.UnsupportedLinkTypes()), (std::vector<std::string>{"x16"}));
    EXPECT_FALSE(full.SupportsSysMon());
    tString model;
    full.GetModel(model, status);
    EXPECT_STREQ(model.CStr(), "KV-8384 Remote");

    cPxieRemoteControllerIni minimal;
    tStatus minimalStatus;
    minimal.Load(kvtest::DescriptionFixture("remote_minimal.ini").c_str(), 0, minimalStatus);
    ASSERT_EQ(minimalStatus.code, 0);
    EXPECT_FALSE(minimal.IsIntegrated());
    // An empty unsupported list is accepted, whereas a file without PossibleLinkTypes is refused,
    // as the table in the first test shows.
    EXPECT_TRUE(minimal.UnsupportedLinkTypes().Empty());
    EXPECT_EQ(kvtest::Texts(minimal.PossibleLinkTypes()), (std::vector<std::string>{"x4"}));
}

TEST(RemoteDescription, IntegratedIsExactlyYesOrNo) {
    // The comparison is exact and keeps case, so "YES" and "Yes please" are refused, and so is the
    // number 1. Quotes round the value do not count as part of it: "Yes" in quotes is still true.
    // An absent line is the same as No.
    const struct {
        const char* line;
        int32_t code;
        bool integrated;
    } cases[] = {
        {"Integrated=Yes\n", 0, true},
        {"Integrated=No\n", 0, false},
        {"", 0, false},
        {"Integrated=\"Yes\"\n", 0, true},
        {"Integrated=YES\n", kStatusYesNoValue, false},
        {"Integrated=Yes please\n", kStatusYesNoValue, false},
        {"Integrated=1\n", kStatusYesNoValue, false},
    };
    kvtest::TempDir dir;
    for (const auto& c : cases) {
        // The one varying line stands inside an otherwise acceptable remote description, so a
        // refusal can only come from Integrated.
        const auto path = dir.Write("r.ini", std::string("[ModuleParams]\nModuleStyle=Remote\n") +
                                                 c.line + "PossibleLinkTypes=x4\n"
                                                 "[ModuleId]\nVendor=V\nModel=M\n");
        cPxieRemoteControllerIni description;
        tStatus status;
        description.Load(kvtest::LibraryPath(path).c_str(), 0, status);
        EXPECT_EQ(status.code, c.code) << c.line;
        // The flag is compared only when the file was accepted; for a refused value just the code
        // and the unread list are checked.
        if (c.code == 0) EXPECT_EQ(description.IsIntegrated(), c.integrated) << c.line;
        // A bad value ends Parse: the list after it is not read.
        if (c.code != 0) EXPECT_TRUE(description.PossibleLinkTypes().Empty()) << c.line;
    }
}

TEST(Descriptions, AnOptionalKeyAbsentLeavesNoTraceOfTheMissingKey) {
    cPxieEmbeddedControllerIni description;
    tStatus status;
    description.Load(kvtest::DescriptionFixture("embedded_minimal.ini").c_str(), 0, status);
    EXPECT_EQ(status.code, 0);
    // The code alone would not be enough: if only the code were set back after an absent optional
    // key, the file and line of that record would stay behind.
    EXPECT_STREQ(status.file, "");
    EXPECT_EQ(status.line, 0u);
}

TEST(Descriptions, AMissingFileFailsWithTheLoadErrorAlone) {
    kvtest::TempDir dir;
    const std::string missing = kvtest::LibraryPath(dir.Path() / "missing.ini");
    cPxieRemoteControllerIni description;
    tStatus status;
    description.Load(missing.c_str(), 0, status);
    EXPECT_EQ(status.code, kStatusFileUnreadable);
    // Parse still runs after a failed load, yet the status keeps the INI reader's own record, and
    // no key is named as refused because none was read.
    EXPECT_STREQ(status.file, "cIniFile");
    EXPECT_STREQ(description.RefusedKey(), "");
}

TEST(Descriptions, ReadsUnderAnEarlierErrorLeaveTheirOutputsAlone) {
    cPxieEmbeddedControllerIni description;
    tStatus status;
    description.Load(kvtest::DescriptionFixture("embedded_accepted.ini").c_str(), 0, status);
    ASSERT_EQ(status.code, 0);
    tStatus failed;
    // A negative code acts as an error here, so each getter given this status must return without
    // touching its output or replacing the code.
    failed.Record(-9, "other", "other", 1);
    tString vendor;
    vendor.Assign("unchanged");
    description.GetVendor(vendor, failed);
    EXPECT_STREQ(vendor.CStr(), "unchanged");
    tVector<tString> interfaces;
    description.GetSupportedNonBackplaneInterfaces(interfaces, failed);
    EXPECT_TRUE(interfaces.Empty());
    // The loaded file does have this flag set, so a read that went ahead in spite of the error
    // would turn it to true.
    bool tempCrc = false;
    description.SupportsTempCRC(tempCrc, failed);
    EXPECT_FALSE(tempCrc);
    EXPECT_EQ(failed.code, -9);

    // A load under an error does nothing at all.
    cPxieEmbeddedControllerIni unloaded;
    unloaded.Load(kvtest::DescriptionFixture("embedded_accepted.ini").c_str(), 0, failed);
    tStatus clean;
    // A fresh status lets this read go ahead. The vendor changes from "unchanged" to empty, which
    // shows that the getter did write and that the load under the error had kept nothing.
    unloaded.GetVendor(vendor, clean);
    EXPECT_STREQ(vendor.CStr(), "");
}

// A description class of the test's own, to watch the shared Load.
class ProbeDescription : public iPxiDeviceIni {
public:
    explicit ProbeDescription(bool exactCase) : exactCase_(exactCase) {}
    // Ignores the status on purpose of the probe: whatever Parse found is handed out, even after a
    // failure.
    void GetVendor(tString& vendor, tStatus&) override { vendor.Assign(found_); }
    void GetModel(tString&, tStatus&) override {}
    void Parse(tStatus& status) override {
        // Counted before the read and whatever the status holds, so a Parse that runs after a
        // failed load is counted too.
        ++parses;
        GetString("ModuleId", "Vendor", found_, status);
    }
    // Load asks this to choose how names are matched; the constructor argument lets one probe
    // class stand for both answers.
    bool WantsExactCaseNames() override { return exactCase_; }

    int parses = 0;

private:
    bool exactCase_;
    tString found_;
};

TEST(DescriptionLoad, TheClassAloneDecidesWhetherNamesMatchWithCase) {
    const std::string path = kvtest::DescriptionFixture("section_case.ini");
    // In this fixture the looked-up names are found only when case is ignored, so the code reveals
    // which matching was used. The callers' options run from 0 to every bit set, and within each
    // class setting the result stays the same.
    const struct {
        bool classWantsExactCase;
        uint32_t callerOptions;
        int32_t code;
    } cases[] = {
        {true, 0, kStatusKeyMissing},
        {true, 0xFFFFFFFCu, kStatusKeyMissing},
        {false, 0, 0},
        {false, 0x2, 0},
        {false, 0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        ProbeDescription probe(c.classWantsExactCase);
        tStatus status;
        probe.Load(path.c_str(), c.callerOptions, status);
        EXPECT_EQ(status.code, c.code) << c.classWantsExactCase << " " << c.callerOptions;
        // One Parse for each Load, whether the key was found or not.
        EXPECT_EQ(probe.parses, 1);
    }
}

TEST(DescriptionLoad, ParseRunsOnceAfterAFailedLoadAndOnceForAWidePath) {
    kvtest::TempDir dir;
    ProbeDescription missing(true);
    tStatus missingStatus;
    missing.Load(kvtest::LibraryPath(dir.Path() / "missing.ini").c_str(), 0, missingStatus);
    EXPECT_EQ(missing.parses, 1);
    EXPECT_EQ(missingStatus.code, kStatusFileUnreadable);

    const std::string path = kvtest::DescriptionFixture("embedded_accepted.ini");
    // Widens each char by itself, which gives correct UTF-16 only while the fixture path is plain
    // ASCII.
    const std::u16string widePath(path.begin(), path.end());
    ProbeDescription wide(true);
    tStatus status;
    wide.Load(widePath.c_str(), 0, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(wide.parses, 1);
    tString vendor;
    wide.GetVendor(vendor, status);
    EXPECT_STREQ(vendor.CStr(), "Kalvern");
}

// Loads and reads one description with the Nth allocation failing; gives the code and
// whether the Nth allocation was reached at all.
template <class T>
int32_t LoadAndReadWithFailure(const std::string& path, uint64_t nth, bool& reached) {
    tStatus status;
    {
        // Built before the failure is armed, so allocations made by the constructor are not
        // counted. The surrounding block destroys the object and the texts before the count is
        // read.
        T description;
        KvFailAllocationAt(nth);
        description.Load(path.c_str(), 0, status);
        tString vendor;
        description.GetVendor(vendor, status);
        // Only the embedded controller classes have these two getters, so the branch must be
        // dropped at compile time for the remote class.
        if constexpr (std::is_base_of_v<iPxiEmbeddedControllerIni, T>) {
            tVector<tString> interfaces;
            description.GetSupportedNonBackplaneInterfaces(interfaces, status);
            tString cpu;
            description.GetCpuName(cpu, status);
        }
    }
    // Counts from the arming above, so it is read before the call with 0, which switches the
    // failure off for whatever runs next.
    reached = KvAllocationsSinceArm() >= nth;
    KvFailAllocationAt(0);
    return status.code;
}

template <class T>
void SweepAllocations(const char* fixture) {
    const std::string path = kvtest::DescriptionFixture(fixture);
    // The loop has no bound of its own. If a run makes 40 allocations, runs 1 to 40 each lose one,
    // and run 41 never reaches its failure, must succeed, and ends the sweep.
    for (uint64_t nth = 1;; ++nth) {
        bool reached = false;
        const int32_t code = LoadAndReadWithFailure<T>(path, nth, reached);
        if (!reached) {
            EXPECT_EQ(code, 0) << fixture;
            break;
        }
        // The INI reader's own shortages reach the status as a document that could not
        // be made, an unreadable file or an unreadable value.
        EXPECT_TRUE(code == kStatusOutOfMemory || code == kStatusIniDocument ||
                    code == kStatusFileUnreadable || code == kStatusValueInvalid)
            << fixture << ": allocation " << nth << " gave " << code;
    }
}

TEST(Descriptions, EveryAllocationFailureIsReportedWithoutLeaks) {
    // Accepted files are used so that each run goes through the whole load and the getters, and
    // any failure code stems from the lost allocation.
    SweepAllocations<cPxieEmbeddedControllerIni>("embedded_accepted.ini");
    SweepAllocations<cPxieRemoteControllerIni>("remote_accepted.ini");
}

}  // namespace
