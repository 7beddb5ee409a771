#pragma once

#include "engine.h"
#include "nav/nav.h"
#include "service/api.h"
#include "transfers/downloads.h"

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QTimer>
#include <optional>

struct DesktopTransfer;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;
namespace ui {
class Button;
class Text;
class EmptyState;
} // namespace ui

// The rules that turn engine, import and download records into what a row says.
namespace transfers_screen {

// "40%", "Waiting", "Waiting for network", "Failed", ...
[[nodiscard]] QString uploadLabel(const Transfer& t);
// The bar of an upload row: a fraction while running, none (running indeterminately) else.
[[nodiscard]] std::optional<double> uploadBar(const Transfer& t);
// "Importing" or "1.2 MB / 4 MB", and the bar of an import row.
[[nodiscard]] QString importLabel(const PendingImport& i);
[[nodiscard]] std::optional<double> importBar(const PendingImport& i);
// Whether a pending import is still worth showing (no error, not finished or failed).
[[nodiscard]] bool importShown(const PendingImport& i);
// The status line of a download row, and its colour tone.
[[nodiscard]] QString downloadStatus(const DownloadTask& task);
enum class Tone { Muted, Done, Failed };
[[nodiscard]] Tone downloadTone(const DownloadTask& task);
// "45s left", "1m 15s left", "1h 1m left".
[[nodiscard]] QString timeLeft(qint64 seconds);
// The row actions of a download, in order: "Cancel"; "Open", "Show in folder", "Remove
// from list"; "Try again", "Remove from list".
[[nodiscard]] QStringList downloadActions(const DownloadTask& task);

// The mean progress in percent of the uploads and downloads that run or wait; none when idle.
// On Windows the taskbar button shows it.
[[nodiscard]] std::optional<int> overallPercent(const QList<std::shared_ptr<DesktopTransfer>>& uploads,
                                                const DownloadList& downloads);

// The overall progress while uploads or downloads run, "Pelloria — 42 % · 3 transfers" (the
// mean progress of the active ones); "Pelloria" when idle. The tray icon's tooltip shows it,
// so that it reads with the window hidden; the window's title stays "Pelloria", by which
// a later start finds the window.
[[nodiscard]] QString progressSummary(const QList<std::shared_ptr<DesktopTransfer>>& uploads,
                                  const DownloadList& downloads);

} // namespace transfers_screen

// One painted row of the transfers lists: an import, an upload or a download.
struct TransferRow {
    enum class Kind { Import, Upload, Download };
    Kind kind = Kind::Upload;
    QString name;
    QString label;  // at the right of the name (imports, uploads)
    QString status; // the line under the name (downloads)
    transfers_screen::Tone tone = transfers_screen::Tone::Muted;
    bool hasBar = false;
    std::optional<double> bar; // none: indeterminate
    QStringList actions;       // button tooltips, in order
    std::shared_ptr<DownloadTask> task;
};

// The rows of one panel.
class TransferListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<TransferRow> rows);
    [[nodiscard]] const QList<TransferRow>& rows() const { return m_rows; }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<TransferRow> m_rows;
};

// A panel of transfer rows that paints only what is exposed and grows to its content (the
// column around it scrolls). Row buttons answer the mouse, and the keyboard: Tab reaches
// the list, Up/Down pick a row, Left/Right a button, Enter or Space press it, Delete
// removes a finished download.
class TransferListView : public QListView {
    Q_OBJECT
public:
    explicit TransferListView(TransferListModel* model, QWidget* parent = nullptr);
    [[nodiscard]] TransferListModel* rowsModel() const { return m_model; }
    // Where the buttons of a row sit, in viewport coordinates.
    [[nodiscard]] QList<QRect> buttonRects(int row) const;
    [[nodiscard]] int focusedButton() const { return m_button; }
    [[nodiscard]] qreal phase() const { return m_phase; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A row's button was pressed: the row and the button's tooltip.
    void actionTriggered(int row, const QString& action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void rowsChanged();
    [[nodiscard]] std::pair<int, int> buttonAt(const QPoint& pos) const;
    TransferListModel* m_model;
    int m_button = 0;
    QPoint m_hover{-1, -1};
    qreal m_phase = 0;
    QVariantAnimation* m_anim;
};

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
    void runDownloadAction(int row, const QString& action);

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

    QStackedWidget* m_uploadBody;
    ui::Text* m_uploadSubtitle;
    ui::Button* m_cancelAll;
    QWidget* m_backupRow;
    QWidget* m_uploadEmpty;
    QWidget* m_uploadListBox;
    TransferListView* m_uploadList;

    ui::Text* m_downloadSubtitle;
    ui::Button* m_clearFinished;
    QWidget* m_downloadEmpty;
    TransferListView* m_downloadList;
};
