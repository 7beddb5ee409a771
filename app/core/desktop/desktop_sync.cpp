#include "desktop/desktop_sync.h"

#include "atomic_file.h"

#include "desktop/backup_rules.h"
#include "desktop/folder_watch.h"
#include "desktop/sync_store.h"
#include "task_util.h"
#include "service/session.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"
#include "service/api.h"
#include "transfers/timing.h"
#include "format.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The debounce is longer than the minimum age on purpose of the defaults: a file last written at 0
// s is scanned at 8 s, when it already passes the 5 s age check.
struct Timing {
    std::chrono::milliseconds debounce{8000};
    std::chrono::seconds minAge{5};
    std::chrono::seconds rescan{600};
};

struct State {
    QList<SyncFolder> folders;
    QSet<QString> done;
    // Key -> the record queued for it in this run. A record that failed or was cancelled
    // stays until the next run: the user's Cancel holds, and a file the service refuses is
    // not sent again at every scan.
    QHash<QString, std::shared_ptr<DesktopTransfer>> inFlight;
    QHash<QString, QString> inFlightFolder; // key -> the folder's `local`
    // Files kept back by their folder's size limit at its last whole scan, by key.
    QHash<QString, BackupEntry> tooLarge;
    bool paused = false; // held for all folders
    QHash<QString, QPointer<FolderWatch>> watchers;
    // One single-shot timer per folder, created at that folder's first change.
    QHash<QString, QPointer<QTimer>> debounce;
    QPointer<QTimer> rescan;
    // Empty until _open; _saveNow and _rememberDone write nothing and return false while it is.
    QString storeFile;
    int journalLines = 0; // keys appended since the store was last written whole
    Timing timing;
    quint64 generation = 0; // bumped by _reset, so late callbacks of an old run do nothing
    bool limitNoticed = false;
};

State& st() {
    static State s;
    return s;
}

Observable<int>& changesValue() {
    static Observable<int> v(0);
    return v;
}

// The number itself means nothing; a new value tells observers to read the state again.
void raise() {
    changesValue().set(changesValue().value() + 1);
}

// Finished uploads are appended here, one key a line, so that each costs a short write
// instead of rewriting the whole store; the store is written whole now and then.
constexpr int kJournalLimit = 500;

// For example auto-upload.json.added beside auto-upload.json.
QString journalFile(const QString& storeFile) {
    return storeFile + u".added"_s;
}

QString fold(const QString& text) {
    return DesktopSync::_caseSensitive() ? text : text.toLower();
}

// "/home/u/Pics//" becomes "/home/u/Pics". _rel cuts paths by the length of the stored folder, so
// stray separators would shift every relative path.
QString trimTrailing(QString path) {
    // A bare root ("/" or "C:\") keeps one separator: without it the folder is no folder.
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')) &&
           !(path.size() == 3 && path.at(1) == u':'))
        path.chop(1);
    return path;
}

// The pointer leads into the folder list and is valid only until that list changes; do not keep it
// across a co_await. The comparison is exact, without case folding.
const SyncFolder* findFolder(const QString& local) {
    for (const SyncFolder& f : std::as_const(st().folders))
        if (f.local == local) return &f;
    return nullptr;
}

SyncFolder* findFolderToChange(const QString& local) {
    for (SyncFolder& f : st().folders)
        if (f.local == local) return &f;
    return nullptr;
}

