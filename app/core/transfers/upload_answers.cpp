/*
 * Checks JSON replies to upload requests and picks out the values an upload needs, throwing when a
 * required one is absent or has the wrong type. exchange() turns a status and body into an object;
 * the readers of the address, the id and the listing take an object, while partTag() parses raw
 * bytes itself. Listings are read leniently: records without a usable number are passed over.
 */
#include "transfers/upload_answers.h"

#include "service/api.h"
#include "service/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace upload_answers {

namespace {

// A whole number member; none when absent, of another type or outside 64 bits.
std::optional<qint64> whole(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    const auto n = json_read::wholeNumber(d);
    // Converting back and comparing rejects fractions: no integer equals 2.5.
    if (!n || double(*n) != d) return std::nullopt;
    return n;
}

} // namespace

QJsonObject exchange(int status, const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject object = doc.isObject() ? doc.object() : QJsonObject();
    // An unreadable body with a 2xx status is not an error here: it returns an empty object, and
    // uploadAddress() or uploadId() throws when given that.
    if (status >= 200 && status < 300) return object;
    const QJsonValue error = object.value("error"_L1);
    throw ApiException(status,
                       error.isString() ? error.toString() : u"Upload failed (%1)"_s.arg(status));
}

QString uploadAddress(const QJsonObject& answer) {
    const QJsonValue data = answer.value("data"_L1);
    const QJsonValue url = data.toObject().value("url"_L1);
    if (!data.isObject() || !url.isString())
        throw PelloriaError(u"The service sent no upload address"_s);
    return url.toString();
}

QString uploadId(const QJsonObject& init) {
    const QJsonValue id = init.value("upload_id"_L1);
    if (!id.isString() || id.toString().isEmpty())
        throw PelloriaError(u"The upload host sent no upload id"_s);
    return id.toString();
}

QString partTag(const QByteArray& body, qint64 number) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject answer = doc.object();
    const QJsonValue tag = answer.value("etag"_L1);
    if (!doc.isObject() || !tag.isString() || tag.toString().isEmpty())
        throw PelloriaError(u"The upload host sent no tag for part %1"_s.arg(number));
    // A tag filed under another number would complete the upload with the wrong parts.
    const QJsonValue n = answer.value("part_number"_L1);
    // A missing or null number is accepted. One of another type, such as the string "3", makes
    // whole() return none, which differs from every number and so throws.
    if (!n.isUndefined() && !n.isNull() && whole(n) != number)
        throw PelloriaError(
            u"The upload host sent the tag of another part for part %1"_s.arg(number));
    return tag.toString();
}

QHash<qint64, std::pair<QString, qint64>> heldParts(const QJsonObject& listing) {
    QHash<qint64, std::pair<QString, qint64>> held;
    for (const QJsonValue& v : listing.value("uploaded"_L1).toArray()) {
        const QJsonObject part = v.toObject();
        const auto number = whole(part.value("part_number"_L1));
        if (!number || *number < 1) continue;
        // A length of -1 stands for one that was absent or unusable, and the tag may be empty; a
        // repeated number keeps the last record.
        held.insert(*number,
                    {part.value("etag"_L1).toString(), whole(part.value("size"_L1)).value_or(-1)});
    }
    return held;
}

} // namespace upload_answers
