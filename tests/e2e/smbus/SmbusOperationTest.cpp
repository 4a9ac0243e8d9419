// PXISA_SystemModule_SMBusOperation through the built library and the SMBus simulator:
// what reaches the closed library, the argument rules, and the status merge.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KVPXIeSMu.h"
#include "simulators/kvsim_control.h"
#include "support/Bindings.h"
#include "support/TestSupport.h"

namespace {

using kvtest::Binding;

// Two controllers with one device each at the 7-bit address 0x50 (address byte 0xA0).
const char kChassis[] = R"({
  "controllers": [
    {"name": "SMBus 0", "enabled": true, "vendorId": "0x1AB4", "productId": "0x0201", "bus": 5,
     "devices": [{"address": "0x50", "bytes": {"0x10": "0x12"}, "words": {"0x20": "0x1234"},
                  "blocks": {"0x30": [1, 2, 3]}, "processCall": {"0x40": "0xBEEF"},
                  "receive": "0x07"}]},
    {"name": "SMBus 1", "enabled": true, "vendorId": "0x1AB4", "productId": "0x0201", "bus": 6,
     "devices": [{"address": "0x50", "bytes": {"0x10": "0x34"}}]}
  ]
})";

// One parsed line of the simulators' trace, in the order library, ordinal, arguments, "->",
// status. The arguments stay text, so the tests compare them as the decimal words the trace
// prints.
struct TraceLine {
    std::string library;
    int ordinal = 0;
    std::vector<std::string> arguments;  // without the connection of 501 to 511
    int status = 0;
};

// Splits at white space, so a block printed as [1 2 3] becomes the three arguments "[1", "2" and
// "3]". The word "->" ends the arguments and the number after it is the status; a line without it
// keeps status 0.
TraceLine ParseTraceLine(const std::string& text) {
    TraceLine line;
    std::istringstream in(text);
    in >> line.library >> line.ordinal;
    for (std::string word; in >> word;) {
        if (word == "->") {
            in >> line.status;
            break;
        }
        line.arguments.push_back(word);
    }
    return line;
}

// Steers the simulator through environment variables: KVSIM_CHASSIS names the hardware file and
// KVSIM_TRACE the file that records the calls. Both belong to the whole process, so tests of this
// fixture can't share a process at the same time.
class SmbusOperation : public testing::TestWithParam<Binding> {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.Loaded()) << library_.Error();
        UseChassis(kChassis);
        trace_ = dir_.Path() / "trace.txt";
        kvtest::SetEnv("KVSIM_TRACE", trace_.string().c_str());
    }
    void TearDown() override {
        kvtest::SetEnv("KVSIM_TRACE", nullptr);
        kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
        // The simulator's state outlives the fixture, so it is reset here; otherwise a connection
        // left open by one test would count in the next test's OpenConnections check.
        kvsim_smbus_Reset();
    }

    // The counter gives every chassis of a test its own file (chassis-0.json, chassis-1.json), and
    // the variable moves to the newest. A test may therefore change the hardware between two
    // calls.
    void UseChassis(const std::string& json) {
        const auto path = dir_.Write("chassis-" + std::to_string(chassisCount_++) + ".json", json);
        kvtest::SetEnv("KVSIM_CHASSIS", path.string().c_str());
    }

    // An empty `write` goes out as a null pointer with length 0, which is how the tests express
    // "no data". The two read pointers pass through untouched, so a null reaches the export.
    int32_t Run(int32_t operation, uint32_t address, uint32_t command,
                const std::vector<uint8_t>& write, uint32_t* readLength, uint8_t* readData,
                const char* smbus = "SMBus 0", uint32_t options = 0) {
        return library_.Api().SMBusOperation("module", smbus, operation, address, command,
                                             options, static_cast<uint32_t>(write.size()),
                                             write.empty() ? nullptr : write.data(), readLength,
                                             readData);
    }

    // Trace lines of the transactions (501 to 511), connection dropped.
    std::vector<TraceLine> Transactions() const {
        std::vector<TraceLine> result;
        for (const auto& text : kvtest::ReadLines(trace_)) {
            TraceLine line = ParseTraceLine(text);
            if (line.ordinal >= 501 && line.ordinal <= 511) {
                // The first argument is the connection, which the expected lists leave out. The
                // erase relies on each transaction line having at least that one argument.
                line.arguments.erase(line.arguments.begin());
                result.push_back(line);
            }
        }
        return result;
    }
    // Unlike Transactions, keeps the open (401) and the close (402), so a test can check the whole
    // sequence of calls.
    std::vector<int> Ordinals() const {
        std::vector<int> result;
        for (const auto& text : kvtest::ReadLines(trace_)) result.push_back(ParseTraceLine(text).ordinal);
        return result;
    }

    kvtest::LibraryUnderTest library_{GetParam()};
    kvtest::TempDir dir_;
    std::filesystem::path trace_;
    int chassisCount_ = 0;
};

