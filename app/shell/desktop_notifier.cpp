/*
 * Delivers transfer notices over the session bus and falls back to the tray icon's balloon when
 * there is no bus or the call fails. The reply to each call carries the notification's id, which
 * m_reveals ties to the file to show. When an action signal comes back with that id, the path is
 * looked up and handed to m_reveal.
 */
#include "shell/desktop_notifier.h"

#include "desktop/show_in_folder.h"

#include <QSystemTrayIcon>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

using namespace Qt::StringLiterals;

namespace {
constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";
constexpr auto kInterface = "org.freedesktop.Notifications";
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : QObject(parent), m_reveal([](const QString& path) { Desktop::reveal(path); }) {
#if defined(Q_OS_LINUX)
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_bus = bus.isConnected();
    if (m_bus)
        bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                    u"ActionInvoked"_s, this, SLOT(onActionInvoked(uint, QString)));
#endif
}

void DesktopNotifier::show(const transfer_notices::Notice& notice) {
#if defined(Q_OS_LINUX)
    if (m_bus) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                           QString::fromLatin1(kInterface), u"Notify"_s);
        QStringList actions;
        // The list holds pairs of key and label: "default" is a click on the notification itself,
        // "reveal" is the button.
        if (!notice.reveal.isEmpty()) actions << u"default"_s << u"Show in folder"_s << u"reveal"_s << u"Show in folder"_s;
        QVariantMap hints;
        hints.insert(u"desktop-entry"_s, u"pelloria"_s);
        // The urgency hint has to travel as a D-Bus byte, hence the uchar; a plain int would be
        // sent as another type.
        hints.insert(u"urgency"_s, QVariant::fromValue(uchar(notice.failure ? 2 : 1)));
        call << u"Pelloria"_s << uint(0) << u"pelloria"_s << notice.summary << notice.body << actions << hints
             << int(-1);
        // Asynchronous: a busy or absent service never holds the event loop.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5'000), this);
        // The notice is captured by value, since the caller's reference may be gone when the reply
        // arrives. An error, including the five-second timeout, ends in the balloon.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, notice] {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            if (reply.isError()) {
                balloon(notice); // no notification service on this desktop
                return;
            }
            if (!notice.reveal.isEmpty()) m_reveals.insert(reply.value(), notice.reveal);
        });
        return;
    }
#endif
    balloon(notice);
}

void DesktopNotifier::balloon(const transfer_notices::Notice& notice) {
    // Without a tray icon the notice is dropped.
    if (!m_tray) return;
    m_tray->showMessage(notice.summary, notice.body,
                        notice.failure ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    const auto it = m_reveals.constFind(id);
    if (it == m_reveals.constEnd()) return; // another program's notification
    // Copied before the erase, which invalidates the iterator; a second action with the same id
    // then finds nothing.
    const QString path = *it;
    m_reveals.erase(it);
    if ((action == QLatin1String("reveal") || action == QLatin1String("default")) && m_reveal) m_reveal(path);
}
