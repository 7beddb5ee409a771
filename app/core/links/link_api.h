#pragma once

#include "service/api.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

// One folder of a public folder link as the service lists it.
struct LinkFolder {
    QString name; // the shared folder's name
    QList<DriveItem> items;
};

// The client of one public link: no cookie, no Origin, so it works signed in or not. It is
// an Api so that every screen that takes one for download addresses (the viewer, the
// downloads) serves the link's files too; copies share the link and its password, so a
// password entered once also unlocks what a copy asks for later.
class LinkApi : public Api {
public:
    LinkApi(QString id, bool isFolder);

    [[nodiscard]] const QString& id() const { return m_link->id; }
    [[nodiscard]] bool isFolder() const { return m_link->isFolder; }
    // Set by the folder screen when the user enters the link's password; every later
    // request of this link (and of its copies) carries it.
    [[nodiscard]] std::optional<QString> password() const { return m_link->password; }
    void setPassword(std::optional<QString> password) { m_link->password = std::move(password); }

    // serviceOrigin + path, with the query (names and values query-encoded) when not empty.
    [[nodiscard]] static QString _u(const QString& path,
                                    const QList<std::pair<QString, QString>>& query = {});
    // The "data" object of a GET answer; ApiException with the service's text otherwise.
    [[nodiscard]] static QCoro::Task<QJsonObject> _get(QString url);
    // Shared by every link for the whole run; not touched by Api::useProxy.
    [[nodiscard]] static QNetworkAccessManager* _client();

    // A file link's file: key and path are the link id.
    [[nodiscard]] QCoro::Task<DriveItem> fileInfo() const;
    // A folder link's folder at `path` ("" for its top): its name and sorted items.
    [[nodiscard]] QCoro::Task<LinkFolder> listFolder(QString path) const;
    // Where the content of `itemId` (unused for a file link) can be fetched.
    [[nodiscard]] QCoro::Task<QString> downloadUrl(QString itemId) const;

    // Readers of the answers, without the network.
    [[nodiscard]] static DriveItem _readFileInfo(const QString& id, const QJsonObject& data);
    [[nodiscard]] static LinkFolder _readFolder(const QJsonObject& data);
    // The error of a refused request: the service's "error" text, or when it gives none (or
    // only blanks) the status in words.
    [[nodiscard]] static ApiException _refusal(int status, const QJsonObject& answer);
    // The address a download answer points at, or ApiException with the link's texts.
    [[nodiscard]] static QString _readRedirect(int status, const QByteArray& location);

private:
    struct Link {
        QString id;
        bool isFolder = false;
        std::optional<QString> password;
    };
    [[nodiscard]] static QCoro::Task<QString> _address(std::shared_ptr<const Link> link, QString itemId);
    std::shared_ptr<Link> m_link;
};
