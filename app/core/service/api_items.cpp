// Listing and search answers read straight from their bytes. A folder of 100,000 items is an
// answer of about 18 MB; QJsonDocument spends over half a second on it before a single
// record exists, simdjson a few tens of milliseconds. The general reading in api.cpp stays
// the reference: whatever this reader is not sure to read the same way (another charset,
// malformed JSON, numbers beyond 64 bits) goes there, so the two never disagree.
#include "service/api.h"
#include "net/http.h"
#include "service/json_read.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <memory>
#include <simdjson.h>
#include <string_view>

using namespace Qt::StringLiterals;
namespace jr = json_read;

namespace {

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

bool isAbsent(const simdjson::dom::element& v) {
    return v.type() == simdjson::dom::element_type::NULL_VALUE;
}

// The members of one listed item that the record uses. When a key appears twice the last
// one counts, as in QJsonObject.
struct ItemMembers {
    std::optional<simdjson::dom::element> key, name, size, lastModified, isFolder, path;

    explicit ItemMembers(const simdjson::dom::object& o) {
        for (const simdjson::dom::key_value_pair field : o) {
            const std::string_view k = field.key;
            if (k == "key")
                key = field.value;
            else if (k == "name")
                name = field.value;
            else if (k == "size")
                size = field.value;
            else if (k == "lastModified")
                lastModified = field.value;
            else if (k == "isFolder")
                isFolder = field.value;
            else if (k == "path")
                path = field.value;
        }
    }
};

std::optional<std::string_view> string(const std::optional<simdjson::dom::element>& v) {
    std::string_view s;
    if (!v || v->get_string().get(s)) return std::nullopt;
    return s;
}

qint64 integer(const std::optional<simdjson::dom::element>& v, QLatin1StringView key) {
    if (!v || isAbsent(*v)) return 0;
    switch (v->type()) {
    case simdjson::dom::element_type::INT64:
        return v->get_int64().value_unsafe();
    case simdjson::dom::element_type::UINT64: {
        // Only values past the signed range are stored unsigned.
        if (const auto whole = jr::wholeNumber(static_cast<double>(v->get_uint64().value_unsafe())))
            return *whole;
        jr::wrongType(key, "an integer");
    }
    case simdjson::dom::element_type::DOUBLE: {
        if (const auto whole = jr::wholeNumber(v->get_double().value_unsafe())) return *whole;
        jr::wrongType(key, "an integer");
    }
    default:
        jr::wrongType(key, "a number");
    }
}

// A date member: its text form read as an ISO date, as json_read::date does for any type.
std::optional<QDateTime> date(const std::optional<simdjson::dom::element>& v) {
    if (!v) return std::nullopt;
    switch (v->type()) {
    case simdjson::dom::element_type::STRING:
        return jr::parseIsoDate(v->get_string().value_unsafe());
    case simdjson::dom::element_type::INT64:
        return jr::parseIsoDate(QString::number(v->get_int64().value_unsafe()));
    case simdjson::dom::element_type::UINT64:
        return jr::parseIsoDate(
            QString::number(static_cast<double>(v->get_uint64().value_unsafe())));
    case simdjson::dom::element_type::DOUBLE: {
        const double d = v->get_double().value_unsafe();
        const auto whole = jr::wholeNumber(d);
        // QJsonValue keeps a whole number that fits 64 bits as an integer, and prints it so.
        return jr::parseIsoDate(whole && double(*whole) == d ? QString::number(*whole)
                                                             : QString::number(d));
    }
    default:
        // null, true and false, lists and objects never read as a date.
        return std::nullopt;
    }
}

DriveItem readItem(const simdjson::dom::object& o, bool nameRequired) {
    const ItemMembers m(o);
    DriveItem item;
    const auto key = string(m.key);
    if (!key) jr::wrongType("key"_L1, "text");
    item.key = text(*key);
    const auto name = string(m.name);
    if (nameRequired) {
        if (!name) jr::wrongType("name"_L1, "text");
        item.name = text(*name);
    } else {
        item.name = name && !name->empty() ? text(*name) : DriveItem::nameFromKey(item.key);
    }
    item.size = integer(m.size, "size"_L1);
    item.modified = date(m.lastModified);
    bool folder = false;
    item.isFolder = m.isFolder && !m.isFolder->get_bool().get(folder) && folder;
    const auto path = string(m.path);
    item.path = path ? text(*path) : item.key;
    return item;
}

// The parser's buffers for the thread's answers. The first use of fresh buffers costs more
// than the parse itself (every page is faulted in and zeroed), so a large folder that is
// refreshed or revisited reuses them; they are let go a while after the last large answer,
// so that a quiet client does not hold tens of megabytes for a folder it left.
class ParserCache {
public:
    // The cached parser for an answer of `size` bytes, or nullptr when such an answer has
    // to bring its own: a large one needs the release timer, which lives on the main thread.
    simdjson::dom::parser* forAnswer(size_t size) {
        if (size <= kKeptForGood) return &m_parser;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) return nullptr;
        if (!m_release) {
            m_release = new QTimer(app);
            m_release->setSingleShot(true);
            QObject::connect(m_release, &QTimer::timeout, m_release, [this] {
                m_parser = simdjson::dom::parser();
                m_padded.reset();
                m_paddedCapacity = 0;
            });
        }
        m_release->start(kReleaseAfter);
        return &m_parser;
    }

