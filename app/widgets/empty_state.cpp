/*
 * Shows a centred column of a glyph in a rounded tile, a title, a muted message and, when given,
 * an action widget. The constructor does all the building: it hands each part to a vertical layout
 * that sets the gaps from the style, and nothing is rearranged later. The tile paints itself with
 * the current theme tokens at each repaint.
 */
#include "widgets/empty_state.h"

#include "ui/theme.h"
#include "widgets/paint.h"

#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui {

namespace {
class GlyphTile : public QWidget {
public:
    GlyphTile(util::Glyph g, const EmptyStateStyle& s, QWidget* parent = nullptr)
        : QWidget(parent), m_st(s), m_glyph(g) {
        setFixedSize(m_st.tile, m_st.tile);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        p.setPen(QPen(t.border, 1));
        p.setBrush(t.fill);
        // The half-pixel inset puts the centre of the 1 px pen at 0.5, so the border covers
        // exactly the outermost pixel instead of being cut at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_st.tileRadius,
                          m_st.tileRadius);
        paintGlyph(p, rect(), m_glyph, t.muted, m_st.glyph);
    }

private:
    // Kept by reference: the style passed in must outlive the tile.
    const EmptyStateStyle& m_st;
    util::Glyph m_glyph;
};
} // namespace

EmptyState::EmptyState(util::Glyph glyph, const QString& title, const QString& message,
                       QWidget* action, QWidget* parent, const EmptyStateStyle& s)
    : QWidget(parent), m_title(new Paragraph(title, s.title)),
      m_message(new Paragraph(message, s.message, Role::Muted)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(s.margins);
    col->setSpacing(0);
    col->addWidget(new GlyphTile(glyph, s), 0, Qt::AlignHCenter);
    col->addSpacing(s.afterTile);
    // Both texts take the full width and centre their lines: a wrapped text laid out at its
    // preferred width would be given the height of fewer lines than it then needs.
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setObjectName(u"emptyTitle"_s);
    col->addWidget(m_title);
    col->addSpacing(s.afterTitle);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setLineHeight(s.messageLineHeight);
    m_message->setMaxLineWidth(s.messageWidth);
    m_message->setObjectName(u"emptyMessage"_s);
    col->addWidget(m_message);
    // The gap belongs to the action, so without one the column ends at the message.
    if (action) {
        col->addSpacing(s.beforeAction);
        col->addWidget(action, 0, Qt::AlignHCenter);
    }
    // Takes the spare height, which keeps the column at the top.
    col->addStretch(1);
}

} // namespace ui
