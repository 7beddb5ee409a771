#pragma once

#include "observable.h"
#include "service/api.h"
#include "transfers/downloads.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// A download of whole folders (and of a selection of folders and files) followed as one:
// every folder's tree is listed level by level, a few listings at a time, and its files are
// saved into a local copy of the tree under the download folder, a few at a time, each as an
// ordinary download task of the download list. The aggregate says how far the whole has come
// and takes the cancel and the retry of all its files at once. The files of a folder of
// thousands then neither open thousands of connections nor wait for the whole tree to be
// listed before the first bytes come.
struct FolderDownload {
    enum class State { Running, Done, Failed, Cancelled };

    // A drive folder still to be listed, and the local folder its items go into.
    struct Pending {
        QString prefix;
        QString localDir;
        bool network = false; // its listing failed on the network, not by a refusal
    };

    QString id;        // unique in this run
    QString name;      // the folder's local name, or "3 items" for a selection
    QString localPath; // the local copy of the folder, or the download folder for a selection
    DownloadList tasks; // its files, in the order they were found
    QList<Pending> roots; // the folders asked for, and the local folder each went into
    // Folders whose listing failed, and why ("Couldn't list Photos/raw: reason"), one for one.
    QList<Pending> unlisted;
    QStringList listingErrors;
    bool cancelled = false;
    // Held by "Pause all": no further file starts (those it meets are paused) and the run
    // stays until "Resume all".
    bool paused = false;
    bool _rewind = false; // resumed: the run looks at every file again
    // Listings running or waiting their turn.
    int listing = 0;
    QList<Pending> queue;
    // Speed of the whole, sampled as a download's is.
    DownloadTask meter;
    // The drive it lists and downloads from; set while it can run.
    std::shared_ptr<const Api> _api;
    UiContext _context;
    bool _driving = false;
    // Files found since the download list last took them in; wakes the run.
    DownloadList _fresh;
    std::function<void()> _poke;

    [[nodiscard]] State state() const;
    [[nodiscard]] int fileCount() const { return int(tasks.size()); }
    [[nodiscard]] int doneCount() const;
    [[nodiscard]] int failedCount() const;
    // Bytes saved of the files that are done or coming, and the size of all files found.
    [[nodiscard]] qint64 received() const;
    [[nodiscard]] qint64 total() const;
    [[nodiscard]] std::optional<double> fraction() const;
    // The first reason of a failure: a listing's, else a file's; empty when none failed.
    [[nodiscard]] QString firstError() const;
};

using FolderDownloadList = QList<std::shared_ptr<FolderDownload>>;

// The folder downloads of this run, newest first. Static members only.
class FolderDownloads {
public:
    FolderDownloads() = delete;

    // Published as a new list when one starts, ends its listing, ends or goes; the progress
    // of its files shows through the download list.
    [[nodiscard]] static Observable<FolderDownloadList>& list();

    // Downloads `items` of the drive `api` reaches: a folder into a new local folder of its
    // name under the download folder (a name already there takes "name (1)"), its tree kept
    // inside; a file into the download folder. The name a selection is shown under is its
    // single folder's, else "N items". Returns the aggregate, already running.
    static std::shared_ptr<FolderDownload> start(UiContext context, Api api, QList<DriveItem> items);
    // Cancels every file of it, those waiting and those running, and the listing.
    static void cancel(const std::shared_ptr<FolderDownload>& group);
    // Lists the folders that failed again and downloads its failed and cancelled files again.
    static void retry(const std::shared_ptr<FolderDownload>& group);
    // Takes an ended one off the list, with its files.
    static void remove(const std::shared_ptr<FolderDownload>& group);
    // Takes every ended one off the list.
    static void clearFinished();
    // Holds every running folder download (its running files are paused by
    // Downloads::pauseAll) and lets it go on; its paused files wait again.
    static void pauseAll();
    static void resumeAll();

    // How many listings and how many files of one folder download run at once.
    static constexpr int kListings = 4;
    static constexpr int kFiles = 4;
    // A free local name for a folder `name` in `parent`: as a file's, but the whole name is
    // the stem ("v1.2 (1)"), since a folder has no extension.
    [[nodiscard]] static QString freeFolderName(const QString& parent, const QString& name);
};
