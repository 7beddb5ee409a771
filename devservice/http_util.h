#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <functional>
#include <httplib.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A refusal: the status and the text that goes out as {"error": text}.
struct HttpError : std::runtime_error {
    HttpError(int status, const std::string& message)
        : std::runtime_error(message), status(status) {}
    int status;
};

[[noreturn]] inline void fail(int status, const std::string& message) {
    throw HttpError(status, message);
}

namespace http {

void sendJson(httplib::Response& res, int status, const QJsonObject& body);
void sendError(httplib::Response& res, int status, const std::string& message);
void sendHtml(httplib::Response& res, int status, const std::string& html);

// The body as a JSON object, or 400 for anything else.
[[nodiscard]] QJsonObject parseObject(const std::string& body);
// A member that must be text when present; 400 when it has another type.
[[nodiscard]] std::optional<std::string> optString(const QJsonObject& o, const char* name);
[[nodiscard]] std::string requireString(const QJsonObject& o, const char* name);
[[nodiscard]] std::optional<std::int64_t> optInteger(const QJsonObject& o, const char* name);

[[nodiscard]] QString q(const std::string& utf8);
[[nodiscard]] std::string s(const QString& text);

// Percent-decoding; nullopt for a broken escape. With `plusIsSpace`, "+" is a space
// (form and query encoding).
[[nodiscard]] std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);
[[nodiscard]] std::string percentEncode(std::string_view text);
// name=value pairs of a form or query text, decoded; nullopt for a broken escape.
[[nodiscard]] std::optional<std::vector<std::pair<std::string, std::string>>>
parseForm(std::string_view text);

// The value of one cookie of the request, or empty.
[[nodiscard]] std::string cookie(const httplib::Request& req, std::string_view name);

// "2024-05-01T12:00:00.000Z"
[[nodiscard]] std::string isoTime(std::int64_t ms);
[[nodiscard]] std::string htmlEscape(std::string_view text);

// Checks a drive key: no empty, "." or ".." segments, no leading "/", no backslash, NUL
// or other control characters, valid UTF-8, at most 1024 bytes. Folder keys end with "/"
// and file keys do not. Throws 400 otherwise, with a text a person can read, since the app
// shows it as it is; `what` only tells the reader of a call which member is checked.
void checkKey(const std::string& key, bool folder, const char* what);
// A folder prefix as listing and folder requests give it: "" (the root) stays, "/" is the
// root too, a missing trailing "/" is added; then checked like a folder key.
[[nodiscard]] std::string folderPrefix(const std::string& text, const char* what);
// The "/"-separated segments of a request path after its leading "/", still encoded.
[[nodiscard]] std::vector<std::string> splitPath(const std::string& path);
// An id the service made: 1 to 64 lower-case hex digits.
[[nodiscard]] bool isHexId(const std::string& text);
// The last segment of a key, without a folder's trailing "/".
[[nodiscard]] std::string baseName(const std::string& key);
[[nodiscard]] std::string guessContentType(const std::string& name);
// A content type that is safe to send back in a header, else the guess from the name.
[[nodiscard]] std::string safeContentType(const std::string& given, const std::string& name);

} // namespace http

// The request body, read on demand: handlers take it whole (with a limit), stream it, or
// leave it, in which case it is drained so that the connection can carry the next
// request. The first 64 KiB are kept for the request log.
class Body {
public:
    Body(const httplib::Request& req, const httplib::ContentReader* reader);
    [[nodiscard]] bool present() const { return m_present; }
    // The whole body; 413 when it is longer than `limit`.
    [[nodiscard]] std::string read(std::size_t limit = 4 << 20);
    // Hands every piece to `sink`; false when the connection failed or the sink refused.
    bool stream(const std::function<bool(const char*, std::size_t)>& sink);
    void drain();
    [[nodiscard]] const std::string& captured() const { return m_captured; }

private:
    const httplib::ContentReader* m_reader;
    bool m_present = false;
    bool m_consumed = false;
    std::string m_captured;
};
