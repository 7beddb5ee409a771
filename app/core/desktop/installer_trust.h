#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The common name of the certificate that signed the file, for messages; empty when
    // there is none.
    std::string signer;
    // The signing (leaf) certificate: the SHA-256 of its DER encoding in upper-case hex,
    // and its subject and issuer as Windows writes distinguished names, most specific
    // part first ("CN=Pelloria, O=Pelloria Ltd, C=DE"). Empty when there is none.
    std::string thumbprint;
    std::string subject;
    std::string issuer;
    // The build number of the installer's own version record (the whole number after "+"
    // of its product version; 0 when that has none); none when it has no version record.
    std::optional<std::int64_t> build;
};

// The certificate an installer must be signed with: one of `thumbprints`, or exactly
// `subject` issued by exactly `issuer`. A system trust check that passes is not enough on
// its own: every public CA sells certificates whose common name reads like anyone's.
struct Pin {
    std::vector<std::string> thumbprints; // upper-case hex, 64 digits each
    std::string subject;
    std::string issuer;

    [[nodiscard]] bool empty() const { return thumbprints.empty() && (subject.empty() || issuer.empty()); }
};

// The pin from the build's settings: `thumbprints` is a list separated by ';' or ',' whose
// entries may carry ':' or spaces between the digits (as openssl and Windows print them).
// An entry that is not 64 hex digits is dropped, so a typing error trusts fewer, never more.
[[nodiscard]] Pin pinFrom(std::string_view thumbprints, std::string_view subject, std::string_view issuer);

// The whole number after the first "+" of a product version ("2.0.13+113" gives 113); 0
// when there is none or it is not made of digits alone.
[[nodiscard]] std::int64_t buildOf(std::string_view productVersion);

enum class Verdict {
    Start,        // trusted, pinned, and newer than the running build
    BadSignature, // the system's check refused it (the report's result says why)
    NoPin,        // this build pins no certificate
    NotPinned,    // trusted by the system, but not signed with the pinned certificate
    NoVersion,    // no version record, or no build number in it
    NotNewer      // its build is not newer than the running one (a downgrade or a replay)
};

[[nodiscard]] Verdict judge(const Report& report, const Pin& pin, std::int64_t runningBuild);

// True only for a trusted signature with the pinned certificate on an installer of a
// newer build than `runningBuild`.
[[nodiscard]] bool mayStart(const Report& report, const Pin& pin, std::int64_t runningBuild);

// A short English clause saying why an installer was refused (or that it was accepted).
[[nodiscard]] std::string describe(const Report& report, const Pin& pin, std::int64_t runningBuild);

} // namespace installer_trust
