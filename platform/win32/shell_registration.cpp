#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

// How links and files from the rest of the desktop reach the program: the per-user
// handler of "pelloria:" links and the "Send to" entry.

namespace pelloria::win32 {

namespace {

bool setString(HKEY key, const wchar_t* name, std::wstring_view value) {
    const std::wstring text(value);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool writeKey(const std::wstring& path, const wchar_t* name, std::wstring_view value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = setString(key, name, value);
    RegCloseKey(key);
    return ok;
}

// COM for the calling thread, released again only when this call initialised it.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    [[nodiscard]] bool usable() const {
        return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE;
    }

private:
    HRESULT result_;
};

} // namespace

bool registerUrlProtocol(std::wstring_view exePath, std::wstring_view scheme) {
    // Quotes keep a path with spaces whole, and "%1" keeps the link one argument even
    // when it holds spaces; after "--" nothing in the link can pass for an option. The
    // host cuts the link out of its command line either way.
    const std::wstring base = L"Software\\Classes\\" + std::wstring(scheme);
    const std::wstring exe(exePath);
    return writeKey(base, nullptr, L"URL:Pelloria") && writeKey(base, L"URL Protocol", L"") &&
           writeKey(base + L"\\DefaultIcon", nullptr, L"\"" + exe + L"\",0") &&
           writeKey(base + L"\\shell\\open\\command", nullptr,
                    L"\"" + exe + L"\" --open-link -- \"%1\"");
}

std::optional<std::wstring> registeredUrlCommand(std::wstring_view scheme) {
    // The order of the shell's merged classes view: the user's own classes first, then the
    // machine's.
    const std::wstring path =
        L"Software\\Classes\\" + std::wstring(scheme) + L"\\shell\\open\\command";
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        wchar_t value[2048];
        DWORD size = sizeof(value);
        if (RegGetValueW(root, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) ==
            ERROR_SUCCESS)
            return std::wstring(value);
    }
    return std::nullopt;
}

bool createSendToShortcut(std::wstring_view exePath, std::wstring_view folder) {
    std::wstring target(folder);
    if (target.empty()) {
        wchar_t* sendTo = nullptr;
        if (FAILED(SHGetKnownFolderPath(FOLDERID_SendTo, KF_FLAG_CREATE, nullptr, &sendTo)))
            return false;
        target = sendTo;
        CoTaskMemFree(sendTo);
    }
    target += L"\\Pelloria.lnk";

    ComScope com;
    if (!com.usable()) return false;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    const std::wstring exe(exePath);
    bool ok = SUCCEEDED(link->SetPath(exe.c_str())) && SUCCEEDED(link->SetArguments(L"--share")) &&
              SUCCEEDED(link->SetDescription(L"Save to Pelloria")) &&
              SUCCEEDED(link->SetIconLocation(exe.c_str(), 0));
    if (ok) {
        IPersistFile* file = nullptr;
        ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
        if (ok) {
            ok = SUCCEEDED(file->Save(target.c_str(), TRUE));
            file->Release();
        }
    }
    link->Release();
    return ok;
}

} // namespace pelloria::win32
