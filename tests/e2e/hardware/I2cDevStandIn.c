/* An i2c-dev stand-in at the ioctl level, preloaded (LD_PRELOAD) into a test program: the
 * real libkvsmbus.so and libi2c run unchanged, and their open, ioctl and close of
 * $KVSHIM_DEV/i2c-N land here instead of in the kernel. Behind every such node sits one
 * SMBus device at 7-bit address 0x57 with 256 byte registers (register i holds i at
 * first), a block per command, and a process call answering the word plus 1. Each
 * I2C_SMBUS request is appended to $KVSHIM_LOG as
 * "addr=57 pec=0 rw=1 cmd=7c size=2 data=..." (data: the bytes the library handed in).
 * $KVSHIM_OPEN_ERRNO makes opening fail with that errno. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#define KV_MAX_FD 1024
#define KV_DEVICE 0x57

static struct {
    int fake;
    unsigned address;
    int pec;
} fds[KV_MAX_FD];
static unsigned char registers[256];
static unsigned char blocks[256][I2C_SMBUS_BLOCK_MAX + 1];
static int initialised;
static unsigned char pointer;  /* the register a receive byte reads */

static void Initialise(void) {
    if (initialised) return;
    for (int i = 0; i < 256; ++i) registers[i] = (unsigned char)i;
    initialised = 1;
}

static int IsFakeNode(const char* path) {
    const char* dev = getenv("KVSHIM_DEV");
    if (dev == NULL || path == NULL) return 0;
    const size_t length = strlen(dev);
    unsigned number = 0;
    char extra = 0;
    return strncmp(path, dev, length) == 0 && sscanf(path + length, "/i2c-%u%c", &number, &extra) == 1;
}

static int RealOpen(const char* path, int flags, mode_t mode) {
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (!IsFakeNode(path)) return RealOpen(path, flags, mode);
    const char* error = getenv("KVSHIM_OPEN_ERRNO");
    if (error != NULL && *error != '\0') {
        errno = atoi(error);
        return -1;
    }
    const int fd = RealOpen("/dev/null", O_RDWR | O_CLOEXEC, 0);
    if (fd < 0 || fd >= KV_MAX_FD) return fd;
    Initialise();
    fds[fd].fake = 1;
    fds[fd].address = 0;
    fds[fd].pec = 0;
    return fd;
}

int close(int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (fd >= 0 && fd < KV_MAX_FD) fds[fd].fake = 0;
    return real(fd);
}

static void Log(int fd, const struct i2c_smbus_ioctl_data* request) {
    const char* path = getenv("KVSHIM_LOG");
    if (path == NULL) return;
    FILE* log = fopen(path, "a");
    if (log == NULL) return;
    fprintf(log, "addr=%02x pec=%d rw=%d cmd=%02x size=%u data=", fds[fd].address, fds[fd].pec,
            request->read_write, request->command, request->size);
    if (request->data != NULL && request->read_write == I2C_SMBUS_WRITE) {
        int count = 0;
        switch (request->size) {
            case I2C_SMBUS_BYTE_DATA: count = 1; break;
            case I2C_SMBUS_WORD_DATA:
            case I2C_SMBUS_PROC_CALL: count = 2; break;
            case I2C_SMBUS_BLOCK_DATA: count = request->data->block[0] + 1; break;
            default: break;
        }
        for (int i = 0; i < count && i <= I2C_SMBUS_BLOCK_MAX; ++i) fprintf(log, "%02x", request->data->block[i]);
    }
    fputc('\n', log);
    fclose(log);
}

/* One request on the device; the kernel's answer for another address is ENXIO. */
static int Transfer(int fd, struct i2c_smbus_ioctl_data* request) {
    Log(fd, request);
    if (fds[fd].address != KV_DEVICE) return -ENXIO;
    union i2c_smbus_data* data = request->data;
    const int reading = request->read_write == I2C_SMBUS_READ;
    const unsigned char command = request->command;
    switch (request->size) {
        case I2C_SMBUS_QUICK: return 0;
        case I2C_SMBUS_BYTE:
            if (reading) data->byte = registers[pointer++];
            else pointer = command;
            return 0;
        case I2C_SMBUS_BYTE_DATA:
            if (reading) data->byte = registers[command];
            else registers[command] = data->byte;
            return 0;
        case I2C_SMBUS_WORD_DATA:
            if (reading) data->word = (unsigned short)(registers[command] | registers[(command + 1) & 0xFF] << 8);
            else registers[command] = data->word & 0xFF, registers[(command + 1) & 0xFF] = data->word >> 8;
            return 0;
        case I2C_SMBUS_PROC_CALL: data->word = (unsigned short)(data->word + 1); return 0;
        case I2C_SMBUS_BLOCK_DATA:
            if (reading) memcpy(data->block, blocks[command], sizeof blocks[command]);
            else if (data->block[0] > I2C_SMBUS_BLOCK_MAX) return -EINVAL;
            else memcpy(blocks[command], data->block, (size_t)data->block[0] + 1);
            return 0;
        case I2C_SMBUS_I2C_BLOCK_DATA:
            if (!reading || data->block[0] > I2C_SMBUS_BLOCK_MAX) return -EINVAL;
            for (int i = 0; i < data->block[0]; ++i) data->block[i + 1] = registers[(command + i) & 0xFF];
            return 0;
        default: return -EOPNOTSUPP;
    }
}

static int Answer(int fd, unsigned long request, void* argument) {
    switch (request) {
        case I2C_FUNCS: *(unsigned long*)argument = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL | I2C_FUNC_SMBUS_PEC; return 0;
        case I2C_SLAVE:
            if ((unsigned long)argument > 0x7F) return -EINVAL;
            fds[fd].address = (unsigned)(unsigned long)argument;
            return 0;
        case I2C_PEC: fds[fd].pec = argument != NULL; return 0;
        case I2C_SMBUS: return Transfer(fd, (struct i2c_smbus_ioctl_data*)argument);
        default: return -ENOTTY;
    }
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (fd >= 0 && fd < KV_MAX_FD && fds[fd].fake) {
        const int result = Answer(fd, request, argument);
        if (result < 0) {
            errno = -result;
            return -1;
        }
        return 0;
    }
    int (*real)(int, unsigned long, ...) = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, argument);
}
