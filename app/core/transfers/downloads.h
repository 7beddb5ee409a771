#pragma once

#include "observable.h"
#include "transfers/transfer_errors.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// Paused: stopped by "Pause all" with its ".part" kept, continued by "Resume all".
enum class DownloadState { Waiting, Running, Done, Failed, Cancelled, Paused };
// "waiting", "running", "done", "failed", "cancelled" or "paused".
[[nodiscard]] QString downloadStateName(DownloadState state);

// Yields the address of a file's bytes; asked when a download starts and on every retry,
// because such addresses are short-lived.
using AddressSource = std::function<QCoro::Task<QString>()>;

// Where a screen shows its transient messages. The core holds no widgets: the screen that
// starts a download hands in a function that reaches its message area, or nullptr once
// the screen (or the area) is gone.
class MessageArea {
public:
    virtual ~MessageArea() = default;
    // Hides the message currently shown, if any.
    virtual void hideCurrent() = 0;
    // Shows `text` with one action button until it is dismissed or replaced.
    virtual void showPersistent(const QString& text, const QString& actionLabel,
                                std::function<void()> action) = 0;
    // Switches the home screen to its Transfers tab.
    virtual void showTransfers() = 0;
};
using UiContext = std::function<MessageArea*()>;

// What an interrupted download keeps so that it can continue where it stopped: the file it
// is saved as (its ".part" beside it holds the bytes so far) and the validator of the answer
// those bytes came from (its entity tag, else its last-modified date), sent back with
// If-Range so that a changed file comes whole instead of being spliced.
struct DownloadResume {
    QString target;
    QByteArray validator;
    // The download is stopping for a pause, not a cancel: its ".part" stays.
    bool keep = false;
};

// One download of this run, as the transfers screen shows it. Tasks are shared between
// the list and the coroutine running them; only that run and cancel write to them.
struct DownloadTask {
    QString name;
    DownloadState state = DownloadState::Waiting;
    qint64 received = 0;
    qint64 total = 0;
    double speed = 0; // smoothed bytes per second
    std::optional<QString> path;
    std::optional<QString> error;
    // The failure was on the network (unreachable, cut off, timed out), not a refusal.
    bool networkFailure = false;
    bool cancelled = false;
    bool pausing = false; // "Pause all" asked it to stop; it ends paused
    AddressSource addressSource;
    // What the address source was made from ({"key", "owner"?} for a drive file), so that a
    // later run can ask a fresh address; empty when it cannot be asked again.
    QJsonObject source;
    std::shared_ptr<DownloadResume> resume = std::make_shared<DownloadResume>();
    // The local folder the file is saved in; empty for the download folder itself. A file
    // of a downloaded folder goes to its own place in the copy of that folder.
    QString folder;
    // The id of the folder download it belongs to (folder_download.h); empty for a file
    // downloaded alone. Such files live for the run only: their folder download is not kept.
    QString group;
    // Set by a folder download's run just before it runs the task: that run then publishes
    // the list for it. Read and cleared when the run begins; every other run publishes itself.
    bool quiet = false;
    qint64 lastSampleBytes = 0;
    std::optional<qint64> lastSampleTime; // milliseconds of a monotonic clock
    int samples = 0;

    // received / total within 0..1; none while the total is unknown.
    [[nodiscard]] std::optional<double> fraction() const;
    // Whole seconds left, rounded up; none until a speed has been measured twice.
    [[nodiscard]] std::optional<qint64> left() const;
    // Takes a speed sample at `nowMs` (at most one per 500 ms; the first bytes only start
    // the clock).
    void _sample(qint64 nowMs);
    void _sample();
};

using DownloadList = QList<std::shared_ptr<DownloadTask>>;

// The download manager: the list of this run's downloads, newest first, each run at once
// (no queue, no limit), with cancel, retry, remove and open. Static members only.
class Downloads {
public:
    Downloads() = delete;

    // Published as a new list on every change (at most every 250 ms for progress alone).
    [[nodiscard]] static Observable<DownloadList>& list();

    static void start(UiContext context, QString name, AddressSource addressSource,
                      QJsonObject source = {});
    // Puts `tasks` (waiting, not started) at the head of the list with one publication;
    // whoever added them runs each with _run when its turn comes.
    static void addWaiting(const DownloadList& tasks);
    static void cancel(const std::shared_ptr<DownloadTask>& task);
    static void retry(const std::shared_ptr<DownloadTask>& task);
    static void remove(const std::shared_ptr<DownloadTask>& task);
    // Ends every finished, failed and cancelled download's row (paused ones stay).
    static void clearFinished();
    // Stops every waiting and running download, keeping its ".part" (the stored list says
    // paused, so a restart keeps it paused); resumeAll continues them with a range request.
    static void pauseAll();
    static void resumeAll();
    [[nodiscard]] static bool anyPaused();
    [[nodiscard]] static bool anyActive();
    static void open(const std::shared_ptr<DownloadTask>& task);

