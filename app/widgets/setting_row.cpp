/*
 * Builds a clickable row out of an icon, a column of texts and whatever addTrailing appends after
 * them. The texts let mouse events through, so a press on them reaches the row and QAbstractButton
 * handles the click. The child widgets draw the content; the row itself paints only a fill under
 * the pointer while it is enabled.
 */
#include "widgets/setting_row.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {

SettingRow::SettingRow(QWidget* icon, const QString& title, const QString& subtitle,
                       QWidget* parent, int titleWeight, const SettingRowStyle& s)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Not painted by the row, as `m_title` shows the title; this is what the button's text()
    // returns.
    setText(title);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(s.margins);
    m_row->setSpacing(s.spacing);
    if (icon) m_row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(s.textSpacing);
    m_title = new Text(title, s.title.withWeight(titleWeight));
    m_title->setTextFormat(Qt::PlainText);
    // An ignored width keeps a long title from widening the row: the texts get what is left over
    // through their stretch of 1.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new Text(subtitle, s.subtitle, Role::Muted);
        m_subtitle->setWordWrap(true);
        m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(m_subtitle);
    }
    m_row->addLayout(texts, 1);
}

void SettingRow::addTrailing(QWidget* widget) {
    // A switch or icon button at the end of the row has no text of its own: the row's
    // title is what it sets.
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button && button->accessibleName().isEmpty() && button->text().isEmpty() &&
        button->toolTip().isEmpty())
        button->setAccessibleName(m_title->text());
    // Goes after the texts, so several trailing widgets stand in the order they were added.
    m_row->addWidget(widget, 0, Qt::AlignVCenter);
}

void SettingRow::paintEvent(QPaintEvent*) {
    if (!underMouse() || !isEnabled()) return;
    QPainter p(this);
    p.fillRect(rect(), Tok::of(this).fill);
}

} // namespace ui
