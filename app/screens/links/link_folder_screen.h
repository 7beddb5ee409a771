#pragma once

#include "links/link_api.h"
#include "nav/page.h"

#include <QCoroTask>
#include <optional>

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class FileListModel;
class FileListView;
class PullToRefresh;
namespace ui {
class Text;
class TopBar;
} // namespace ui

// A folder link, which anyone with the address opens, signed in or not, through its own
// LinkApi: its folder and sub-folders, the password panel when the link has one, and the
// files opened in the viewer or downloaded.
class LinkFolderScreen : public Page {
    Q_OBJECT
public:
    explicit LinkFolderScreen(QString id, QWidget* parent = nullptr);

    [[nodiscard]] const LinkApi& api() const { return m_api; }
    [[nodiscard]] const QString& subPath() const { return m_subPath; }
    [[nodiscard]] const QString& folderName() const { return m_folderName; }
    [[nodiscard]] const std::optional<QList<DriveItem>>& items() const { return m_items; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool needsPassword() const { return m_needsPassword; }
    [[nodiscard]] bool wrongPassword() const { return m_wrongPassword; }
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QLineEdit* passwordField() const { return m_password; }
    [[nodiscard]] QWidget* passwordMessage() const;
    [[nodiscard]] FileListView* listView() const { return m_list; }
    [[nodiscard]] int loads() const { return m_loads; }

    QCoro::Task<void> _load();
    // Goes one folder up; true when already at the top (the screen may close).
    bool _up();
    void _unlock();
    // Opens a folder inside the link, or the file (viewer, or a download).
    void _tap(const DriveItem& item);
    void _download(const DriveItem& item);
    bool handleBack() override;

signals:
    void stateShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_();

    LinkApi m_api;
    QString m_subPath;
    QString m_folderName = QStringLiteral("Shared folder");
    std::optional<QList<DriveItem>> m_items;
    std::optional<QString> m_error;
    bool m_needsPassword = false;
    bool m_wrongPassword = false;
    // The service's refusal of a password it did not check (a lockout), shown in the panel.
    std::optional<QString> m_panelRefusal;
    int m_request = 0;
    int m_loads = 0;

    ui::TopBar* m_bar;
    ui::Text* m_title;
    ui::Text* m_subtitle;
    QStackedWidget* m_body;
    QScrollArea* m_stateScroll;
    FileListModel* m_model;
    FileListView* m_list;
    PullToRefresh* m_pull;
    QWidget* m_panel;
    ui::Text* m_panelText;
    QLineEdit* m_password;
};
