// Imports from a web address: the service fetches the file in the background and lists
// it as pending, with its progress, until it is stored as a normal file.
#include "service.h"

#include <QUrl>
#include <iostream>

using http::q;

namespace {

// Only the machine itself is reachable by default: an import must not become a way to
// make the service fetch from other hosts of its network.
bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(u'.');
    // The whole 127.x.x.x block counts, as in 127.8.9.10. The short form 127.1 has two parts and
    // fails, and so does 127.0.0.1.example.com with six.
    if (parts.size() != 4 || parts[0] != QLatin1String("127")) return false;
    for (const auto& part : parts) {
        bool ok = false;
        // An empty part clears `ok`: "127..0.1" also splits into four parts but is refused here.
        const int n = part.toInt(&ok);
        if (!ok || n < 0 || n > 255) return false;
    }
    return true;
}

} // namespace

// Checks the request on the calling thread, records the import, then leaves the download to a
// thread running runImport. Bad input is answered at once with an error status; a failed download
// shows up only in the record that pendingImports lists.
void Service::importUrl(Ctx& c) {
    const Account caller = requireSession(c);
    const QJsonObject o = http::parseObject(c.body.read());
    const std::string url = http::requireString(o, "url");
    const std::string key = http::requireString(o, "path");
    http::checkKey(key, false, "path");
    const std::string owner = driveOf(caller, http::optString(o, "owner_id"), key, true);
    const QUrl parsed(q(url), QUrl::StrictMode);
    if (!parsed.isValid() ||
        (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")) ||
        parsed.host().isEmpty())
        fail(400, "The address must be an http or https web address.");
    if (!parsed.userInfo().isEmpty())
        fail(400, "The address must not carry a user name or password.");
    if (!m_options.allowRemoteImports && !isLoopback(parsed.host()))
        fail(400, "This service imports only from addresses on this machine (localhost).");
    // Folder keys end with "/", so an import to "a/b" is refused when the folder "a/b/" exists.
    if (m_store.folderExists(owner, key + "/")) fail(409, "A folder with this name exists.");

    Import import;
    import.ownerId = owner;
    import.url = url;
    import.path = key;
    import.filename = http::baseName(key);
    import.status = "queued";
    // The record has to exist before the thread starts, since runImport reports its progress under
    // this id.
    const std::string id = m_store.createImport(import);
    {
        // Requests can run at the same time, so the list of threads is changed only under this
        // lock. Each new import first clears out the finished ones.
        std::lock_guard lock(m_importsMutex);
        for (auto it = m_imports.begin(); it != m_imports.end();) {
            if (it->done->load()) {
                // A std::thread must be joined before it is destroyed, or the process terminates.
                // As `done` is the thread's last step, the join does not hold the lock for the
                // length of a download.
                it->thread.join();
                it = m_imports.erase(it);
            } else {
                ++it;
            }
        }
        // The flag is shared by the list entry and the thread, so it lives as long as either needs
        // it.
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_imports.push_back(ImportThread{
            std::thread([this, id, owner, url, key, done] {
                // The strings are captured by copy because the request ends before the download
                // does; `this` is not, so the service must outlive the thread. An exception that
                // left the thread function would end the process.
                try {
                    runImport(id, owner, url, key);
                } catch (const std::exception& e) {
                    std::cerr << "import " << id << " failed: " << e.what() << "\n";
                    // Recording the failure can throw too, for instance when the store caused the
                    // first error.
                    try {
                        m_store.updateImport(id, "failed", std::string("Internal error"), 0, 0);
                    } catch (...) {
                    }
                }
                // Reached after a handled failure as well, so that a failed import's thread is
                // also joined later.
                done->store(true);
            }),
            done});
    }
    http::sendJson(
        c.res, 200,
        QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), q(id)},
                                                         {QStringLiteral("status"), "queued"}}}});
}

void Service::pendingImports(Ctx& c) {
    const Account caller = requireSession(c);
    QJsonArray list;
    // A stored import has had its record deleted by runImport and no longer appears; a failed one
    // stays with its error text. "error" is null while there is none, and "total" is 0 while the
    // length is unknown.
    for (const auto& i : m_store.imports(caller.id)) {
        list.append(
            QJsonObject{{QStringLiteral("id"), q(i.id)},
                        {QStringLiteral("filename"), q(i.filename)},
                        {QStringLiteral("path"), q(i.path)},
                        {QStringLiteral("status"), q(i.status)},
                        {QStringLiteral("error"), i.error ? QJsonValue(q(*i.error)) : QJsonValue()},
                        {QStringLiteral("downloaded"), double(i.downloaded)},
                        {QStringLiteral("total"), double(i.total)}});
    }
    http::sendJson(c.res, 200, QJsonObject{{QStringLiteral("imports"), list}});
}

