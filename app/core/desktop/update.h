#pragma once

#include "errors.h"
#include "observable.h"

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

// A downloaded installer that failed a check (its digest or its signature); it has been
// deleted and was never started.
class InstallerRefused : public PelloriaError {
public:
    using PelloriaError::PelloriaError;
};

// An update on offer. On Windows `url` is the installer, which the client downloads,
// verifies and runs; elsewhere it is a download page that opens in the browser.
struct AppUpdate {
    qint64 windowsBuild = 0; // the build number on offer (the Linux build on Linux)
    QString url;             // absolute
    // Lower-case hex SHA-256 the installer must have, when the version file gives one.
    std::optional<QString> sha256;
    bool opensInBrowser = false;

    friend bool operator==(const AppUpdate&, const AppUpdate&) = default;
};

// The periodic look at the service's version file: decides whether a newer build than the
// running one is on offer and publishes it for the banner. Static members only.
class UpdateCheck {
public:
    UpdateCheck() = delete;

    // Which members of the version file name this system's build.
    enum class Flavour {
        Windows, // "windows", "windowsBuild", "windowsSha256": an installer to run
        Linux,   // "linux", "linuxBuild": a download page
        None     // no build for this system is ever offered
    };

    // How often the home screen runs the check: every three hours.
    static constexpr std::chrono::seconds interval{10800};

    [[nodiscard]] static Observable<std::optional<AppUpdate>>& available();
    // Fetches the version file and publishes a newer build; never fails, and never
    // withdraws an earlier offer.
    static QCoro::Task<void> run();
    // Hides the offered build for the rest of the run.
    static void dismiss();

    // The running build: the number after the first "+" of the product version, else 0.
    [[nodiscard]] static qint64 runningBuild();
    [[nodiscard]] static qint64 _buildOf(const QString& productVersion);
    // The offer a version file makes to `running`, or none (also for a member of the wrong
    // type, or an address that is not a secure https one). Relative addresses are
    // resolved against `origin`.
    [[nodiscard]] static std::optional<AppUpdate> _offer(const QJsonObject& versionFile, qint64 running,
                                                         qint64 dismissed, Flavour flavour,
                                                         const QString& origin);
    [[nodiscard]] static Flavour flavour();

    // --- for tests ---
    static void _setRunningBuild(std::optional<qint64> build);
    static void _setFlavour(std::optional<Flavour> flavour);
    // Back to the state at start: nothing offered, nothing dismissed.
    static void _reset();
};
