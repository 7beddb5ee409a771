#include "shell/desktop_shell.h"

#include "ui/theme.h"

#include "desktop/desktop_sync.h"
#include "desktop/memory_trim.h"
#include "screens/transfers/transfer_rules.h"
#include "task_util.h"
#include "transfers/upload_queue.h"
#include "transfers/upload_store.h"
#include "transfers/desktop_transfer.h"
#include "transfers/downloads.h"
#include "widgets/overlay.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QPainter>
#include <QMenu>
#include <QPixmapCache>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#if defined(Q_OS_WIN)
#include "pelloria_win32.h"
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr int kTrimDelayMs = 2000;
constexpr int kTrimEveryMs = 300 * 1000;
// How often the tooltip's progress is brought up to date.
constexpr int kProgressEveryMs = 1000;

DesktopShell::TrayTimings& trayTimings() {
    static DesktopShell::TrayTimings t;
    return t;
}

std::function<bool()>& trayAvailable() {
    static std::function<bool()> f = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    return f;
}

QString pauseLabel() {
    return DesktopSync::paused() ? u"Resume backup"_s : u"Pause backup"_s;
}

} // namespace

DesktopShell* DesktopShell::instance() {
    static auto* shell = new DesktopShell;
    return shell;
}

void DesktopShell::_setTrayTimings(TrayTimings timings) {
    trayTimings() = timings;
}

void DesktopShell::_setTrayAvailable(std::function<bool()> available) {
    trayAvailable() = available ? std::move(available)
                                : std::function<bool()>([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
}

void DesktopShell::init(QWidget* window, const QStringList& args) {
    m_window = window;
    if (!window) return;
    const bool hiddenStart = args.contains(u"--hidden"_s);
    window->installEventFilter(this);
    // However the run ends (the last window closed where there is no tray, the session
    // ending), the transfers stop without being forgotten and both stores are written whole.
    static bool flushOnExit = false;
    if (!std::exchange(flushOnExit, true))
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_quitting) return;
            Desktop::suspendAll();
            Downloads::save();
        });
    // Ctrl+Q on every system: the window's close button only hides it to the tray.
    delete m_quitShortcut.data();
    m_quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    connect(m_quitShortcut, &QShortcut::activated, this, [this] { spawn(_quitAsked()); });

    // The tray host may start after the app (at login, the panel often does) or go away
    // and come back: its presence is followed for the whole run.
    delete m_trayWatch.data();
    m_trayWatch = new QTimer(this);
    connect(m_trayWatch, &QTimer::timeout, this, &DesktopShell::_checkTray);
    m_trayWatch->start(trayTimings().checkMs);

    if (trayAvailable()()) {
        createTray();
        if (hiddenStart) onWindowClose();
        else showWindow();
    } else if (hiddenStart) {
        // A start for the tray before the tray exists: give the panel a moment; without
        // one the window is the only way in.
        m_awaitingTray = true;
        delete m_trayGrace.data();
        m_trayGrace = new QTimer(this);
        m_trayGrace->setSingleShot(true);
        connect(m_trayGrace, &QTimer::timeout, this, [this] {
            if (!m_awaitingTray) return;
            m_awaitingTray = false;
            showWindow();
        });
        m_trayGrace->start(trayTimings().graceMs);
    } else {
        showWindow();
    }
}

void DesktopShell::_checkTray() {
    if (m_quitting || !m_window) return;
    const bool available = trayAvailable()();
    if (available && !m_tray) {
        createTray();
        if (m_awaitingTray) {
            m_awaitingTray = false;
            delete m_trayGrace.data();
            onWindowClose();
        }
    } else if (!available && m_tray) {
        // Hidden with no icon to come back through, the user would be stranded.
        removeTray();
        if (m_hidden || !m_window->isVisible()) _open();
    }
}

void DesktopShell::createTray() {
    QApplication::setQuitOnLastWindowClosed(false);
    m_tray = new QSystemTrayIcon(m_window->windowIcon(), this);
    m_tray->setToolTip(u"Pelloria"_s);
    // Upload progress moves in place, without a signal: read every second while the icon
    // exists.
    delete m_progressTimer.data();
    m_progressTimer = new QTimer(this);
    connect(m_progressTimer, &QTimer::timeout, this, &DesktopShell::showProgress);
    m_progressTimer->start(kProgressEveryMs);
    m_menu = createMenu();
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) _open();
    });
    m_tray->show();
    showProgress();
}

void DesktopShell::removeTray() {
    // deleteLater: this may run while the menu is still handling a click.
    if (m_tray) {
        m_tray->hide();
        m_tray->deleteLater();
        m_tray = nullptr;
    }
    if (m_menu) {
        m_menu->deleteLater();
        m_menu = nullptr;
    }
    delete m_progressTimer.data();
    QApplication::setQuitOnLastWindowClosed(true);
}

