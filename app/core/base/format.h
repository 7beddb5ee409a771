#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

// Texts and visual kinds that every list of the app shows the same way. Kept free of
// widgets so that the command-line client and the tests can use them too.
namespace util {

// 1536 gives "1.5 KB": binary steps, one decimal below 100, none from 100 up.
[[nodiscard]] QString formatBytes(qint64 bytes);

// "14:05" today, "Mar 5" this year, "Mar 5, 2023" otherwise, in local time; "" for none.
// `now` is a seam for tests; by default the current local time.
[[nodiscard]] QString formatDate(const std::optional<QDateTime>& when,
                                 const std::optional<QDateTime>& now = std::nullopt);

// The glyphs of the icon font the app uses, by meaning. The values are code points of
// the Lucide font shipped with the app.
enum class Glyph : char16_t {
    Folder = 0xe0d7,
    FolderOpen = 0xe247,
    Image = 0xe0f6,
    Film = 0xe0d0,
    Music = 0xe122,
    FileText = 0xe0cc,
    Sheet = 0xe157,
    Presentation = 0xe4ae,
    Archive = 0xe041,
    Code = 0xe093,
    Braces = 0xe36a,
    File = 0xe0c0,
    CloudOff = 0xe08d,
    Cloud = 0xe088,
    Search = 0xe151,
    SearchX = 0xe4ad,
    Close = 0xe1b2,
    Check = 0xe06c,
    CheckCheck = 0xe38e,
    ListChecks = 0xe1d0,
    Trash = 0xe18e,
    ArrowLeft = 0xe048,
    ChevronLeft = 0xe06e,
    ChevronRight = 0xe06f,
    ChevronDown = 0xe06d,
    Upload = 0xe19e,
    House = 0xe0f5,
    MoreVertical = 0xe0b7,
    Refresh = 0xe145,
    LogIn = 0xe10d,
    LogOut = 0xe10e,
    Share = 0xe156,
    Transfers = 0xe37d,
    Settings = 0xe154,
    Lock = 0xe10b,
    LockOpen = 0xe10c,
    ShieldAlert = 0xe1fe,
    Download = 0xe0b2,
    Pencil = 0xe1f9,
    FolderPlus = 0xe0d9,
    Link = 0xe102,
    Users = 0xe1a4,
    Copy = 0xe09e,
    Plus = 0xe13d,
    UserPlus = 0xe1a2,
    Play = 0xe13c,
    Pause = 0xe12e,
    ExternalLink = 0xe0b9,
    FolderSearch = 0xe339,
    RotateCcw = 0xe148,
    FileUp = 0xe32a,
    FolderUp = 0xe33d,
    FolderInput = 0xe334,
    CheckCircle = 0xe07c,
    CloudDownload = 0xe089,
    Eye = 0xe0ba,
    EyeOff = 0xe0bb,
    Gauge = 0xe1bf,
    MessageCircle = 0xe116,
    Monitor = 0xe11d,
    Sun = 0xe178,
    Moon = 0xe11e,
};

// The kind of a file, its glyph and its colour (ARGB).
struct FileVisual {
    QString kind; // "folder", "image", ..., "other"
    Glyph glyph;
    quint32 color;
    friend bool operator==(const FileVisual&, const FileVisual&) = default;
};

[[nodiscard]] FileVisual fileVisual(const QString& name, bool isFolder);

// What a screen reader says for a row of a file list: the name, the kind and, for a file,
// its size ("report.pdf, PDF file, 2 MB"; "Photos, Folder").
[[nodiscard]] QString spokenItem(const QString& name, bool isFolder, qint64 size);

// The part of `initial` that a rename dialog preselects: the base name before the last
// dot (from index 1 on), else everything. Returns (start, length).
[[nodiscard]] std::pair<int, int> askTextSelection(const QString& initial);

} // namespace util
