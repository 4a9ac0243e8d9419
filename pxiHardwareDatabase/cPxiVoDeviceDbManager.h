// The description database: finds, loads, checks and indexes the system-module
// description files of the registered folder, and rereads the folder when it changes.
#pragma once

#include <cstdint>

#include "protons/status/tStatus.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"
#include "pxidrivertools/winlap/Filesystem.h"
#include "quarks/memory/containers.h"

namespace nKvPxieSM_4_0_1 {

// Description kinds: one bit each; masks combine them.
enum : int32_t {
    kPxieEmbeddedController = 0x100,
    kPxieRemoteController = 0x200,
};
constexpr uint32_t kSystemModuleKinds = 0x300;

// A description's key: vendor and model, ordered as unsigned bytes.
struct tDescriptionKey {
    tString vendor;
    tString model;
    bool operator<(const tDescriptionKey& other) const {
        const int byVendor = vendor.Compare(other.vendor);
        return byVendor != 0 ? byVendor < 0 : model.Compare(other.model) < 0;
    }
};

// A listed pair: the key texts held by the database, valid until unload.
struct tDescriptionKeyRef {
    const char* vendor;
    const char* model;
};

class cPxiVoDeviceDbManager {
public:
    cPxiVoDeviceDbManager() = default;
    virtual ~cPxiVoDeviceDbManager();
    cPxiVoDeviceDbManager(const cPxiVoDeviceDbManager&) = delete;
    cPxiVoDeviceDbManager& operator=(const cPxiVoDeviceDbManager&) = delete;

    // Appends every pair of the masked kinds, highest kind bit first.
    void ListDescriptionKeys(uint32_t kindMask, tVector<tDescriptionKeyRef>& keys,
                             tStatus& status);
    // The description of (vendor, model) in the masked kinds; `description` is written
    // only on a match.
    void FindDescription(uint32_t kindMask, const char* vendor, const char* model,
                         iPxiDeviceIni** description, tStatus& status);
    void RefreshKind(int32_t kind, tStatus& status);
    void GetKindFolder(int32_t kind, tString& folder, tStatus& status);
    bool HasFolderChanged(int32_t kind, const char* folder, tStatus& status);
    void CreateDescription(int32_t kind, const char* path, iPxiDeviceIni** description,
                           tStatus& status);

private:
    using tKindDescriptions = tMap<tDescriptionKey, iPxiDeviceIni*>;
    using tFileBytes = nKvPxiDriverTools_1_0::tFileBytes;
    using tFileStamp = nKvPxiDriverTools_1_0::tFileStamp;

    // A file that was read and refused: read again once its size or time moves, since
    // the folder's time does not move when a file is written in place.
    struct tRefusedFile {
        tString path;
        tFileStamp stamp;
    };
    using tRefusedFiles = tVector<tRefusedFile>;

    // What became of one file offered to a kind.
    enum class tFileOutcome { kAccepted, kRefused, kUnreadable };

    // Loads every description file of `folder` into `collecting`; pairs already there
    // stay. False when a file could not be read, so the folder must be read again.
    bool CollectDescriptions(int32_t kind, const tString& folder, tKindDescriptions& collecting,
                             tRefusedFiles& refused, tStatus& status);
    // Reads again the refused files whose stamp moved. False as for CollectDescriptions.
    bool RecheckRefusedFiles(int32_t kind, tKindDescriptions& collecting, tRefusedFiles& refused,
                             tStatus& status);
    // Offers the file `path` to `kind`: an accepted file joins `collecting` (unless its
    // pair is there), a refused one is noted in `refused` with the stamp it was read at.
    // The status holds an error only when the refresh must stop.
    tFileOutcome OfferFile(int32_t kind, const tString& path, tKindDescriptions& collecting,
                           tRefusedFiles& refused, tStatus& status);
    // The bytes of `path`, read once per query for every kind that wants them. Null
    // with the status holding -313316 (unreadable) or -52000.
    const tFileBytes* DescriptionBytes(const tString& path, tFileBytes& own, tStatus& status);
    // A new description of `kind` loaded from `bytes`; the status tells whether its class
    // accepted it. Null only when it could not be created.
    static iPxiDeviceIni* LoadDescription(int32_t kind, const char* path, const tFileBytes& bytes,
                                          tStatus& status);
    // Inserts a loaded description under its vendor and model, or destroys it when the
    // pair is there already.
    void AddDescription(iPxiDeviceIni* description, tKindDescriptions& collecting,
                        tStatus& status);
    static void DestroyDescriptions(tKindDescriptions* descriptions);
    // The kind brought up to date with its folder; none (and -313330) when the kind has
    // no entry after its refresh. `laterKinds` are the kinds the query visits next.
    tKindDescriptions* RefreshedKind(int32_t kind, uint32_t laterKinds, tStatus& status);
    tRefusedFiles* RefusedFilesOf(int32_t kind, tStatus& status);

    tMap<int32_t, tKindDescriptions*> descriptions_;
    tMap<int32_t, uint64_t> folderTimes_;
    tMap<int32_t, tRefusedFiles> refusedFiles_;
    // Empties sharedReads_ when a query ends.
    class tQueryScope;
    // Bytes read by one kind's refresh for the kinds the same query visits next.
    tMap<tString, tFileBytes*> sharedReads_;
    size_t sharedReadBytes_ = 0;
    uint32_t laterKinds_ = 0;
};

// The process-wide instance, owned by the library's lifecycle.
extern cPxiVoDeviceDbManager* gDeviceDbManager;

// Gives the instance; when none exists records -313328 and leaves `manager` unchanged.
void GetDeviceDbManager(cPxiVoDeviceDbManager** manager, tStatus& status);

// Reads the base folder of the descriptions from the registry (platform file); the
// result keeps at most 259 characters.
void ReadDescriptionBaseFolder(tString& folder, tStatus& status);

// Test counter: registry reads of the base folder since the process started.
uint64_t KvRegistryReadCount();

// Forgets the process-wide base folder, so the next lookup reads the registry again
// (library unload, tests).
void ResetDescriptionBaseFolder();

}  // namespace nKvPxieSM_4_0_1
