/*
 * Picks a folder that only this user can enter, trying the session's runtime folder as it is and
 * then one of its own in the cache, which it may create and narrow.
 */
#include "desktop/private_runtime.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace private_runtime {

bool isPrivateFolder(const QString& path, bool narrow) {
#ifdef Q_OS_UNIX
    // Everything after this works on the descriptor, so the checks and the mode change concern one
    // and the same folder even if the path is replaced meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    // The mask keeps the group and other bits: 0755 leaves 0055, so the folder is refused, or set
    // to 0700 when narrowing is allowed.
    if (ok && (st.st_mode & 0077) != 0) ok = narrow && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
#else
    return QFileInfo(path).isDir();
#endif
}

QString folder() {
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, false))
        return QDir::cleanPath(runtime);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache) || !QDir().mkpath(cache)) return {};
    const QString own = QDir(cache).filePath(u"pelloria-run-%1"_s.arg(::getuid()));
    (void)::mkdir(QFile::encodeName(own).constData(), 0700);
    // The result of mkdir is ignored because the folder may remain from an earlier run; this check
    // judges whatever stands there.
    return isPrivateFolder(own, true) ? own : QString();
#else
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

} // namespace private_runtime
