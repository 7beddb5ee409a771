/*
 * Draws a cloud glyph in the accent colour with the app's name beside it, both scaled from one
 * size. The size hint and the painting use the same font and the same offsets, so a change to one
 * of them must be made in the other or the name may be cut.
 */
#include "widgets/logo.h"

#include "ui/theme.h"
#include "widgets/paint.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace ui {

Logo::Logo(int size, QWidget* parent, const LogoStyle& s) : QWidget(parent), m_st(s), m_size(size) {
    setAccessibleName(u"Pelloria"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont Logo::nameFont() const {
    // Letter spacing scales along with the text, so the name keeps its proportions at each size.
    return theme::font(m_st.textScale * m_size, m_st.weight, m_st.trackingScale * m_size);
}

QSize Logo::sizeHint() const {
    const QFontMetrics fm(nameFont());
    return {m_size + m_st.glyphExtra + m_st.gap + fm.horizontalAdvance(u"Pelloria"_s) + m_st.endRoom,
            qMax(m_size + m_st.verticalRoom, fm.height())};
}

void Logo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int g = m_size + m_st.glyphExtra;
    paintGlyph(p, QRectF(0, 0, g, height()), util::Glyph::Cloud, theme::accent(), g);
    p.setPen(Tok::of(this).foreground);
    p.setFont(nameFont());
    const int x = g + m_st.gap;
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, u"Pelloria"_s);
}

} // namespace ui
