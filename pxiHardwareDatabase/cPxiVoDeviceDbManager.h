// The description database: finds, loads, checks and indexes the system-module
// description files of the registered folder, and rereads the folder when it changes.
#pragma once

#include <cstdint>

#include "protons/status/tStatus.h"
#include "pxiHardwareDatabase/iPxiDeviceIni.h"
#include "pxidrivertools/winlap/Filesystem.h"
#include "pxidrivertools/winlap/FolderNotices.h"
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

// What the latest refresh made of one file of the description folder.
struct tDescriptionFileVerdict {
    enum class tOutcome { kAccepted, kRefused, kUnreadable, kBadName };
    tString path;                 // as opened; kBadName: as listed, each byte that is not
                                  // UTF-8 written as \xNN
    tOutcome outcome = tOutcome::kRefused;
    int32_t kind = 0;             // kAccepted: kPxieEmbeddedController or kPxieRemoteController
    int32_t embeddedStatus = 0;   // kRefused: each class's code; kUnreadable, kBadName: the
    int32_t remoteStatus = 0;     // file's code in both
    tString vendor, model;        // kAccepted
    bool usedForPair = false;     // kAccepted and its pair's description (not shadowed by an
                                  // earlier file of the same pair)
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
    // Brings the database up to date exactly as a query would, then appends what the
    // refresh made of every file of the description folder, in listing order.
    void ListDescriptionFiles(tVector<tDescriptionFileVerdict>& files, tStatus& status);
    // Brings the folder of `kind` up to date; both system-module kinds share one folder,
    // so both are refreshed together.
    void RefreshKind(int32_t kind, tStatus& status);
    void GetKindFolder(int32_t kind, tString& folder, tStatus& status);
    bool HasFolderChanged(int32_t kind, const char* folder, tStatus& status);
    void CreateDescription(int32_t kind, const char* path, iPxiDeviceIni** description,
                           tStatus& status);

    // While one exists, the queries of a batch (a whole cache rebuild) share one refresh:
    // after the first that succeeds, the folder is not looked at again.
    class tRefreshHold {
    public:
        explicit tRefreshHold(cPxiVoDeviceDbManager* manager);
        ~tRefreshHold();
        tRefreshHold(const tRefreshHold&) = delete;
        tRefreshHold& operator=(const tRefreshHold&) = delete;

    private:
        cPxiVoDeviceDbManager* manager_;
    };

private:
    using tKindDescriptions = tMap<tDescriptionKey, iPxiDeviceIni*>;
    using tFileBytes = nKvPxiDriverTools_1_0::tFileBytes;
    using tFileStamp = nKvPxiDriverTools_1_0::tFileStamp;
    using tListedFile = nKvPxiDriverTools_1_0::tListedFile;
    using tOutcome = tDescriptionFileVerdict::tOutcome;

    // What the database knows of one listed file. A file is read again by a listing of
    // the folder when its stamp moved since it was read, as a full reread would see it;
    // the pairs it gave stay. A refused file is also looked at by every refresh (the
    // folder's time does not move when a file is written in place), an unreadable one read
    // by every refresh.
    struct tFileRecord {
        tOutcome outcome = tOutcome::kUnreadable;
        tFileStamp stamp;          // when its bytes were read
        bool settled = false;      // the stamp tells every later write (see tFileBytes)
        bool oneName = false;      // no other name (hard link) can change it
        bool watched = false;      // refused, and may yet become a description
        int32_t kind = 0;
        int32_t embeddedStatus = 0;
        int32_t remoteStatus = 0;
        tDescriptionKey key;       // kAccepted
        bool usedForPair = false;
        uint64_t listedIn = 0;     // the latest listing that met it
        bool Watched() const {
            return outcome == tOutcome::kUnreadable || (outcome == tOutcome::kRefused && watched);
        }
    };
    using tFileRecords = tMap<tString, tFileRecord>;  // by file name

    // One refresh of the shared folder: listed when its time moved, then every file
    // whose reading can change an answer read once for both kinds.
    void RefreshFolder(tStatus& status);
    // Lists the folder again: new files are read, known ones kept, vanished ones dropped.
    void RelistFolder(const tString& folder, tStatus& status);
    // Reads again the files whose reading can change an answer.
    void RecheckFiles(tStatus& status);
    // Whether a listing must read the known file `file` again.
    bool NeedsReading(const tString& path, const tListedFile& file, const tFileRecord& record) const;
    // Whether a refresh without a listing must read the watched file `path` again.
    static bool NeedsRechecking(const tString& path, const tFileRecord& record);
    // Whether the file may differ from what was read: its stamp moved, or it changed too
    // shortly before it was read for its stamp to tell. `now` is its stamp, when known.
    static bool HasMoved(const tString& path, const tFileStamp* now, const tFileRecord& record);
    // The listed files a refresh without a listing looks at again.
    void CollectWatchedFiles(tStatus& status);
    // The record of the file `name`, made when new; `expected` is the place of the
    // previous listing it is looked for first, so an unchanged order costs no lookup.
    tFileRecord* RecordOf(const tString& name, size_t expected, bool& known, tStatus& status);
    // The path of the listed file `name`.
    void FullPathOf(const tString& name, tString& path, tStatus& status) const;
    // Reads `path` once and offers it to both kinds; the record says what came of it.
    void ReadFile(const tString& path, tFileRecord& record, tStatus& status);
    // Offers bytes already read to `kind`; the record keeps the kind's code.
    void OfferToKind(int32_t kind, const tString& path, const tFileBytes& bytes,
                     tFileRecord& record, tStatus& status);
    // A new description of `kind` loaded from `bytes`; the status tells whether its class
    // accepted it. Null only when it could not be created.
    static iPxiDeviceIni* LoadDescription(int32_t kind, const char* path, const tFileBytes& bytes,
                                          tStatus& status);
    // Inserts a loaded description under its vendor and model, or destroys it when the
    // pair is there already. True when it was inserted.
    bool AddDescription(int32_t kind, iPxiDeviceIni* description, tDescriptionKey& key,
                        tStatus& status);
    tKindDescriptions* KindDescriptions(int32_t kind, tStatus& status);
    static void DestroyDescriptions(tKindDescriptions* descriptions);
    // The kind brought up to date with its folder; none (and -313330) when the kind has
    // no entry after its refresh.
    // `refreshed` tells whether this query refreshed the folder already.
    tKindDescriptions* RefreshedKind(int32_t kind, bool& refreshed, tStatus& status);

    tMap<int32_t, tKindDescriptions*> descriptions_;
    tMap<int32_t, uint64_t> folderTimes_;
    tFileRecords files_;
    // The folder and the file names of the latest listing with their records, and the places
    // in it of those a refresh looks at again without a listing (refused and watched,
    // or unreadable).
    tString listedFolder_;
    tVector<tString> listing_;
    tVector<tFileRecord*> listedRecords_;
    tVector<size_t> watching_;
    bool folderListed_ = false;
    nKvPxiDriverTools_1_0::tFolderNotices notices_;
    uint64_t listings_ = 0;
    // Set by a tRefreshHold; `heldRefreshDone_` once a refresh succeeded under it.
    bool holding_ = false;
    bool heldRefreshDone_ = false;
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
