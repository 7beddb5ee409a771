#pragma once

#include <QString>

// What a user or a bug report needs to tell one build from another: the release version and the
// build number that the self-update compares with the service's version file. Every program
// answers `--version` from here, so the figures never differ between them.
namespace build_info {

// "2.0.0", from the project's version.
[[nodiscard]] QString version();
// The whole number after "+" in the product version; 0 for a build made without one.
[[nodiscard]] qint64 buildNumber();
// "PROGRAM 2.0.0 (build N)", the line `--version` prints.
[[nodiscard]] QString versionLine(const QString& program);

} // namespace build_info
