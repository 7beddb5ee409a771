#pragma once

#include "service/api.h"
#include "zip/zip_entry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The rules of the ZIP browser that need no widget: which drive items open in it, how the
// flat directory of an archive becomes folders, and the texts of its rows.
namespace zip_browser {

// A file (not a folder) whose name ends with ".zip" in any case.
[[nodiscard]] bool isZip(const DriveItem& item);

// What one folder of an archive holds. Archives often list only files (docs/img/b.png
// without docs/ or docs/img/), so folders are made up from the paths beneath them.
struct Children {
    QStringList folders;   // names, case-insensitively sorted
    QList<ZipEntry> files; // case-insensitively sorted by name
};
[[nodiscard]] Children children(const QList<ZipEntry>& entries, const QString& prefix);

// One folder up: docs/img/ gives docs/, docs/ gives "".
[[nodiscard]] QString parentPrefix(const QString& prefix);

// How much smaller the entry is zipped, in whole percent (halves away from zero); none
// for an empty entry or one that did not shrink.
[[nodiscard]] std::optional<int> saving(qint64 size, qint64 compressedSize);

// The second line of a file row: size, saving and date joined by " · ".
[[nodiscard]] QString meta(const ZipEntry& entry);

// Whether any entry of the archive is encrypted.
[[nodiscard]] bool anyEncrypted(const QList<ZipEntry>& entries);

// The largest entry the browser extracts into memory for a preview (256 MiB).
inline constexpr qint64 kPreviewLimit = 268435456;

} // namespace zip_browser