void DesktopShell::showWindow() {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void DesktopShell::showProgress() {
#if defined(Q_OS_WIN)
    // The title stays "Pelloria"; the taskbar button carries the progress instead.
    if (m_window)
        (void)pelloria::win32::showTaskbarProgress(
            reinterpret_cast<void*>(m_window->winId()),
            transfers_screen::overallPercent(Desktop::visible(), Downloads::list().value()).value_or(-1));
#endif
    if (!m_tray) return;
    const auto uploads = Desktop::visible();
    const DownloadList& downloads = Downloads::list().value();
    const QString tip = transfers_screen::progressSummary(uploads, downloads);
    if (m_tray->toolTip() != tip) m_tray->setToolTip(tip);

    QList<transfer_notices::UploadLook> ups;
    ups.reserve(uploads.size());
    for (const auto& t : uploads) ups.append({t->id, t->state, t->name, t->error, t->cancelled});
    QList<transfer_notices::DownloadLook> downs;
    downs.reserve(downloads.size());
    for (const auto& d : downloads) {
        transfer_notices::DownloadLook look;
        look.id = reinterpret_cast<quintptr>(d.get());
        look.name = d->path ? QFileInfo(*d->path).fileName() : d->name;
        look.path = d->path.value_or(QString());
        look.error = d->error.value_or(QString());
        switch (d->state) {
        case DownloadState::Waiting:
        case DownloadState::Running: look.phase = transfer_notices::DownloadPhase::Active; break;
        case DownloadState::Done: look.phase = transfer_notices::DownloadPhase::Saved; break;
        case DownloadState::Failed: look.phase = transfer_notices::DownloadPhase::Failed; break;
        case DownloadState::Cancelled:
        case DownloadState::Paused: look.phase = transfer_notices::DownloadPhase::Cancelled; break;
        }
        downs.append(look);
    }
    const QList<transfer_notices::Notice> due = m_notices.update(ups, downs, DesktopSync::uploadedCount());
    const bool away = m_hidden || !m_window || !m_window->isVisible();
    for (const transfer_notices::Notice& n : due) {
        if (n.failure && away) m_unseenFailure = true;
        // Someone looking at the window sees the transfers there.
        if (away) notifier()->show(n);
    }
    setTrayState(m_notices.busy() ? TrayState::Transferring
                                  : m_unseenFailure ? TrayState::Error : TrayState::Idle);
}

DesktopNotifier* DesktopShell::notifier() {
    if (!m_notifier) m_notifier = new DesktopNotifier(this);
    m_notifier->setTray(m_tray);
    return m_notifier;
}

void DesktopShell::setTrayState(TrayState state) {
    if (state == m_trayState && m_tray && !m_tray->icon().isNull()) return;
    m_trayState = state;
    if (!m_tray || !m_window) return;
    m_tray->setIcon(trayIcon(m_window->windowIcon(), state));
}

QIcon DesktopShell::trayIcon(const QIcon& base, TrayState state) {
    if (state == TrayState::Idle) return base;
    // The app's mark with a dot in its corner: the accent while transferring, the danger
    // colour after a failure, as the transfers list colours them.
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = base.pixmap(size, size);
        if (pixmap.isNull()) {
            pixmap = QPixmap(size, size);
            pixmap.fill(Qt::transparent);
        }
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = size * 0.42;
        const QRectF dot(size - d - 0.5, size - d - 0.5, d, d);
        p.setPen(QPen(QColor::fromRgba(theme::trayDotRingRgb), qMax(1.0, size / 16.0)));
        p.setBrush(state == TrayState::Error ? theme::error() : theme::accent());
        p.drawEllipse(dot);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QMenu* DesktopShell::createMenu() {
    auto* menu = new QMenu;
    const auto item = [this, menu](const QString& key, const QString& label) {
        QAction* action = menu->addAction(label);
        action->setObjectName(key);
        connect(action, &QAction::triggered, this, [this, key] { onTrayMenuItemClick(key); });
        return action;
    };
    item(u"open"_s, u"Open Pelloria"_s);
    item(u"scan"_s, u"Check auto-upload folders now"_s);
    QAction* pause = item(u"pause"_s, pauseLabel());
    // The hold can also change in the settings: the item always says what it will do.
    DesktopSync::changes().onChange(pause, [pause] { pause->setText(pauseLabel()); });
    menu->addSeparator();
    item(u"quit"_s, u"Quit Pelloria"_s);
    return menu;
}

bool DesktopShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Close && m_tray && !m_quitting) {
            event->ignore();
            onWindowClose();
            return true;
        }
        if (event->type() == QEvent::WindowActivate) onWindowFocus();
    }
    return QObject::eventFilter(watched, event);
}

