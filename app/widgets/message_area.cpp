/*
 * Connects messages meant for one screen to the toast of its window and to the home screen's tabs.
 * The context returned by messageContext holds the message object alive and gives it out only
 * while the screen exists.
 */
#include "widgets/message_area.h"

#include "nav/home_nav.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"

#include <QPointer>
#include <QWidget>

namespace ui {

namespace {

class WindowMessages : public MessageArea {
public:
    explicit WindowMessages(QPointer<QWidget> from) : m_from(std::move(from)) {}
    void hideCurrent() override { util::hideToast(); }
    void showPersistent(const QString& text, const QString& actionLabel,
                        std::function<void()> action) override {
        // Checked again here, because the screen may go between fetching the object and using it.
        if (m_from) util::toastWithAction(m_from, text, actionLabel, std::move(action));
    }
    void showTransfers() override { HomeNav::tab().set(HomeNav::Transfers); }

private:
    QPointer<QWidget> m_from;
};

} // namespace

UiContext messageContext(QWidget* from) {
    QPointer<QWidget> guard(from);
    auto area = std::make_shared<WindowMessages>(guard);
    // The pointer handed out stays valid only while some copy of this context lives.
    return [guard, area]() -> MessageArea* { return guard ? area.get() : nullptr; };
}

} // namespace ui
