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
class PullToRefresh;
namespace ui {
class Segmented;
class TopBar;
} // namespace ui

// Opening and downloading one file of a shared folder, a file shared with the user or a
// public link, through whichever client reaches it; and the badge of a collaboration role.
namespace shared_screen {

QCoro::Task<void> openSharedFile(QWidget* context, Api api, DriveItem item,
                                 QList<DriveItem> siblings);
QCoro::Task<void> downloadShared(QWidget* context, Api api, DriveItem item);
// "Can edit" in the accent colour for editors, "Can view" otherwise.
[[nodiscard]] QWidget* _roleBadge(const QString& role);

} // namespace shared_screen

// The "Shared" tab: what others shared with the user, and the user's own public links.
class SharedScreen : public Page {
    Q_OBJECT
public:
    SharedScreen(Api api, bool active, bool showBack = false, QWidget* parent = nullptr);

    // The home screen says when its tab is shown; every switch to it loads again.
    void setActive(bool active);
    [[nodiscard]] bool active() const { return m_active; }
    [[nodiscard]] int segment() const { return m_segment; }
    void setSegment(int segment);
    [[nodiscard]] const std::optional<QList<SharedWithMe>>& shared() const { return m_shared; }
    [[nodiscard]] const std::optional<QList<NamedShareLink>>& links() const { return m_links; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] bool loaded() const { return m_loaded; }
    [[nodiscard]] int loads() const { return m_loads; }
    [[nodiscard]] QWidget* rows() const { return m_rows; }
    [[nodiscard]] ui::Segmented* segments() const { return m_segments; }
    // The status line of a link row.
    [[nodiscard]] static QString statusLine(const ShareLink& link);

    QCoro::Task<void> _load();
    QCoro::Task<void> _deleteLink(ShareLink link);
    QCoro::Task<void> _openShared(SharedWithMe share);

signals:
    void stateShown();

private:
    void show_();
    [[nodiscard]] QWidget* linkRow(const NamedShareLink& entry);
    [[nodiscard]] QWidget* sharedRow(const SharedWithMe& share);

    Api m_api;
    bool m_active;
    int m_segment = 0;
    std::optional<QList<SharedWithMe>> m_shared;
    std::optional<QList<NamedShareLink>> m_links;
    std::optional<QString> m_error;
    bool m_loaded = false;
    int m_loads = 0;

    ui::Segmented* m_segments;
    QScrollArea* m_scroll;
    PullToRefresh* m_pull;
    QWidget* m_rows = nullptr;
};
