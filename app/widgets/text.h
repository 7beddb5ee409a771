#pragma once

#include "ui/style.h"
#include "widgets/paint.h"

#include <QLabel>

namespace ui {

// A label whose colour follows the theme by role.
class Text : public QLabel {
    Q_OBJECT
public:
    Text(const QString& text, qreal px, int weight = 400, Role role = Role::Foreground,
         QWidget* parent = nullptr);
    Text(const QString& text, const TextStyle& type, Role role = Role::Foreground,
         QWidget* parent = nullptr);
    void setRole(Role role);
    [[nodiscard]] Role role() const { return m_role; }
    // One line cut with an ellipsis (at the right, or where `mode` says) when the room is
    // too narrow, instead of asking the window for the text's full width.
    void setElided(bool elided, Qt::TextElideMode mode = Qt::ElideRight);
    [[nodiscard]] bool elided() const { return m_elided; }
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Role m_role;
    bool m_elided = false;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};

} // namespace ui
