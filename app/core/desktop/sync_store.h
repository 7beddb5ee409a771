#pragma once

#include "desktop/desktop_sync.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The auto-upload store ("auto-upload.json": the folders and the keys of the files already
// uploaded) and its journal of keys added since, read from their bytes apart from the
// folder watch, so that damaged or hostile files can be fed to the readers alone.
namespace sync_store {

struct Contents {
    bool parsed = false; // the bytes were a JSON object
    // None when the store holds no usable list (a record of the wrong shape spoils it all,
    // so that a damaged file never shrinks the user's list).
    std::optional<QList<SyncFolder>> folders;
    QSet<QString> done;
    bool paused = false; // backup held for all folders
};

// What the store file holds; nothing for bytes that are not a JSON object.
[[nodiscard]] Contents read(const QByteArray& store);
// The journal's keys that start with one of `prefixes`, in order. A line cut off by a
// crash does not parse and is left out.
[[nodiscard]] QStringList journalKeys(const QByteArray& journal, const QStringList& prefixes);

} // namespace sync_store
