/*
 * Paints one glyph centred on a square that lets mouse events through to what lies beneath. The
 * colour is a function called at each repaint, so a theme change shows without a setter; it must
 * not be empty.
 */
#include "widgets/glyph_icon.h"

#include "widgets/paint.h"

#include <QPainter>

namespace ui {

GlyphIcon::GlyphIcon(util::Glyph glyph, std::function<QColor()> color, int px, QWidget* parent,
                     const GlyphIconStyle& s)
    : QWidget(parent), m_glyph(glyph), m_color(std::move(color)), m_px(px) {
    setFixedSize(px + s.padding, px + s.padding);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintGlyph(p, rect(), m_glyph, m_color(), m_px);
}

} // namespace ui
