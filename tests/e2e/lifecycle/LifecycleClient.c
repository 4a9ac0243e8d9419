/* A client in C that loads the library as script bindings and test executives do, for
   runs under valgrind:
     lifecycle-client exit LIBRARY VENDOR MODEL
       loads the library, discovers the pair's modules, reads the first one's EEPROM and
       returns from main with the library still loaded: the process exit must touch
       nothing already destroyed.
     lifecycle-client cycles LIBRARY COUNT
       loads, queries and unloads the library COUNT times: each unload must really
       unload it and leave nothing behind. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int32_t (*GetCountFn)(const char*, const char*, uint32_t*);
typedef int32_t (*GetNameFn)(const char*, const char*, int32_t, char*, char*);
typedef int32_t (*GetEepromFn)(const char*, const char*, uint8_t*);
typedef int32_t (*UpdateCacheFn)(void);

static void* Load(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) fprintf(stderr, "%s\n", dlerror());
    return library;
}

static int ExitWithoutUnload(const char* path, const char* vendor, const char* model) {
    void* library = Load(path);
    if (library == NULL) return 1;
    GetCountFn getCount = (GetCountFn)dlsym(library, "PXISA_SystemModule_GetCount");
    GetNameFn getName = (GetNameFn)dlsym(library, "PXISA_SystemModule_GetName");
    GetEepromFn getEeprom = (GetEepromFn)dlsym(library, "PXISA_SystemModule_GetChassisEEPROM");
    uint32_t count = 0;
    char name[256];
    char smbus[256];
    uint8_t eeprom[256];
    if (getCount(vendor, model, &count) != 0 || count == 0 ||
        getName(vendor, model, 1, name, smbus) != 0 || getEeprom(name, smbus, eeprom) != 0) {
        fprintf(stderr, "discovery of %s %s failed\n", vendor, model);
        return 1;
    }
    printf("%s\n", name);
    return 0; /* no dlclose */
}

static int LoadAndUnload(const char* path, long count) {
    for (long i = 0; i < count; ++i) {
        void* library = Load(path);
        if (library == NULL) return 1;
        UpdateCacheFn updateCache = (UpdateCacheFn)dlsym(library, "KVPXI_SystemModule_UpdateCache");
        const int32_t status = updateCache();
        if (status < 0) {
            fprintf(stderr, "UpdateCache: %d\n", (int)status);
            return 1;
        }
        dlclose(library);
        if (dlopen(path, RTLD_NOW | RTLD_NOLOAD) != NULL) {
            fprintf(stderr, "the library stays loaded after dlclose\n");
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "exit") == 0) return ExitWithoutUnload(argv[2], argv[3], argv[4]);
    if (argc == 4 && strcmp(argv[1], "cycles") == 0) return LoadAndUnload(argv[2], atol(argv[3]));
    fprintf(stderr, "usage: %s exit LIBRARY VENDOR MODEL | cycles LIBRARY COUNT\n", argv[0]);
    return 2;
}
