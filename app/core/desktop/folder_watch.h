#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QFileSystemWatcher;

// A recursive watch of one local folder. Qt's file-system watcher sees neither changes to
// the files inside a directory nor new sub-directories, and it cannot tell a deletion from
// a creation; backup needs all three, so on Linux this talks to inotify directly (one
// descriptor per folder, a watch per directory, new directories added as they appear).
// Elsewhere it falls back to Qt's watcher over every directory of the tree.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    // Which directories not to enter (the same rule as the backup walk), by base name.
    using Skip = std::function<bool(const QString& name)>;

    FolderWatch(QString root, Skip skipDirectory, QObject* parent = nullptr);
    ~FolderWatch() override;

    // Starts watching; false when the root itself cannot be watched (missing, unreadable).
    [[nodiscard]] bool start();
    // True once a directory of the tree could not be watched because the system's limit
    // of watches was reached: changes there are seen only by periodic scans.
    [[nodiscard]] bool limitReached() const { return m_limitReached; }
    [[nodiscard]] int watchedDirectories() const;

signals:
    // Something was created, written, or moved in or into the tree (never for deletions).
    void changed();
    // The system refused a watch for lack of resources; sent once per watch.
    void watchLimitReached();

private:
    void addTree(const QString& directory);
    void noteLimit();
#ifdef Q_OS_LINUX
    bool addOne(const QString& directory);
    void readEvents();
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_paths; // watch descriptor -> directory
#else
    QFileSystemWatcher* m_watcher = nullptr;
#endif
    QString m_root;
    Skip m_skip;
    bool m_limitReached = false;
};
