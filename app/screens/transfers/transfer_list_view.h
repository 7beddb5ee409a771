#pragma once

#include "screens/transfers/transfer_rules.h"
#include "ui/style.h"

#include <QListView>

class QVariantAnimation;
class TransferListModel;

// A panel of transfer rows that paints only what is exposed and grows to its content (the
// column around it scrolls). Row buttons answer the mouse, and the keyboard: Tab reaches
// the list, Up/Down pick a row, Left/Right a button, Enter or Space press it, Delete
// removes a finished download. It follows the model's row changes as they come, so the
// current row stays on its transfer while others come and go.
class TransferListView : public QListView {
    Q_OBJECT
public:
    explicit TransferListView(TransferListModel* model,
                              const ui::TransferRowStyle& style = ui::st::transferRow,
                              QWidget* parent = nullptr);
    [[nodiscard]] TransferListModel* rowsModel() const { return m_model; }
    // Where the buttons of a row sit, in viewport coordinates.
    [[nodiscard]] QList<QRect> buttonRects(int row) const;
    [[nodiscard]] int focusedButton() const { return m_button; }
    [[nodiscard]] qreal phase() const { return m_phase; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A row's button was pressed.
    void actionTriggered(int row, transfers_screen::TransferAction action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void rowsChanged(bool heights);
    [[nodiscard]] QList<transfers_screen::TransferAction> actionsOf(int row) const;
    [[nodiscard]] std::pair<int, int> buttonAt(const QPoint& pos) const;
    TransferListModel* m_model;
    const ui::TransferRowStyle& m_style;
    int m_button = 0;
    qreal m_phase = 0;
    QVariantAnimation* m_anim;
};
