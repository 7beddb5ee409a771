#pragma once

#include "desktop/desktop_sync.h"

#include <QAbstractListModel>
#include <QList>

// The files of the auto-upload folders that are not backed up yet (waiting, uploading,
// failed, too large), as list rows. A folder may hold thousands, so the rows are a model
// that a view pages through, and a refresh that only lost rows at the front or gained
// some at the end (the usual case while uploads finish) moves no row it keeps, so that
// the view keeps its current row and scroll position.
class BackupQueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        StateRole,    // BackupEntry::State as int
        ReasonRole,   // the second line: "Waiting", "Uploading 40 %", why it failed
        CanRetryRole,
        PathRole,
    };

    explicit BackupQueueModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    // Reads DesktopSync::pending() again.
    void refresh();
    void setRows(QList<BackupEntry> rows);
    [[nodiscard]] const BackupEntry& entry(int row) const { return m_rows.at(row); }
    [[nodiscard]] int count(BackupEntry::State state) const;
    // "12 waiting · 2 failed · 1 too large"
    [[nodiscard]] QString summary() const;

private:
    QList<BackupEntry> m_rows;
};
