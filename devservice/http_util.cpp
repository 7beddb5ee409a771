/*
 * Turns request text into checked C++ values and values into responses. The parsers report bad
 * input in two ways: those that read a request body or a key throw HttpError through fail(), while
 * the percent and form decoders return nullopt and leave the answer to the caller. Decoding comes
 * after splitting, so an encoded separator stays part of its value. Body wraps the server
 * library's reader, which it runs at most once, and read() and drain() both go through stream(),
 * where the captured copy is filled.
 */
#include "http_util.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <ctime>
#include <map>

namespace http {

void sendJson(httplib::Response& res, int status, const QJsonObject& body) {
    res.status = status;
    const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Short answers (an upload address, a status) go out as they are, as services do: the
    // server library compresses "application/json" with Brotli at its highest quality, which
    // cost a third of the service's processor time on a run of small uploads and saved a few
    // dozen bytes each. It compresses that exact type only, so the charset names the
    // exception.
    constexpr qsizetype kWorthCompressing = 1024;
    // The size is that of the compact text in bytes: 1023 still gets the charset, 1024 goes out
    // with the bare type.
    const char* type =
        text.size() < kWorthCompressing ? "application/json; charset=utf-8" : "application/json";
    res.set_content(text.constData(), static_cast<std::size_t>(text.size()), type);
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, QJsonObject{{QStringLiteral("error"), q(message)}});
}

void sendHtml(httplib::Response& res, int status, const std::string& html) {
    res.status = status;
    res.set_content(html, "text/html; charset=utf-8");
}

QJsonObject parseObject(const std::string& body) {
    QJsonParseError error;
    // fromRawData wraps the bytes without copying them, which works because body outlives the
    // parse.
    const auto doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())), &error);
    if (error.error != QJsonParseError::NoError) fail(400, "The request body is not valid JSON");
    if (!doc.isObject()) fail(400, "The request body must be a JSON object");
    return doc.object();
}

// A missing member and an explicit null both give nullopt. An empty text counts as present, so
// requireString accepts it too.
std::optional<std::string> optString(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) fail(400, std::string("\"") + name + "\" must be a text");
    return s(v.toString());
}

std::string requireString(const QJsonObject& o, const char* name) {
    auto v = optString(o, name);
    if (!v) fail(400, std::string("\"") + name + "\" is required");
    return *v;
}

std::optional<std::int64_t> optInteger(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isDouble()) fail(400, std::string("\"") + name + "\" must be a number");
    const double d = v.toDouble();
    // The round trip through an integer drops a fraction: 2.5 becomes 2 and no longer matches,
    // while 3.0 passes. Sign and range are left to the caller.
    if (d != static_cast<double>(static_cast<std::int64_t>(d)))
        fail(400, std::string("\"") + name + "\" must be a whole number");
    return static_cast<std::int64_t>(d);
}

// The explicit size keeps embedded NUL characters. Broken UTF-8 does not fail here, it turns into
// replacement characters.
QString q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string s(const QString& text) {
    return text.toStdString();
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must be there: in "%4" i + 2 equals the size and the text is refused, in
            // "%41" it is one less and passes.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The result can be any byte, NUL and "/"
            // included, so callers check the decoded text, not the encoded one.
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits, so decoding happens once: "%2541" becomes "%41", not "A".
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes above 0x7f valid for isalnum and as indexes into digits: 0xC3
    // gives 12 and 3, hence "%C3". A space becomes "%20" and "/" is encoded too.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parseForm(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    // With <=, an empty text or one ending in "&" gets a last pass with an empty pair, which is
    // skipped; start then moves past the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            // Without "=", eq is npos and substr takes the whole pair, so "flag" is a name with an
            // empty value. Only the first "=" splits: "a=b=c" has the value "b=c". Repeated names
            // are all kept, in order.
            auto name = percentDecode(pair.substr(0, eq), true);
            auto value = percentDecode(
                eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
            if (!name || !value) return std::nullopt;
            out.emplace_back(std::move(*name), std::move(*value));
        }
        start = end + 1;
    }
    return out;
}

// The first match over all Cookie headers wins. The whole name must match, case included, and the
// value is returned undecoded. A cookie with an empty value looks the same as a missing one.
std::string cookie(const httplib::Request& req, std::string_view name) {
    const auto count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::size_t start = 0;
        while (start < header.size()) {
            std::size_t end = header.find(';', start);
            if (end == std::string::npos) end = header.size();
            std::string_view pair(header.data() + start, end - start);
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
                std::string_view value = pair.substr(eq + 1);
                while (!value.empty() && value.back() == ' ')
                    value.remove_suffix(1);
                return std::string(value);
            }
            start = end + 1;
        }
    }
    return {};
}

