/*
 * Turns a pull past the top of a scroll area into a refresh request. Wheel turns add up in one
 * counter and a left drag is measured from its press point; both end in trigger(), which shows the
 * spinner and emits the signal. The spinner then stays until the owner calls setRefreshing(false).
 */
#include "screens/files/pull_to_refresh.h"

#include "widgets/ui.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

PullToRefresh::PullToRefresh(QAbstractScrollArea* area)
    : QObject(area), m_area(area), m_spinner(new ui::Spinner(area, 22, ui::Role::Accent)) {
    m_spinner->setStroke(2.5);
    m_spinner->hide();
    // Mouse and wheel input arrives at the viewport, while place() depends on the size of the area
    // itself, so both are watched.
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
}

void PullToRefresh::setRefreshing(bool refreshing) {
    m_refreshing = refreshing;
    if (refreshing) {
        place();
        m_spinner->show();
        m_spinner->raise();
    } else {
        m_spinner->hide();
    }
}

void PullToRefresh::place() {
    m_spinner->move((m_area->width() - m_spinner->width()) / 2, 8);
}

// Both gestures are cleared before the early return, so a pull made during a refresh is used up
// instead of firing later.
void PullToRefresh::trigger() {
    m_wheel = 0;
    m_press.reset();
    if (m_refreshing) return;
    setRefreshing(true);
    emit refreshRequested();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    // Asked only for the events that need it: the area also sends events while it is being
    // torn down, when it is no longer a scroll area.
    const auto atTop = [this] {
        return m_area->verticalScrollBar()->value() <= m_area->verticalScrollBar()->minimum();
    };
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == m_area) place();
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y();
        if (dy <= 0 || !atTop()) {
            m_wheel = 0;
            break;
        }
        // Only a deliberate push past the top counts: several notches in quick succession.
        if (!m_lastWheel.isValid() || m_lastWheel.elapsed() > 700) m_wheel = 0;
        m_lastWheel.restart();
        m_wheel += dy;
        // A usual wheel notch is 120, so three of them, each within 700 ms of the last, reach 360.
        if (m_wheel >= 360) trigger();
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && atTop()) m_press = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_press && (mouse->buttons() & Qt::LeftButton) &&
            mouse->position().y() - m_press->y() > 90) {
            // This also clears m_press, so one drag asks at most once.
            trigger();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_press.reset();
        break;
    default:
        break;
    }
    return false;
}
