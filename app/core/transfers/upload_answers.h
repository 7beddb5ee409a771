#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <utility>

// The readers of the upload host's answers (and of the service's answer that names the
// upload address), apart from the requests, so that hostile answers can be fed to them
// without a network. Every refusal raises PelloriaError (ApiException for a status).
namespace upload_answers {

// The object of a JSON exchange's answer; ApiException with the answer's "error" text (or a
// general one) for a status outside 2xx. A body that is not an object reads as {}.
[[nodiscard]] QJsonObject exchange(int status, const QByteArray& body);
// The address of "data"."url" of the service's answer to an upload.
[[nodiscard]] QString uploadAddress(const QJsonObject& answer);
// The "upload_id" of a multipart upload's start.
[[nodiscard]] QString uploadId(const QJsonObject& init);
// The tag the host gave part `number`; its "part_number", when it sends one, must be that part.
[[nodiscard]] QString partTag(const QByteArray& body, qint64 number);
// The parts an unfinished upload's listing names: number -> (tag, length). Records without
// a usable number are left out, so that their parts are sent again.
[[nodiscard]] QHash<qint64, std::pair<QString, qint64>> heldParts(const QJsonObject& listing);

} // namespace upload_answers
