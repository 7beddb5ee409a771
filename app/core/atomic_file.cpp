/*
 * Stores JSON lists by replacing whole files. json_store wraps a list in an object with a format
 * number, and atomic_file puts the bytes in a temporary file, syncs it and renames it over the
 * target. Reading goes through parse(), which gives an empty list when the format number differs.
 * saveSoon() folds repeated save requests into one call queued on the application's event loop.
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
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

bool atomic_file::sync(QFile& file) {
    // flush() only hands QFile's own buffer to the system; the call after it makes the system push
    // the data to disk, so the order matters.
    if (!file.flush()) return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool atomic_file::write(const QString& path, const QByteArray& data, bool ownerOnly) {
    const QString tmp = path + u".tmp"_s;
    {
        QFile file(tmp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        if (ownerOnly) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A short write or a failed sync returns before the rename, so the old file stays as it
        // was.
        if (file.write(data) != data.size() || !sync(file)) return false;
        file.close();
    }
    std::error_code error;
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
    // Damaged bytes give an empty object and a missing number reads as 0, so neither matches a
    // nonzero `format`.
    if (root.value("format"_L1).toInt() != format) return {};
    return root.value(member).toArray();
}

bool json_store::write(const QString& path, const QString& member, int format,
                       const QJsonArray& list) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QJsonObject root{{"format"_L1, format}, {member, list}};
    return atomic_file::write(path, QJsonDocument(root).toJson(QJsonDocument::Compact), true);
}

void json_store::saveSoon(bool& queued, std::function<void()> save) {
    if (queued) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return save();
    queued = true;
    // The flag is captured by reference, so it must outlive the queued call. It is cleared before
    // save() runs, so a change made during the save can queue another one.
    QMetaObject::invokeMethod(
        app,
        [&queued, save = std::move(save)] {
            queued = false;
            save();
        },
        Qt::QueuedConnection);
}
