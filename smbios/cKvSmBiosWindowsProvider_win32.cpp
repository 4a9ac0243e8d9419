// Windows: reads the raw SMBIOS table and its version through COM and WMI, releasing
// every object and ending this call's use of COM on every path.
#include "smbios/cKvSmBiosWindowsProvider.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include "smbios/KvPlatformSmBiosProvider.h"

namespace nKvPxieSM_4_0_1 {
namespace nKVSMBIOS_1_1 {
namespace {

const char kStatusFile[] = "cKvSmBiosWindowsProvider";

constexpr long kNextTimeoutMs = 10000;

tLastingProvider<cKvSmBiosWindowsProvider> gProcessProvider;

// COM for the calling thread during one read. A thread already in another apartment
// (RPC_E_CHANGED_MODE) keeps it, and this read must not end it; any other success,
// "already initialised" included, counts once and is paired with one uninitialise.
class tComScope {
public:
    explicit tComScope(tStatus& status) {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (result == RPC_E_CHANGED_MODE) return;
        if (FAILED(result)) {
            KV_RECORD(status, kStatusComInit);
            return;
        }
        uninitialise_ = true;
    }
    ~tComScope() {
        if (uninitialise_) CoUninitialize();
    }
    tComScope(const tComScope&) = delete;
    tComScope& operator=(const tComScope&) = delete;

private:
    bool uninitialise_ = false;
};

// An interface pointer released when it goes out of scope.
template <class T>
class tComRef {
public:
    tComRef() = default;
    ~tComRef() {
        if (pointer_ != nullptr) pointer_->Release();
    }
    tComRef(const tComRef&) = delete;
    tComRef& operator=(const tComRef&) = delete;

    T** Out() { return &pointer_; }
    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }

private:
    T* pointer_ = nullptr;
};

// A BSTR owned for one call; null when the platform could not allocate it.
class tBstr {
public:
    explicit tBstr(const wchar_t* text) : text_(SysAllocString(text)) {}
    ~tBstr() { SysFreeString(text_); }
    tBstr(const tBstr&) = delete;
    tBstr& operator=(const tBstr&) = delete;
    BSTR Get() const { return text_; }

private:
    BSTR text_;
};

class tVariant {
public:
    tVariant() { VariantInit(&value_); }
    ~tVariant() { VariantClear(&value_); }
    tVariant(const tVariant&) = delete;
    tVariant& operator=(const tVariant&) = delete;
    VARIANT* Out() { return &value_; }
    const VARIANT& Value() const { return value_; }

private:
    VARIANT value_;
};

// Records `code` when the call failed or, having reported success, gave no object.
bool Obtained(HRESULT result, const void* object, int32_t code, tStatus& status) {
    if (SUCCEEDED(result) && object != nullptr) return true;
    KV_RECORD(status, code);
    return false;
}

// The WMI objects of one read, released in the reverse order of their creation.
struct tWmiSession {
    tComRef<IWbemLocator> locator;
    tComRef<IWbemServices> services;
    tComRef<IEnumWbemClassObject> instances;
    tComRef<IWbemClassObject> tables;
};

// Connects to "ROOT\WMI" and fetches the one raw SMBIOS tables object.
void FetchTablesObject(tWmiSession& session, tStatus& status) {
    if (status.IsError()) return;
    const tBstr wmiNamespace(L"ROOT\\WMI");
    const tBstr tablesClass(L"MSSmBios_RawSMBiosTables");
    if (wmiNamespace.Get() == nullptr || tablesClass.Get() == nullptr) {
        KV_RECORD(status, kStatusOutOfMemory);
        return;
    }
    HRESULT result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      reinterpret_cast<void**>(session.locator.Out()));
    if (!Obtained(result, session.locator.Get(), kStatusWmiLocator, status)) return;

    result = session.locator->ConnectServer(wmiNamespace.Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                            nullptr, session.services.Out());
    if (!Obtained(result, session.services.Get(), kStatusWmiConnect, status)) return;

    result = CoSetProxyBlanket(session.services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(result)) {
        KV_RECORD(status, kStatusWmiSecurity);
        return;
    }

    result =
        session.services->CreateInstanceEnum(tablesClass.Get(), 0, nullptr, session.instances.Out());
    if (!Obtained(result, session.instances.Get(), kStatusWmiEnumerate, status)) return;

    ULONG returned = 0;
    result = session.instances->Next(kNextTimeoutMs, 1, session.tables.Out(), &returned);
    if (FAILED(result)) {
        KV_RECORD(status, kStatusWmiNext);
        return;
    }
    if (returned != 1) {
        KV_RECORD(status, kStatusResultAbsent);
        return;
    }
    Obtained(result, session.tables.Get(), kStatusWmiNext, status);
}

void ReadProperty(IWbemClassObject* object, const wchar_t* name, tVariant& value, tStatus& status) {
    if (status.IsError()) return;
    if (FAILED(object->Get(name, 0, value.Out(), nullptr, nullptr)))
        KV_RECORD(status, kStatusWmiPropertyRead);
}

uint8_t ReadByteProperty(IWbemClassObject* object, const wchar_t* name, tStatus& status) {
    tVariant value;
    ReadProperty(object, name, value, status);
    if (status.IsError()) return 0;
    if (value.Value().vt != VT_UI1) {
        KV_RECORD(status, kStatusWmiPropertyType);
        return 0;
    }
    return value.Value().bVal;
}

}  // namespace

cKvSmBiosProvider& KvPlatformSmBiosProvider() { return gProcessProvider.Get(); }

void KvEmptyPlatformSmBiosProvider() { gProcessProvider.Empty(); }

void cKvSmBiosWindowsProvider::ReadTable(tStatus& status) {
    if (status.IsError()) return;
    FreeTable();
    // Declared first, so that COM ends only after every object below is released.
    const tComScope com(status);
    tWmiSession session;
    FetchTablesObject(session, status);
    if (status.IsError()) return;

    const uint8_t major = ReadByteProperty(session.tables.Get(), L"SmbiosMajorVersion", status);
    const uint8_t minor = ReadByteProperty(session.tables.Get(), L"SmbiosMinorVersion", status);
    StoreVersion(major, minor, status);

    tVariant data;
    ReadProperty(session.tables.Get(), L"SMBiosData", data, status);
    if (status.IsError()) return;
    SAFEARRAY* array = data.Value().parray;
    LONG lower = 0;
    LONG upper = -1;
    if (data.Value().vt != (VT_ARRAY | VT_UI1) || array == nullptr ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        KV_RECORD(status, kStatusWmiPropertyType);
        return;
    }
    void* bytes = nullptr;
    if (FAILED(SafeArrayAccessData(array, &bytes))) {
        KV_RECORD(status, kStatusWmiPropertyRead);
        return;
    }
    const LONGLONG count = static_cast<LONGLONG>(upper) - lower + 1;
    StoreTable(static_cast<const uint8_t*>(bytes), static_cast<size_t>(count), status);
    SafeArrayUnaccessData(array);
}

}  // namespace nKVSMBIOS_1_1
}  // namespace nKvPxieSM_4_0_1
