/* Functions libkvpxibaf.so for Linux exports beside the bridge access library's, read by
 * name (dlsym) by the client, so that it can say why a link path failed. Other bridge
 * access libraries lack them. Texts are NUL-ended, cut to `size` bytes at a character's
 * start; `needed` gets the full text's size with its NUL. Both return 0 or a negative code. */
#ifndef KVHW_PXIBAF_EXTRAS_H
#define KVHW_PXIBAF_EXTRAS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Why the calling thread's last failed node call failed, naming the PCI function and the
 * sysfs file, or the PCI domains a bus is in; empty when no call failed since the thread
 * last opened the library. `link` gets the link whose walk the call was in: a module's
 * walk asks one link width per link, at the link's end, so a call after N widths is in
 * link N + 1's walk (a failed width, in link N's); 0 when none failed. */
int32_t kvhw_pxibaf_LastFailure(char* buffer, uint32_t size, uint32_t* needed, uint32_t* link);

/* The PCI functions the last reading of the tree skipped, one a line ('\n' between them):
 * which and why (an entry leading to no folder, a name that is no PCI address). */
int32_t kvhw_pxibaf_SkippedFunctions(char* buffer, uint32_t size, uint32_t* needed);

#ifdef __cplusplus
}
#endif

#endif
