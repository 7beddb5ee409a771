#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <memory>
#include <optional>

// Fires once when an overlay or page hands back its answer.
class CompletionSignal : public QObject {
    Q_OBJECT
signals:
    void done();
};

// The answer of something the user closes later (a dialog, a sheet, a pushed page),
// awaitable as a coroutine. The state is shared, so the awaiting side never depends on
// the widget that answers still existing; the first answer wins.
template <typename T> class Completion {
public:
    Completion() : m_state(std::make_shared<State>()) {}

    void complete(T value) const {
        if (m_state->done) return;
        m_state->done = true;
        m_state->value = std::move(value);
        emit m_state->signal.done();
    }
    [[nodiscard]] bool isDone() const { return m_state->done; }

    [[nodiscard]] QCoro::Task<T> wait() const {
        auto state = m_state;
        if (!state->done) co_await qCoro(&state->signal, &CompletionSignal::done);
        // A copy, so that every waiter gets the answer.
        co_return T(*state->value);
    }

private:
    struct State {
        CompletionSignal signal;
        bool done = false;
        std::optional<T> value;
    };
    std::shared_ptr<State> m_state;
};
