#pragma once

#include "service/api.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class BackupQueueView;
class QVBoxLayout;
namespace ui {
class Switch;
class Text;
} // namespace ui

// The auto-upload block of the settings screen: the folders with their drive destinations,
// adding one (local folder, destination, whether its present files go too), removing one
// after a confirmation, how many files are backed up, and start with the system.
class DesktopSyncSettings : public QWidget {
    Q_OBJECT
public:
    explicit DesktopSyncSettings(Api api, QWidget* parent = nullptr);

    // The platform's choose-folder dialog; replaceable so that tests choose without one.
    using FolderChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* from)>;
    static void _setFolderChooser(FolderChooser chooser);

    QCoro::Task<void> _add();
    QCoro::Task<void> _remove(QString local);
    // A folder's exclusions and size limit, in a dialog.
    QCoro::Task<void> _editRules(QString local);
    [[nodiscard]] BackupQueueView* queue() const { return m_queue; }
    QCoro::Task<void> _toggleStart();
    [[nodiscard]] std::optional<bool> startsWithSystem() const { return m_starts; }

    // "Windows", "Linux" or "macOS": the running system as the user knows it.
    [[nodiscard]] static QString systemName();

private:
    void redraw();

    Api m_api;
    std::optional<bool> m_starts;
    QVBoxLayout* m_col;
    BackupQueueView* m_queue;
};
