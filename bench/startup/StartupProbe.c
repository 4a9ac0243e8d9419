/* One cold start, timed from inside a fresh process written in C, so that no C++
   runtime is loaded before the library (a client in C or a script binding pays for
   whatever the library brings). Prints nanoseconds on one line:
     startup-probe library PATH VENDOR MODEL -> "<dlopen + first GetCount> <second GetCount>"
     startup-probe trivial PATH              -> "<dlopen + first call>" */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

typedef int32_t (*GetCountFn)(const char*, const char*, uint32_t*);
typedef int (*TrivialFn)(int);

static double Nanoseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e9 + (double)now.tv_nsec;
}

static void* Open(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) fprintf(stderr, "%s\n", dlerror());
    return library;
}

static int ProbeLibrary(const char* path, const char* vendor, const char* model) {
    const double start = Nanoseconds();
    void* library = Open(path);
    if (library == NULL) return 1;
    GetCountFn getCount = (GetCountFn)dlsym(library, "PXISA_SystemModule_GetCount");
    uint32_t count = 0;
    const int32_t first = getCount(vendor, model, &count);
    const double loaded = Nanoseconds();
    const int32_t second = getCount(vendor, model, &count);
    const double end = Nanoseconds();
    if (first != 0 || second != 0 || count == 0) {
        fprintf(stderr, "GetCount %s %s: %d, %d, count %u\n", vendor, model, first, second, count);
        return 1;
    }
    printf("%.0f %.0f\n", loaded - start, end - loaded);
    return 0;
}

static int ProbeTrivial(const char* path) {
    const double start = Nanoseconds();
    void* library = Open(path);
    if (library == NULL) return 1;
    TrivialFn trivial = (TrivialFn)dlsym(library, "kvbench_trivial");
    const int answer = trivial(41);
    const double end = Nanoseconds();
    if (answer != 42) return 1;
    printf("%.0f\n", end - start);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "library") == 0) return ProbeLibrary(argv[2], argv[3], argv[4]);
    if (argc == 3 && strcmp(argv[1], "trivial") == 0) return ProbeTrivial(argv[2]);
    fprintf(stderr, "usage: %s library PATH VENDOR MODEL | trivial PATH\n", argv[0]);
    return 2;
}
