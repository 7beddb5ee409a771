/*
 * Shows a message with up to two buttons, centred as a group by equal stretches above and below.
 * The icon is not a widget: the layout only reserves room for it, and paintEvent() draws it at a
 * place worked out from the message label's geometry.
 */
#include "screens/viewer/unavailable_view.h"

#include "screens/viewer/viewer_parts.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

UnavailableView::UnavailableView(const QString& message, std::function<void()> onDownload,
                           std::function<void()> onOpenInBrowser, QWidget* parent,
                                 const ui::UnavailablePageStyle& s)
    : QWidget(parent), m_st(s), m_message(message) {
    setObjectName(u"unavailable"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(m_st.margins);
    col->setSpacing(m_st.spacing);
    col->addStretch(1);
    // Without this space the stretch could shrink to nothing in a low window and leave no room
    // above the message for the icon.
    col->addSpacing(m_st.iconRoom); // the icon, painted
    auto* text = new QLabel(message);
    // paintEvent() finds the label by this name, so the two strings must stay the same.
    text->setObjectName(u"unavailableMessage"_s);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, viewer_parts::ink());
    text->setPalette(pal);
    text->setFont(m_st.message.font());
    col->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(m_st.buttonSpacing);
    buttons->addStretch(1);
    // An empty function means no button, which is how TextView gets a page with the message alone.
    // The callback is copied into the connection, so the caller need not keep it.
    if (onDownload) {
        auto* b = new ui::Button(u"Download"_s, ui::Button::Variant::Filled);
        b->setObjectName(u"downloadButton"_s);
        b->setLeadingGlyph(util::Glyph::Download);
        connect(b, &QPushButton::clicked, this, [onDownload] { onDownload(); });
        buttons->addWidget(b);
    }
    if (onOpenInBrowser) {
        auto* b = new ui::Button(u"Open in browser"_s, ui::Button::Variant::Outlined);
        b->setObjectName(u"openInBrowserButton"_s);
        b->setLeadingGlyph(util::Glyph::ExternalLink);
        // White on the black page, whatever the theme.
        b->setProperty("ink", viewer_parts::ink());
        const QColor ink = viewer_parts::ink();
        b->setStyleSheet(u"QPushButton { color: %1; border: 1px solid rgba(%2,%3,%4,%5);"
                         " background: transparent; }"_s.arg(ink.name())
                             .arg(ink.red()).arg(ink.green()).arg(ink.blue())
                             .arg(theme::viewerOutlineAlpha));
        connect(b, &QPushButton::clicked, this, [onOpenInBrowser] { onOpenInBrowser(); });
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    col->addLayout(buttons);
    col->addStretch(1);
}

void UnavailableView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The icon sits right above the message, which the layout centres with the buttons.
    const QWidget* message = findChild<QLabel*>(u"unavailableMessage"_s);
    // The icon's lower edge follows the label as wrapping and resizing move it. With the label's
    // top at 200, a gap of 12 and an icon of 48, the icon spans 140 to 188.
    const qreal bottom = message ? message->geometry().top() - m_st.iconGap : height() / 2.0;
    ui::paintGlyph(p, QRectF(width() / 2.0 - m_st.icon / 2.0, bottom - m_st.icon, m_st.icon, m_st.icon),
                   util::Glyph::File, viewer_parts::ink(theme::viewerFileMarkAlpha), m_st.glyph);
}
