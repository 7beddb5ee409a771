/*
 * Reads typed values out of JSON objects and decides what a missing, null or mistyped member
 * means. The readers share isAbsent for "not there" and wrongType for the exception, so callers
 * see the same rules and wording throughout. Dates take a quick path for one fixed form and fall
 * back to Qt's parser for the rest. Nothing is kept between calls.
 */
#include "service/json_read.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace json_read {

void wrongType(QLatin1StringView key, const char* expected) {
    throw TypeError(u"Unexpected answer: \"%1\" is not %2"_s
                        .arg(key)
                        .arg(QLatin1StringView(expected)));
}

namespace {

// The form the service writes, "2024-03-01T10:00:00Z" or "2024-03-01T10:00:00.123Z", read
// without the general ISO parser: a listing carries one per item, and the general parser
// costs about half a microsecond each. nullopt means "not this form", never "no date": the
// caller then asks the general parser, so any other spelling reads exactly as before.
char16_t unit(QChar c) { return c.unicode(); }
// The cast through unsigned char keeps bytes from 0x80 up from turning negative and widening to
// unrelated values.
char16_t unit(char c) { return static_cast<unsigned char>(c); }

template <typename Text>
std::optional<QDateTime> serviceDate(const Text& t) {
    const auto size = static_cast<qsizetype>(t.size());
    // The two lengths are those of the form without and with three digits of milliseconds; they
    // also guarantee that the fixed positions read below exist.
    if (size != 20 && size != 24) return std::nullopt;
    const auto at = [&](qsizetype i) { return unit(t[i]); };
    bool ok = true;
    const auto number = [&](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = at(i);
            // A character that isn't a digit only clears `ok`, and the sum carries on with a
            // meaningless value, so `ok` has to be tested before the numbers are used.
            ok = ok && c >= u'0' && c <= u'9';
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (at(4) != u'-' || at(7) != u'-' || at(10) != u'T' || at(13) != u':' || at(16) != u':'
        || at(size - 1) != u'Z' || (size == 24 && at(19) != u'.'))
        return std::nullopt;
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const int ms = size == 24 ? number(20, 3) : 0;
    // Hour 24 and leap seconds have their own readings in the general parser.
    if (!ok || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QDate date(year, month, day);
    // This catches days that don't exist, such as 30 February, which pass the digit checks.
    if (!date.isValid()) return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second, ms), Qt::UTC);
}

} // namespace

bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

std::optional<qint64> wholeNumber(double d) {
    // trunc cuts towards zero, so 2.7 gives 2 and -2.7 gives -2. NaN fails both comparisons below
    // and gives nullopt as well.
    const double t = std::trunc(d);
    // A number outside the 64-bit range has no integer form; the caller treats it as a bad
    // member rather than letting the conversion run into undefined behaviour.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return std::nullopt;
    return static_cast<qint64>(t);
}

std::optional<qint64> optionalInteger(const QJsonValue& v, QLatin1StringView what) {
    if (isAbsent(v)) return std::nullopt;
    if (!v.isDouble()) wrongType(what, "a number");
    const QVariant var = v.toVariant();
    // An integer that Qt holds as 64 bits is taken directly, since a detour through double would
    // round values beyond 2^53: 9007199254740993 would become 9007199254740992.
    if (var.typeId() == QMetaType::LongLong) return var.toLongLong();
    const auto whole = wholeNumber(var.toDouble());
    if (!whole) wrongType(what, "an integer");
    return whole;
}

qint64 integer(const QJsonObject& o, QLatin1StringView key, qint64 fallback) {
    // The fallback covers only a missing or null member; a wrong type has already thrown inside
    // optionalInteger.
    return optionalInteger(o.value(key), key).value_or(fallback);
}

bool exactlyTrue(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    // The text "true" and the number 1 both read as false here.
    return v.isBool() && v.toBool();
}

bool notExactlyFalse(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    // Null, 0 and the text "false" all read as true, because none of them is the boolean false.
    return !(v.isBool() && !v.toBool());
}

QString requiredText(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    // A missing member comes back as undefined, which isn't a string, so it raises the same
    // TypeError as a wrong type.
    if (!v.isString()) wrongType(key, "text");
    return v.toString();
}

QString text(const QJsonObject& o, QLatin1StringView key, const QString& fallback) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return fallback;
    if (!v.isString()) wrongType(key, "text");
    return v.toString();
}

std::optional<QString> anyAsText(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? u"true"_s : u"false"_s;
    if (v.isDouble()) {
        const QVariant var = v.toVariant();
        // Whole numbers keep all their digits, which matters for ids. Others get the default six
        // significant digits of QString::number, so 0.1234567 reads "0.123457".
        return var.typeId() == QMetaType::LongLong ? QString::number(var.toLongLong())
                                                   : QString::number(var.toDouble());
    }
    // Only arrays and objects are left at this point; they become compact JSON text.
    const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

QJsonObject object(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return {};
    if (!v.isObject()) wrongType(key, "an object");
    return v.toObject();
}

QJsonObject requiredObject(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    // Unlike object(), this also throws for a missing or null member.
    if (!v.isObject()) wrongType(key, "an object");
    return v.toObject();
}

QJsonArray array(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    if (isAbsent(v)) return {};
    if (!v.isArray()) wrongType(key, "a list");
    return v.toArray();
}

std::optional<QDateTime> parseIsoDate(const QString& text) {
    // The quick path sees the text untrimmed, so a date with spaces around it fails there and is
    // read by the general parser after trimming.
    if (auto d = serviceDate(text)) return d;
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid()) d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<QDateTime> parseIsoDate(std::string_view utf8) {
    // Trying the bytes first avoids building a QString for dates in the usual form.
    if (auto d = serviceDate(utf8)) return d;
    return parseIsoDate(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::optional<QDateTime> date(const QJsonObject& o, QLatin1StringView key) {
    // The member is read as text whatever its type, so a value that is no date gives nullopt where
    // text() might raise TypeError.
    const auto t = anyAsText(o, key);
    if (!t) return std::nullopt;
    return parseIsoDate(*t);
}

} // namespace json_read
