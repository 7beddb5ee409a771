#pragma once

#include "ui/style.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;

namespace ui {

// The bar at the top of every main screen: 56 px plus a 1 px border.
class TopBar : public QWidget {
    Q_OBJECT
public:
    explicit TopBar(QWidget* parent = nullptr, const TopBarStyle& s = st::topBar);
    // Replaces the parts; passing null removes a part. Old parts are deleted.
    void setLeading(QWidget* button);
    void setTitle(QWidget* title);
    void setActions(const QList<QWidget*>& actions);
    [[nodiscard]] QWidget* leading() const { return m_leading; }
    [[nodiscard]] QWidget* title() const { return m_title; }
    [[nodiscard]] QList<QWidget*> actions() const { return m_actions; }
    [[nodiscard]] QSize sizeHint() const override { return {400, m_st.height}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    const TopBarStyle& m_st;
    QHBoxLayout* m_layout;
    QWidget* m_leading = nullptr;
    QWidget* m_title = nullptr;
    QList<QWidget*> m_actions;
};

} // namespace ui
