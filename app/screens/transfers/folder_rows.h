#pragma once

#include "screens/transfers/transfer_row.h"
#include "transfers/folder_download.h"

#include <QList>

// What the row of a folder download says and offers, and where it stands among the
// downloads: pure functions over the aggregate and the download list.
namespace transfers_screen {

// "Photos — 12 of 340 files".
[[nodiscard]] QString folderTitle(const FolderDownload& group);
// While it runs: the percentage, the bytes saved of the whole and, once measured, the speed
// and time left, with the failures so far and the first reason; when it ended: "Done · size",
// "Failed · N failed · reason" or "Cancelled".
[[nodiscard]] QString folderStatus(const FolderDownload& group);
[[nodiscard]] Tone folderTone(const FolderDownload& group);
// Cancel while it runs; Show in folder and Remove from list when done; Try again and Remove
// from list when it failed or was cancelled.
[[nodiscard]] QList<TransferAction> folderActions(const FolderDownload& group);
[[nodiscard]] TransferRow folderRow(const std::shared_ptr<FolderDownload>& group);

// Puts the row of each folder download into the rows of the downloads list, just before the
// first of its files; one none of whose files is listed (still listing, or its files taken
// off the list) goes first, newest first.
void insertFolderRows(QList<TransferRow>& rows, const FolderDownloadList& groups);

} // namespace transfers_screen