    // The folder downloads are saved in: the user's Downloads folder + "Pelloria" unless
    // set otherwise (the command line's --out, tests).
    [[nodiscard]] static QString folder();
    static void setFolder(QString folder);

    // How files are opened with their default application; the application installs the
    // platform's URL launcher, the default starts the desktop's opener.
    static void setLauncher(std::function<void(QUrl)> launcher);

    // From now on the list is kept in the file `path` (finished downloads for the list,
    // unfinished ones to continue), and the downloads an earlier run left there are read;
    // they wait in stored() until restore() or resume() takes them.
    static void useStore(QString path);
    // The application's store: "downloads.json" in the application support folder.
    [[nodiscard]] static QString defaultStore();
    // Downloads of earlier runs not taken back into the list yet.
    [[nodiscard]] static DownloadList stored();
    // Takes every stored download back into the list: finished ones as they were,
    // unfinished ones continue at once with the address source `resolve` makes from their
    // source (they fail as interrupted when it makes none).
    static void restore(std::function<AddressSource(const QJsonObject& source)> resolve);
    // Takes one stored download back into the list and continues it.
    static void resume(const std::shared_ptr<DownloadTask>& task, AddressSource addressSource);
    // Writes the store now, if one is in use.
    static void save();

    // Publishes a copy of the list: always when forced, else at most every 250 ms.
    static void _bump(bool force = false);
    static QCoro::Task<void> _run(std::shared_ptr<DownloadTask> task, UiContext context);

    // The name a download is saved under for the service's name `name`: as safeName, then
    // without the controls that turn text around (a name could show "txt.exe" as
    // "exe.txt"), at most 244 bytes of UTF-8 with its extension kept (room for ".part" and
    // " (n)" within the 255 bytes a file system allows), and with `windowsRules` also
    // without <>:"|?* (each becomes "_"), trailing dots and spaces, or a reserved device
    // name (CON, aux.txt, ... get a leading "_"). Pure: the same answer on every system.
    [[nodiscard]] static QString localName(const QString& name, bool windowsRules = kWindowsNames);
#ifdef Q_OS_WIN
    static constexpr bool kWindowsNames = true;
#else
    static constexpr bool kWindowsNames = false;
#endif

    // A free file name for `name` in `folder`: the name itself, else "stem (k).ext" for
    // k = 1, 2, ... A name is taken when a file of that name exists or when its full path
    // is in `inUse` (the targets of running downloads, whose ".part" files are live).
    [[nodiscard]] static QString _freeName(const QString& folder, const QString& name,
                                           const QSet<QString>& inUse);
    // The rule behind _freeName, for any set of names: `name` itself when `taken` says it
    // is free, else the first free "stem (k).ext" for k = 1, 2, ... The stem is the text
    // before the last "." at index 1 or later, else the whole name (".env (1)").
    [[nodiscard]] static QString freeVariant(const QString& name,
                                             const std::function<bool(const QString&)>& taken);
    // Told whenever a run ends (done, failed or cancelled).
    [[nodiscard]] static ObservableNotifier& _ends();
    // Full target paths held by running downloads.
    [[nodiscard]] static QSet<QString>& _inUse();
};

// The byte transfer of a download: the part of the desktop engine the download manager
// runs each task through.
namespace Desktop {

// Saves the body of `address` under a free variant of `name` in the download folder and
// returns the saved file's path. Raises DownloadCancelled once `isCancelled` says so.
[[nodiscard]] QCoro::Task<QString> download(QString address, QString name,
                                            std::function<bool()> isCancelled,
                                            std::function<void(qint64 received, qint64 total)> progress);
// The same, continuing the ".part" of `resume` when it has one (Range and If-Range; an
// answer with the whole file starts it over). An interrupted download keeps its ".part"
// and `resume` for the next call; cancelling deletes it.
[[nodiscard]] QCoro::Task<QString> download(QString address, QString name,
                                            std::function<bool()> isCancelled,
                                            std::function<void(qint64 received, qint64 total)> progress,
                                            std::shared_ptr<DownloadResume> resume,
                                            QString folder = {});

} // namespace Desktop
