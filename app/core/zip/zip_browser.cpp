/*
 * Derives one folder level at a time from an archive's flat entry list and builds the text of a
 * file's row. No state is kept: the caller holds the current prefix and passes it to children()
 * and parentPrefix(). Both rely on it being empty or ending with a slash.
 */
#include "zip/zip_browser.h"

#include "format.h"

#include <QSet>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace zip_browser {

bool isZip(const DriveItem& item) {
    return !item.isFolder && item.name.toLower().endsWith(QLatin1StringView(".zip"));
}

Children children(const QList<ZipEntry>& entries, const QString& prefix) {
    Children out;
    QSet<QString> folders;
    for (const ZipEntry& e : entries) {
        // The size test drops the folder's own entry, such as docs/ listed under the prefix docs/.
        if (!e.path.startsWith(prefix) || e.path.size() == prefix.size()) continue;
        const QString rest = e.path.mid(prefix.size());
        // With prefix docs/, the path docs/img/b.png leaves img/b.png and adds the folder img; the
        // set merges repeats.
        const qsizetype slash = rest.indexOf(u'/');
        if (slash < 0)
            out.files << e;
        else
            folders.insert(rest.left(slash));
    }
    out.folders = QStringList(folders.cbegin(), folders.cend());
    // Lower-cased, then code unit by code unit: the same order on every system, whatever
    // its locale; equal keys fall back to the exact text so that the order is stable.
    const auto byLower = [](const QString& a, const QString& b) {
        const QString la = a.toLower(), lb = b.toLower();
        return la != lb ? la < lb : a < b;
    };
    std::sort(out.folders.begin(), out.folders.end(), byLower);
    // Stable, so that entries with the same name keep their directory order; folder names are
    // already unique.
    std::stable_sort(out.files.begin(), out.files.end(), [&](const ZipEntry& a, const ZipEntry& b) {
        return byLower(a.name(), b.name());
    });
    return out;
}

QString parentPrefix(const QString& prefix) {
    if (prefix.isEmpty()) return {};
    QString p = prefix;
    // Without its last slash docs/img/ becomes docs/img, whose remaining slash at index 4 gives
    // docs/.
    p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash < 0 ? QString() : p.left(slash + 1);
}

std::optional<int> saving(qint64 size, qint64 compressedSize) {
    if (size <= 0 || compressedSize >= size) return std::nullopt;
    // Exact in integers: round(100 - c*100/s) with halves away from zero.
    const long double pct = 100.0L - static_cast<long double>(compressedSize) * 100.0L / size;
    return static_cast<int>(std::llround(pct));
}

QString meta(const ZipEntry& entry) {
    QStringList parts{util::formatBytes(entry.size)};
    // Tests for a value, not for nonzero: 999 of 1000 bytes rounds to 0 and is still shown as 0%.
    if (const auto pct = saving(entry.size, entry.compressedSize))
        parts << u"%1% smaller zipped"_s.arg(*pct);
    if (entry.modified) parts << util::formatDate(entry.modified);
    return parts.join(u" · "_s);
}

bool anyEncrypted(const QList<ZipEntry>& entries) {
    return std::any_of(entries.cbegin(), entries.cend(),
                       [](const ZipEntry& e) { return e.encrypted(); });
}

} // namespace zip_browser
