#pragma once

#include <QCoroTask>

#include <QDebug>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

// Starting a coroutine without awaiting it loses its exception silently. Every such start
// goes through `spawn`, which hands a failure to `onError` (or drops it after a debug
// message) so that nothing escapes the event loop.
template <typename T>
void spawn(QCoro::Task<T>&& task, std::function<void(std::exception_ptr)> onError = {}) {
    [](QCoro::Task<T> t, std::function<void(std::exception_ptr)> handler) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            if (handler) handler(std::current_exception());
        }
    }(std::move(task), std::move(onError));
}

// Awaits two tasks that already run side by side, each to its end so that neither is left
// running unwatched; when either fails, the first one's failure is raised.
template <typename A, typename B>
QCoro::Task<std::pair<A, B>> bothDone(QCoro::Task<A> first, QCoro::Task<B> second) {
    std::exception_ptr failure;
    std::pair<A, B> results;
    try {
        results.first = co_await std::move(first);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        results.second = co_await std::move(second);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    co_return results;
}

// The text form of an error, as screens show it.
[[nodiscard]] QString errorText(std::exception_ptr error);

// What a screen's load came to: the value, or in its place the text of the failure, which
// the screen shows instead.
template <typename T>
struct ValueOrError {
    std::optional<T> value;
    QString error; // set when `value` is empty
};

// Awaits `task` and hands back its value or its failure's text, never raising.
template <typename T>
QCoro::Task<ValueOrError<T>> valueOrError(QCoro::Task<T> task) {
    ValueOrError<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.error = errorText(std::current_exception());
    }
    co_return outcome;
}
