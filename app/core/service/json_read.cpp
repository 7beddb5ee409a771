#include "service/json_read.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace json_read {

namespace {
[[noreturn]] void wrongType(QLatin1StringView key, const char* expected) {
    throw TypeError(QStringLiteral("Unexpected answer: \"%1\" is not %2")
                        .arg(key)
                        .arg(QLatin1StringView(expected)));
}
} // namespace

bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

std::optional<qint64> optionalInteger(const QJsonValue& v, QLatin1StringView what) {
    if (isAbsent(v)) return std::nullopt;
    if (!v.isDouble()) wrongType(what, "a number");
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong) return var.toLongLong();
    const double d = std::trunc(var.toDouble());
    // A fraction outside the 64-bit range has no integer form; treat it as a bad member
    // rather than letting the conversion run into undefined behaviour.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) wrongType(what, "an integer");
    return static_cast<qint64>(d);
}

qint64 integer(const QJsonObject& o, QLatin1StringView key, qint64 fallback) {
    return optionalInteger(o.value(key), key).value_or(fallback);
}

bool exactlyTrue(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    return v.isBool() && v.toBool();
}

bool notExactlyFalse(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
    return !(v.isBool() && !v.toBool());
}

QString requiredText(const QJsonObject& o, QLatin1StringView key) {
    const QJsonValue v = o.value(key);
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
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const QVariant var = v.toVariant();
        return var.typeId() == QMetaType::LongLong ? QString::number(var.toLongLong())
                                                   : QString::number(var.toDouble());
    }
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
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid()) d = QDateTime::fromString(t, Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<QDateTime> date(const QJsonObject& o, QLatin1StringView key) {
    const auto t = anyAsText(o, key);
    if (!t) return std::nullopt;
    return parseIsoDate(*t);
}

} // namespace json_read
