#pragma once

#include "nav/page.h"
#include "service/api.h"

#include <QCoroTask>
#include <QList>
#include <optional>

class QStackedWidget;
class QScrollArea;
class QVBoxLayout;
class FileListModel;
class FileListView;
class ListHeader;
class PullToRefresh;
namespace ui {
class Segmented;
class TopBar;
} // namespace ui

// A folder someone shared with the user, browsed in the owner's drive; editors add files,
// folders and subfolders to it. Its top is the screen's root: the user cannot leave it
// upwards.
class SharedFolderScreen : public Page {
    Q_OBJECT
public:
    SharedFolderScreen(Api api, SharedWithMe share, QWidget* parent = nullptr);

    [[nodiscard]] const QString& root() const { return m_root; }
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] const std::optional<QList<DriveItem>>& items() const { return m_items; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool _editor() const { return m_share.role == QLatin1StringView("editor"); }
    [[nodiscard]] QString _folderArg() const;
    [[nodiscard]] QString _title() const;
    [[nodiscard]] QWidget* addButton() const { return m_add; }
    [[nodiscard]] FileListView* listView() const { return m_list; }
    [[nodiscard]] ListHeader* listHeader() const { return m_header; }
    [[nodiscard]] ui::TopBar* topBar() const { return m_bar; }
    // The delay of the one reload after queuing uploads; 6 s, tests shorten it.
    static void setReloadDelayMs(int ms);
    [[nodiscard]] static QString _folderOf(const DriveItem& item);

    QCoro::Task<void> _load();
    void _go(const QString& path);
    bool _up();
    void _actions(const DriveItem& item);
    // Opens a file in the viewer or the ZIP browser, paging through the folder's files.
    void _open(const DriveItem& item);
    void _addMenu();
    QCoro::Task<void> _upload(bool folder);
    QCoro::Task<void> _newFolder();
    bool handleBack() override;

signals:
    void stateShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_();
    void activate(int row);

    Api m_api;
    SharedWithMe m_share;
    QString m_root;
    QString m_path;
    std::optional<QList<DriveItem>> m_items;
    std::optional<QString> m_error;
    int m_request = 0;

    ui::TopBar* m_bar;
    QStackedWidget* m_body;
    QScrollArea* m_stateScroll;
    FileListModel* m_model;
    FileListView* m_list;
    ListHeader* m_header = nullptr;
    PullToRefresh* m_listPull;
    QWidget* m_add = nullptr;
};
