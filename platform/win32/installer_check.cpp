#include "pelloria_win32.h"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

// The system's Authenticode check of a downloaded update installer, and its start while
// the checked bytes cannot be swapped. Whether a report allows the start is decided by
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
    installer_trust::Report report{trustResultOf(status), {}};
    if (data.hWVTStateData != nullptr) {
        const CRYPT_PROVIDER_SGNR* signer = signerFrom(data.hWVTStateData);
        if (signer != nullptr) report.signer = signerName(*signer);
        if (report.result == installer_trust::Result::Trusted)
            report.result = signer ? trustResultOf(chainPolicyStatus(*signer))
                                   : installer_trust::Result::NotSigned;
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    }
    return report;
}

} // namespace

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
    if (file == INVALID_HANDLE_VALUE) return {installer_trust::Result::Failed, {}};
    const installer_trust::Report report = verify(path, file);
    CloseHandle(file);
    return report;
}

InstallerStart startVerifiedInstaller(std::wstring_view path,
                                      const std::vector<std::wstring>& arguments,
                                      const std::string& expectedPublisher, SignatureCheck check) {
    InstallerStart outcome;
    const std::wstring filePath(path);
    // Read sharing only: until the process has been created from these bytes, nobody can
    // write, rename or delete the file that was checked.
    HANDLE file = CreateFileW(filePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        outcome.report = {installer_trust::Result::Failed, {}};
        return outcome;
    }
    outcome.report = (check ? check : verify)(path, file);
    outcome.allowed = installer_trust::mayStart(outcome.report, expectedPublisher);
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
