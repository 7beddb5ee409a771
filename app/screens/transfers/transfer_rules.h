#pragma once

#include "engine.h"
#include "service/api.h"
#include "transfers/downloads.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

struct DesktopTransfer;

// The rules that turn engine, import and download records into what a row says. Pure
// functions: the list, its painting and the screen only apply them.
namespace transfers_screen {

// What a row button does. The button's tooltip (and accessible name) is actionText().
enum class TransferAction { Cancel, Open, ShowInFolder, TryAgain, Remove };
enum class Tone { Muted, Done, Failed };
// "Cancel", "Open", "Show in folder", "Try again", "Remove from list".
[[nodiscard]] QString actionText(TransferAction action);

// "40%" (with the speed and the time left once known: "40% · 1.2 MB/s · 1m 15s left"),
// "Waiting", "Waiting for network", "Paused", "Failed", ...
[[nodiscard]] QString uploadLabel(const Transfer& t);
// The bar of an upload row: a fraction while running or paused, none (running
// indeterminately) while waiting, none drawn at all for a failed or finished one.
[[nodiscard]] std::optional<double> uploadBar(const Transfer& t);
[[nodiscard]] bool uploadHasBar(const Transfer& t);
// The line under a failed upload's name (why it failed) or a finished one's ("Done · 2.0 MB"),
// with its tone; empty for the others, which show their bar there.
[[nodiscard]] QString uploadStatus(const Transfer& t);
[[nodiscard]] Tone uploadTone(const Transfer& t);
// The row actions of an upload: Try again (failed only), then Cancel; none once finished.
[[nodiscard]] QList<TransferAction> uploadActions(const Transfer& t);
// "Importing" or "1.2 MB / 4 MB", and the bar of an import row.
[[nodiscard]] QString importLabel(const PendingImport& i);
[[nodiscard]] std::optional<double> importBar(const PendingImport& i);
// Whether a pending import is still worth showing (no error, not finished or failed).
[[nodiscard]] bool importShown(const PendingImport& i);
// The status line of a download row, and its colour tone.
[[nodiscard]] QString downloadStatus(const DownloadTask& task);
[[nodiscard]] Tone downloadTone(const DownloadTask& task);
// "45s left", "1m 15s left", "1h 1m left".
[[nodiscard]] QString timeLeft(qint64 seconds);
// The row actions of a download, in order: Cancel; Open, Show in folder, Remove from list;
// Try again, Remove from list.
[[nodiscard]] QList<TransferAction> downloadActions(const DownloadTask& task);

// The mean progress in percent of the uploads and downloads that run or wait; none when idle.
// On Windows the taskbar button shows it.
[[nodiscard]] std::optional<int> overallPercent(const QList<std::shared_ptr<DesktopTransfer>>& uploads,
                                                const DownloadList& downloads);

// The overall progress while uploads or downloads run, "Pelloria — 42 % · 3 transfers" (the
// mean progress of the active ones); "Pelloria" when idle. The tray icon's tooltip shows it,
// so that it reads with the window hidden; the window's title stays "Pelloria", by which
// a later start finds the window.
[[nodiscard]] QString progressSummary(const QList<std::shared_ptr<DesktopTransfer>>& uploads,
                                      const DownloadList& downloads);

} // namespace transfers_screen
