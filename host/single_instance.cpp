#include "single_instance.h"

#include "desktop/private_runtime.h"
#include "links/links.h"
#include "share/share_host.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace single_instance {

namespace {

// The first instance may still be starting (its channel not open yet): worth a short wait.
constexpr int kReachMs = 3000;

template <typename F>
bool retry(F attempt) {
    const QDeadlineTimer deadline(kReachMs);
    while (true) {
        if (attempt()) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
}

} // namespace

QString lockPath() {
    const QString folder = private_runtime::folder();
    if (folder.isEmpty()) return {};
#ifdef Q_OS_UNIX
    return QDir(folder).filePath(QStringLiteral("pelloria-%1.lock").arg(::getuid()));
#else
    return QDir(folder).filePath(QStringLiteral("pelloria.lock"));
#endif
}

bool claim() {
#ifdef Q_OS_UNIX
    const QString lock = lockPath();
    // No private place for the lock: this start goes on as the first rather than trust a
    // name someone else may hold.
    if (lock.isEmpty()) return true;
    const QByteArray path = QFile::encodeName(lock);
    // Never closed: the lock lives exactly as long as the process.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
#else
    return true;
#endif
}

int handOff(const QStringList& args) {
    if (args.contains(QStringLiteral("--share"))) {
        const QStringList files = share_host::filesFromArguments(args, QDir::currentPath());
        if (files.isEmpty()) {
            std::fprintf(stderr, "pelloria: nothing to share (only existing files can be shared)\n");
            return 2;
        }
        if (retry([&] { return share_host::handToRunningInstance(files); })) return 0;
        std::fprintf(stderr, "pelloria: the running instance did not take the files\n");
        return 1;
    }
    // A link that cannot be written is dropped; the running window still comes forward.
    if (const std::optional<QString> link = Links::linkFromArguments(args))
        (void)Links::writeHandoff(*link);
    // No answer: the first instance is starting (it takes the file itself) or ending (the
    // file waits for the next start). Either way this start is done.
    (void)retry([] { return share_host::raiseRunningInstance(); });
    return 0;
}

} // namespace single_instance
