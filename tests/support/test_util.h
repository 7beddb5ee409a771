#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>
#include <stdexcept>

// Waits on a real event loop until `done()` holds or `ms` pass. QTest::qWaitFor sleeps
// between its rounds of events, which starves I/O that hands data over in many small steps.
template <typename Predicate>
bool waitUntil(Predicate done, int ms = 20'000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(2);
    limit.start(ms);
    loop.exec();
    return done();
}

// Runs a task to its end on a nested event loop and fails the test, instead of hanging,
// when it takes longer than `limit`.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    using Stored = std::conditional_t<std::is_void_v<T>, int, T>;
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::optional<Stored> result;
    };
    // Shared, so that a task still running after a failed wait writes into live memory.
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                s->result = 0;
            } else {
                s->result = co_await std::move(t);
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
    }(std::move(task), state);
    if (!waitUntil([&] { return state->done; }, static_cast<int>(limit.count())))
        throw std::runtime_error("task did not finish in time");
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->result);
}

// Asserts that running `task` raises E and hands the error to `check`.
#define PELLORIA_EXPECT_THROW(expr, E, check)                                                      \
    do {                                                                                           \
        bool thrown_ = false;                                                                      \
        try {                                                                                      \
            (void)(expr);                                                                          \
        } catch (const E& e_) {                                                                    \
            thrown_ = true;                                                                        \
            check(e_);                                                                             \
        }                                                                                          \
        QVERIFY2(thrown_, "expected " #E);                                                         \
    } while (false)
