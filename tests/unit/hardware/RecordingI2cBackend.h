// A kernel seam for tests: records every device call and answers from a script.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <linux/i2c.h>

namespace kvtest {

struct RecordedRequest {
    uint8_t address7 = 0;   // the address selected when the request ran
    bool pec = false;       // the PEC setting when the request ran
    char readWrite = 0;
    uint8_t command = 0;
    int size = 0;
    i2c_smbus_data data{};  // as the library handed it in
};

struct RecordingBus {
    // Script: the errno a call fails with (0: success), and the adapter's functions.
    int openError = 0;
    int transferError = 0;
    unsigned long funcs = I2C_FUNC_SMBUS_EMUL | I2C_FUNC_SMBUS_PEC;
    // The answer of reads: the data the kernel would hand back.
    i2c_smbus_data answer{};
    // A 256-byte EEPROM at one 7-bit address answers I2C block and byte-data reads.
    uint8_t eepromAddress = 0x50;
    std::string eeprom = std::string(256, '\0');

    std::vector<std::string> opened;
    std::vector<RecordedRequest> requests;
    int openDescriptors = 0;
};

// The one bus behind the seam; Reset() returns it to its defaults.
RecordingBus& Bus();
void ResetBus();

}  // namespace kvtest
