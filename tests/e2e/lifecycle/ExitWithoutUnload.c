/* A client that never unloads the library: loads it, runs one discovery and the module
   queries, and returns from main with the library still loaded, as script bindings and
   many test executives do. Run under valgrind, the process exit must touch nothing
   that is already destroyed. Arguments: library path, vendor, model. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

typedef int32_t (*GetCountFn)(const char*, const char*, uint32_t*);
typedef int32_t (*GetNameFn)(const char*, const char*, int32_t, char*, char*);
typedef int32_t (*GetEepromFn)(const char*, const char*, uint8_t*);

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s LIBRARY VENDOR MODEL\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    GetCountFn getCount = (GetCountFn)dlsym(library, "PXISA_SystemModule_GetCount");
    GetNameFn getName = (GetNameFn)dlsym(library, "PXISA_SystemModule_GetName");
    GetEepromFn getEeprom = (GetEepromFn)dlsym(library, "PXISA_SystemModule_GetChassisEEPROM");
    uint32_t count = 0;
    char name[256];
    char smbus[256];
    uint8_t eeprom[256];
    if (getCount(argv[2], argv[3], &count) != 0 || count == 0 ||
        getName(argv[2], argv[3], 1, name, smbus) != 0 || getEeprom(name, smbus, eeprom) != 0) {
        fprintf(stderr, "discovery of %s %s failed\n", argv[2], argv[3]);
        return 1;
    }
    printf("%s\n", name);
    return 0; /* no dlclose */
}
