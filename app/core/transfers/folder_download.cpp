#include "transfers/folder_download.h"

#include "errors.h"
#include "opener.h"
#include "task_util.h"
#include "transfers/timing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct Manager {
    Observable<FolderDownloadList> list;
    int lastId = 0;
};

Manager& manager() {
    static Manager m;
    return m;
}

bool ended(const DownloadTask& t) {
    return t.state != DownloadState::Waiting && t.state != DownloadState::Running;
}

void publish() {
    FolderDownloads::list().publish(FolderDownloadList(FolderDownloads::list().value()));
}

// A file system that ignores case holds "A" and "a" as one name.
QString nameKey(const QString& name) {
    return Downloads::kWindowsNames ? name.toCaseFolded() : name;
}

// The folder as the user knows it: its path in the drive without the trailing "/".
QString folderLabel(const QString& prefix) {
    QString p = prefix;
    while (p.endsWith(u'/'))
        p.chop(1);
    return p;
}

std::shared_ptr<DownloadTask> fileTask(const FolderDownload& g, const DriveItem& item,
                                       const QString& dir) {
    auto t = std::make_shared<DownloadTask>();
    t->name = item.name;
    t->folder = dir;
    t->group = g.id;
    t->total = item.size; // the listed size until the answer tells its length
    const std::shared_ptr<const Api> api = g._api;
    const QString key = item.key;
    t->addressSource = [api, key] { return api->downloadUrl(key); };
    t->source = QJsonObject{{"key"_L1, key}};
    return t;
}

// Lists one folder: its files join the group as waiting downloads, its subfolders are made on
// disk at once (so that an empty one is kept) and wait to be listed in turn; the group's run
// is woken to start them.
QCoro::Task<void> listOne(std::shared_ptr<FolderDownload> g, FolderDownload::Pending p) {
    const std::shared_ptr<const Api> api = g->_api;
    QList<DriveItem> items;
    std::optional<QString> failure;
    p.network = false;
    try {
        items = co_await api->list(p.prefix);
    } catch (const NetworkError&) {
        failure = errorText(std::current_exception());
        p.network = true;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    --g->listing;
    if (g->cancelled) {
        g->queue.prepend(p); // listed again if it is tried again
    } else if (failure) {
        g->unlisted << p;
        g->listingErrors << u"Couldn't list %1: %2"_s.arg(folderLabel(p.prefix), *failure);
    } else {
        QSet<QString> claimed;
        DownloadList found;
        for (const DriveItem& item : std::as_const(items)) {
            if (!item.isFolder) continue;
            // Two drive names can make the same safe name: the later one takes "name (1)".
            QString local = Downloads::localName(item.name);
            for (int k = 1; claimed.contains(nameKey(local)); ++k)
                local = u"%1 (%2)"_s.arg(Downloads::localName(item.name)).arg(k);
            claimed.insert(nameKey(local));
            const QString dir = QDir(p.localDir).filePath(local);
            if (!QDir().mkpath(dir)) {
                g->unlisted << FolderDownload::Pending{item.key, dir};
                g->listingErrors << u"Couldn't create %1"_s.arg(QDir::toNativeSeparators(dir));
                continue;
            }
            g->queue << FolderDownload::Pending{item.key, dir};
        }
        for (const DriveItem& item : std::as_const(items))
            if (!item.isFolder) found << fileTask(*g, item, p.localDir);
        g->tasks += found;
        g->_fresh += found;
    }
    if (g->_poke) g->_poke();
}

// Runs a group to its end: listings and file downloads a few at a time, woken when a file
// ends or a folder is listed. Its files publish nothing themselves; the run publishes the
// download list for all of them at most every 250 ms, so that a folder of thousands of small
// files costs the list a few redraws a second rather than several for each file.
QCoro::Task<void> drive(std::shared_ptr<FolderDownload> g) {
    using std::chrono::milliseconds;
    constexpr qint64 kPublishEveryMs = 250;
    g->_driving = true;
    timing::Wake wake;
    wake.on(&Downloads::_ends(), &ObservableNotifier::changed);
    g->_poke = [&wake] { wake.poke(); };
    QElapsedTimer sincePublish;
    sincePublish.start();
    bool unpublished = true;
    DownloadList active;
    qsizetype next = 0; // every task before it was started or was not waiting
    for (;;) {
        if (std::exchange(g->_rewind, false)) next = 0;
        while (!g->cancelled && g->listing < FolderDownloads::kListings && !g->queue.isEmpty()) {
            ++g->listing;
            spawn(listOne(g, g->queue.takeFirst()));
        }
        const qsizetype before = active.size();
        active.removeIf([](const auto& t) { return ended(*t); });
        unpublished = unpublished || active.size() != before || !g->_fresh.isEmpty();
        while (!g->cancelled && active.size() < FolderDownloads::kFiles && next < g->tasks.size()) {
            const auto t = g->tasks.at(next++);
            if (t->state != DownloadState::Waiting) continue;
            if (g->paused) {
                t->state = DownloadState::Paused;
                unpublished = true;
                continue;
            }
            active << t;
            unpublished = true;
            t->quiet = true;
            spawn(Downloads::_run(t, {}));
        }
        g->meter.total = g->total();
        g->meter.received = g->received();
        g->meter._sample();
        const bool listed = g->listing == 0 && (g->queue.isEmpty() || g->cancelled);
        const bool started = g->cancelled || next >= g->tasks.size();
        const bool over = listed && started && active.isEmpty() && (!g->paused || g->cancelled);
        const qint64 waited = sincePublish.elapsed();
        if (unpublished && (over || waited >= kPublishEveryMs)) {
            Downloads::addWaiting(std::exchange(g->_fresh, {}));
            Downloads::_bump(true);
            sincePublish.restart();
            unpublished = false;
        }
        if (over) break;
        co_await wake.wait(milliseconds(unpublished ? std::max<qint64>(1, kPublishEveryMs - waited)
                                                    : kPublishEveryMs));
    }
    g->_poke = nullptr;
    g->_driving = false;
    g->meter.speed = 0;
    publish();
    Downloads::_bump(true);
    if (MessageArea* area = g->_context ? g->_context() : nullptr;
        area && g->state() == FolderDownload::State::Done) {
        area->hideCurrent();
        const QString path = g->localPath;
        area->showPersistent(u"Saved "_s + g->name, u"Show in folder"_s,
                             [path] { opener::reveal(path); });
    }
}

} // namespace

