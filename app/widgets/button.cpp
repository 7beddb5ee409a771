/*
 * Draws a push button in two layers: the style paints the body without text or icon, then this
 * code paints glyphs and label on top. contentWidth is the shared measure, used for the size hint,
 * for centring the painted content and for placing the spinner, so the three agree. Being busy
 * swaps either the leading glyph or the whole content for a child spinner, which is created on
 * first use and kept for later.
 */
#include "widgets/button.h"

#include "ui/theme.h"
#include "widgets/paint.h"
#include "widgets/spinner.h"

#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionButton>

namespace ui {

// The style object is held by reference, so it has to outlive the button.
Button::Button(const QString& label, Variant variant, QWidget* parent, const ButtonStyle& s)
    : QPushButton(label, parent), m_st(s), m_variant(variant) {
    // Indexed by the enum's value, so the order must match Variant: Danger is 3 and gives
    // "danger".
    static constexpr const char* names[] = {"filled", "outlined", "text", "danger"};
    setProperty("variant", QString::fromLatin1(names[static_cast<int>(variant)]));
    setCursor(Qt::PointingHandCursor);
    setFont(m_st.text.font());
}

void Button::setLeadingGlyph(std::optional<util::Glyph> g) {
    m_leading = g;
    // A glyph changes contentWidth and with it the size hint, so the parent layout has to ask
    // again.
    updateGeometry();
    update();
}

void Button::setTrailingGlyph(std::optional<util::Glyph> g) {
    m_trailing = g;
    updateGeometry();
    update();
}

int Button::contentWidth() const {
    int w = QFontMetrics(font()).horizontalAdvance(text());
    // Rounded exactly as in paintEvent. A different rounding there would shift the content off
    // centre.
    if (m_leading) w += qRound(m_st.leadingGlyph) + m_st.leadingGap;
    if (m_trailing) w += qRound(m_st.trailingGlyph) + m_st.trailingGap;
    return w;
}

QSize Button::sizeHint() const {
    return {contentWidth() + 2 * m_st.padding, m_st.height};
}

void Button::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Text and icon are blanked so that the style draws only the body; otherwise the label would
    // appear twice.
    opt.text.clear();
    opt.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);

    const Tok& t = Tok::of(this);
    QColor fg;
    switch (m_variant) {
    case Variant::Filled:
        fg = isEnabled() ? t.background : t.muted;
        break;
    case Variant::Danger:
        fg = theme::active().onAccent;
        break;
    default:
        fg = isEnabled() ? t.foreground : t.muted;
        // A button on a page that stays dark in every theme (the viewers) names its ink.
        if (const QVariant ink = property("ink"); ink.isValid() && isEnabled())
            fg = ink.value<QColor>();
        break;
    }
    if (m_busy && !m_leading) return; // the spinner stands in for the label
    const QFontMetrics fm(font());
    const int textW = fm.horizontalAdvance(text());
    // Centres glyphs and label as one group: 100 px of content in a 200 px button starts at x =
    // 50.
    int x = (width() - contentWidth()) / 2;
    p.setRenderHint(QPainter::Antialiasing);
    if (m_leading) {
        if (!m_busy)
            paintGlyph(p, QRectF(x, 0, m_st.leadingGlyph, height()), *m_leading, fg,
                       m_st.leadingGlyph);
        // Advances even when the spinner replaces the glyph, so the label doesn't move when busy
        // changes.
        x += qRound(m_st.leadingGlyph) + m_st.leadingGap;
    }
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRect(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textW + m_st.trailingGap;
    if (m_trailing)
        paintGlyph(p, QRectF(x, 0, m_st.trailingGlyph, height()), *m_trailing, fg,
                   m_st.trailingGlyph);
}

void Button::setBusy(bool busy) {
    // An unchanged state returns early, so the spinner is neither created nor placed again.
    if (busy == m_busy) return;
    m_busy = busy;
    if (busy && !m_spinner) m_spinner = new Spinner(this, m_st.spinner, Role::Muted);
    if (m_spinner) m_spinner->setVisible(busy);
    // Placed on each change, since the spinner may just have been created and resizeEvent can't
    // have positioned it yet.
    placeSpinner();
    update();
}

void Button::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    placeSpinner();
}

void Button::placeSpinner() {
    if (!m_spinner) return;
    const QSize s = m_spinner->sizeHint();
    int centreX = width() / 2;
    // In place of the leading glyph, centred where it would be.
    if (m_leading) centreX = (width() - contentWidth()) / 2 + qRound(m_st.leadingGlyph) / 2;
    m_spinner->setGeometry(centreX - s.width() / 2, (height() - s.height()) / 2, s.width(),
                           s.height());
}

} // namespace ui
