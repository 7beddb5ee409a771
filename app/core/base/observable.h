#pragma once

#include <QObject>

#include <functional>

// The one notifier behind every observable value of the engine (theme mode, current tab,
// download list, update progress): Qt signals cannot live in a template, so the template
// below owns one of these and screens connect to its `changed` signal.
class ObservableNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// A value plus a signal when it changes. Setting an equal value stays silent.
template <typename T>
class Observable {
public:
    explicit Observable(T initial = T{}) : m_value(std::move(initial)) {}

    [[nodiscard]] const T& value() const { return m_value; }
    void set(T v) {
        if (v == m_value) return;
        m_value = std::move(v);
        emit m_notifier.changed();
    }
    // Always notifies: for values whose equality is expensive or meaningless (lists).
    void publish(T v) {
        m_value = std::move(v);
        emit m_notifier.changed();
    }
    template <typename Fn>
    QMetaObject::Connection onChange(const QObject* context, Fn&& fn) const {
        return QObject::connect(&m_notifier, &ObservableNotifier::changed, context, std::forward<Fn>(fn));
    }
    [[nodiscard]] const ObservableNotifier* notifier() const { return &m_notifier; }

private:
    T m_value;
    ObservableNotifier m_notifier;
};