BackupExclusions exclusionsOf(const SyncFolder& folder) {
    return BackupExclusions(folder.exclude,
                            DesktopSync::_caseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Takes the files of the folders `which` accepts that have not started out of the upload
// queue and forgets them, so that a later scan queues them again. A file the user
// cancelled stays as it is: the cancel holds.
template <typename Which> void withdrawWaiting(Which which) {
    State& s = st();
    for (auto it = s.inFlight.begin(); it != s.inFlight.end();) {
        const std::shared_ptr<DesktopTransfer>& r = it.value();
        const QString local = s.inFlightFolder.value(it.key());
        if (r && r->state == "ENQUEUED"_L1 && !r->cancelled && which(local, *r) &&
            Desktop::_withdraw(r)) {
            s.inFlightFolder.remove(it.key());
            it = s.inFlight.erase(it);
        } else {
            ++it;
        }
    }
}

// The directories of a walk, one listing in memory at a time.
class Walk {
public:
    explicit Walk(const QString& root, BackupExclusions exclusions = {})
        : m_rootLength(root.size()), m_exclusions(std::move(exclusions)) {
        if (QFileInfo(root).isDir()) m_stack.push_back(root);
    }
    std::optional<QFileInfo> next() {
        for (;;) {
            while (m_at < m_listing.size()) {
                const QFileInfo entry = m_listing.at(m_at++);
                const QString name = entry.fileName();
                if (entry.isSymLink()) continue;
                if (entry.isDir()) {
                    // An excluded folder is never entered: node_modules/ costs nothing.
                    if (!DesktopSync::_skipDirectory(name) &&
                        !m_exclusions.excludesDirectory(rel(entry.filePath())))
                        m_stack.push_back(entry.filePath());
                } else if (entry.isFile()) {
                    if (!DesktopSync::_skipFile(name) &&
                        !m_exclusions.excludesFile(rel(entry.filePath())))
                        return entry;
                }
            }
            if (m_stack.empty()) return std::nullopt;
            const QString dir = std::move(m_stack.back());
            m_stack.pop_back();
            // An unreadable directory lists as empty and is skipped.
            m_listing = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot,
                                                QDir::NoSort);
            m_at = 0;
        }
    }

private:
    [[nodiscard]] QString rel(const QString& path) const {
        QString r = path.mid(m_rootLength);
        r.replace(u'\\', u'/');
        return r;
    }

    qsizetype m_rootLength;
    BackupExclusions m_exclusions;
    std::vector<QString> m_stack;
    QFileInfoList m_listing;
    qsizetype m_at = 0;
};

// Can be called repeatedly: a folder with a live watch is left alone, so scanAll uses it to retry
// folders whose watch could not start.
void startWatch(const SyncFolder& folder) {
    State& s = st();
    if (s.watchers.value(folder.local)) return;
    auto* watch = new FolderWatch(folder.local, &DesktopSync::_skipDirectory);
    // The lambdas outlive the `folder` reference, so they capture their own copy of the path.
    const QString local = folder.local;
    QObject::connect(watch, &FolderWatch::watchLimitReached, watch, [] {
        if (!st().limitNoticed)
            qWarning("auto-upload: the system's limit of file watches is reached");
        st().limitNoticed = true;
        raise();
    });
    if (!watch->start()) {
        // Missing folder: only the periodic scan covers it (and retries the watch).
        delete watch;
        return;
    }
    // Each change restarts the folder's timer, so a burst ends in one scan. With the 8 s default,
    // changes at 0, 3 and 7 s lead to a single scan at 15 s.
    QObject::connect(watch, &FolderWatch::changed, watch, [local] {
        State& s = st();
        QPointer<QTimer>& timer = s.debounce[local];
        if (!timer) {
            timer = new QTimer;
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, timer, [local] {
                // The folder is looked up again when the timer fires, since it may have been
                // removed in the meantime.
                if (const SyncFolder* f = findFolder(local)) spawn(DesktopSync::scan(*f));
            });
        }
        timer->start(s.timing.debounce);
    });
    s.watchers.insert(local, watch);
}

// The timer has no parent and must be deleted here, or it would still fire for a folder no longer
// watched.
void stopWatch(const QString& local) {
    State& s = st();
    if (QPointer<FolderWatch> w = s.watchers.take(local)) delete w.data();
    if (QPointer<QTimer> t = s.debounce.take(local)) delete t.data();
}

} // namespace

QJsonObject SyncFolder::toJson() const {
    QJsonObject o{{"local"_L1, local}, {"remote"_L1, remote}};
    if (paused) o.insert("paused"_L1, true);
    if (!exclude.isEmpty()) o.insert("exclude"_L1, QJsonArray::fromStringList(exclude));
    if (maxBytes > 0) o.insert("maxBytes"_L1, maxBytes);
    return o;
}