// ---------------------------------------------------------------- aggregate

FolderDownload::State FolderDownload::state() const {
    if (_driving) return State::Running;
    if (cancelled) return State::Cancelled;
    if (!listingErrors.isEmpty() || failedCount() > 0) return State::Failed;
    // A file cancelled on its own row leaves the whole incomplete.
    for (const auto& t : tasks)
        if (t->state == DownloadState::Cancelled) return State::Cancelled;
    return State::Done;
}

int FolderDownload::doneCount() const {
    return int(std::count_if(tasks.cbegin(), tasks.cend(),
                             [](const auto& t) { return t->state == DownloadState::Done; }));
}

int FolderDownload::failedCount() const {
    return int(std::count_if(tasks.cbegin(), tasks.cend(),
                             [](const auto& t) { return t->state == DownloadState::Failed; }));
}

qint64 FolderDownload::received() const {
    qint64 sum = 0;
    for (const auto& t : tasks)
        if (t->state == DownloadState::Done || t->state == DownloadState::Running) sum += t->received;
    return sum;
}

qint64 FolderDownload::total() const {
    qint64 sum = 0;
    for (const auto& t : tasks)
        sum += t->total;
    return sum;
}

std::optional<double> FolderDownload::fraction() const {
    const qint64 all = total();
    if (all < 1) return std::nullopt;
    return std::clamp(double(received()) / double(all), 0.0, 1.0);
}

QString FolderDownload::firstError() const {
    if (!listingErrors.isEmpty()) return listingErrors.first();
    for (const auto& t : tasks)
        if (t->state == DownloadState::Failed)
            return t->name + u": "_s + t->error.value_or(u"Failed"_s);
    return {};
}

// ---------------------------------------------------------------- manager

Observable<FolderDownloadList>& FolderDownloads::list() {
    return manager().list;
}

QString FolderDownloads::freeFolderName(const QString& parent, const QString& name) {
    const QDir dir(parent);
    QString candidate = name;
    for (int k = 1; QFileInfo::exists(dir.filePath(candidate)); ++k)
        candidate = u"%1 (%2)"_s.arg(name).arg(k);
    return candidate;
}

