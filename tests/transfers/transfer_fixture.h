#pragma once

#include "service/api.h"
#include "net/config.h"
#include "service/session.h"
#include "transfers/upload_limit.h"
#include "transfers/upload_queue.h"
#include "transfers/upload_store.h"
#include "transfers/desktop_transfer.h"
#include "devservice.h"
#include "transfers/downloads.h"
#include "test_util.h"
#include "transfers/timing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// A signed-in engine against a fresh local service, with the waits of the upload engine
// cut short, plus the few helpers the transfer tests share: files of a given size, their
// SHA-256, a stored file's SHA-256, and the service's request log by method.
struct TransferFixture {
    DevService service;
    QTemporaryDir dir;
    QString cookie;

    template <typename Predicate> static bool waitFor(Predicate done, int ms = 20'000) {
        return waitUntil(done, ms);
    }

    template <typename T>
    static T run(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        return runTask(std::move(task), limit);
    }

    bool start() {
        if (!service.start()) return false;
        service.createAccount(QStringLiteral("u@pelloria.test"), QStringLiteral("pw-u"),
                              QStringLiteral("U"));
        cookie = service.signIn(QStringLiteral("u@pelloria.test"));
        Desktop::_setCookie(cookie);
        config::setServiceOrigin(service.origin());
        Downloads::setFolder(dir.filePath(QStringLiteral("downloads")));
        return true;
    }

    // Production waits scaled down; the ladder's unit and the stall limit per test.
    static void fastTiming(std::chrono::milliseconds retryUnit = std::chrono::milliseconds(1),
                           std::chrono::milliseconds stallLimit = std::chrono::milliseconds(3000)) {
        TransferTiming t;
        t.retryUnit = retryUnit;
        t.stallTick = std::chrono::milliseconds(100);
        t.stallLimit = stallLimit;
        t.jsonResponse = std::chrono::milliseconds(10'000);
        t.putOpen = std::chrono::milliseconds(10'000);
        t.putResponse = std::chrono::milliseconds(20'000);
        t.putRead = std::chrono::milliseconds(10'000);
        TransferTiming::set(t);
    }

    // A file of `size` pseudo-random bytes (written in pieces); returns its path.
    QString makeFile(const QString& relative, qint64 size, quint32 seed = 1) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write test file");
        QRandomGenerator gen(seed);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 left = size; left > 0;) {
            const qint64 n = std::min<qint64>(left, block.size());
            gen.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            f.write(block.constData(), n);
            left -= n;
        }
        return path;
    }

    static QByteArray sha256(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(&f);
        return h.result().toHex();
    }

    // The stored file's SHA-256, read back through a download address.
    QByteArray storedSha256(const QString& key) {
        const QString url = run(Api(cookie).downloadUrl(key));
        const QString path =
            run(Desktop::download(
                    url, QStringLiteral("check"), [] { return false; }, [](qint64, qint64) {}),
                std::chrono::seconds(60));
        const QByteArray sum = sha256(path);
        QFile::remove(path);
        return sum;
    }

    // Logged requests whose path starts with `prefix`, of one method.
    QJsonArray requests(const QString& prefix, const QString& method) {
        QJsonArray out;
        for (const QJsonValue& v : service.requests(prefix))
            if (v.toObject().value(QStringLiteral("method")).toString() == method) out << v;
        return out;
    }

    // Queues one file and waits until its upload has ended either way.
    static std::shared_ptr<DesktopTransfer> upload(const QString& path,
                                                   const QString& destination = {}) {
        Desktop::enqueueFiles({path}, destination);
        const std::shared_ptr<DesktopTransfer> record = Desktop::transfers().last();
        waitEnded(record);
        return record;
    }

    static void waitEnded(const std::shared_ptr<DesktopTransfer>& record, int ms = 60'000) {
        if (!waitFor(
                [&] { return record->finished || record->state == QLatin1StringView("FAILED"); },
                ms))
            throw std::runtime_error("upload did not end in time");
        // The slot is freed right after; later steps of a test may count on it.
        waitFor([] { return Desktop::_runningCount() == 0; }, 5'000);
    }

    static void settle() {
        Desktop::cancelAll();
        waitFor([] { return Desktop::_runningCount() == 0; }, 20'000);
        Desktop::uploadLimit.setForRun(0);
    }

    static QJsonObject json(const QString& text) {
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
};
