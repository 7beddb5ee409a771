/*
 * Keeps the current theme in one shared observable and its name in QSettings, with name() and
 * fromName() as the two directions of the mapping.
 */
#include "theme_choice.h"

#include <QSettings>

using namespace Qt::StringLiterals;

Observable<ThemeMode>& ThemeChoice::mode() {
    static Observable<ThemeMode> value(ThemeMode::System);
    return value;
}

QString ThemeChoice::name(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::Light:
        return u"light"_s;
    case ThemeMode::Dark:
        return u"dark"_s;
    case ThemeMode::System:
        break;
    }
    return u"system"_s;
}

// Compares against name(), so each spelling exists once. A new mode must join this list too, or
// load() would read its stored name as System.
std::optional<ThemeMode> ThemeChoice::fromName(const QString& name) {
    for (ThemeMode m : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark})
        if (ThemeChoice::name(m) == name) return m;
    return std::nullopt;
}

QCoro::Task<void> ThemeChoice::load() {
    const QSettings settings;
    const QString stored = settings.value(QLatin1StringView(settingsKey)).toString();
    mode().set(fromName(stored).value_or(ThemeMode::System));
    co_return;
}

QCoro::Task<void> ThemeChoice::set(ThemeMode m) {
    mode().set(m);
    QSettings settings;
    settings.setValue(QLatin1StringView(settingsKey), name(m));
    co_return;
}