std::shared_ptr<FolderDownload> FolderDownloads::start(UiContext context, Api api,
                                                       QList<DriveItem> items) {
    auto g = std::make_shared<FolderDownload>();
    g->id = u"f%1"_s.arg(++manager().lastId);
    g->_api = std::make_shared<const Api>(std::move(api));
    g->_context = context;
    const QString base = Downloads::folder();
    (void)QDir().mkpath(base); // a failure shows on the files that cannot be saved
    const qsizetype folders =
        std::count_if(items.cbegin(), items.cend(), [](const DriveItem& i) { return i.isFolder; });
    DownloadList loose;
    for (const DriveItem& item : std::as_const(items)) {
        if (!item.isFolder) {
            loose << fileTask(*g, item, base);
            continue;
        }
        // Made at once, so that another download of the same name takes the next free one.
        const QString dir =
            QDir(base).filePath(freeFolderName(base, Downloads::localName(item.name)));
        if (!QDir().mkpath(dir)) {
            g->unlisted << FolderDownload::Pending{item.key, dir};
            g->listingErrors << u"Couldn't create %1"_s.arg(QDir::toNativeSeparators(dir));
            continue;
        }
        if (items.size() == 1) {
            g->name = QFileInfo(dir).fileName();
            g->localPath = dir;
        }
        g->queue << FolderDownload::Pending{item.key, dir};
        g->roots << FolderDownload::Pending{item.key, dir};
    }
    if (g->name.isEmpty()) {
        g->name = items.size() == 1 && folders == 1 ? Downloads::localName(items.first().name)
                                                    : u"%1 items"_s.arg(items.size());
        g->localPath = base;
    }
    g->tasks = loose;
    Downloads::addWaiting(loose);

    FolderDownloadList next{g};
    next += list().value();
    list().publish(std::move(next));
    if (MessageArea* area = context ? context() : nullptr) {
        area->hideCurrent();
        area->showPersistent(u"Downloading "_s + g->name, u"View"_s, [context] {
            if (MessageArea* a = context()) a->showTransfers();
        });
    }
    spawn(drive(g));
    return g;
}

void FolderDownloads::cancel(const std::shared_ptr<FolderDownload>& g) {
    g->cancelled = true;
    // As Downloads::cancel does for each, with one publication for all.
    for (const auto& t : g->tasks) {
        if (ended(*t)) continue;
        t->cancelled = true;
        if (t->state == DownloadState::Waiting) t->state = DownloadState::Cancelled;
    }
    publish();
    Downloads::_bump(true);
}

void FolderDownloads::pauseAll() {
    for (const auto& g : list().value())
        if (g->_driving && !g->cancelled) g->paused = true;
}

void FolderDownloads::resumeAll() {
    for (const auto& g : list().value()) {
        if (!std::exchange(g->paused, false)) continue;
        for (const auto& t : g->tasks)
            if (t->state == DownloadState::Paused) t->state = DownloadState::Waiting;
        g->_rewind = true;
        if (g->_poke) g->_poke();
    }
    publish();
}

void FolderDownloads::retry(const std::shared_ptr<FolderDownload>& g) {
    if (g->_driving || !g->_api) return;
    g->cancelled = false;
    g->queue = g->unlisted + g->queue;
    g->unlisted.clear();
    g->listingErrors.clear();
    for (const auto& t : g->tasks) {
        if (t->state != DownloadState::Failed && t->state != DownloadState::Cancelled) continue;
        t->state = DownloadState::Waiting;
        t->cancelled = false;
        t->error.reset();
        t->path.reset();
    }
    // Files taken off the list meanwhile come back with the rest.
    const DownloadList& shown = Downloads::list().value();
    DownloadList back;
    for (const auto& t : g->tasks)
        if (t->state == DownloadState::Waiting && !shown.contains(t)) back << t;
    Downloads::addWaiting(back);
    spawn(drive(g));
    publish();
}

void FolderDownloads::remove(const std::shared_ptr<FolderDownload>& g) {
    if (g->_driving) return;
    DownloadList shown = Downloads::list().value();
    const qsizetype before = shown.size();
    // A file tried again on its own row keeps its row until it ends, as any download.
    shown.removeIf([&](const auto& t) { return t->group == g->id && ended(*t); });
    if (shown.size() != before) Downloads::list().publish(std::move(shown));
    FolderDownloadList next = list().value();
    next.removeAll(g);
    list().publish(std::move(next));
}

void FolderDownloads::clearFinished() {
    FolderDownloadList next = list().value();
    next.removeIf([](const auto& g) { return !g->_driving; });
    if (next.size() != list().value().size()) list().publish(std::move(next));
}
