/*
 * Replaces files as a whole and restricts private ones to their owner. Data goes to a temporary
 * file beside the target, is synced and renamed over it, and then the folder is synced. The JSON
 * store builds on this: writing first narrows the folder, then stores the list with its format
 * number, and reading checks that number before it returns the list. Repeated save requests are
 * merged into one call on the event loop.
 */
#include "atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

bool atomic_file::sync(QFile& file) {
    // QFile's buffer must reach the system first, since the commit or fsync below knows nothing of
    // bytes still held in the process.
    if (!file.flush()) return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool atomic_file::openPrivate(QFile& file, QIODevice::OpenMode mode) {
#ifdef Q_OS_WIN
    // The per-user profile folders already keep other users out.
    return file.open(mode);
#else
    const QIODevice::OpenMode m = mode;
    // O_NOFOLLOW makes open() fail when the last part of the path is a symbolic link. O_EXCL is
    // absent, so an existing file is accepted.
    int flags = O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    // ReadWrite contains the ReadOnly bit (3 & 1) and becomes O_RDWR; WriteOnly (2) does not and
    // becomes O_WRONLY.
    flags |= m.testFlag(QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    if (m.testFlag(QIODevice::Truncate)) flags |= O_TRUNC;
    if (m.testFlag(QIODevice::Append)) flags |= O_APPEND;
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), flags, 0600);
    if (fd < 0) return false;
    // A file that existed before keeps its mode through open(): narrow it too.
    if (::fchmod(fd, 0600) != 0 || !file.open(fd, m, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#endif
}

bool atomic_file::makePrivateFolder(const QString& path) {
    const QFileInfo info(path);
    // Only the parents are made here, with default permissions; the last folder is created
    // separately so that it starts out as 0700.
    if (!QDir().mkpath(info.absolutePath())) return false;
#ifndef Q_OS_WIN
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // An existing entry passed the mkdir() step, so its type is checked here. lstat() does not
    // follow links, which means a link to a folder is refused too.
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The mask picks the group and other bits: mode 0755 leaves 0055 and is narrowed to 0700,
    // while 0700 leaves 0 and is not touched. Another user's folder keeps its mode.
    if (st.st_uid == ::getuid() && (st.st_mode & 0077) != 0) ::chmod(name.constData(), 0700);
    return true;
#else
    return QDir().mkpath(path);
#endif
}

bool atomic_file::write(const QString& path, const QByteArray& data, bool ownerOnly) {
    const QString tmp = path + u".tmp"_s;
    {
        QFile file(tmp);
        if (ownerOnly) {
            // Whatever stood under the temporary name (a left-over, or a link someone put
            // there) goes; the file is made anew, private from its first byte.
            QFile::remove(tmp);
            if (!openPrivate(file, QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        } else if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        if (file.write(data) != data.size() || !sync(file)) return false;
        file.close();
    }
    std::error_code error;
    // The temporary is in the target's own folder, so the rename stays within one directory and
    // swaps the name without copying data.
    std::filesystem::rename(QFile::encodeName(tmp).toStdString(),
                            QFile::encodeName(path).toStdString(), error);
    if (error) return false;
    // The rename itself is durable only once the directory is.
    syncDirectory(path);
    return true;
}

bool atomic_file::syncDirectory(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return true;
#else
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
#endif
}

QString json_store::dataFile(const QString& name) {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

QJsonArray json_store::read(const QString& path, const QString& member, int format) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return parse(file.readAll(), member, format);
}

QJsonArray json_store::parse(const QByteArray& data, const QString& member, int format) {
    const QJsonObject root = QJsonDocument::fromJson(data).object();
    if (root.value("format"_L1).toInt() != format) return {};
    return root.value(member).toArray();
}

bool json_store::write(const QString& path, const QString& member, int format,
                       const QJsonArray& list) {
    // The folder is narrowed before anything is written; if that fails, the existing store is left
    // alone.
    if (!atomic_file::makePrivateFolder(QFileInfo(path).absolutePath())) return false;
    const QJsonObject root{{"format"_L1, format}, {member, list}};
    return atomic_file::write(path, QJsonDocument(root).toJson(QJsonDocument::Compact), true);
}

void json_store::saveSoon(bool& queued, std::function<void()> save) {
    if (queued) return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is nothing to queue on, so the save runs now and the
    // flag stays false.
    if (!app) return save();
    queued = true;
    QMetaObject::invokeMethod(
        app,
        [&queued, save = std::move(save)] {
            // The flag, which must outlive this call, is cleared first so that a change made
            // during save() queues a new one.
            queued = false;
            save();
        },
        Qt::QueuedConnection);
}
