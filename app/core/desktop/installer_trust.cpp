/*
 * Decides from a signature report whether an installer may start, and puts the reason into words
 * when it may not. mayStart() and describe() test the same report against the same publisher, so a
 * refusal can be explained from the values that caused it. Neither keeps any state.
 */
#include "desktop/installer_trust.h"

namespace installer_trust {

bool mayStart(const Report& report, const std::string& expectedPublisher) {
    return report.result == Result::Trusted && !expectedPublisher.empty() &&
           report.signer == expectedPublisher;
}

std::string describe(const Report& report, const std::string& expectedPublisher) {
    switch (report.result) {
    case Result::Trusted:
        // A Trusted result can still be refused, so the two publisher conditions of mayStart() are
        // told apart first.
        if (expectedPublisher.empty()) return "no publisher is configured to trust";
        if (report.signer != expectedPublisher)
            return "the installer is signed by \"" + report.signer + "\", not by \"" + expectedPublisher + "\"";
        return "the installer is signed by " + expectedPublisher;
    case Result::NotSigned: return "the installer is not signed";
    case Result::BadDigest: return "the installer was changed after it was signed";
    case Result::UntrustedRoot: return "the installer's certificate is not trusted";
    case Result::Expired: return "the installer's certificate has expired";
    case Result::Revoked: return "the installer's certificate was revoked";
    case Result::Distrusted: return "the installer's publisher is distrusted";
    case Result::Unavailable: return "this system cannot check the installer's signature";
    case Result::Failed: break;
    }
    // Reached by Failed and by a value outside the enumeration.
    return "the installer's signature could not be verified";
}

} // namespace installer_trust
