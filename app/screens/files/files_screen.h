#pragma once

#include "nav/page.h"
#include "service/api.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <functional>
#include <optional>

class QScrollArea;
class QStackedWidget;
class CoalescedRefresh;
class FileListModel;
class FileListView;
class ListHeader;
class PullToRefresh;
namespace ui {
class TopBar;
class Button;
} // namespace ui

// "My files": one folder of the drive at a time, with breadcrumbs, cached listings that
// refresh silently, selection with a bulk move to the trash, search and pull-to-refresh.
class FilesScreen : public Page {
    Q_OBJECT
public:
    FilesScreen(Api api, std::function<void()> onSignOut, QWidget* parent = nullptr);
    ~FilesScreen() override;

    // --- state, as the screen shows it ---
    [[nodiscard]] const QString& prefix() const { return m_prefix; }
    [[nodiscard]] const QList<DriveItem>& items() const { return m_items; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const QSet<QString>& selected() const { return m_selected; }
    [[nodiscard]] bool trashing() const { return m_trashing; }
    [[nodiscard]] bool hasCached(const QString& prefix) const { return m_cache.contains(prefix); }
    [[nodiscard]] const Api& api() const { return m_api; }
    [[nodiscard]] QString _title() const;
    [[nodiscard]] QString _folderArg() const;
    [[nodiscard]] bool _selecting() const { return !m_selected.isEmpty(); }

    // --- parts, for the features attached to the screen and for tests ---
    [[nodiscard]] ui::TopBar* topBar() const { return m_topBar; }
    [[nodiscard]] FileListView* listView() const { return m_list; }
    [[nodiscard]] ListHeader* listHeader() const { return m_header; }
    [[nodiscard]] QStackedWidget* body() const { return m_body; }
    [[nodiscard]] QWidget* crumbs() const { return m_crumbs; }
    [[nodiscard]] PullToRefresh* listPull() const { return m_listPull; }
    [[nodiscard]] PullToRefresh* statePull() const { return m_statePull; }
    enum BodyPage { SpinnerPage = 0, StatePage = 1, ListPage = 2 };

    // --- operations ---
    QCoro::Task<void> _load(bool silent = false);
    void _open(const QString& prefix);
    void _up();
    void _toggle(const DriveItem& item);
    void _selectAll();
    void _clearSelection();
    QCoro::Task<void> _trashSelected();
    QCoro::Task<void> _trashItems(QList<DriveItem> items);
    // "Move to…" for the selection, or with none for the row the keyboard is on.
    QCoro::Task<void> _moveChosen();
    // Drops these keys from the selection (items that left the folder).
    void unselect(const QSet<QString>& keys);
    // Why a name typed for a new or renamed item is refused before anything is sent, or
    // nothing: a separator would make the service file the item in another folder.
    [[nodiscard]] static std::optional<QString> refusedName(const QString& name);
    QCoro::Task<void> _openFile(DriveItem item,
                                std::optional<QList<DriveItem>> siblings = std::nullopt);
    QCoro::Task<void> _search();
    // After a change made here (rename, trash, new folder): forget the current listing
    // and fetch it again while the old one stays on screen.
    void refreshAfterChange();
    // Once the next listing is shown, the list takes the keyboard focus on the row of
    // `key` (the item a dialog just acted on), else on its first row.
    void focusAfterReload(const QString& key);
    // Whether a file stored by the upload queue into `folder` of `owner`'s drive (empty: the
    // user's own) changes what this screen lists: it went into the folder on screen, or it
    // is the first of a folder being made inside it.
    [[nodiscard]] bool listsArrival(const QString& folder, const QString& owner) const;

    bool handleBack() override;

signals:
    // Emitted after every redraw of the state (tests wait on it).
    void stateShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show_();
    void buildTopBar();
    void buildCrumbs();
    void showBody();
    void activateRow(int row);
    [[nodiscard]] bool validRow(int row) const;
    void syncModel();
    QCoro::Task<void> refreshLive();
    void focusListAfterOpen();
    bool handleKey(QKeyEvent* event);

    Api m_api;
    std::function<void()> m_onSignOut;
    QString m_prefix;
    QList<DriveItem> m_items;
    bool m_loading = true;
    std::optional<QString> m_error;
    QHash<QString, QList<DriveItem>> m_cache;
    QSet<QString> m_selected;
    bool m_trashing = false;
    int m_anchorRow = -1;
    QString m_sortAnchorKey;
    // Set when a folder is opened: its list takes the keyboard focus once it is shown, on
    // this item (the folder just left) or else on the first row.
    bool m_focusOnShow = true;
    QString m_focusKey;
    std::optional<QString> m_focusAfterReload;
    bool m_topBarSelecting = false;
    bool m_topBarBuilt = false;

    ui::TopBar* m_topBar;
    QWidget* m_crumbs;
    QScrollArea* m_crumbScroll;
    QStackedWidget* m_body;
    QScrollArea* m_stateScroll;
    FileListModel* m_model;
    FileListView* m_list;
    ListHeader* m_header;
    PullToRefresh* m_listPull;
    PullToRefresh* m_statePull;
    // Lists the folder again as uploads land in it, at most once a second.
    CoalescedRefresh* m_live;
    // The folder the model's rows belong to.
    std::optional<QString> m_modelPrefix;
};
