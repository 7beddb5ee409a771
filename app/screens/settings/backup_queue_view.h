#pragma once

#include "ui/style.h"

#include <QWidget>

class BackupQueueModel;
class QListView;
class QTimer;
namespace ui {
class Button;
class Text;
} // namespace ui

namespace ui {
// A row of the list of files not backed up yet.
struct BackupQueueStyle {
    int rowHeight = 52;
    int side = 14;      // inside the row, left and right
    qreal glyph = 18;   // the state's icon
    int gap = 12;       // between the icon and the texts, and before the retry link
    int lineGap = 2;    // between the two lines
    int retryPad = 10;  // around the retry link's text, for its hit area
    int visibleRows = 6; // the list scrolls beyond these
    TextStyle name = type::label;
    TextStyle detail = type::caption;
    TextStyle action = type::captionLabel;
};
inline const BackupQueueStyle backupQueue{};
} // namespace ui

// The section of the auto-upload panel that lists what is not backed up yet: each file
// with its reason, a retry on failed ones (a click on "Retry", or Enter on the row) and
// "Retry all". Hidden while nothing waits. It outlives the panel's redraws, so that the
// list keeps its place while uploads finish one by one.
class BackupQueueView : public QWidget {
    Q_OBJECT
public:
    explicit BackupQueueView(QWidget* parent = nullptr,
                             const ui::BackupQueueStyle& s = ui::backupQueue);

    [[nodiscard]] BackupQueueModel* model() const { return m_model; }
    [[nodiscard]] QListView* list() const { return m_list; }
    // Reads the files again now (it does so by itself shortly after every change).
    void refresh();
    // Where the retry link of `row` is, in the list's viewport; empty for a row without one.
    [[nodiscard]] QRect retryRect(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retryRow(int row);

    const ui::BackupQueueStyle& m_st;
    BackupQueueModel* m_model;
    QListView* m_list;
    ui::Text* m_summary;
    ui::Button* m_retryAll;
    QTimer* m_soon;
    QTimer* m_progress;
};
