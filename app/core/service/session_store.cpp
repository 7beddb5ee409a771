#include "service/session_store.h"

#include "net/config.h"

#include <QCoreApplication>
#include <QPointer>

#ifdef PELLORIA_HAVE_KEYCHAIN
#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>
#include <qt6keychain/keychain.h>
#endif

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace session_store {

QString entryKey(const QString& origin) {
    return u"desktop_cookie "_s + origin;
}

#ifdef PELLORIA_HAVE_KEYCHAIN
namespace {

using namespace std::chrono_literals;

// A credential store that does not answer (a session bus without a secret service can
// leave a request hanging) must not hold start-up hostage.
constexpr auto storeTimeout = 5s;

QString serviceName() {
    const QString app = QCoreApplication::applicationName();
    return app.isEmpty() ? u"Pelloria"_s : app;
}

const QString unboundKey = u"desktop_cookie"_s;

struct Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Runs one job to its end (or the time limit) and reports what it said.
QCoro::Task<Outcome> run(QKeychain::Job* job) {
    auto outcome = std::make_shared<Outcome>();
    // One timer is both the time limit and the wake-up: the job's answer restarts it
    // with no delay.
    auto gate = std::make_shared<QTimer>();
    gate->setSingleShot(true);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, gate](QKeychain::Job* j) {
        outcome->finished = true;
        outcome->error = j->error();
        if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j)) outcome->text = r->textData();
        j->deleteLater();
        gate->start(0);
    });
    gate->start(storeTimeout);
    job->start();
    co_await gate.get();
    co_return *outcome;
}

} // namespace

QCoro::Task<std::optional<QString>> read() {
    auto* job = new QKeychain::ReadPasswordJob(serviceName());
    job->setKey(entryKey(config::serviceOrigin()));
    const Outcome o = co_await run(job);
    if (!o.finished || o.error != QKeychain::NoError || o.text.isEmpty()) co_return std::nullopt;
    co_return o.text;
}

QCoro::Task<bool> write(QString cookie) {
    auto* job = new QKeychain::WritePasswordJob(serviceName());
    job->setKey(entryKey(config::serviceOrigin()));
    job->setTextData(cookie);
    const Outcome o = co_await run(job);
    co_return o.finished&& o.error == QKeychain::NoError;
}

QCoro::Task<void> remove() {
    auto* job = new QKeychain::DeletePasswordJob(serviceName());
    job->setKey(entryKey(config::serviceOrigin()));
    (void)co_await run(job);
}

QCoro::Task<void> removeUnbound() {
    auto* job = new QKeychain::DeletePasswordJob(serviceName());
    job->setKey(unboundKey);
    (void)co_await run(job);
}

bool available() {
    return true;
}

#else

QCoro::Task<std::optional<QString>> read() {
    co_return std::nullopt;
}
QCoro::Task<bool> write(QString) {
    co_return false;
}
QCoro::Task<void> remove() {
    co_return;
}
QCoro::Task<void> removeUnbound() {
    co_return;
}
bool available() {
    return false;
}

#endif

} // namespace session_store
