/*
 * Launches the service binary as a child process on a temporary data folder and drives it over
 * HTTP. start() reads the child's output until a ready line reveals its addresses and CA file,
 * then points this process's configuration at them. The account, file, fault and request-log
 * helpers all build a path and body for admin(), which waits for the reply and throws on failure.
 * They need a successful start() first, because admin() prefixes every path with the origin
 * captured there.
 */
#include "devservice.h"

#include "service/api.h"
#include "service/config.h"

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

DevService::DevService() : m_dir(std::make_unique<QTemporaryDir>()) {}

// Stopping here, before the members are destroyed, ends the child while its data folder still
// exists.
DevService::~DevService() { stop(); }

bool DevService::start(const QStringList& extraArgs) {
    // Port 0 leaves the choice of port to the system, so the real addresses are known only from
    // the ready line.
    QStringList args{QStringLiteral("--data"), m_dir->path(), QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--upload-port"), QStringLiteral("0"), QStringLiteral("--test-mode")};
    args << extraArgs;
    // With both channels merged, the ready line is found on either one, and errors land in the
    // same m_output that the warning below prints.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(PELLORIA_DEVSERVICE_BIN), args);
    if (!m_process.waitForStarted(10'000)) return false;
    static const QRegularExpression ready(
        QStringLiteral(R"(PELLORIA_DEVSERVICE_READY origin=(\S+) upload=(\S+) ca=(\S+))"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20'000) {
        m_process.waitForReadyRead(200);
        m_output += m_process.readAll();
        const auto m = ready.match(QString::fromUtf8(m_output));
        if (m.hasMatch()) {
            m_origin = m.captured(1);
            m_uploadOrigin = m.captured(2);
            m_caFile = m.captured(3);
            // Requests of the process go to this service from now on.
            config::setServiceOrigin(m_origin);
            return config::trustCaFile(m_caFile);
        }
        // Checked after the read and match, so the last output of a child that exits early is
        // still collected, and the full 20 seconds are not waited out.
        if (m_process.state() == QProcess::NotRunning) break;
    }
    qWarning("devservice did not start: %s", m_output.constData());
    return false;
}

void DevService::stop() {
    // Makes a second stop(), or one without a start(), harmless.
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(5'000)) {
        m_process.kill();
        m_process.waitForFinished(2'000);
    }
}

QJsonObject DevService::admin(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body,
                              const QByteArray& contentType) {
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    QNetworkRequest request(QUrl(m_origin + pathAndQuery));
    // GET and DELETE calls pass no body and so send no content type; an empty file sent by
    // putFile() takes the same path.
    if (!body.isEmpty()) request.setRawHeader("Content-Type", contentType);
    QNetworkReply* reply = manager->sendCustomRequest(request, method, body);
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 60'000)) {
        reply->abort();
        throw std::runtime_error("devservice admin request timed out");
    }
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    // Without an HTTP answer, as when the connection is refused, the attribute is missing and
    // status is 0, so that case throws here too.
    if (status < 200 || status > 299) {
        throw std::runtime_error(QStringLiteral("devservice admin %1 %2 failed: %3 %4")
                                     .arg(QString::fromLatin1(method), pathAndQuery)
                                     .arg(status)
                                     .arg(QString::fromUtf8(answer) + reply->errorString())
                                     .toStdString());
    }
    // An empty or non-object body yields an empty object, so callers that look up a missing member
    // get an empty string or array.
    return QJsonDocument::fromJson(answer).object();
}

QString DevService::createAccount(const QString& email, const QString& password, const QString& name) {
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("name"), name}};
    return admin("POST", QStringLiteral("/__test/accounts"), QJsonDocument(body).toJson()).value(QStringLiteral("id")).toString();
}

QString DevService::signIn(const QString& email) {
    const QJsonObject body{{QStringLiteral("email"), email}};
    return admin("POST", QStringLiteral("/__test/sessions"), QJsonDocument(body).toJson())
        .value(QStringLiteral("cookie"))
        .toString();
}

void DevService::putFile(const QString& email, const QString& key, const QByteArray& bytes) {
    // Both values go into one arg() call, so a "%2" inside the first is not mistaken for the
    // second marker.
    admin("PUT", QStringLiteral("/__test/files?email=%1&key=%2").arg(Api::_query(email), Api::_query(key)), bytes,
          "application/octet-stream");
}

void DevService::putFileFromDisk(const QString& email, const QString& key, const QString& localPath) {
    QFile f(localPath);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + localPath.toStdString());
    putFile(email, key, f.readAll());
}

void DevService::fault(const QJsonObject& fault) {
    admin("POST", QStringLiteral("/__test/faults"), QJsonDocument(fault).toJson());
}

void DevService::clearFaults() { admin("DELETE", QStringLiteral("/__test/faults")); }

QJsonArray DevService::requests(const QString& pathPrefix) {
    QString path = QStringLiteral("/__test/requests");
    if (!pathPrefix.isEmpty())
        path += QStringLiteral("?prefix=") + Api::_query(pathPrefix);
    return admin("GET", path).value(QStringLiteral("requests")).toArray();
}

void DevService::clearRequests() { admin("DELETE", QStringLiteral("/__test/requests")); }
