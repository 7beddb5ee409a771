#pragma once

#include "format.h"
#include "ui/style.h"
#include "widgets/paint.h"

#include <QAbstractButton>

namespace ui {

// A glyph-only button with a round hover wash; always has a tooltip on the desktop when
// the caller gives one.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(util::Glyph glyph, const QString& tooltip = {}, QWidget* parent = nullptr,
               const IconButtonStyle& s = st::iconButton);
    void setGlyph(util::Glyph glyph);
    void setRole(Role role);
    [[nodiscard]] util::Glyph glyph() const { return m_glyph; }
    [[nodiscard]] QSize sizeHint() const override { return {m_st.size, m_st.size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const IconButtonStyle& m_st;
    util::Glyph m_glyph;
    Role m_role = Role::Muted;
    bool m_hover = false;
};

} // namespace ui
