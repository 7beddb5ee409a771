#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

class QFile;

namespace atomic_file {

// Writes `data` so that a crash at any moment leaves either the old or the new file: a
// temporary beside it, flushed to disk, then renamed over the old one. `ownerOnly` makes the
// file readable by its owner alone (stores that name files and uploads of the user).
[[nodiscard]] bool write(const QString& path, const QByteArray& data, bool ownerOnly = false);
// Opens `file` (not yet open) for writing, creating it readable and writable by its owner
// alone from the first moment; a symbolic link in its place is not followed. `mode` is
// WriteOnly or ReadWrite, with Truncate or Append.
[[nodiscard]] bool openPrivate(QFile& file, QIODevice::OpenMode mode);
// Creates `path` (and its parents) as a folder only its owner may enter, and narrows an
// existing one of the owner's to that; false when it is not a folder afterwards.
[[nodiscard]] bool makePrivateFolder(const QString& path);
// Flushes what was written to `file` (open) down to the disk; false when the system could not.
[[nodiscard]] bool sync(QFile& file);
// Flushes the folder holding `path`, so that a file just created or renamed there is found
// after a power cut; false when the system could not (always true on Windows).
bool syncDirectory(const QString& path);

} // namespace atomic_file

class QJsonArray;

// The small JSON stores of the application support folder: {"format": n, member: [...]}.
namespace json_store {

// A file of that name in the per-user application data folder.
[[nodiscard]] QString dataFile(const QString& name);
// The list under `member`; empty when the file is missing, damaged or of another format.
[[nodiscard]] QJsonArray read(const QString& path, const QString& member, int format);
// The same list from the file's bytes.
[[nodiscard]] QJsonArray parse(const QByteArray& data, const QString& member, int format);
// Writes the list atomically, readable by the owner only; false when it could not.
bool write(const QString& path, const QString& member, int format, const QJsonArray& list);
// Calls `save` once the event loop runs again, however many changes ask for it meanwhile
// (`queued` is the flag that tells); at once when there is no event loop.
void saveSoon(bool& queued, std::function<void()> save);

} // namespace json_store