std::string isoTime(std::int64_t ms) {
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // gmtime_r fills the caller's own struct, so threads don't share a buffer, and gives UTC as
    // the "Z" promises. Its years count from 1900 and its months from 0, hence the additions
    // below: 1714564800123 gives 2024-05-01T12:00:00.123Z.
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

std::string htmlEscape(std::string_view text) {
    std::string out;
    // One pass over the input, so the "&" of an entity just written is not escaped again. Both
    // quote characters are covered, so the result also fits inside a quoted attribute.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void checkKey(const std::string& key, bool folder, const char* /*what*/) {
    // The app shows these texts as they are, so they speak of names, not of request members.
    static const std::string notAllowed = "That name isn't allowed.";
    if (key.empty()) fail(400, "A name is required.");
    if (key.size() > 1024) fail(400, "That name is too long.");
    if (key.front() == '/') fail(400, notAllowed);
    // With a signed char, the bytes of non-ASCII letters would be negative and fail the control
    // character test.
    for (unsigned char c : key) {
        if (c == '\\') fail(400, "A name can't contain / or \\.");
        if (c < 0x20 || c == 0x7f) fail(400, "A name can't contain control characters.");
    }
    // Decoding replaces broken sequences, so only valid UTF-8 comes back from the round trip
    // unchanged.
    if (QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())).toStdString() != key)
        fail(400, notAllowed);
    const bool endsWithSlash = key.back() == '/';
    if (folder && !endsWithSlash) fail(400, "This is not a folder.");
    if (!folder && endsWithSlash) fail(400, "This is not a file.");
    // Only one trailing "/" is taken off: "a/" leaves the single segment "a", but "a//" leaves
    // "a/", whose second segment is empty and refused below.
    const std::string body = endsWithSlash ? key.substr(0, key.size() - 1) : key;
    std::size_t start = 0;
    while (true) {
        std::size_t end = body.find('/', start);
        if (end == std::string::npos) end = body.size();
        const std::string segment = body.substr(start, end - start);
        if (segment.empty()) fail(400, "A name can't be empty.");
        if (segment == "." || segment == "..") fail(400, notAllowed);
        if (end == body.size()) break;
        start = end + 1;
    }
}

std::string folderPrefix(const std::string& text, const char* what) {
    if (text.empty() || text == "/") return {};
    std::string prefix = text;
    // "docs" becomes "docs/", so a prefix search for it can't match a sibling such as "docs2/".
    if (prefix.back() != '/') prefix += '/';
    checkKey(prefix, true, what);
    return prefix;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    // Starting at 1 skips the leading "/": "/s/abc" gives "s" and "abc", "/s/" gives "s" and an
    // empty segment. Even "/" yields one empty segment, so parts[0] exists for it when
    // routePublicLink reads it.
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool isHexId(const std::string& text) {
    return !text.empty() && text.size() <= 64 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string baseName(const std::string& key) {
    std::string k = key;
    // Without this a folder key would end in its own slash and give an empty name: "a/b/" must
    // give "b".
    if (!k.empty() && k.back() == '/') k.pop_back();
    const std::size_t slash = k.rfind('/');
    return slash == std::string::npos ? k : k.substr(slash + 1);
}

std::string guessContentType(const std::string& name) {
    static const std::map<std::string, std::string> types = {
        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},       {"png", "image/png"},
        {"gif", "image/gif"},       {"webp", "image/webp"},       {"svg", "image/svg+xml"},
        {"bmp", "image/bmp"},       {"heic", "image/heic"},       {"mp4", "video/mp4"},
        {"mov", "video/quicktime"}, {"mkv", "video/x-matroska"},  {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},      {"wav", "audio/wav"},         {"ogg", "audio/ogg"},
        {"flac", "audio/flac"},     {"m4a", "audio/mp4"},         {"pdf", "application/pdf"},
        {"zip", "application/zip"}, {"txt", "text/plain"},        {"md", "text/markdown"},
        {"csv", "text/csv"},        {"json", "application/json"}, {"html", "text/html"},
    };
    // Only the text after the last dot counts, in lower case like the table's keys: "Photo.JPG" is
    // found as "jpg", while "a.tar.gz" looks up "gz" and falls back to the general type.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    std::string ext = name.substr(dot + 1);
    for (auto& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

std::string safeContentType(const std::string& given, const std::string& name) {
    bool ok = !given.empty() && given.size() <= 200 && given.find('/') != std::string::npos;
    // Only printable ASCII may pass, since a line break in the value would end the header it is
    // sent in.
    for (unsigned char c : given)
        if (c < 0x20 || c > 0x7e) ok = false;
    return ok ? given : guessContentType(name);
}

} // namespace http

Body::Body(const httplib::Request& req, const httplib::ContentReader* reader) : m_reader(reader) {
    const bool chunked =
        req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    const auto length = req.get_header_value("Content-Length");
    // A chunked body has no length to go by, so it counts as present even if it turns out empty.
    // The reader may be null; m_present is then false, and stream() relies on that before it
    // dereferences the pointer.
    m_present = reader && (chunked || (!length.empty() && length != "0"));
}

std::string Body::read(std::size_t limit) {
    std::string out;
    bool tooLong = false;
    const bool ok = stream([&](const char* data, std::size_t size) {
        // The limit itself is allowed: with a limit of 10 and 8 bytes held, a piece of 2 fits and
        // a piece of 3 does not.
        if (out.size() + size > limit) {
            tooLong = true;
            return true; // keep reading so that the connection stays usable
        }
        out.append(data, size);
        return true;
    });
    // Tested before ok, so a body over the limit gets 413 even when the connection fails
    // afterwards.
    if (tooLong) fail(413, "The request body is too large");
    if (!ok) fail(400, "The request body could not be read");
    return out;
}

bool Body::stream(const std::function<bool(const char*, std::size_t)>& sink) {
    if (m_consumed) return false;
    // Set before reading, so a failed read is not tried again: a second stream() returns false,
    // and a second read() ends in 400.
    m_consumed = true;
    // An absent body succeeds without a call to the sink, so read() returns an empty text.
    if (!m_present) return true;
    constexpr std::size_t kCapture = 64 * 1024;
    return (*m_reader)([&](const char* data, std::size_t size) {
        // Captured before the sink runs, so the log also has the piece a sink refuses. With 60 KiB
        // held, a piece of 16 KiB adds only its first 4 KiB.
        if (m_captured.size() < kCapture)
            m_captured.append(data, std::min(size, kCapture - m_captured.size()));
        return sink(data, size);
    });
}

void Body::drain() {
    // Does nothing once a read has begun. Draining goes through stream(), so a body no handler
    // asked for is captured as well.
    if (!m_consumed) stream([](const char*, std::size_t) { return true; });
}
