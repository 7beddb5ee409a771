#pragma once

#include "transfers/desktop_transfer.h"
#include "transfers/downloads.h"

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

// The records of the transfer stores ("uploads.json", "downloads.json") read back at a start,
// apart from the queues that use them, so that a damaged or hostile file can be fed to the
// readers alone. A damaged record is skipped; a damaged part of one loses only what it held.

// An upload of the desktop queue as stored between runs.
struct StoredUpload {
    QString file; // absolute
    QString remotePath;
    std::optional<QString> owner;
    std::optional<MultipartProgress> multipart;
    bool paused = false; // stopped by "Pause all": the next run lists it, paused
};

// The host ends an incomplete multipart upload this long after it began.
inline constexpr qint64 kMultipartLifetimeMs = 24LL * 3600 * 1000;

[[nodiscard]] QJsonObject encodeStoredUpload(const StoredUpload& upload);
// None for a record without a file or remote path; the multipart member only when it is
// sound and began less than its lifetime before `nowMs`.
[[nodiscard]] std::optional<StoredUpload> decodeStoredUpload(const QJsonObject& o, qint64 nowMs);

[[nodiscard]] QJsonObject encodeStoredDownload(const DownloadTask& task);
// Null for a record without a name. A download that was under way comes back as failed
// (continued at the restore) or cancelled, never as running.
[[nodiscard]] std::shared_ptr<DownloadTask> decodeStoredDownload(const QJsonObject& o);