// ---------------------------------------------------------------- names and keys

bool DesktopSync::_caseSensitive() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return false;
#else
    return true;
#endif
}

// `path` must start with folder.local. For /home/u/Pics and /home/u/Pics/2024/a.jpg the result is
// /2024/a.jpg, with its leading slash; under the root folder "/" there is none.
QString DesktopSync::_rel(const SyncFolder& folder, const QString& path) {
    QString rel = path.mid(folder.local.size());
    rel.replace(u'\\', u'/');
    return rel;
}

// Gives for example /home/u/Pics|/2024/a.jpg. The part up to '|' is what remove() and readJournal
// match to find a folder's keys. Size and time are not included, so a finished file that is edited
// later keeps its key and is not queued again. Changing this form would make the stored keys
// unknown.
QString DesktopSync::fileKey(const SyncFolder& folder, const QString& path) {
    return fold(folder.local) + u'|' + fold(_rel(folder, path));
}

// With the remote folder Photos, /2024/a.jpg goes to Photos/2024: the last piece is the file name
// and is dropped. Local directory names pass through safeName, and one that comes back empty is
// left out.
QString DesktopSync::_remoteFolder(const SyncFolder& folder, const QString& path) {
    QStringList pieces = _rel(folder, path).split(u'/', Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) pieces.removeLast();
    QStringList out = folder.remote.split(u'/', Qt::SkipEmptyParts);
    for (const QString& p : std::as_const(pieces)) {
        const QString safe = Desktop::safeName(p);
        if (!safe.isEmpty()) out << safe;
    }
    return out.join(u'/');
}

// Also handed to FolderWatch, so that watching and walking go by the same rule.
bool DesktopSync::_skipDirectory(const QString& name) {
    const QString lower = name.toLower();
    return name.startsWith(u'.') || name.startsWith("~$"_L1) || lower == "$recycle.bin"_L1 ||
           lower == "system volume information"_L1;
}

// The last three endings are typical of files still being written or downloaded; after the rename
// to its final name such a file has a new key and is picked up.
bool DesktopSync::_skipFile(const QString& name) {
    const QString lower = name.toLower();
    return name.startsWith(u'.') || name.startsWith("~$"_L1) || lower == "desktop.ini"_L1 ||
           lower == "thumbs.db"_L1 || lower == ".ds_store"_L1 || lower.endsWith(".tmp"_L1) ||
           lower.endsWith(".part"_L1) || lower.endsWith(".crdownload"_L1);
}

// Holds the whole tree's files in memory, while scan() takes them one at a time.
QList<QFileInfo> DesktopSync::_files(const QString& local) {
    QList<QFileInfo> out;
    Walk walk(local);
    while (auto f = walk.next())
        out << *f;
    return out;
}

// ---------------------------------------------------------------- state

QList<SyncFolder> DesktopSync::folders() {
    return st().folders;
}

const Observable<int>& DesktopSync::changes() {
    return changesValue();
}

// Includes the files that add() marked as finished without uploading them.
int DesktopSync::uploadedCount() {
    return int(st().done.size());
}

QString DesktopSync::watchNotice() {
    if (!st().limitNoticed) return {};
    return u"The system's limit of folder watches is reached, so some new files are found only "
           "by the check every 10 minutes. Raising fs.inotify.max_user_watches fixes this."_s;
}

QStringList DesktopSync::_doneKeys() {
    return QStringList(st().done.cbegin(), st().done.cend());
}

void DesktopSync::_remember(const QString& key) {
    st().done.insert(key);
}

QString DesktopSync::_storeFile() {
    return st().storeFile;
}

std::vector<std::shared_ptr<DesktopTransfer>> DesktopSync::_inFlight() {
    std::vector<std::shared_ptr<DesktopTransfer>> out;
    for (const auto& r : std::as_const(st().inFlight))
        out.push_back(r);
    // The hash has no useful order, so records are sorted by the number after the first character
    // of the id. Comparing as numbers puts 9 before 10.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a->id.mid(1).toULongLong() < b->id.mid(1).toULongLong();
    });
    return out;
}

