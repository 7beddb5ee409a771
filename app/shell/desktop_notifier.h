#pragma once

#include "desktop/transfer_notices.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QSystemTrayIcon;

// Tells the user about transfers while the window is in the tray: through the desktop's
// notification service (org.freedesktop.Notifications on the session bus) where there is one,
// else as the tray icon's balloon. A notice about a saved file offers "Show in folder".
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // Where the balloon goes when no notification service answers.
    void setTray(QSystemTrayIcon* tray) { m_tray = tray; }
    // What "Show in folder" does; Desktop::reveal by default.
    void setReveal(std::function<void(const QString&)> reveal) { m_reveal = std::move(reveal); }

    void show(const transfer_notices::Notice& notice);

private slots:
    void onActionInvoked(uint id, const QString& action);

private:
    void balloon(const transfer_notices::Notice& notice);

    QPointer<QSystemTrayIcon> m_tray;
    std::function<void(const QString&)> m_reveal;
    QHash<uint, QString> m_reveals; // notification id -> file to show
    bool m_bus = false;
};
