/*
 * Decides whether a checked installer may run by passing its report through an ordered series of
 * gates, and puts the outcome into words. The pin is built from text settings, and judge is the
 * one place where report, pin and running build number meet. Both mayStart and describe go through
 * judge, so the decision and its explanation agree for the same arguments. No state is kept and no
 * file is read here: the answer is only as good as the report passed in.
 */
#include "desktop/installer_trust.h"

#include <limits>

namespace installer_trust {

namespace {

// "82:a2:a8 …" or "82A2A8…" as 64 upper-case hex digits; empty when it is not a SHA-256.
std::string normalisedThumbprint(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == ' ' || c == '\t') continue;
        if (c >= '0' && c <= '9') digits += c;
        else if (c >= 'a' && c <= 'f') digits += char(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'F') digits += c;
        else return {};
    }
    // The length test comes after the separators are dropped, so 64 digits with colons between the
    // pairs pass, while a digit missing or too many gives an empty text.
    return digits.size() == 64 ? digits : std::string();
}

// Either route is enough. The report's thumbprint is normalised here but the pin's entries are
// compared as they stand, so a Pin filled without pinFrom must already hold bare upper-case
// digits. The name route needs both pinned names: with either one empty it never matches.
bool pinned(const Report& report, const Pin& pin) {
    for (const std::string& thumbprint : pin.thumbprints)
        if (!report.thumbprint.empty() && normalisedThumbprint(report.thumbprint) == thumbprint) return true;
    return !pin.subject.empty() && !pin.issuer.empty() && report.subject == pin.subject &&
           report.issuer == pin.issuer;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

Pin pinFrom(std::string_view thumbprints, std::string_view subject, std::string_view issuer) {
    Pin pin;
    std::size_t start = 0;
    // The bound includes the size itself because a trailing separator leaves start there: substr
    // then yields an empty entry, which is dropped, and the missing next separator ends the loop.
    while (start <= thumbprints.size()) {
        const std::size_t end = thumbprints.find_first_of(";,", start);
        const std::string_view entry =
            thumbprints.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (std::string digits = normalisedThumbprint(entry); !digits.empty()) pin.thumbprints.push_back(std::move(digits));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    pin.subject = subject;
    pin.issuer = issuer;
    return pin;
}

std::int64_t buildOf(std::string_view productVersion) {
    const std::size_t plus = productVersion.find('+');
    if (plus == std::string_view::npos || plus + 1 == productVersion.size()) return 0;
    std::int64_t build = 0;
    for (const char c : productVersion.substr(plus + 1)) {
        // Digits only: "+113" or " 113" are not whole numbers in the version's sense.
        if (c < '0' || c > '9') return 0;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined. With build at
        // 922337203685477580 a next digit 7 still fits and gives the 64-bit maximum, while 8 makes
        // the limit 922337203685477579 and the result 0.
        if (build > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return 0;
        build = build * 10 + digit;
    }
    return build;
}

// The order matters: the first gate that fails names the verdict, and NotNewer and Start are
// reached only once a build number is known to be present, which lets describe dereference it in
// those cases.
Verdict judge(const Report& report, const Pin& pin, std::int64_t runningBuild) {
    if (report.result != Result::Trusted) return Verdict::BadSignature;
    if (pin.empty()) return Verdict::NoPin;
    if (!pinned(report, pin)) return Verdict::NotPinned;
    // Signed by the publisher is not enough: an older installer of theirs, offered again,
    // would put back what a later build fixed.
    if (!report.build || *report.build <= 0) return Verdict::NoVersion;
    // Equality is refused too: with build 113 running, 113 is NotNewer and 114 starts.
    if (*report.build <= runningBuild) return Verdict::NotNewer;
    return Verdict::Start;
}

bool mayStart(const Report& report, const Pin& pin, std::int64_t runningBuild) {
    return judge(report, pin, runningBuild) == Verdict::Start;
}

std::string describe(const Report& report, const Pin& pin, std::int64_t runningBuild) {
    switch (judge(report, pin, runningBuild)) {
    case Verdict::Start:
        return "the installer of build " + std::to_string(*report.build) + " is signed by " + quoted(report.signer);
    case Verdict::NoPin:
        return "this build trusts no certificate to sign its updates";
    case Verdict::NotPinned:
    {
        std::string text = "the installer is signed by " + quoted(report.signer) +
                           " but not with the certificate this build trusts";
        // What a release engineer needs to see which certificate it was.
        if (!report.subject.empty())
            text += " (its certificate is " + report.subject + ", issued by " + report.issuer + ", SHA-256 " +
                    report.thumbprint + ")";
        return text;
    }
    case Verdict::NoVersion:
        return report.build ? "the installer's version record carries no build number"
                            : "the installer has no version record";
    case Verdict::NotNewer:
        if (*report.build == runningBuild)
            return "the installer is build " + std::to_string(*report.build) + ", the build already running";
        return "the installer is build " + std::to_string(*report.build) + ", older than the running build " +
               std::to_string(runningBuild);
    // The verdict alone doesn't tell why the signature failed, so control leaves this switch and
    // the report's own result picks the wording below.
    case Verdict::BadSignature:
        break;
    }
    switch (report.result) {
    case Result::NotSigned: return "the installer is not signed";
    case Result::BadDigest: return "the installer was changed after it was signed";
    case Result::UntrustedRoot: return "the installer's certificate is not trusted";
    case Result::Expired: return "the installer's certificate has expired";
    case Result::Revoked: return "the installer's certificate was revoked";
    case Result::Distrusted: return "the installer's publisher is distrusted";
    case Result::Unavailable: return "this system cannot check the installer's signature";
    // Trusted can't arrive here, because judge gives BadSignature only for other results.
    case Result::Trusted:
    case Result::Failed: break;
    }
    return "the installer's signature could not be verified";
}

} // namespace installer_trust