    // `body`'s bytes where the parser may read past their end: in place when the array has
    // room to spare behind them, else copied into a buffer that is kept with the parser, so
    // that a long answer does not cost fresh memory on every reading.
    const char* padded(const QByteArray& body) {
        const auto size = static_cast<size_t>(body.size());
        if (static_cast<size_t>(body.capacity()) >= size + simdjson::SIMDJSON_PADDING) return body.constData();
        if (m_paddedCapacity < size + simdjson::SIMDJSON_PADDING) {
            m_paddedCapacity = size + simdjson::SIMDJSON_PADDING;
            m_padded.reset(new char[m_paddedCapacity]);
        }
        std::memcpy(m_padded.get(), body.constData(), size);
        std::memset(m_padded.get() + size, 0, simdjson::SIMDJSON_PADDING);
        return m_padded.get();
    }

private:
    static constexpr size_t kKeptForGood = 1 << 20;
    static constexpr std::chrono::seconds kReleaseAfter{30};
    simdjson::dom::parser m_parser;
    QPointer<QTimer> m_release;
    std::unique_ptr<char[]> m_padded;
    size_t m_paddedCapacity = 0;
};

// The items of a 2xx answer, or nullopt when only the general reading may decide.
std::optional<QList<DriveItem>> readFast(const QByteArray& contentType, const QByteArray& body,
                                         bool nameRequired) {
    const QByteArray charset = http::charsetOf(contentType).toLower();
    if (charset != "utf-8" && charset != "utf8") return std::nullopt;
    // Deeper answers than any listing go to the general reading, whose depth limit then
    // decides exactly as before.
    thread_local ParserCache cache;
    const auto size = static_cast<size_t>(body.size());
    // Qt's reading drops a byte order mark at the start of a string or member name, but only
    // of one written without escapes, which the parsed strings no longer show; the general
    // reading decides for any answer that holds the mark.
    if (std::string_view(body.constData(), size).find("\xEF\xBB\xBF") != std::string_view::npos)
        return std::nullopt;
    simdjson::dom::parser own;
    simdjson::dom::parser* cached = cache.forAnswer(size);
    simdjson::dom::parser& parser = cached ? *cached : own;
    simdjson::dom::object answer;
    const char* bytes = cached ? cache.padded(body) : body.constData();
    if ((parser.capacity() < size && parser.allocate(size, 256)) ||
        parser.parse(bytes, size, /*realloc_if_needed=*/!cached).get(answer))
        return std::nullopt;

    std::optional<simdjson::dom::element> data;
    for (const simdjson::dom::key_value_pair field : answer)
        if (field.key == "data") data = field.value;
    QList<DriveItem> items;
    if (!data || isAbsent(*data)) return items;
    simdjson::dom::array list;
    if (data->get_array().get(list)) jr::wrongType("data"_L1, "a list");
    items.reserve(static_cast<qsizetype>(list.size()));
    for (const simdjson::dom::element v : list) {
        simdjson::dom::object o;
        if (v.get_object().get(o)) throw TypeError(Api::_notAnItem());
        items << readItem(o, nameRequired);
    }
    return items;
}

QList<DriveItem> readAnswer(int status, const QByteArray& contentType, const QByteArray& body,
                            bool nameRequired) {
    if (status >= 200 && status <= 299) {
        if (auto items = readFast(contentType, body, nameRequired)) return std::move(*items);
    }
    return Api::_readItems(Api::_answer(status, contentType, body), nameRequired);
}

} // namespace

QList<DriveItem> Api::_listAnswer(int status, const QByteArray& contentType,
                                  const QByteArray& body) {
    QList<DriveItem> items = readAnswer(status, contentType, body, false);
    DriveItem::sort(items);
    return items;
}

QList<DriveItem> Api::_searchAnswer(int status, const QByteArray& contentType,
                                    const QByteArray& body) {
    return readAnswer(status, contentType, body, true);
}