struct TransactionCase {
    const char* name;
    int32_t operation;
    uint32_t address;
    uint32_t command;
    std::vector<uint8_t> write;
    int ordinal;
    std::vector<std::string> arguments;  // as the trace shows them, after the connection
};

// Each transaction reaches its ordinal with the low bytes of address and command, the
// word low byte first and the block count as the low 8 bits of the length.
const TransactionCase kTransactions[] = {
    {"quick_write", 0, 0xA0, 0, {}, 501, {"160"}},
    {"quick_read", 0, 0xA1, 0, {}, 502, {"161"}},
    {"quick_address_low_byte", 0, 0x1A0, 0, {}, 501, {"160"}},
    {"send_byte", 1, 0xA0, 0, {0x07}, 503, {"160", "7", "9"}},
    {"receive_byte", 2, 0xA1, 0, {}, 504, {"161", "9"}},
    {"write_byte", 3, 0xA0, 0x10, {0x12}, 505, {"160", "16", "18", "9"}},
    {"read_byte", 4, 0xA1, 0x110, {}, 506, {"161", "16", "9"}},
    {"write_word", 5, 0xA0, 0x20, {0x34, 0x12}, 507, {"160", "32", "4660", "9"}},
    {"read_word", 6, 0xA1, 0x20, {}, 508, {"161", "32", "9"}},
    {"process_call", 7, 0xA0, 0x40, {0x34, 0x12}, 509, {"160", "64", "4660", "9"}},
    {"block_write", 8, 0xA0, 0x30, {1, 2, 3}, 510, {"160", "48", "3", "[1", "2", "3]", "9"}},
    {"block_read", 9, 0xA1, 0x30, {}, 511, {"161", "48", "9"}},
};

// The options value 9 must come out as the last argument, except for the two quick transactions,
// which take none. Address 0x1A0 arrives as 160 (0xA0), command 0x110 as 16 (0x10), and the bytes
// 0x34, 0x12 as the word 4660 (0x1234).
TEST_P(SmbusOperation, EveryTransactionReachesItsOrdinalWithItsArguments) {
    for (const TransactionCase& c : kTransactions) {
        SCOPED_TRACE(c.name);
        // Without this the lines of the previous case would still be in the file and the count of
        // one transaction would fail.
        std::filesystem::remove(trace_);
        uint32_t readLength = 0;
        uint8_t readData[256] = {};
        EXPECT_EQ(Run(c.operation, c.address, c.command, c.write, &readLength, readData,
                      "SMBus 0", 9),
                  0);
        const auto transactions = Transactions();
        // Stops the test before the index below if nothing was traced; it also guarantees that
        // front() and back() have an element.
        ASSERT_EQ(transactions.size(), 1u);
        EXPECT_EQ(transactions[0].ordinal, c.ordinal);
        EXPECT_EQ(transactions[0].arguments, c.arguments);
        const auto ordinals = Ordinals();
        // The open comes first and the close last, so the transaction ran inside its own
        // connection.
        EXPECT_EQ(ordinals.front(), 401);
        EXPECT_EQ(ordinals.back(), 402);
        EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
    }
}

