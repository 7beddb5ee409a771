#include "screens/transfers/folder_rows.h"

#include "desktop/show_in_folder.h"
#include "format.h"
#include "screens/transfers/transfers_screen.h"
#include "transfers/downloads.h"

#include <QHash>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace transfers_screen {

QString folderTitle(const FolderDownload& g) {
    const int n = g.fileCount();
    return u"%1 — %2 of %3 %4"_s.arg(g.name)
        .arg(g.doneCount())
        .arg(n)
        .arg(n == 1 ? "file"_L1 : "files"_L1);
}

QString folderStatus(const FolderDownload& g) {
    const int failed = g.failedCount() + int(g.listingErrors.size());
    switch (g.state()) {
    case FolderDownload::State::Cancelled:
        return u"Cancelled"_s;
    case FolderDownload::State::Done:
        return u"Done · "_s + util::formatBytes(g.received());
    case FolderDownload::State::Failed:
        return u"Failed · %1 failed · %2"_s.arg(failed).arg(g.firstError());
    case FolderDownload::State::Running:
        break;
    }
    QStringList parts;
    if (const auto f = g.fraction()) parts << u"%1%"_s.arg(qint64(std::floor(*f * 100)));
    parts << util::formatBytes(g.received()) + u" of "_s + util::formatBytes(g.total());
    if (const auto left = g.meter.left()) {
        parts << util::formatBytes(qint64(std::llround(g.meter.speed))) + u"/s"_s;
        parts << timeLeft(*left);
    }
    if (g.listing > 0 || !g.queue.isEmpty()) parts << u"Listing folders"_s;
    if (failed > 0) parts << u"%1 failed: %2"_s.arg(failed).arg(g.firstError());
    return parts.join(u" · "_s);
}

Tone folderTone(const FolderDownload& g) {
    switch (g.state()) {
    case FolderDownload::State::Done:
        return Tone::Done;
    case FolderDownload::State::Failed:
        return Tone::Failed;
    case FolderDownload::State::Running:
        return g.failedCount() > 0 || !g.listingErrors.isEmpty() ? Tone::Failed : Tone::Muted;
    case FolderDownload::State::Cancelled:
        break;
    }
    return Tone::Muted;
}

QList<TransferAction> folderActions(const FolderDownload& g) {
    using enum TransferAction;
    switch (g.state()) {
    case FolderDownload::State::Running:
        return {Cancel};
    case FolderDownload::State::Done:
        return {ShowInFolder, Remove};
    case FolderDownload::State::Failed:
    case FolderDownload::State::Cancelled:
        break;
    }
    return {TryAgain, Remove};
}

TransferRow folderRow(const std::shared_ptr<FolderDownload>& g) {
    TransferRow r;
    r.key = u"g:"_s + g->id;
    r.kind = TransferRow::Kind::Folder;
    r.name = folderTitle(*g);
    r.status = folderStatus(*g);
    r.tone = folderTone(*g);
    const bool running = g->state() == FolderDownload::State::Running;
    r.hasBar = running;
    r.bar = running ? g->fraction() : std::nullopt;
    r.actions = folderActions(*g);
    r.group = g;
    return r;
}

void insertFolderRows(QList<TransferRow>& rows, const FolderDownloadList& groups) {
    if (groups.isEmpty()) return;
    QHash<QString, qsizetype> first;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (const auto& t = rows.at(i).task; t && !t->group.isEmpty() && !first.contains(t->group))
            first.insert(t->group, i);
    QList<std::pair<qsizetype, TransferRow>> placed;
    QList<TransferRow> head;
    for (const auto& g : groups) {
        if (const auto at = first.constFind(g->id); at != first.cend())
            placed.append({*at, folderRow(g)});
        else
            head << folderRow(g);
    }
    // From the last place to the first, so that the places still to fill stay where they were.
    std::sort(placed.begin(), placed.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [at, row] : placed)
        rows.insert(at, std::move(row));
    rows = head + rows;
}

} // namespace transfers_screen

// ---------------------------------------------------------------- the screen's part

void TransfersScreen::runFolderAction(const std::shared_ptr<FolderDownload>& group,
                                      transfers_screen::TransferAction action) {
    using enum transfers_screen::TransferAction;
    switch (action) {
    case Cancel:
        FolderDownloads::cancel(group);
        break;
    case ShowInFolder:
        Desktop::reveal(group->localPath);
        break;
    case TryAgain:
        FolderDownloads::retry(group);
        break;
    case Remove:
        FolderDownloads::remove(group);
        break;
    case Open:
        break;
    }
}