void DesktopShell::onWindowClose() {
    if (m_window) m_window->hide();
    m_hidden = true;
    _trimSoon();
    stopTrimTimer();
    m_trimTimer = new QTimer(this);
    connect(m_trimTimer, &QTimer::timeout, this, &DesktopShell::_trimSoon);
    m_trimTimer->start(kTrimEveryMs);
}

void DesktopShell::onWindowFocus() {
    m_hidden = false;
    stopTrimTimer();
    // The transfers list shows what failed; the icon's warning has been seen.
    m_unseenFailure = false;
}

void DesktopShell::_open() {
    m_hidden = false;
    stopTrimTimer();
    if (!m_window) return;
    m_window->show();
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->raise();
    m_window->activateWindow();
}

void DesktopShell::onTrayMenuItemClick(const QString& key) {
    if (key == "open"_L1) {
        _open();
    } else if (key == "scan"_L1) {
        spawn(DesktopSync::scanAll());
    } else if (key == "pause"_L1) {
        DesktopSync::setPaused(!DesktopSync::paused());
    } else if (key == "quit"_L1) {
        spawn(_quitAsked());
    }
}

QString DesktopShell::quitQuestion(int uploads, int downloads) {
    if (uploads < 1 && downloads < 1) return {};
    const auto count = [](int n, const char* one) {
        return n == 1 ? u"1 %1"_s.arg(QLatin1StringView(one))
                      : u"%1 %2s"_s.arg(n).arg(QLatin1StringView(one));
    };
    QString what;
    if (uploads > 0) what = count(uploads, "upload");
    if (downloads > 0) what += (what.isEmpty() ? QString() : u" and "_s) + count(downloads, "download");
    const bool one = uploads + downloads == 1;
    return what + (one ? u" is still running. It continues at the next start."_s
                       : u" are still running. They continue at the next start."_s);
}

QCoro::Task<void> DesktopShell::_quitAsked() {
    if (m_quitting || m_askingToQuit) co_return;
    int uploads = 0;
    for (const auto& r : Desktop::visible())
        uploads += !r->cancelled && (r->state == "ENQUEUED"_L1 || r->state == "RUNNING"_L1);
    int downloads = 0;
    for (const auto& t : Downloads::list().value())
        downloads += !t->pausing && (t->state == DownloadState::Waiting ||
                                     t->state == DownloadState::Running);
    const QString question = quitQuestion(uploads, downloads);
    if (!question.isEmpty() && m_window) {
        QPointer<DesktopShell> self(this);
        // Asked where it can be answered: the window comes back from the tray.
        _open();
        m_askingToQuit = true;
        const bool yes = co_await util::confirm(m_window, u"Quit Pelloria?"_s, question, u"Quit"_s);
        if (!self) co_return;
        m_askingToQuit = false;
        if (!yes) co_return;
    }
    quit();
}

void DesktopShell::quit() {
    if (m_quitting) return;
    // Stopped, not forgotten: the next start continues them. Both stores are written whole
    // (a temporary file renamed over the old one), the upload journal folded in.
    Desktop::suspendAll();
    Downloads::save();
    m_quitting = true;
    stopTrimTimer();
    delete m_trayWatch.data();
    // This may run inside the menu's own handling of the click, which goes on touching the
    // menu and its action after we return: both are freed, and the loop ended, only once
    // that is over.
    removeTray();
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, this, [this] {
        if (m_window) m_window->close();
        if (m_quit)
            m_quit();
        else
            QCoreApplication::exit(0);
    });
}

void DesktopShell::_trimSoon() {
    QTimer::singleShot(kTrimDelayMs, this, [this] {
        if (!m_hidden) return; // shown again meanwhile
        ++m_trims;
        QPixmapCache::clear();
        memory_trim::release();
    });
}

bool DesktopShell::trimTimerRunning() const {
    return m_trimTimer && m_trimTimer->isActive();
}

void DesktopShell::stopTrimTimer() {
    delete m_trimTimer.data();
}

void DesktopShell::_reset() {
    if (m_window) m_window->removeEventFilter(this);
    m_window = nullptr;
    delete m_tray.data();
    delete m_menu.data();
    delete m_progressTimer.data();
    delete m_trayWatch.data();
    delete m_trayGrace.data();
    stopTrimTimer();
    m_hidden = false;
    m_awaitingTray = false;
    m_quitting = false;
    m_askingToQuit = false;
    delete m_quitShortcut.data();
    m_trims = 0;
    QApplication::setQuitOnLastWindowClosed(true);
}
