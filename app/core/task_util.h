#pragma once

#include <QCoroTask>

#include <QDebug>

#include <exception>
#include <functional>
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

// The text form of an error, as screens show it.
[[nodiscard]] QString errorText(std::exception_ptr error);
