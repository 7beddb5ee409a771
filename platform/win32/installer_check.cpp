#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include <cstdio>

// The system's Authenticode check of a downloaded update installer, the identity of its
// signing certificate and the build in its version record, and its start while the checked
// bytes cannot be swapped. Whether a report allows the start is decided by
// installer_trust::mayStart alone, the same rule on every system.

namespace pelloria::win32 {

namespace {

CRYPT_PROVIDER_SGNR* signerFrom(HANDLE state) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    return provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
}

std::string signerName(const CRYPT_PROVIDER_SGNR& signer) {
    if (signer.csCertChain == 0 || signer.pasCertChain == nullptr ||
        signer.pasCertChain[0].pCert == nullptr)
        return {};
    wchar_t name[512];
    const DWORD length =
        CertGetNameStringW(signer.pasCertChain[0].pCert, CERT_NAME_ATTR_TYPE, 0,
                           const_cast<char*>(szOID_COMMON_NAME), name, DWORD(std::size(name)));
    return length > 1 ? ToUtf8(name) : std::string();
}

// A distinguished name as Windows shows it, most specific part first
// ("CN=Pelloria, O=Pelloria Ltd, C=DE"), values with separators in double quotes.
std::string nameText(const CERT_NAME_BLOB& name) {
    const DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
    CERT_NAME_BLOB blob = name;
    const DWORD size = CertNameToStrW(X509_ASN_ENCODING, &blob, flags, nullptr, 0);
    if (size <= 1) return {};
    std::wstring text(size, L'\0');
    CertNameToStrW(X509_ASN_ENCODING, &blob, flags, text.data(), size);
    text.resize(size - 1);
    return ToUtf8(text.c_str());
}

std::string thumbprintOf(const CERT_CONTEXT& certificate) {
    BYTE hash[32];
    DWORD length = sizeof(hash);
    if (!CryptHashCertificate2(L"SHA256", 0, nullptr, certificate.pbCertEncoded,
                               certificate.cbCertEncoded, hash, &length) ||
        length != sizeof(hash))
        return {};
    std::string hex;
    for (const BYTE b : hash) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", b);
        hex += digits;
    }
    return hex;
}

// The signing certificate's names and thumbprint, which the pin compares.
void describeLeaf(const CRYPT_PROVIDER_SGNR& signer, installer_trust::Report& report) {
    if (signer.csCertChain == 0 || signer.pasCertChain == nullptr || signer.pasCertChain[0].pCert == nullptr)
        return;
    const CERT_CONTEXT& leaf = *signer.pasCertChain[0].pCert;
    report.signer = signerName(signer);
    report.thumbprint = thumbprintOf(leaf);
    report.subject = nameText(leaf.pCertInfo->Subject);
    report.issuer = nameText(leaf.pCertInfo->Issuer);
}

// The code-signing policy applied to the signer's chain once more. Windows' own check
// already includes it; systems that emulate the call (Wine) have been seen to accept a
// chain whose root nobody trusts, and a second look costs nothing.
LONG chainPolicyStatus(const CRYPT_PROVIDER_SGNR& signer) {
    if (signer.pChainContext == nullptr) return TRUST_E_NOSIGNATURE;
    CERT_CHAIN_POLICY_PARA parameters{};
    parameters.cbSize = sizeof(parameters);
    CERT_CHAIN_POLICY_STATUS policy{};
    policy.cbSize = sizeof(policy);
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, signer.pChainContext,
                                          &parameters, &policy))
        return TRUST_E_FAIL;
    return LONG(policy.dwError);
}

installer_trust::Report verify(std::wstring_view path, void* file) {
    const std::wstring filePath(path);
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = filePath.c_str();
    fileInfo.hFile = file;

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // Every certificate below the root must not have been revoked.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    installer_trust::Report report;
    report.result = trustResultOf(status);
    if (data.hWVTStateData != nullptr) {
        const CRYPT_PROVIDER_SGNR* signer = signerFrom(data.hWVTStateData);
        if (signer != nullptr) describeLeaf(*signer, report);
        if (report.result == installer_trust::Result::Trusted)
            report.result = signer ? trustResultOf(chainPolicyStatus(*signer))
                                   : installer_trust::Result::NotSigned;
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    }
    return report;
}

