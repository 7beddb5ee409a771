/*
 * Launches the service as a child process on a temporary data folder and drives it over HTTP
 * through its test-only paths. start() must succeed first, because the origin it reads from the
 * process output is the base of every later request. The account, session, file, fault and
 * request-log helpers all go through admin(), which blocks on a nested event loop and throws on
 * failure.
 */
#include "devservice.h"
#include "test_util.h"

#include "service/api.h"
#include "net/config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

DevService::DevService() : m_dir(std::make_unique<QTemporaryDir>()) {}

// Stops the process in the destructor body, before the members go and the temporary folder is
// removed from under it.
DevService::~DevService() { stop(); }

bool DevService::start(const QStringList& extraArgs) {
    // Port 0 leaves the choice to the service, so the real addresses are known only from its ready
    // line.
    QStringList args{u"--data"_s, m_dir->path(), u"--port"_s, u"0"_s,
                     u"--upload-port"_s, u"0"_s, u"--test-mode"_s};
    args << extraArgs;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(PELLORIA_DEVSERVICE_BIN), args);
    if (!m_process.waitForStarted(10'000)) return false;
    static const QRegularExpression ready(
        uR"(PELLORIA_DEVSERVICE_READY origin=(\S+) upload=(\S+) ca=(\S+))"_s);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20'000) {
        // Waits in slices of 200 ms, so that an early exit and the 20 s limit are both noticed.
        m_process.waitForReadyRead(200);
        m_output += m_process.readAll();
        const auto m = ready.match(QString::fromUtf8(m_output));
        if (m.hasMatch()) {
            m_origin = m.captured(1);
            m_uploadOrigin = m.captured(2);
            m_caFile = m.captured(3);
            // Requests of the process go to this service from now on.
            config::setServiceOrigin(m_origin);
            // If the CA can't be trusted, start() fails although the process runs and the origin
            // is already set.
            return config::trustCaFile(m_caFile);
        }
        if (m_process.state() == QProcess::NotRunning) break;
    }
    qWarning("devservice did not start: %s", m_output.constData());
    return false;
}

void DevService::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    // Blocks for up to 7 s: 5 for an orderly end, then 2 after the kill.
    if (!m_process.waitForFinished(5'000)) {
        m_process.kill();
        m_process.waitForFinished(2'000);
    }
}

QJsonObject DevService::admin(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body,
                              const QByteArray& contentType) {
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    QNetworkRequest request(QUrl(m_origin + pathAndQuery));
    if (!body.isEmpty()) request.setRawHeader("Content-Type", contentType);
    QNetworkReply* reply = manager->sendCustomRequest(request, method, body);
    // The nested loop lets the reply progress, but other pending events of the caller's thread run
    // meanwhile too.
    if (!waitUntil([reply] { return reply->isFinished(); }, 60'000)) {
        reply->abort();
        throw std::runtime_error("devservice admin request timed out");
    }
    // Deletion waits for the event loop, so the reply can still be read below, also when throwing.
    reply->deleteLater();
    // Without an HTTP answer, such as a refused connection, the attribute is empty and gives 0,
    // which fails the range check.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    if (status < 200 || status > 299) {
        throw std::runtime_error(u"devservice admin %1 %2 failed: %3 %4"_s
                                     .arg(QString::fromLatin1(method), pathAndQuery)
                                     .arg(status)
                                     .arg(QString::fromUtf8(answer) + reply->errorString())
                                     .toStdString());
    }
    // An answer that is not a JSON object becomes an empty one, so createAccount() and signIn()
    // would then return an empty string.
    return QJsonDocument::fromJson(answer).object();
}

QString DevService::createAccount(const QString& email, const QString& password, const QString& name) {
    const QJsonObject body{{u"email"_s, email},
                           {u"password"_s, password},
                           {u"name"_s, name}};
    return admin("POST", u"/__test/accounts"_s, QJsonDocument(body).toJson()).value(u"id"_s).toString();
}

QString DevService::signIn(const QString& email) {
    const QJsonObject body{{u"email"_s, email}};
    return admin("POST", u"/__test/sessions"_s, QJsonDocument(body).toJson())
        .value(u"cookie"_s)
        .toString();
}

void DevService::putFile(const QString& email, const QString& key, const QByteArray& bytes) {
    // Both values go into one arg() call: with chained calls, a "%2" inside the email would be
    // replaced by the key.
    admin("PUT", u"/__test/files?email=%1&key=%2"_s.arg(Api::_query(email), Api::_query(key)), bytes,
          "application/octet-stream");
}

void DevService::putFileFromDisk(const QString& email, const QString& key, const QString& localPath) {
    QFile f(localPath);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + localPath.toStdString());
    putFile(email, key, f.readAll());
}

void DevService::fault(const QJsonObject& fault) {
    admin("POST", u"/__test/faults"_s, QJsonDocument(fault).toJson());
}

void DevService::clearFaults() { admin("DELETE", u"/__test/faults"_s); }

QJsonArray DevService::requests(const QString& pathPrefix) {
    QString path = u"/__test/requests"_s;
    if (!pathPrefix.isEmpty())
        path += u"?prefix="_s + Api::_query(pathPrefix);
    return admin("GET", path).value(u"requests"_s).toArray();
}

void DevService::clearRequests() { admin("DELETE", u"/__test/requests"_s); }