TEST_P(SmbusOperation, ReadsReturnWhatTheDeviceHolds) {
    // 77 is a marker that no read in this test would produce, so finding it later proves that the
    // byte, word and process call reads left the length alone.
    uint32_t readLength = 77;
    uint8_t data[256] = {};
    ASSERT_EQ(Run(4, 0xA1, 0x10, {}, &readLength, data), 0);
    EXPECT_EQ(data[0], 0x12);
    ASSERT_EQ(Run(6, 0xA1, 0x20, {}, &readLength, data), 0);
    EXPECT_EQ(data[0], 0x34);
    EXPECT_EQ(data[1], 0x12) << "words arrive low byte first";
    ASSERT_EQ(Run(7, 0xA0, 0x40, {0x01, 0x00}, &readLength, data), 0);
    // The answer is low byte first as well: 0xEF in data[0] and 0xBE in data[1] give 0xBEEF.
    EXPECT_EQ(data[0] | data[1] << 8, 0xBEEF);
    ASSERT_EQ(Run(2, 0xA1, 0, {}, &readLength, data), 0);
    EXPECT_EQ(data[0], 0x07);
    EXPECT_EQ(readLength, 77u) << "only block read writes readLength";
    ASSERT_EQ(Run(9, 0xA1, 0x30, {}, &readLength, data), 0);
    EXPECT_EQ(readLength, 3u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 3), (std::vector<uint8_t>{1, 2, 3}));
    // Both controllers have a device at 0x50 with a register 0x10, but this one holds 0x34 where
    // SMBus 0 holds 0x12, so the value shows which controller was asked.
    ASSERT_EQ(Run(4, 0xA1, 0x10, {}, &readLength, data, "SMBus 1"), 0);
    EXPECT_EQ(data[0], 0x34) << "the named controller answers";
}

// The two flags say whether a real pointer is passed; false passes null. `write` supplies the data
// and, through its size, the write length.
struct RejectedCase {
    const char* name;
    int32_t operation;
    std::vector<uint8_t> write;
    bool readLength;
    bool readData;
    int32_t expected;
};

// The known operations run from 0 to 9, so -1 and 10 test both edges. The others break one rule
// each: exactly one byte to send or write, exactly two for a word or process call, at least one
// for a block, and both read pointers for a read.
const RejectedCase kRejected[] = {
    {"operation_minus_one", -1, {}, true, true, KVPXI_ERROR_NOT_SUPPORTED},
    {"operation_ten", 10, {}, true, true, KVPXI_ERROR_NOT_SUPPORTED},
    {"send_byte_two_bytes", 1, {1, 2}, true, true, KVPXI_ERROR_INVALID_ARGUMENT},
    {"send_byte_no_data", 1, {}, true, true, KVPXI_ERROR_INVALID_ARGUMENT},
    {"receive_byte_no_length", 2, {}, false, true, KVPXI_ERROR_INVALID_ARGUMENT},
    {"receive_byte_no_buffer", 2, {}, true, false, KVPXI_ERROR_INVALID_ARGUMENT},
    {"write_byte_zero_bytes", 3, {}, true, true, KVPXI_ERROR_INVALID_ARGUMENT},
    {"read_byte_no_buffer", 4, {}, true, false, KVPXI_ERROR_INVALID_ARGUMENT},
    {"write_word_one_byte", 5, {1}, true, true, KVPXI_ERROR_INVALID_ARGUMENT},
    {"write_word_three_bytes", 5, {1, 2, 3}, true, true, KVPXI_ERROR_INVALID_ARGUMENT},
    {"read_word_no_length", 6, {}, false, true, KVPXI_ERROR_INVALID_ARGUMENT},
    {"process_call_no_buffer", 7, {1, 2}, true, false, KVPXI_ERROR_INVALID_ARGUMENT},
    {"process_call_one_byte", 7, {1}, true, true, KVPXI_ERROR_INVALID_ARGUMENT},
    {"block_write_no_data", 8, {}, true, true, KVPXI_ERROR_INVALID_ARGUMENT},
    {"block_read_no_length", 9, {}, false, true, KVPXI_ERROR_INVALID_ARGUMENT},
};