installer_trust::Report failed() {
    installer_trust::Report report;
    report.result = installer_trust::Result::Failed;
    return report;
}

// The check the caller chose (the system's by default), then the installer's own build from
// its version record, read from the same held file.
installer_trust::Report inspect(std::wstring_view path, HANDLE file, SignatureCheck check) {
    installer_trust::Report report = (check ? check : verify)(path, file);
    report.build = installerBuild(path);
    return report;
}

} // namespace

std::optional<std::int64_t> installerBuild(std::wstring_view path) {
    const std::wstring filePath(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(filePath.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> record(size);
    if (!GetFileVersionInfoW(filePath.c_str(), 0, size, record.data())) return std::nullopt;
    // The string tables the record lists, in its order; then the usual English one.
    struct Translation {
        WORD language;
        WORD codePage;
    };
    std::vector<Translation> tables;
    Translation* listed = nullptr;
    UINT listedBytes = 0;
    if (VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&listed),
                       &listedBytes) &&
        listed != nullptr)
        tables.assign(listed, listed + listedBytes / sizeof(Translation));
    tables.push_back({0x0409, 1200});
    for (const Translation& table : tables) {
        wchar_t key[64];
        std::swprintf(key, std::size(key), L"\\StringFileInfo\\%04x%04x\\ProductVersion", table.language,
                      table.codePage);
        wchar_t* value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(record.data(), key, reinterpret_cast<void**>(&value), &length) && value != nullptr &&
            length > 0)
            return installer_trust::buildOf(ToUtf8(std::wstring(value, wcsnlen(value, length)).c_str()));
    }
    // A record without a product version names no build.
    return 0;
}

installer_trust::Result trustResultOf(long status) {
    using installer_trust::Result;
    switch (static_cast<HRESULT>(status)) {
    case ERROR_SUCCESS:
        return Result::Trusted;
    case TRUST_E_NOSIGNATURE:
        return Result::NotSigned;
    case TRUST_E_BAD_DIGEST:
    case static_cast<HRESULT>(CRYPT_E_HASH_VALUE):
        return Result::BadDigest;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
        return Result::UntrustedRoot;
    case CERT_E_EXPIRED:
        return Result::Expired;
    case CERT_E_REVOKED:
        return Result::Revoked;
    case TRUST_E_EXPLICIT_DISTRUST:
    case TRUST_E_SUBJECT_NOT_TRUSTED:
        return Result::Distrusted;
    default:
        return Result::Failed;
    }
}

installer_trust::Report checkSignature(std::wstring_view path) {
    const std::wstring filePath(path);
    HANDLE file = CreateFileW(filePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed();
    const installer_trust::Report report = inspect(path, file, nullptr);
    CloseHandle(file);
    return report;
}

InstallerStart startVerifiedInstaller(std::wstring_view path,
                                      const std::vector<std::wstring>& arguments,
                                      const installer_trust::Pin& pin, std::int64_t runningBuild,
                                      SignatureCheck check) {
    InstallerStart outcome;
    const std::wstring filePath(path);
    // Read sharing only: until the process has been created from these bytes, nobody can
    // write, rename or delete the file that was checked.
    HANDLE file = CreateFileW(filePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        outcome.report = failed();
        return outcome;
    }
    outcome.report = inspect(path, file, check);
    outcome.allowed = installer_trust::mayStart(outcome.report, pin, runningBuild);
    if (outcome.allowed) {
        std::wstring commandLine = quotedArgument(filePath);
        for (const std::wstring& argument : arguments)
            commandLine += L" " + quotedArgument(argument);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (CreateProcessW(filePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                           nullptr, nullptr, &startup, &process)) {
            outcome.started = true;
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    CloseHandle(file);
    return outcome;
}

} // namespace pelloria::win32
