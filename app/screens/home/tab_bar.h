#pragma once

#include "ui/style.h"

#include <QWidget>

// The bar of the four main pages along the bottom of the home screen: a click or the
// arrows choose one.
class TabBar : public QWidget {
    Q_OBJECT
public:
    explicit TabBar(QWidget* parent = nullptr, const ui::TabBarStyle& s = ui::st::tabBar);
    [[nodiscard]] QSize sizeHint() const override { return {m_st.width, m_st.height}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    const ui::TabBarStyle& m_st;
    int m_hover = -1;
};
