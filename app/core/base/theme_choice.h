#pragma once

#include "observable.h"

#include <QCoroTask>
#include <QString>
#include <optional>

enum class ThemeMode { System, Light, Dark };

// The user's choice between following the system and a fixed light or dark look. It is
// read before the first frame so the app never flashes the wrong brightness, and it is
// persisted as a plain name because nothing about it is secret.
class ThemeChoice {
public:
    ThemeChoice() = delete;

    [[nodiscard]] static Observable<ThemeMode>& mode();

    // Reads "qe.themeMode"; an unknown or missing name selects System.
    static QCoro::Task<void> load();
    // Switches at once, then stores the name.
    static QCoro::Task<void> set(ThemeMode mode);

    [[nodiscard]] static QString name(ThemeMode mode);
    // Exact, case-sensitive match of one of the three names.
    [[nodiscard]] static std::optional<ThemeMode> fromName(const QString& name);

    static constexpr const char* settingsKey = "qe.themeMode";
};