void DesktopSync::_setFolders(QList<SyncFolder> folders) {
    st().folders = std::move(folders);
    raise();
}

// Debounce and minimum age apply from their next use; a rescan timer already running keeps its
// interval until _run replaces it.
void DesktopSync::_setTiming(std::chrono::milliseconds debounce, std::chrono::seconds minAge,
                             std::chrono::seconds rescan) {
    st().timing = Timing{debounce, minAge, rescan};
}

int DesktopSync::_watchedDirectories() {
    int n = 0;
    for (const auto& w : std::as_const(st().watchers))
        if (w) n += w->watchedDirectories();
    return n;
}

void DesktopSync::_reset() {
    State& s = st();
    // keys() returns a copy, which lets stopWatch take entries out during the loop.
    for (const QString& local : s.watchers.keys())
        stopWatch(local);
    for (const QString& local : s.debounce.keys())
        stopWatch(local);
    delete s.rescan.data();
    const Timing timing = s.timing;
    // Carried over and raised, because a fresh State would start at 0 again and a callback from an
    // earlier run could match it.
    const quint64 generation = s.generation + 1;
    s = State{};
    s.timing = timing;
    s.generation = generation;
    raise();
}

// ---------------------------------------------------------------- store

namespace {

// Adds the keys appended since the last whole write. A line cut off by a crash does not
// parse and is left out; keys of folders no longer in the list are dropped.
void readJournal() {
    State& s = st();
    QFile journal(journalFile(s.storeFile));
    if (!journal.open(QIODevice::ReadOnly)) return;
    QStringList prefixes;
    for (const SyncFolder& f : std::as_const(s.folders))
        prefixes << fold(f.local) + u'|';
    for (const QString& key : sync_store::journalKeys(journal.readAll(), prefixes)) {
        s.done.insert(key);
        ++s.journalLines;
    }
}

} // namespace

void DesktopSync::_open(const QString& storeFile) {
    State& s = st();
    s.storeFile = storeFile;
    QFile file(storeFile);
    if (!file.open(QIODevice::ReadOnly)) {
        readJournal();
        return;
    }
    const sync_store::Contents contents = sync_store::read(file.readAll());
    if (!contents.parsed) {
        readJournal();
        return;
    }
    if (contents.folders) s.folders = *contents.folders;
    s.paused = contents.paused;
    s.done.unite(contents.done);
    readJournal();
    raise();
}

bool DesktopSync::_saveNow() {
    const State& s = st();
    if (s.storeFile.isEmpty()) return false;
    QJsonArray folders;
    for (const SyncFolder& f : s.folders)
        folders << f.toJson();
    QJsonArray done;
    for (const QString& k : s.done)
        done << k;
    QJsonObject root{{"folders"_L1, folders}, {"done"_L1, done}};
    if (s.paused) root.insert("paused"_L1, true);
    const QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // The folders and the names of the files sent from them are the user's own business.
    if (!atomic_file::makePrivateFolder(QFileInfo(s.storeFile).absolutePath())) return false;
    if (!atomic_file::write(s.storeFile, data, true)) return false;
    // Everything the journal held is in the store now.
    QFile::remove(journalFile(s.storeFile));
    st().journalLines = 0;
    return true;
}

bool DesktopSync::_rememberDone(const QString& key) {
    State& s = st();
    s.done.insert(key);
    if (s.storeFile.isEmpty()) return false;
    // Written whole once the journal is as long as the store it extends: each key then costs
    // a bounded share of one rewrite, however many thousands a folder holds.
    const qsizetype written = s.done.size() - s.journalLines;
    if (s.journalLines >= std::max<qsizetype>(kJournalLimit, written)) return _saveNow();
    if (!atomic_file::makePrivateFolder(QFileInfo(s.storeFile).absolutePath())) return _saveNow();
    QFile journal(journalFile(s.storeFile));
    const bool created = !journal.exists();
    if (!atomic_file::openPrivate(journal, QIODevice::ReadWrite | QIODevice::Append)) return _saveNow();
    QByteArray line = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact) + '\n';
    // A crash in the middle of a write leaves a last line without its end; glued to it, the
    // new line would not parse either and its key would be lost.
    if (const qint64 size = journal.size(); size > 0) {
        char last = 0;
        if (!journal.seek(size - 1) || !journal.getChar(&last)) return _saveNow();
        if (last != '\n') line.prepend('\n');
    }
    if (journal.write(line) != line.size() || !atomic_file::sync(journal)) return _saveNow();
    // A new journal's name is on disk only once its folder is.
    if (created && !atomic_file::syncDirectory(s.storeFile)) return _saveNow();
    ++s.journalLines;
    return true;
}

