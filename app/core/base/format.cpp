/*
 * Turns plain values into the texts and visual kinds that lists show, keeping no state beyond
 * constant tables. Sizes and dates are formatted with fixed English units and month names,
 * whatever the locale. File kinds come from the extension after the last dot, but each function
 * has its own rule for names that begin or end with a dot.
 */
#include "format.h"

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace util {

QString formatBytes(qint64 bytes) {
    if (bytes < 1) return u"0 B"_s;
    static constexpr std::array<const char*, 5> units{"B", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int i = 0;
    // The index stops at TB, so larger sizes only grow the number: 5120 TB is printed as "5120
    // TB".
    while (v >= 1024 && i < 4) {
        v /= 1024;
        ++i;
    }
    // Whether a decimal is shown is decided on the unrounded value, so 99.96 KB prints
    // as "100.0 KB" rather than jumping to the no-decimal form.
    const QString number =
        (i == 0 || v >= 100) ? QString::number(v, 'f', 0) : QString::number(v, 'f', 1);
    return number + u' ' + QLatin1StringView(units[i]);
}

QString formatDate(const std::optional<QDateTime>& when, const std::optional<QDateTime>& now) {
    if (!when || !when->isValid()) return {};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Both moments are brought to local time before their dates are compared, so "today" is the
    // user's calendar day: 23:59 seen two minutes later already prints as month and day.
    const QDateTime local = when->toLocalTime();
    const QDateTime current = (now ? *now : QDateTime::currentDateTime()).toLocalTime();
    const QDate d = local.date();
    const QDate today = current.date();
    if (d == today) {
        const QTime t = local.time();
        // Both parts are padded to two digits, so five past nine gives "09:05".
        return u"%1:%2"_s
            .arg(t.hour(), 2, 10, QChar(u'0'))
            .arg(t.minute(), 2, 10, QChar(u'0'));
    }
    // Months count from 1 and the table from 0, so March (3) reads index 2.
    const QString monthDay =
        u"%1 %2"_s.arg(QLatin1StringView(months[d.month() - 1])).arg(d.day());
    if (d.year() == today.year()) return monthDay;
    return u"%1, %2"_s.arg(monthDay).arg(d.year(), 4, 10, QChar(u'0'));
}

namespace {
struct KindRow {
    const char* kind;
    std::initializer_list<const char*> extensions;
    Glyph glyph;
    quint32 color;
};

// Built on the first call and shared afterwards. Rows are searched in order, so an extension
// listed twice would take the earlier row. Entries must be lower case, because fileVisual() lowers
// the name's extension before comparing.
const std::array<KindRow, 10>& kinds() {
    static const std::array<KindRow, 10> table{{
        {"image",
         {"jpg", "jpeg", "png", "gif", "webp", "svg", "bmp", "ico", "heic", "heif"},
         Glyph::Image,
         0xFF22C55E},
        {"video", {"mp4", "webm", "avi", "mov", "mkv", "flv", "m4v"}, Glyph::Film, 0xFFA855F7},
        {"audio", {"mp3", "wav", "ogg", "flac", "aac", "m4a"}, Glyph::Music, 0xFFF97316},
        {"document", {"pdf", "doc", "docx", "odt", "rtf"}, Glyph::FileText, 0xFFEF4444},
        {"spreadsheet", {"xls", "xlsx", "csv", "ods"}, Glyph::Sheet, 0xFF14B8A6},
        {"presentation", {"ppt", "pptx", "odp"}, Glyph::Presentation, 0xFFEC4899},
        {"archive", {"zip", "rar", "7z", "tar", "gz", "bz2"}, Glyph::Archive, 0xFFCA8A04},
        {"code",
         {"js", "jsx", "ts", "tsx", "py", "go", "rs", "java", "c", "cpp", "h", "css", "scss",
          "html", "php", "rb", "sh", "dart", "kt"},
         Glyph::Code,
         0xFF06B6D4},
        {"data", {"json", "xml", "yaml", "yml", "toml"}, Glyph::Braces, 0xFF71717A},
        {"text", {"txt", "md", "log"}, Glyph::FileText, 0xFF71717A},
    }};
    return table;
}
} // namespace

FileVisual fileVisual(const QString& name, bool isFolder) {
    if (isFolder) return {u"folder"_s, Glyph::Folder, 0xFF3B82F6};
    // Only the last dot counts: "a.tar.gz" is looked up as "gz". A dot at index 0 counts too, so
    // ".png" is an image here, while spokenItem() calls it just a file.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (!ext.isEmpty()) {
        for (const KindRow& row : kinds())
            for (const char* e : row.extensions)
                if (ext == QLatin1StringView(e))
                    return {QString::fromLatin1(row.kind), row.glyph, row.color};
    }
    return {u"other"_s, Glyph::File, 0xFFA1A1AA};
}

QString spokenItem(const QString& name, bool isFolder, qint64 size) {
    if (isFolder) return name + u", Folder"_s;
    // The extension says the kind more precisely than the visual group does ("PDF file"
    // rather than "document"); a name without one (or a dot file) is just a file.
    const qsizetype dot = name.lastIndexOf(u'.');
    // The dot must have text on both sides: ".bashrc" and "notes." both give an empty extension.
    const QString ext = dot > 0 && dot < name.size() - 1 ? name.mid(dot + 1) : QString();
    // More than 8 characters after the dot are not read out as a kind, so "v1.something" (9) is
    // spoken as "File".
    const QString kind =
        ext.isEmpty() || ext.size() > 8 ? u"File"_s : ext.toUpper() + u" file"_s;
    return name + u", "_s + kind + u", "_s + formatBytes(size);
}

std::pair<int, int> askTextSelection(const QString& initial) {
    const qsizetype dot = initial.lastIndexOf(u'.');
    // "photo.tar.gz" has its last dot at 9 and selects "photo.tar"; ".bashrc" has it at 0 and
    // falls through to the whole name.
    if (dot >= 1) return {0, static_cast<int>(dot)};
    return {0, static_cast<int>(initial.size())};
}

} // namespace util
