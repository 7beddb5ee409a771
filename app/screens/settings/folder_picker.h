#pragma once

#include "service/api.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QHBoxLayout;
class QVBoxLayout;
namespace ui {
class Button;
class Text;
} // namespace ui

// Lets the user choose a drive folder as a destination (auto-upload, shared files): it
// browses folders only, by rows and breadcrumbs, and can extend the path with the name of a
// folder that does not exist yet. It creates nothing; whoever uploads there makes the folders.
class FolderBrowser : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString start;
        bool enterStart = false;
        QString title;
        bool allowRoot = false;
        std::function<std::optional<QString>(const QString&)> labelFor;
        std::function<void(const QString&)> onPick;
        // Why the target may not be picked (shown above the button, which is then off), or
        // none: a move's destination refuses the items' own folder and their insides.
        std::function<std::optional<QString>(const QString&)> refusalFor;
    };
    FolderBrowser(Api api, Options options, QWidget* parent = nullptr);

    // Split at "/", segments trimmed, empty ones and "." and ".." dropped, joined by "/".
    [[nodiscard]] static QString _clean(const QString& path);
    // The folder a picker opens first for `start`.
    [[nodiscard]] static QString _firstPrefix(const QString& start, bool enterStart);

    [[nodiscard]] QString currentPrefix() const { return m_prefix; }
    [[nodiscard]] QString target() const;
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] QStringList folderNames() const;
    [[nodiscard]] ui::Button* pickButton() const { return m_pick; }
    [[nodiscard]] QLineEdit* nameField() const { return m_name; }
    // The refusal shown for the target now, or "".
    [[nodiscard]] QString refusal() const;
    QCoro::Task<void> _load(QString prefix);

private:
    void redraw();
    void redrawButton();

    Api m_api;
    Options m_options;
    QString m_prefix;
    QList<DriveItem> m_folders;
    bool m_loading = true;
    bool m_refocus = false; // the keyboard was on a crumb or row that a redraw replaced
    QHBoxLayout* m_crumbs;
    QVBoxLayout* m_list;
    QLineEdit* m_name;
    ui::Text* m_refusal;
    ui::Button* m_pick;
};

// The picker in a sheet 85 % of the window high, titled "Backup folder"; completes with
// the chosen path, or none when the sheet is dismissed.
QCoro::Task<std::optional<QString>> showFolderPicker(QWidget* from, Api api, QString start);