TEST_P(SmbusOperation, RejectedArgumentsRunNoTransactionAndCloseTheConnection) {
    for (const RejectedCase& c : kRejected) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(trace_);
        uint32_t readLength = 0;
        uint8_t data[4] = {};
        EXPECT_EQ(Run(c.operation, 0xA0, 0x10, c.write, c.readLength ? &readLength : nullptr,
                      c.readData ? data : nullptr),
                  c.expected);
        // Exactly an open and a close: the arguments are checked while the connection is open, so
        // a rejection must still pass through the close.
        EXPECT_EQ(Ordinals(), (std::vector<int>{401, 402}));
    }
}

// Null names are refused earlier than other bad arguments: the trace has no open at all, whereas
// the rejected cases above show 401 and 402.
TEST_P(SmbusOperation, NullNamesOpenNothing) {
    uint8_t data[2];
    uint32_t length;
    const auto& api = library_.Api();
    EXPECT_EQ(api.SMBusOperation(nullptr, "SMBus 0", 0, 0xA0, 0, 0, 0, nullptr, &length, data),
              KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(api.SMBusOperation("module", nullptr, 0, 0xA0, 0, 0, 0, nullptr, &length, data),
              KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(Ordinals().empty());
}

TEST_P(SmbusOperation, OpenFailureIsReturnedUnchangedBeforeAnyCheck) {
    uint32_t readLength = 0;
    uint8_t data[2];
    EXPECT_EQ(Run(4, 0xA1, 0x10, {}, &readLength, data, "No such controller"),
              KVSIM_ERROR_UNKNOWN_CONTROLLER);
    EXPECT_EQ(Run(1, 0xA0, 0, {1, 2}, &readLength, data, "No such controller"),
              KVSIM_ERROR_UNKNOWN_CONTROLLER)
        << "the open's code wins over the argument check";
    // Two opens and no close, because a failed open yields no connection to give back.
    EXPECT_EQ(Ordinals(), (std::vector<int>{401, 401}));

    UseChassis(R"({"controllers": [{"name": "SMBus 0", "enabled": true, "vendorId": 1,
                   "productId": 2, "bus": 0, "faults": {"401": -200001}}]})");
    // Operation 10 would give KVPXI_ERROR_NOT_SUPPORTED after a good open; here the injected code
    // of 401 comes back instead.
    EXPECT_EQ(Run(10, 0xA0, 0, {}, &readLength, data), -200001);
}

// The open succeeds with the warning 7, which must survive a transaction that returns 0 but give
// way to an error, whether that comes from the device or from the library's own checks.
TEST_P(SmbusOperation, OpenWarningIsKeptUnlessAnErrorDisplacesIt) {
    UseChassis(R"({"controllers": [{"name": "SMBus 0", "enabled": true, "vendorId": 1,
                   "productId": 2, "bus": 0, "faults": {"401": 7},
                   "devices": [{"address": "0x50", "bytes": {"0x10": 1}}]}]})");
    uint32_t readLength = 5;
    uint8_t data[256] = {};
    EXPECT_EQ(Run(4, 0xA1, 0x10, {}, &readLength, data), 7) << "warning then success";
    EXPECT_EQ(Run(4, 0xA1, 0x99, {}, &readLength, data), KVSIM_ERROR_NO_REGISTER)
        << "the transaction's error wins";
    EXPECT_EQ(Run(10, 0xA1, 0x10, {}, &readLength, data), KVPXI_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Run(1, 0xA0, 0x10, {}, &readLength, data), KVPXI_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Run(9, 0xA1, 0x77, {}, &readLength, data), KVSIM_ERROR_NO_REGISTER);
    EXPECT_EQ(readLength, 5u) << "a failed block read leaves readLength alone";
    // Five calls have run, four of them ending in an error, and none may leave its connection
    // open.
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
}

