#pragma once

#include <string>

// Whether a downloaded installer may be started, from what the system's signature check
// reported. Kept free of Qt and of Windows headers so that the rule is the same code on
// every system and is tested where Windows is not at hand; the Windows call that produces
// the report lives in the platform layer.
namespace installer_trust {

// The outcome of the system's Authenticode check, reduced to what the rule needs.
enum class Result {
    Trusted,        // signed, chain to a trusted root, bytes unchanged since signing
    NotSigned,      // no signature at all
    BadDigest,      // signed, but the bytes were changed after signing
    UntrustedRoot,  // the chain ends at a root the system does not trust
    Expired,        // a certificate of the chain had expired at signing time
    Revoked,        // a certificate of the chain was revoked
    Distrusted,     // the publisher or a certificate is explicitly distrusted
    Unavailable,    // the check itself could not run (no such system call here)
    Failed          // any other refusal
};

struct Report {
    Result result = Result::Unavailable;
    // The subject (common name) of the certificate that signed the file, as the system
    // gives it; empty when there is none.
    std::string signer;
};

// True only for a trusted signature whose signer is exactly `expectedPublisher`; an empty
// expected publisher trusts no one.
[[nodiscard]] bool mayStart(const Report& report, const std::string& expectedPublisher);

// A short English sentence for a refusal, shown nowhere but in logs and errors.
[[nodiscard]] std::string describe(const Report& report, const std::string& expectedPublisher);

} // namespace installer_trust
