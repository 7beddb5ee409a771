#pragma once

#include <QByteArray>
#include <QString>

namespace atomic_file {

// Writes `data` so that a crash at any moment leaves either the old or the new file: a
// temporary beside it, flushed to disk, then renamed over the old one. `ownerOnly` makes the
// file readable by its owner alone (stores that name files and uploads of the user).
[[nodiscard]] bool write(const QString& path, const QByteArray& data, bool ownerOnly = false);

} // namespace atomic_file
