/*
 * Builds and paints the strip across the top of the viewer: a back button, a column with title and
 * subtitle, and a holder for whatever action buttons the screen supplies. The full title is kept
 * apart from its label, which shows just a shortened copy. Setting the texts and resizing both end
 * in elide, which makes that copy afresh.
 */
#include "screens/viewer/viewer_bar.h"

#include "screens/viewer/viewer_parts.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace viewer_screen {

ViewerBar::ViewerBar(QWidget* parent, const ui::ViewerBarStyle& s)
    : QWidget(parent), m_st(s), m_back(new ui::IconButton(util::Glyph::ArrowLeft, u"Back"_s)),
      m_title(new QLabel), m_subtitle(new QLabel), m_actions(new QWidget) {
    setObjectName(u"viewerBar"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(m_st.margins);
    row->setSpacing(m_st.spacing);
    m_back->setObjectName(u"backButton"_s);
    m_back->setRole(ui::Role::OnAccent);
    connect(m_back, &QAbstractButton::clicked, this, &ViewerBar::backClicked);
    row->addWidget(m_back);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, viewer_parts::ink());
    m_title->setPalette(pal);
    m_title->setFont(m_st.title.font());
    m_title->setObjectName(u"viewerTitle"_s);
    // setPalette stored its own copy above, so changing pal again here leaves the title's colour
    // alone.
    pal.setColor(QPalette::WindowText, viewer_parts::ink(theme::viewerSubtitleAlpha));
    m_subtitle->setPalette(pal);
    m_subtitle->setFont(m_st.subtitle.font());
    m_subtitle->setObjectName(u"viewerSubtitle"_s);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch of 1 gives the spare width to the texts, which pushes the actions to the far
    // edge.
    row->addLayout(texts, 1);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(m_st.actionSpacing);
    row->addWidget(m_actions);
}

void ViewerBar::setTexts(const QString& title, const QString& subtitle) {
    m_fullTitle = title;
    m_subtitle->setText(subtitle);
    elide();
}

QString ViewerBar::title() const {
    return m_fullTitle;
}
QString ViewerBar::subtitle() const {
    return m_subtitle->text();
}

// Starts from m_fullTitle and not from the label, so a bar that grows again gets back the letters
// cut earlier. The tooltip carries the whole title in either case.
void ViewerBar::elide() {
    const int room = std::max(m_st.minTitle, m_title->width());
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, room));
    m_title->setToolTip(m_fullTitle);
}

void ViewerBar::resizeEvent(QResizeEvent*) {
    elide();
}

// Replaces the buttons and takes ownership of the new ones, since addWidget makes them children of
// m_actions. Old buttons go through deleteLater, so one may replace the set from its own click.
void ViewerBar::setActions(const QList<QWidget*>& actions) {
    auto* layout = m_actions->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (QWidget* a : actions)
        layout->addWidget(a);
}

void ViewerBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::withAlpha(QColor::fromRgba(theme::viewerRgb), theme::viewerBarAlpha));
}

} // namespace viewer_screen