// The reverse of the test above: the open returns 0 and the byte read (506) returns 11, so the
// later warning has to reach the caller.
TEST_P(SmbusOperation, TransactionWarningOnCleanOpenIsReturned) {
    UseChassis(R"({"controllers": [{"name": "SMBus 0", "enabled": true, "vendorId": 1,
                   "productId": 2, "bus": 0, "faults": {"506": 11},
                   "devices": [{"address": "0x50", "bytes": {"0x10": 1}}]}]})");
    uint32_t readLength = 0;
    uint8_t data[2] = {};
    EXPECT_EQ(Run(4, 0xA1, 0x10, {}, &readLength, data), 11);
}

// The count is an 8-bit value, so 300 bytes are announced as 300 - 256 = 44. The returned status
// is ignored, since the test concerns what reaches the ordinal.
TEST_P(SmbusOperation, BlockWriteCountIsTheLowByteOfTheLength) {
    std::vector<uint8_t> bytes(300, 0xAB);
    uint32_t readLength = 0;
    uint8_t data[2];
    Run(8, 0xA0, 0x30, bytes, &readLength, data);
    const auto transactions = Transactions();
    ASSERT_EQ(transactions.size(), 1u);
    // The count is the third argument, after address and command; the block's own words follow it.
    ASSERT_GE(transactions[0].arguments.size(), 3u);
    EXPECT_EQ(transactions[0].arguments[2], "44");
}

// Covers a path to an absent file, a file that doesn't parse, and an unset variable. The first and
// last share one code. The variable changes between calls on the same loaded library, so each call
// has to notice the new setting.
TEST_P(SmbusOperation, MissingOrBrokenChassisGivesAClearCode) {
    uint32_t readLength = 0;
    uint8_t data[2];
    kvtest::SetEnv("KVSIM_CHASSIS", (dir_.Path() / "absent.json").string().c_str());
    EXPECT_EQ(Run(4, 0xA1, 0x10, {}, &readLength, data), KVSIM_ERROR_NO_CHASSIS);
    UseChassis("{ this is not JSON");
    EXPECT_EQ(Run(4, 0xA1, 0x10, {}, &readLength, data), KVSIM_ERROR_CHASSIS_UNREADABLE);
    kvtest::SetEnv("KVSIM_CHASSIS", nullptr);
    EXPECT_EQ(Run(4, 0xA1, 0x10, {}, &readLength, data), KVSIM_ERROR_NO_CHASSIS);
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
}

// Eight threads make 200 reads each, 1600 in all. Even threads use SMBus 0 and odd ones SMBus 1,
// so four threads also compete for each controller.
TEST_P(SmbusOperation, ThreadsOnDifferentControllersRunAtOnce) {
    kvtest::SetEnv("KVSIM_TRACE", nullptr);
    std::vector<std::thread> threads;
    // One counter per thread: different elements may be written at once without a lock, as long as
    // the vector isn't resized.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop goes on changing it while the thread runs. The
        // references stay valid because the threads are joined before the locals go away.
        threads.emplace_back([&, t] {
            const char* controller = t % 2 == 0 ? "SMBus 0" : "SMBus 1";
            for (int i = 0; i < 200; ++i) {
                uint32_t readLength = 0;
                uint8_t data[2] = {};
                if (Run(4, 0xA1, 0x10, {}, &readLength, data, controller) != 0) ++failures[t];
            }
        });
    }
    // The joins must come before the counters are read, or the comparison would race with the
    // threads.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    EXPECT_EQ(kvsim_smbus_OpenConnections(), 0u);
}

// Runs every test above once per binding the platform offers, with ByName or ByOrdinal in the
// test's name.
INSTANTIATE_TEST_SUITE_P(Exports, SmbusOperation, testing::ValuesIn(kvtest::PlatformBindings()),
                         kvtest::BindingName);

}  // namespace
