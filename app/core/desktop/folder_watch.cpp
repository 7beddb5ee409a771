/*
 * Watches a directory tree and emits changed() when a scan may find something new. On Linux
 * start() opens one inotify descriptor, addTree() walks the tree and addOne() records each watch
 * in m_paths, where readEvents() looks up the parent of a new sub-directory to extend the tree.
 * Elsewhere QFileSystemWatcher holds the list of directories, and addTree() runs again on a
 * directory reported as changed. The signals carry no path, so the receiver has to find the
 * changes itself.
 */
#include "desktop/folder_watch.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>
#else
#include <QFileSystemWatcher>
#endif

FolderWatch::FolderWatch(QString root, Skip skipDirectory, QObject* parent)
    : QObject(parent), m_root(std::move(root)), m_skip(std::move(skipDirectory)) {}

FolderWatch::~FolderWatch() {
#ifdef Q_OS_LINUX
    if (m_fd >= 0) ::close(m_fd);
#endif
}

void FolderWatch::noteLimit() {
    if (m_limitReached) return;
    m_limitReached = true;
    emit watchLimitReached();
}

// Depth first with an explicit stack, links never followed, skipped names never entered.
void FolderWatch::addTree(const QString& directory) {
    std::vector<QString> stack{directory};
    while (!stack.empty()) {
        const QString dir = std::move(stack.back());
        stack.pop_back();
#ifdef Q_OS_LINUX
        // The watch comes before the listing, so a sub-directory made in between shows up in the
        // listing, in an event or in both. A directory that cannot be watched is left out with
        // everything below it.
        if (!addOne(dir)) continue;
#else
        // addPath() also answers false for a path already watched, so that case is tested first;
        // otherwise a repeated walk would stop at its first directory and miss new ones below.
        if (!m_watcher->directories().contains(dir) && !m_watcher->addPath(dir)) continue;
#endif
        const QFileInfoList entries = QDir(dir).entryInfoList(
            QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            // The Dirs filter lists links to directories too; following one that points to a
            // parent could go round in circles.
            if (entry.isSymLink() || !entry.isDir()) continue;
            if (m_skip && m_skip(entry.fileName())) continue;
            stack.push_back(entry.filePath());
        }
    }
}

#ifdef Q_OS_LINUX

namespace {
constexpr uint32_t kMask =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW;
} // namespace

bool FolderWatch::start() {
    if (m_fd >= 0) return true;
    if (!QFileInfo(m_root).isDir()) return false;
    // Non-blocking, so that the loop in readEvents() ends when the queue is empty instead of
    // freezing the thread.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        // Out of inotify instances is the same shortage as out of watches.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) noteLimit();
        return false;
    }
    addTree(m_root);
    if (m_paths.isEmpty()) { // not even the root could be watched
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // Events that arrived during the walk wait in the kernel's queue and are delivered once the
    // event loop runs.
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatch::readEvents);
    return true;
}

bool FolderWatch::addOne(const QString& directory) {
    const int wd = inotify_add_watch(m_fd, QFile::encodeName(directory).constData(), kMask);
    if (wd < 0) {
        if (errno == ENOSPC || errno == ENOMEM) noteLimit();
        return false;
    }
    // inotify returns the same descriptor for a directory already watched, so a repeated walk adds
    // no duplicate, and a directory renamed within the tree gets its new path here.
    m_paths.insert(wd, directory);
    return true;
}

int FolderWatch::watchedDirectories() const {
    return int(m_paths.size());
}

void FolderWatch::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    bool relevant = false;
    bool overflowed = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // len counts the name with its padding: a 16-byte header and "a.txt" padded to 16 put
            // the next event 32 bytes further on.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost, directories made meanwhile among them: watch whatever
                // is not watched yet, and let a scan find out what changed.
                relevant = true;
                overflowed = true;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                m_paths.remove(event->wd);
                continue;
            }
            if (!(event->mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB)))
                continue;
            relevant = true;
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
                event->len > 0) {
                const QString name = QFile::decodeName(event->name);
                // The new directory is walked as a tree, since one that was moved in may already
                // have sub-directories, for which no event comes.
                const QString parent = m_paths.value(event->wd);
                if (!parent.isEmpty() && !(m_skip && m_skip(name))) addTree(parent + u'/' + name);
            }
        }
    }
    if (overflowed) addTree(m_root);
    // One signal for the whole batch, however many events were read.
    if (relevant) emit changed();
}

#else

bool FolderWatch::start() {
    if (m_watcher) return true;
    if (!QFileInfo(m_root).isDir()) return false;
    m_watcher = new QFileSystemWatcher(this);
    if (!m_watcher->addPath(m_root)) return false;
    addTree(m_root);
    // Qt reports a directory whose entries changed, deletions included; new directories
    // are added here so that the tree stays covered.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& dir) {
        if (QFileInfo(dir).isDir()) addTree(dir);
        emit changed();
    });
    return true;
}

int FolderWatch::watchedDirectories() const {
    return m_watcher ? int(m_watcher->directories().size()) : 0;
}

#endif