QCoro::Task<void> DesktopSync::_save() {
    // The write is synchronous, so saves never overlap; a failure keeps the data in memory
    // and the next save writes it all.
    (void)_saveNow();
    co_return;
}

// ---------------------------------------------------------------- running

QCoro::Task<void> DesktopSync::start() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    _open(dir + u"/auto-upload.json"_s);
    _run();
    co_return;
}

void DesktopSync::_run() {
    State& s = st();
    for (const SyncFolder& f : std::as_const(s.folders))
        startWatch(f);
    // Lets _run be called again without two rescan timers running side by side.
    delete s.rescan.data();
    s.rescan = new QTimer;
    QObject::connect(s.rescan, &QTimer::timeout, s.rescan, [] { spawn(scanAll()); });
    s.rescan->start(s.timing.rescan);
    // Finds files that arrived while the program was not running.
    spawn(scanAll());
}

ConflictChoice DesktopSync::onConflict() {
    return conflictChoiceFromText(QSettings().value(u"auto_upload_on_conflict"_s).toString())
        .value_or(ConflictChoice::KeepBoth);
}

void DesktopSync::setOnConflict(ConflictChoice choice) {
    QSettings().setValue(u"auto_upload_on_conflict"_s, conflictChoiceText(choice));
    raise();
}

QCoro::Task<void> DesktopSync::scan(SyncFolder folder) {
    if (!Desktop::cookie()) co_return;
    // The folder's rules as they are now, not as the caller last saw them.
    if (const SyncFolder* now = findFolder(folder.local)) folder = *now;
    if (isHeld(folder)) co_return;
    if (!QFileInfo(folder.local).isDir()) co_return;
    const quint64 generation = st().generation;
    const QDateTime scanTime = QDateTime::currentDateTimeUtc();

    Walk walk(folder.local, exclusionsOf(folder));
    QHash<QString, BackupEntry> tooLarge;
    int sinceYield = 0;
    bool queued = false;
    // One scan is one batch: each drive folder it fills is listed once, when its first new
    // file comes up.
    const auto conflicts = std::make_shared<UploadConflicts>(
        [](QString destination) -> QCoro::Task<QStringList> {
            const Api api(Desktop::cookie());
            QString prefix = destination.isEmpty() ? destination : destination + u'/';
            const QList<DriveItem> items = co_await api.list(std::move(prefix));
            QStringList names;
            names.reserve(items.size());
            for (const DriveItem& item : items)
                names.append(item.name);
            co_return names;
        },
        onConflict());
    while (auto file = walk.next()) {
        if (++sinceYield >= 256) {
            sinceYield = 0;
            co_await timing::yieldToLoop();
            if (st().generation != generation || !findFolder(folder.local)) co_return;
            if (const SyncFolder* now = findFolder(folder.local); isHeld(*now)) co_return;
        }
        const QString path = file->filePath();
        const QString key = fileKey(folder, path);
        State& s = st();
        if (s.done.contains(key) || s.inFlight.contains(key)) continue;
        QFileInfo info(path);
        info.refresh();
        if (!info.exists()) continue;
        const QDateTime modified = info.lastModified().toUTC();
        if (!modified.isValid()) continue;
        const qint64 age = modified.secsTo(scanTime);
        if (age < s.timing.minAge.count()) continue; // may still be being written
        if (info.size() == 0) continue;
        if (folder.maxBytes > 0 && info.size() > folder.maxBytes) {
            // Not remembered: a higher limit later sends it.
            BackupEntry e;
            e.key = key;
            e.folder = folder.local;
            e.path = path;
            e.state = BackupEntry::State::TooLarge;
            e.size = info.size();
            e.reason = u"Larger than the limit of "_s + util::formatBytes(folder.maxBytes);
            tooLarge.insert(key, e);
            continue;
        }

        const QString remoteFolder = _remoteFolder(folder, path);
        std::optional<QString> name;
        try {
            QString base = Desktop::safeName(Desktop::_baseName(path));
            name = co_await conflicts->resolve(remoteFolder, std::move(base));
        } catch (...) {
            co_return; // the drive cannot be listed now: the next scan tries again
        }
        if (st().generation != generation || !findFolder(folder.local)) co_return;
        if (isHeld(*findFolder(folder.local))) co_return;
        if (st().done.contains(key) || st().inFlight.contains(key)) continue;
        if (!name) {
            // Skipped for its name: the drive's file stands for it from now on.
            (void)_rememberDone(key);
            queued = true;
            continue;
        }
        const QString local = folder.local;
        Desktop::_enqueueAs(path, remoteFolder, *name, [key, local, generation](const QString&) {
            State& s = st();
            if (s.generation != generation) return;
            s.inFlight.remove(key);
            s.inFlightFolder.remove(key);
            // A folder removed meanwhile forgot its keys for good.
            if (!findFolder(local)) return;
            (void)_rememberDone(key);
            raise();
        });
        s.inFlight.insert(key, Desktop::_newestRecord());
        s.inFlightFolder.insert(key, local);
        queued = true;
    }
    (void)queued;
    // The walk went to its end: what it found too large replaces what the last one did.
    State& s = st();
    s.tooLarge.removeIf([&](const auto& it) { return it.value().folder == folder.local; });
    s.tooLarge.insert(tooLarge);
    raise();
}

