#include "desktop/update.h"

#include "desktop/installer_trust.h"

#include "safe_address.h"
#include "service/api.h"
#include "net/config.h"

#include <QJsonValue>
#include <QUrl>

#ifndef PELLORIA_PRODUCT_VERSION
#define PELLORIA_PRODUCT_VERSION "0"
#endif

using namespace Qt::StringLiterals;

namespace {

struct State {
    Observable<std::optional<AppUpdate>> available;
    qint64 dismissed = 0;
    // When set, the two overrides replace the compiled-in build and flavour; _reset() leaves them
    // as they are.
    std::optional<qint64> runningOverride;
    std::optional<UpdateCheck::Flavour> flavourOverride;
};

State& state() {
    static State s;
    return s;
}

// A member that must be text or absent; false for any other type.
bool readText(const QJsonObject& o, QLatin1StringView key, std::optional<QString>& out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}

// A build number taken as an integer (a fraction is dropped); 0 when absent.
bool readBuild(const QJsonObject& o, QLatin1StringView key, qint64& out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        out = 0;
        return true;
    }
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // Within this range a double holds whole numbers exactly and the cast is defined; NaN fails
    // the comparisons and is refused too.
    if (!(d > -9e15 && d < 9e15)) return false;
    out = static_cast<qint64>(d);
    return true;
}

bool isHexDigest(const QString& text) {
    if (text.size() != 64) return false;
    for (const QChar c : text)
        if (!c.isDigit() && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F')) return false;
    return true;
}

} // namespace

Observable<std::optional<AppUpdate>>& UpdateCheck::available() { return state().available; }

qint64 UpdateCheck::_buildOf(const QString& productVersion) {
    // The same rule reads an installer's build from its version record.
    return installer_trust::buildOf(productVersion.toStdString());
}

qint64 UpdateCheck::runningBuild() {
    if (state().runningOverride) return *state().runningOverride;
    return _buildOf(QStringLiteral(PELLORIA_PRODUCT_VERSION));
}

UpdateCheck::Flavour UpdateCheck::flavour() {
    if (state().flavourOverride) return *state().flavourOverride;
#if defined(Q_OS_WIN)
    return Flavour::Windows;
#elif defined(Q_OS_LINUX)
    return Flavour::Linux;
#else
    return Flavour::None;
#endif
}

std::optional<AppUpdate> UpdateCheck::_offer(const QJsonObject& versionFile, qint64 running,
                                             qint64 dismissed, Flavour flavour, const QString& origin) {
    if (flavour == Flavour::None) return std::nullopt;
    const bool windows = flavour == Flavour::Windows;
    std::optional<QString> address;
    std::optional<QString> sha256;
    qint64 build = 0;
    if (!readText(versionFile, windows ? "windows"_L1 : "linux"_L1, address)) return std::nullopt;
    if (!readBuild(versionFile, windows ? "windowsBuild"_L1 : "linuxBuild"_L1, build)) return std::nullopt;
    if (windows) {
        if (!readText(versionFile, "windowsSha256"_L1, sha256)) return std::nullopt;
        // A digest that cannot be one would refuse every download: the file is broken.
        if (sha256 && !isHexDigest(*sha256)) return std::nullopt;
    }
    if (!(running < build) || build == dismissed || !address) return std::nullopt;

    const QUrl resolved = QUrl(origin + u'/').resolved(QUrl(*address));
    // Only secure web addresses: the browser must never be handed a local file, an address
    // that starts another program, or a page that anyone on the way could rewrite.
    if (!resolved.isValid() || !safe_address::refusal(resolved.toString(QUrl::FullyEncoded)).isEmpty())
        return std::nullopt;
    AppUpdate update;
    update.windowsBuild = build;
    update.url = resolved.toString(QUrl::FullyEncoded);
    if (sha256) update.sha256 = sha256->toLower();
    update.opensInBrowser = !windows;
    return update;
}

QCoro::Task<void> UpdateCheck::run() {
    try {
        const qint64 running = runningBuild();
        const std::optional<QJsonObject> file = co_await Api::latestRelease();
        if (!file) co_return;
        // The dismissed build is read after the wait, so a dismissal made while the request was
        // running still counts. When there is nothing to offer, an earlier offer stays in place.
        if (auto offer = _offer(*file, running, state().dismissed, flavour(), config::serviceOrigin()))
            state().available.set(std::move(offer));
    } catch (...) {
        // A check that fails changes nothing; the next one is three hours away.
    }
}

void UpdateCheck::dismiss() {
    State& s = state();
    // The build number has to be taken before the next line clears the offer it comes from.
    s.dismissed = s.available.value() ? s.available.value()->windowsBuild : 0;
    s.available.set(std::nullopt);
}

void UpdateCheck::_setRunningBuild(std::optional<qint64> build) { state().runningOverride = build; }
void UpdateCheck::_setFlavour(std::optional<Flavour> flavour) { state().flavourOverride = flavour; }

void UpdateCheck::_reset() {
    state().dismissed = 0;
    state().available.set(std::nullopt);
}
