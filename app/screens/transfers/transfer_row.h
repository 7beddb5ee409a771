#pragma once

#include "screens/transfers/transfer_rules.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

struct DownloadTask;

// What one row of the transfers lists shows: an import, an upload or a download, with the
// key that finds the same transfer again in the next snapshot.
struct TransferRow {
    enum class Kind { Import, Upload, Download };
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

    // A bar is drawn, and it runs by itself (no fraction to show).
    [[nodiscard]] bool indeterminate() const { return hasBar && !bar; }
};
