#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real pelloria-devservice for one test: its own data folder and a free loopback port,
// in test mode so that faults can be injected. Once start() succeeded, the process talks to
// it: it becomes the service origin and its CA is trusted by QtNetwork.
class DevService {
public:
    DevService();
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    // Starts the service (with `extraArgs`, e.g. "--demo") and waits until it is ready.
    [[nodiscard]] bool start(const QStringList& extraArgs = {});
    void stop();

    [[nodiscard]] QString origin() const { return m_origin; }
    [[nodiscard]] QString uploadOrigin() const { return m_uploadOrigin; }
    [[nodiscard]] QString caFile() const { return m_caFile; }
    [[nodiscard]] QString dataDir() const { return m_dir->path(); }
    [[nodiscard]] QString output() const { return QString::fromUtf8(m_output); }

    // --- test-mode administration (each waits for the answer and fails loudly) ---
    // Creates an account; returns its id.
    QString createAccount(const QString& email, const QString& password, const QString& name = {});
    // A session for the account; returns the Cookie header value "name=value".
    QString signIn(const QString& email);
    // Stores `bytes` as the file `key` of the account's drive.
    void putFile(const QString& email, const QString& key, const QByteArray& bytes);
    void putFileFromDisk(const QString& email, const QString& key, const QString& localPath);
    // Injects a fault; see devservice/README.md for the members.
    void fault(const QJsonObject& fault);
    void clearFaults();
    // Requests seen so far, oldest first: {"method","target","headers","body"}.
    [[nodiscard]] QJsonArray requests(const QString& pathPrefix = {});
    void clearRequests();

    // Sends one admin request; returns the decoded JSON object of a 2xx answer.
    QJsonObject admin(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                      const QByteArray& contentType = "application/json");

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QByteArray m_output;
    QString m_origin;
    QString m_uploadOrigin;
    QString m_caFile;
};