QCoro::Task<void> DesktopSync::scanAll() {
    if (!Desktop::cookie() || st().paused) co_return;
    const QList<SyncFolder> copy = st().folders;
    for (const SyncFolder& f : copy) {
        startWatch(f); // a folder that was missing may be back
        co_await scan(f);
    }
}

QCoro::Task<void> DesktopSync::add(QString local, QString remote, bool uploadExisting) {
    local = trimTrailing(local);
    // "/Photos/" becomes "Photos".
    while (remote.startsWith(u'/'))
        remote.remove(0, 1);
    while (remote.endsWith(u'/'))
        remote.chop(1);
    State& s = st();
    // Compared after folding, so where case does not matter the same folder in another spelling is
    // not added twice.
    for (const SyncFolder& f : std::as_const(s.folders))
        if (fold(f.local) == fold(local)) co_return;
    const SyncFolder folder{local, remote};
    s.folders << folder;
    // Marks the present files as finished before the first scan, which then queues only later
    // ones.
    if (!uploadExisting) {
        Walk walk(local);
        while (auto file = walk.next())
            s.done.insert(fileKey(folder, file->filePath()));
    }
    // The folder must be in the store before a key of it is journaled, because readJournal drops
    // keys of folders it does not know.
    co_await _save();
    startWatch(folder);
    raise();
    spawn(scan(folder));
}

QCoro::Task<void> DesktopSync::remove(SyncFolder folder) {
    State& s = st();
    s.folders.removeIf([&](const SyncFolder& f) { return f.local == folder.local; });
    stopWatch(folder.local);
    const QString prefix = fold(folder.local) + u'|';
    s.done.removeIf([&](const QString& key) { return key.startsWith(prefix); });
    s.tooLarge.removeIf([&](const auto& it) { return it.value().folder == folder.local; });
    co_await _save();
    raise();
}

// ---------------------------------------------------------------- holds, rules, retries

bool DesktopSync::paused() {
    return st().paused;
}

bool DesktopSync::isHeld(const SyncFolder& folder) {
    return st().paused || folder.paused;
}

