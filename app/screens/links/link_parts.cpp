/*
 * Builds the pieces both link screens share: the back button, the state scroll area, the centred
 * content column and the error page, along with the way a page closes itself.
 */
#include "screens/links/link_parts.h"

#include "nav/nav.h"
#include "widgets/accessible.h"
#include "widgets/ui.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>

using namespace Qt::StringLiterals;

namespace link_parts {

QWidget* centered(QWidget* content) {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(12, 0, 12, 24);
    content->setMaximumWidth(760);
    row->addWidget(content);
    return page;
}

QScrollArea* stateScroll() {
    auto* scroll = ui::bodyScroll();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

ui::IconButton* backButton() {
    auto* back = new ui::IconButton(util::Glyph::ArrowLeft, u"Back"_s);
    back->setObjectName(u"backButton"_s);
    return back;
}

void closePage(QWidget* page) {
    // deleteLater() waits for the event loop, so a click handler of the page itself can finish
    // first.
    if (Navigator* nav = Navigator::instance(); nav && nav->top() == page) nav->pop();
    else page->deleteLater();
}

QWidget* errorState(const QString& message, QObject* owner, std::function<void()> retry) {
    auto* button = new ui::Button(u"Try again"_s, ui::Button::Variant::Outlined);
    button->setObjectName(u"retryButton"_s);
    // With owner as context the connection ends when owner is destroyed, so retry can't run on a
    // page that is gone.
    QObject::connect(button, &QPushButton::clicked, owner, std::move(retry));
    return centered(new ui::EmptyState(util::Glyph::CloudOff, u"Couldn't open this link"_s, message, button));
}

} // namespace link_parts
