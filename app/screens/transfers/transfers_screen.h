#pragma once

#include "engine.h"
#include "nav/page.h"
#include "screens/transfers/transfer_list_model.h"
#include "screens/transfers/transfer_list_view.h"
#include "screens/transfers/transfer_rules.h"
#include "service/api.h"

#include <QTimer>
#include <array>
#include <optional>

class BackupRow;
struct FolderDownload;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
namespace ui {
class Button;
class Text;
class EmptyState;
} // namespace ui

// The Transfers tab: uploads (with server imports) and downloads. It polls the engine's
// status every 2 s, and the service's pending imports every third poll, only while its
// tab is selected; downloads are drawn live from the download list.
class TransfersScreen : public Page {
    Q_OBJECT
public:
    explicit TransfersScreen(Api api, bool selected = false, QWidget* parent = nullptr);
    ~TransfersScreen() override;

    // Told by the home screen whenever the shown tab changes; becoming selected restarts
    // the import cadence and polls at once.
    void setSelected(bool selected);
    [[nodiscard]] bool selected() const { return m_selected; }
    void _poll();

    // --- state and parts, for tests ---
    [[nodiscard]] const std::optional<EngineStatus>& status() const { return m_status; }
    [[nodiscard]] const QList<PendingImport>& imports() const { return m_imports; }
    [[nodiscard]] int statusRequests() const { return m_statusRequests; }
    [[nodiscard]] bool sideBySide() const { return m_wide; }
    [[nodiscard]] TransferListView* uploadsList() const { return m_uploadList; }
    [[nodiscard]] TransferListView* downloadsList() const { return m_downloadList; }
    [[nodiscard]] QString uploadsSubtitle() const;
    [[nodiscard]] QString downloadsSubtitle() const;
    [[nodiscard]] ui::Button* cancelAllButton() const { return m_cancelAll; }
    [[nodiscard]] ui::Button* clearFinishedButton() const { return m_clearFinished; }
    [[nodiscard]] ui::Button* clearFinishedUploadsButton() const { return m_clearUploads; }
    [[nodiscard]] ui::Button* pauseAllButton() const { return m_pauseAll; }
    [[nodiscard]] ui::Button* resumeAllButton() const { return m_resumeAll; }
    // Asks first when more than one file or more than this many bytes would be lost.
    static constexpr qint64 kAskBeforeCancelling = 100LL * 1000 * 1000;
    // The poll period; 2 s, tests may shorten it.
    static void setPollInterval(int ms);

    // The width from which uploads and downloads stand side by side.
    static constexpr int kSideBySideWidth = 860;

signals:
    // After every redraw of the uploads or downloads section.
    void redrawn();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> fetchStatus();
    QCoro::Task<void> fetchImports();
    void showUploads();
    void showDownloads();
    void arrange(bool wide);
    void runDownloadAction(int row, transfers_screen::TransferAction action);
    // folder_rows.cpp
    static void runFolderAction(const std::shared_ptr<FolderDownload>& group,
                                transfers_screen::TransferAction action);
    void runUploadAction(int row, transfers_screen::TransferAction action);
    QCoro::Task<void> cancelAllAsked();
    // Pause all and Resume all follow what the uploads and downloads are doing.
    void showPauseButtons();
    void showUploadPage(int index);

    Api m_api;
    bool m_selected;
    std::optional<EngineStatus> m_status;
    QList<PendingImport> m_imports;
    int m_pollCounter = 0;
    int m_statusRequests = 0;
    QTimer m_timer;
    bool m_wide = false;

    QWidget* m_uploads;
    QWidget* m_downloads;
    QScrollArea* m_leftScroll;
    QScrollArea* m_rightScroll;
    QWidget* m_divider;
    QVBoxLayout* m_leftCol;
    QVBoxLayout* m_rightCol;

    std::array<QWidget*, 3> m_uploadPages{}; // the busy indicator, the empty state, the list
    ui::Text* m_uploadSubtitle;
    ui::Button* m_cancelAll;
    ui::Button* m_clearUploads;
    ui::Button* m_pauseAll;
    ui::Button* m_resumeAll;
    bool m_asking = false; // the Cancel all question is open
    BackupRow* m_backupRow;
    QWidget* m_uploadEmpty;
    QWidget* m_uploadListBox;
    TransferListView* m_uploadList;

    ui::Text* m_downloadSubtitle;
    ui::Button* m_clearFinished;
    QWidget* m_downloadEmpty;
    TransferListView* m_downloadList;
};