void DesktopSync::setPaused(bool paused) {
    State& s = st();
    if (s.paused == paused) return;
    s.paused = paused;
    (void)_saveNow();
    if (paused) withdrawWaiting([](const QString&, const DesktopTransfer&) { return true; });
    raise();
    if (!paused) spawn(scanAll());
}

void DesktopSync::setFolderPaused(const QString& local, bool paused) {
    SyncFolder* folder = findFolderToChange(local);
    if (!folder || folder->paused == paused) return;
    folder->paused = paused;
    const SyncFolder copy = *folder;
    (void)_saveNow();
    if (paused)
        withdrawWaiting([&](const QString& of, const DesktopTransfer&) { return of == local; });
    raise();
    if (!paused) spawn(scan(copy));
}

void DesktopSync::setFolderRules(const QString& local, QStringList exclude, qint64 maxBytes) {
    SyncFolder* folder = findFolderToChange(local);
    if (!folder) return;
    exclude.removeIf([](const QString& p) { return p.trimmed().isEmpty(); });
    folder->exclude = exclude;
    folder->maxBytes = std::max<qint64>(0, maxBytes);
    const SyncFolder copy = *folder;
    (void)_saveNow();
    const BackupExclusions rules = exclusionsOf(copy);
    withdrawWaiting([&](const QString& of, const DesktopTransfer& r) {
        if (of != local) return false;
        if (rules.excludesFile(_rel(copy, r.file))) return true;
        return copy.maxBytes > 0 && QFileInfo(r.file).size() > copy.maxBytes;
    });
    raise();
    spawn(scan(copy));
}

QList<BackupEntry> DesktopSync::pending() {
    const State& s = st();
    QHash<const DesktopTransfer*, QString> keyOf;
    keyOf.reserve(s.inFlight.size());
    for (auto it = s.inFlight.cbegin(); it != s.inFlight.cend(); ++it)
        keyOf.insert(it.value().get(), it.key());
    QList<BackupEntry> out;
    out.reserve(s.inFlight.size() + s.tooLarge.size());
    for (const std::shared_ptr<DesktopTransfer>& r : _inFlight()) {
        if (r->finished) continue;
        BackupEntry e;
        e.key = keyOf.value(r.get());
        e.folder = s.inFlightFolder.value(e.key);
        e.path = r->file;
        e.pct = r->pct;
        if (r->cancelled) {
            e.state = BackupEntry::State::Failed;
            e.reason = u"Cancelled"_s;
        } else if (r->state == "FAILED"_L1) {
            e.state = BackupEntry::State::Failed;
            e.reason = r->error.isEmpty() ? u"Upload failed"_s : r->error;
        } else if (r->state == "RUNNING"_L1) {
            e.state = BackupEntry::State::Uploading;
        }
        out << e;
    }
    QList<BackupEntry> large = s.tooLarge.values();
    std::sort(large.begin(), large.end(),
              [](const BackupEntry& a, const BackupEntry& b) { return a.path < b.path; });
    out << large;
    return out;
}

void DesktopSync::retry(const QString& key) {
    State& s = st();
    const std::shared_ptr<DesktopTransfer> r = s.inFlight.value(key);
    if (!r || r->finished || (r->state != "FAILED"_L1 && !r->cancelled)) return;
    // The failed record leaves the queue's list; the scan queues the file anew.
    (void)Desktop::_withdraw(r);
    const QString local = s.inFlightFolder.take(key);
    s.inFlight.remove(key);
    raise();
    if (const SyncFolder* f = findFolder(local)) spawn(scan(*f));
}

void DesktopSync::retryAll() {
    State& s = st();
    QSet<QString> folders;
    for (auto it = s.inFlight.begin(); it != s.inFlight.end();) {
        const std::shared_ptr<DesktopTransfer>& r = it.value();
        if (r && !r->finished && (r->state == "FAILED"_L1 || r->cancelled)) {
            (void)Desktop::_withdraw(r);
            folders.insert(s.inFlightFolder.take(it.key()));
            it = s.inFlight.erase(it);
        } else {
            ++it;
        }
    }
    raise();
    for (const SyncFolder& f : std::as_const(s.folders))
        if (folders.contains(f.local)) spawn(scan(f));
}