void Service::runImport(std::string id, std::string owner, std::string url, std::string key) {
    const QUrl parsed(q(url), QUrl::StrictMode);
    const bool https = parsed.scheme() == QLatin1String("https");
    std::string host = http::s(parsed.host());
    const int port = parsed.port(https ? 443 : 80);
    std::string target = http::s(parsed.path(QUrl::FullyEncoded));
    if (target.empty()) target = "/";
    if (parsed.hasQuery()) target += "?" + http::s(parsed.query(QUrl::FullyEncoded));

    // QUrl returns an IPv6 host without brackets, so they are put back before the port is added:
    // "::1" with port 8080 becomes "[::1]:8080".
    httplib::Client client((https ? "https://" : "http://") +
                           (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                           std::to_string(port));
    // Addresses on this machine are verified against the service's own certificate
    // authority, others (with --allow-remote-imports) against the system's; verification
    // always stays on.
    if (https && isLoopback(parsed.host())) client.set_ca_cert_path(m_caFile.string());
    client.enable_server_certificate_verification(true);
    // importUrl checked only the host it was given, so a redirect must not lead to another one. A
    // 302 therefore ends the import as a status outside 200 to 299.
    client.set_follow_location(false);
    client.set_connection_timeout(10);
    client.set_read_timeout(60);

    BlobStore::Writer writer(m_blobs);
    std::int64_t total = 0;
    std::int64_t lastUpdate = 0;
    int status = 0;
    bool writeFailed = false;
    m_store.updateImport(id, "downloading", std::nullopt, 0, 0);
    const httplib::Headers headers{{"User-Agent", "PelloriaService/1.0 (import)"}};
    // The first callback sees the headers, the second each piece of the body. Returning false from
    // either cancels the request, and the result then says only that it was cancelled; the actual
    // cause is kept in `status`, `writeFailed` and `m_stopping`.
    const auto result = client.Get(
        target, headers,
        [&](const httplib::Response& response) {
            status = response.status;
            if (status < 200 || status > 299) return false;
            const std::string length = response.get_header_value("Content-Length");
            // 0 stands for an unknown length and switches off the length check after the download.
            total = length.empty() ? 0 : std::atoll(length.c_str());
            return !m_stopping.load();
        },
        [&](const char* data, std::size_t size) {
            if (!writer.write(data, size)) {
                writeFailed = true;
                return false;
            }
            const std::int64_t now = m_store.nowMs();
            // Limits progress writes to one per 200 ms, however small the pieces are.
            if (now - lastUpdate >= 200) {
                lastUpdate = now;
                m_store.updateImport(id, "downloading", std::nullopt, writer.size(), total);
            }
            return !m_stopping.load();
        });
    std::optional<std::string> error;
    // The order matters: a cancelled request also makes `result` false, so the known causes are
    // tested first. A 404 is thus reported by its status, not as a failed download. The commit
    // comes last and runs only when nothing before it failed, for example not when 600 of 1000
    // announced bytes arrived.
    if (m_stopping) {
        error = "The service stopped";
    } else if (status != 0 && (status < 200 || status > 299)) {
        error = "The address answered with status " + std::to_string(status);
    } else if (writeFailed) {
        error = "The file could not be stored";
    } else if (!result) {
        error = "The download failed: " + httplib::to_string(result.error());
    } else if (total > 0 && writer.size() != total) {
        error = "The download was cut off";
    } else if (!writer.commit()) {
        error = "The file could not be stored";
    }
    if (error) {
        m_store.updateImport(id, "failed", error, writer.size(), total);
        return;
    }
    // Handled here instead of in the thread's own handler, which would record "Internal error" and
    // reset both counts to 0. The import record goes only after the file is in the drive.
    try {
        commitFile(owner, key, writer.name(), writer.size(), http::guessContentType(key));
        m_store.deleteImport(id);
    } catch (const std::exception& e) {
        std::cerr << "import " << id << " failed: " << e.what() << "\n";
        m_store.updateImport(id, "failed", std::string("The file could not be stored"),
                             writer.size(), total);
    }
}
