#pragma once

#include "errors.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>
#include <string_view>

// Lenient readers for records from the service and the engine: a missing or null member
// takes its default, numbers lose their fraction, and a member of the wrong type raises
// TypeError instead of being guessed at.
namespace json_read {

[[nodiscard]] bool isAbsent(const QJsonValue& v);

// Raises the TypeError that says `key` is not `expected` ("text", "a number", ...).
[[noreturn]] void wrongType(QLatin1StringView key, const char* expected);

// The integer a number member stands for: whole numbers as they are, fractions dropped;
// nullopt when the value lies outside the 64-bit range.
[[nodiscard]] std::optional<qint64> wholeNumber(double d);

// Integer from a number (fraction dropped); `fallback` when absent; TypeError otherwise.
[[nodiscard]] qint64 integer(const QJsonObject& o, QLatin1StringView key, qint64 fallback = 0);
[[nodiscard]] std::optional<qint64> optionalInteger(const QJsonValue& v, QLatin1StringView what);

// True only when the member is exactly true.
[[nodiscard]] bool exactlyTrue(const QJsonObject& o, QLatin1StringView key);
// False only when the member is exactly false (so absent or odd values read as true).
[[nodiscard]] bool notExactlyFalse(const QJsonObject& o, QLatin1StringView key);

// Required text: TypeError when missing or not text.
[[nodiscard]] QString requiredText(const QJsonObject& o, QLatin1StringView key);
// Text when it is text, else `fallback` when absent; TypeError for another type.
[[nodiscard]] QString text(const QJsonObject& o, QLatin1StringView key, const QString& fallback = {});
// Any value turned into text ("12" for 12, "true" for true); nullopt when absent.
[[nodiscard]] std::optional<QString> anyAsText(const QJsonObject& o, QLatin1StringView key);

// An object member: absent gives an empty object; TypeError for another type.
[[nodiscard]] QJsonObject object(const QJsonObject& o, QLatin1StringView key);
[[nodiscard]] QJsonObject requiredObject(const QJsonObject& o, QLatin1StringView key);
// An array member: absent gives an empty array; TypeError for another type.
[[nodiscard]] QJsonArray array(const QJsonObject& o, QLatin1StringView key);

// ISO-8601 date-time from the member's text form; nullopt when absent or unparsable.
[[nodiscard]] std::optional<QDateTime> date(const QJsonObject& o, QLatin1StringView key);
[[nodiscard]] std::optional<QDateTime> parseIsoDate(const QString& text);
[[nodiscard]] std::optional<QDateTime> parseIsoDate(std::string_view utf8);

} // namespace json_read
