#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// Small pieces every HTTP caller of the core shares: the long-lived access managers (one
// per role, so that connections are reused and never torn down under a running reply),
// the wait for a reply with a limit on how long the response may take to begin, and the
// reading of a reply's status and text.
namespace http {

enum class Role {
    Transfers // the JSON calls of the upload protocol
};

// Lives until the end of the process; created on first use.
[[nodiscard]] QNetworkAccessManager* manager(Role role);

// A new access manager that neither keeps nor sends cookies by itself: every Cookie header
// the client sends is one its caller set on purpose, so a Set-Cookie from any host (the
// service, an upload host, a download address) is never replayed anywhere.
[[nodiscard]] QNetworkAccessManager* newManager(QObject* parent = nullptr);

// Waits until `reply` has finished. When `headerTimeout` is set and the status line and
// headers have not arrived within it, the reply is aborted and NetworkError(Timeout) is
// raised; once the response has begun, its body may take as long as it needs.
// Transport failures (no HTTP status, or a connection lost mid-body) raise NetworkError.
// Any HTTP status, success or not, returns normally: the caller decides what it means.
[[nodiscard]] QCoro::Task<void>
finish(QNetworkReply* reply, std::optional<std::chrono::milliseconds> headerTimeout = {});

// Everything `device` has to read, in an array with room to spare behind the bytes: the
// listing reader parses an answer where it lies when its array has that room, instead of
// copying a folder's megabytes into fresh memory first.
[[nodiscard]] QByteArray readBody(QIODevice* device);

// The HTTP status, or 0 when there was none.
[[nodiscard]] int status(const QNetworkReply* reply);

// Raises NetworkError for a failure below HTTP (DNS, TLS, refused, dropped, aborted).
void throwIfTransportError(const QNetworkReply* reply);

// Decodes a body by the charset of its Content-Type. Without a charset, JSON is read as
// UTF-8 and anything else as Latin-1. nullopt when the charset is unknown or the bytes
// are not valid in it.
[[nodiscard]] std::optional<QString> decodeBody(const QByteArray& contentType, const QByteArray& body);
// The charset label `decodeBody` reads a body with, as given (quotes removed), or its default.
[[nodiscard]] QByteArray charsetOf(const QByteArray& contentType);

} // namespace http
