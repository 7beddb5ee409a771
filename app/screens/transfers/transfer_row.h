#pragma once

#include "screens/transfers/transfer_rules.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

struct DownloadTask;
struct FolderDownload;

// What one row of the transfers lists shows: an import, an upload, a download or a folder
// download as a whole, with the key that finds the same transfer again in the next snapshot.
struct TransferRow {
    enum class Kind { Import, Upload, Download, Folder };
    QString key; // unique in its list
    Kind kind = Kind::Upload;
    QString name;
    QString label;  // at the right of the name (imports, uploads)
    QString status; // the line under the name (downloads)
    transfers_screen::Tone tone = transfers_screen::Tone::Muted;
    bool hasBar = false;
    std::optional<double> bar; // none: indeterminate
    QList<transfers_screen::TransferAction> actions; // the row's buttons, in order
    std::shared_ptr<DownloadTask> task;
    std::shared_ptr<FolderDownload> group; // a Folder row's

    // A bar is drawn, and it runs by itself (no fraction to show).
    [[nodiscard]] bool indeterminate() const { return hasBar && !bar; }
    // Drawn as a download: a name over a status line.
    [[nodiscard]] static bool twoLines(Kind kind) { return kind == Kind::Download || kind == Kind::Folder; }
    [[nodiscard]] bool twoLines() const { return twoLines(kind); }
};
