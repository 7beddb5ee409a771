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
                           std::function<void()> onOpenInBrowser, QWidget* parent)
    : QWidget(parent), m_message(message) {
    setObjectName(u"unavailable"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    col->addStretch(1);
    col->addSpacing(72); // the icon, painted
    auto* text = new QLabel(message);
    text->setObjectName(u"unavailableMessage"_s);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, viewer_parts::ink());
    text->setPalette(pal);
    text->setFont(theme::font(15, 500));
    col->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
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
        b->setStyleSheet(u"QPushButton { color: white; border: 1px solid rgba(255,255,255,0.5);"
                         " background: transparent; }"_s);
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
    const qreal bottom = message ? message->geometry().top() - 12 : height() / 2.0;
    ui::paintGlyph(p, QRectF(width() / 2.0 - 32, bottom - 64, 64, 64), util::Glyph::File, viewer_parts::ink(0.35),
                   56);
}
