#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

// One preference as a typed value: read from the preferences store on first use, kept in
// memory after that (the senders that consult it on every chunk never touch the disk), and
// written through when it changes. A value can also be set for this process alone, leaving
// what is stored untouched (a command-line option). Every value, read or given, passes
// through `normalize`, so a bad stored entry or a bad argument ends as a valid value.
template <typename T>
class CachedSetting {
public:
    using Normalize = T (*)(T);

    CachedSetting(QString key, T fallback, Normalize normalize = nullptr)
        : m_key(std::move(key)), m_fallback(std::move(fallback)), m_normalize(normalize) {}

    CachedSetting(const CachedSetting&) = delete;
    CachedSetting& operator=(const CachedSetting&) = delete;

    [[nodiscard]] T value() const {
        if (!m_value) {
            // A process that never named itself has no preferences store yet: nothing is
            // cached, so the stored value is read once it has one.
            if (!hasStore()) return m_fallback;
            m_value = stored();
        }
        return *m_value;
    }
    [[nodiscard]] T operator()() const { return value(); }

    // Keeps `v` and stores it. False when the store could not be written (the value is
    // still in force for this run). Without a preferences store it lives for the run only,
    // as it would without a disk.
    [[nodiscard]] bool set(T v) {
        m_value = normalized(std::move(v));
        if (!hasStore()) return true;
        QSettings settings;
        settings.setValue(m_key, QVariant::fromValue(*m_value));
        settings.sync();
        return settings.status() == QSettings::NoError;
    }

    // In force for this process only; the stored preference stays as it was.
    void setForRun(T v) { m_value = normalized(std::move(v)); }

    // Reads the stored value again (another process, or a test, changed it).
    void reload() { m_value.reset(); }

    [[nodiscard]] const QString& key() const { return m_key; }

private:
    static bool hasStore() { return !QCoreApplication::organizationName().isEmpty(); }

    T normalized(T v) const { return m_normalize ? m_normalize(std::move(v)) : v; }

    T stored() const {
        QVariant v = QSettings().value(m_key);
        if (!v.isValid() || !v.convert(QMetaType::fromType<T>())) return m_fallback;
        return normalized(v.value<T>());
    }

    QString m_key;
    T m_fallback;
    Normalize m_normalize;
    mutable std::optional<T> m_value;
};
