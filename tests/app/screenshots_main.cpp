// Signs in to a demo service and saves PNGs of the main screens in light and dark, so
// the look can be reviewed without clicking through the app. In every state it also walks
// the visible widgets, at the window's default width and at its narrowest, and fails on
// text that does not fit; with "--check" it only does that (the screen-walk test). With
// "--accessibility" it walks each state's accessibility tree instead, once per state, and
// fails on a control reachable by keyboard that has no name, and follows Tab through it to
// fail where the focus goes against reading order, misses a control or leaves an open
// dialog or sheet.

#include "a11y_check.h"
#include "focus_check.h"
#include "app_driver.h"
#include "desktop/desktop_sync.h"
#include "desktop/update.h"
#include "devservice.h"
#include "engine.h"
#include "fit_check.h"
#include "nav/home_nav.h"
#include "nav/nav.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_actions.h"
#include "screens/files/files_screen.h"
#include "screens/files/list_header.h"
#include "screens/files/move_to.h"
#include "screens/files/thumbnail_cache.h"
#include "screens/files/thumbnail_provider.h"
#include "screens/files/update_banner.h"
#include "screens/files/upload_conflict.h"
#include "screens/home/home_screen.h"
#include "screens/links/link_file_screen.h"
#include "screens/links/link_folder_screen.h"
#include "screens/search_screen.h"
#include "screens/settings/backup_queue_view.h"
#include "screens/settings/desktop_sync_settings.h"
#include "screens/settings/folder_picker.h"
#include "screens/settings/settings_screen.h"
#include "screens/sharing/share_screen.h"
#include "screens/sharing/shared_folder_screen.h"
#include "screens/sharing/shared_screen.h"
#include "screens/transfers/transfers_screen.h"
#include "screens/viewer/image_view.h"
#include "screens/viewer/media_view.h"
#include "screens/viewer/text_view.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/viewer/zoom_image.h"
#include "screens/zip/zip_preview.h"
#include "screens/zip/zip_screen.h"
#include "share/share_host.h"
#include "share/share_sheet.h"
#include "shell/app_main.h"
#include "shell/desktop_shell.h"
#include "task_util.h"
#include "theme_choice.h"
#include "desktop/installer.h"
#include "service/session.h"
#include "transfers/upload_limit.h"
#include "transfers/upload_queue.h"
#include "transfers/desktop_transfer.h"
#include "transfers/downloads.h"
#include "transfers/folder_download.h"
#include "widgets/overlay.h"
#include "widgets/setting_row.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontDatabase>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolTip>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Folder for the pictures: the first argument left once the switches are taken out, else
// "screenshots" in the working directory. In check mode it is not created.
QString g_out;
// Problems found so far. A failed check adds to it and the walk goes on, so one run reports as
// much as it can; main() turns any count above zero into exit status 1.
int g_failures = 0;
// Also true with "--accessibility", since main() sets it for both modes. Code that writes a
// picture needs to test this one flag alone.
bool g_checkOnly = false;
// Replaces the fit check by the walk over names and Tab order, and makes main() skip the second
// theme.
bool g_accessibility = false;
// The host window's minimum width: the narrowest the app is ever shown at.
constexpr int kNarrowestWidth = 640;

// Walks the state at the window's own width and at the narrowest one.
void checkFit(QWidget* window, const QString& state) {
    // Kept because the last width tried would otherwise stay. The caller's size has to be back
    // when this returns: save() grabs its picture right afterwards.
    const QSize size = window->size();
    // A window 1180 px wide is walked at 1180 and then at 640. If the caller has already made it
    // 640 px wide, both rounds run at that width.
    for (int width : {size.width(), kNarrowestWidth}) {
        window->resize(width, size.height());
        // Runs the event loop so that the layouts have settled at the new width before anything is
        // measured.
        QTest::qWait(120);
        // The width asked for is passed on, not the one the window got: content that needs 700 px
        // keeps the window from really fitting 640, and misfits() reports that difference as a
        // fault of its own.
        for (const QString& misfit : fit_check::misfits(window, width)) {
            std::fprintf(stderr, "%s at %d px: %s\n", qPrintable(state), width, qPrintable(misfit));
            // Counted per width, so a label that is cut at both widths adds two.
            ++g_failures;
        }
    }
    window->resize(size);
    QTest::qWait(120);
    std::printf("walked %s\n", qPrintable(state));
}

// The two checks differ in reach: unnamed() goes through the visible top-level windows of the
// whole application, while the Tab walk stays in `window`, or in the dialog or sheet open on top
// of it.
void checkNames(QWidget* window, const QString& state) {
    for (const QString& control : a11y_check::unnamed()) {
        std::fprintf(stderr, "%s: no accessible name: %s\n", qPrintable(state), qPrintable(control));
        ++g_failures;
    }
    // The focus widget belongs to the active window, and the Tab walk finds its way by asking for
    // it after each key press. In an inactive window it would get no focus to start from.
    if (!window->isActiveWindow()) {
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window);
    }
    for (const QString& fault : focus_check::faults(window)) {
        std::fprintf(stderr, "%s: keyboard: %s\n", qPrintable(state), qPrintable(fault));
        ++g_failures;
    }
    std::printf("walked %s\n", qPrintable(state));
}

// The one gate nearly all states pass through. Depending on the mode it walks names and Tab order,
// or checks the fit, or checks the fit and writes a picture. The state's name serves both as the
// label of its faults and as the name of its file.
void save(QWidget* window, const QString& name) {
    QTest::qWait(350); // animations settle
    // Returns here, so an accessibility run neither resizes the window for the fit check nor
    // writes a picture.
    if (g_accessibility) return checkNames(window, name);
    checkFit(window, name);
    if (g_checkOnly) return;
    const QString path = QDir(g_out).filePath(name + u".png"_s);
    // grab() has the window paint itself with its child widgets, so sheets and dialogs inside it
    // are in the picture. Popup menus and tooltips are windows of their own and need saveScreen()
    // or their own grab().
    QPixmap shot = window->grab();
    if (!shot.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

// For what save() cannot reach: the sign-in window, which belongs to another process, and popup
// menus. Nothing is checked here, so in check mode the call does nothing at all.
void saveScreen(const QString& name) {
    // The whole screen exists only on a real display server.
    if (g_checkOnly || QGuiApplication::platformName() == QLatin1StringView("offscreen")) return;
    QTest::qWait(400);
    const QString path = QDir(g_out).filePath(name + u".png"_s);
    // Window id 0 stands for the whole screen, so everything that happens to be visible on it is
    // in the picture.
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path)) ++g_failures;
    std::printf("%s\n", qPrintable(path));
}

// Waits until the sign-in window of its own process shows the loaded sign-in page.
bool waitForSignInPage(LoginScreen* login) {
    // signInProcess() can be null while no process runs, so each poll tests it before asking
    // whether the page has loaded. The 30 s cover the start of a program as well as the loading.
    return QTest::qWaitFor(
        [&] { return login->signInProcess() && login->signInProcess()->hasLoaded(); }, 30000);
}

// Records a failure and carries on. It does not stop the caller: where the checked object is
// needed afterwards, the caller has to test it again and return. Pointers are passed as they are
// and count as true when not null.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "screenshots: %s\n", what);
        ++g_failures;
    }
}

// spawn() does not wait for the task, so the pause gives the change time to run and the widgets
// time to repaint in the new colours.
void setTheme(ThemeMode mode) {
    spawn(ThemeChoice::set(mode));
    QTest::qWait(300);
}

// Clears first, so a second call replaces the earlier text instead of adding to it. The text
// arrives as key events, which makes the field react as it does to a user's typing.
void typeInto(QLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
}

// Tries both kinds of sheet by object name and skips hidden ones. The point (20, 20) is counted
// from the top left corner of the sheet widget itself. With no sheet open, the call is just a
// short wait.
void closeSheet(QWidget* window) {
    // A click on the dimmed part closes the sheet, as a user would.
    for (const QString& name : {u"menuSheet"_s, u"sheet"_s})
        for (QWidget* sheet : window->findChildren<QWidget*>(name))
            if (sheet->isVisible()) QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::qWait(300);
}

// Uploads that stay on screen: one refused for good, two retrying, one waiting; and a
// download list with every state.
void stageTransfers(DevService& service, const QString& dir) {
    // Writes 4096 bytes under the given name in the staging folder and returns the full path,
    // which is what enqueueFiles() takes.
    auto file = [&](const QString& name) {
        QFile f(QDir(dir).filePath(name));
        if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(4096, 'x'));
        return f.fileName();
    };
    service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "status"},
                              {"status", 403}, {"body", R"({"error":"Not allowed"})"},
                              {"contentType", "application/json"}});
    // This file goes in alone and is waited for until it has failed; the others follow under the
    // next fault. first() is taken to be this upload, so the transfer list has to be empty when
    // staging starts.
    Desktop::enqueueFiles({file(u"contract-scan.pdf"_s)}, {});
    (void)QTest::qWaitFor([] { return Desktop::transfers().first()->state == u"FAILED"_s; },
                    10000);
    service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "status"},
                              {"status", 503}, {"count", 0}});
    // The video is large (sparse): its row shows a speed and a time left that read true.
    const QString video = file(u"holiday-video.mp4"_s);
    // Extends the 4096 bytes written to 314,572,800 without writing the rest.
    QFile(video).resize(300LL * 1024 * 1024);
    // Together with the refused file these make four uploads, with the video at index 2.
    // capturesTransfers() relies on both: it looks for "4 in progress" and sets the figures of row
    // 2.
    Desktop::enqueueFiles({file(u"IMG_2041.jpg"_s), video, file(u"budget 2025.xlsx"_s)}, {});
    // Makes a bare record with no download behind it. Its state changes only when something sets
    // it, so it stays as staged while the pictures are taken.
    auto task = [](const QString& name, DownloadState state, qint64 received, qint64 total) {
        auto t = std::make_shared<DownloadTask>();
        t->name = name;
        t->state = state;
        t->received = received;
        t->total = total;
        return t;
    };
    // 3 of 8 MiB received at 1.5 MiB/s: 5 MiB are left, a little over three seconds' worth.
    auto running = task(u"Quarterly report.pdf"_s, DownloadState::Running,
                        3 * 1024 * 1024, 8 * 1024 * 1024);
    running->speed = 1.5 * 1024 * 1024;
    running->samples = 4;
    auto failed = task(u"archive-2019.zip"_s, DownloadState::Failed, 0, 0);
    failed->error = u"Download failed (404)"_s;
    auto done = task(u"notes.md"_s, DownloadState::Done, 2300, 2300);
    done->path = QDir(dir).filePath(u"notes.md"_s);
    // publish() replaces the whole list. The running task goes first because capturesTransfers()
    // takes the first entry as the staged download that it pauses and resumes.
    Downloads::list().publish({running, task(u"song.mp3"_s, DownloadState::Waiting, 0, 0),
                               failed, done,
                               task(u"slides.key"_s, DownloadState::Cancelled, 0, 0)});
}

// Needs the stage set by stageTransfers(). Each state it changes is put back before the end, so
// that a second call can photograph the same transfers in the other theme.
void capturesTransfers(QWidget* window, const QString& suffix) {
    HomeNav::tab().set(HomeNav::Transfers);
    auto* screen = driver::waitFor<TransfersScreen>(window);
    check(screen, "transfers screen");
    if (!screen) return;
    // The list holds pointers to the live transfers, so the figures written through it below are
    // the ones the screen shows.
    const auto rows = Desktop::transfers();
    // The video as it goes up: 40 %, 2.4 MB/s, 75 s left.
    const auto moving = [&] {
        if (rows.size() < 3) return;
        const auto& r = rows.at(2);
        r->size = 300LL * 1024 * 1024;
        r->sent = r->size * 2 / 5;
        r->pct = 40;
        // 300 MiB less two fifths leaves 188,743,680 bytes. Over 75 s that is 2,516,582.4 bytes a
        // second, or 2.4 MiB/s, so the percentage, the speed and the time left agree with each
        // other.
        r->meter.speed = double(r->size - r->sent) / 75.0;
        r->meter.samples = 4;
    };
    moving();
    // Has the screen read the figures now rather than at its own next turn.
    screen->_poll();
    check(QTest::qWaitFor([&] { return screen->uploadsSubtitle() == u"4 in progress"_s; },
                          10000),
          "upload rows");
    save(window, u"transfers-wide-"_s + suffix);

    // "Cancel all" with four files to lose asks first.
    QTest::mouseClick(screen->cancelAllButton(), Qt::LeftButton);
    // The dialog is looked up again on each poll, since it appears some time after the click.
    check(QTest::qWaitFor([&] { return window->findChild<QWidget*>(u"dialogConfirm"_s); }, 5000),
          "cancel all question");
    save(window, u"transfers-cancel-all-"_s + suffix);
    // Answered with the button that keeps the transfers, as the states below still need them. The
    // wait after it makes sure that the quit question further down is not mistaken for this
    // dialog.
    if (auto* keep = window->findChild<QPushButton*>(u"dialogCancel"_s)) keep->click();
    (void)QTest::qWaitFor([&] { return !window->findChild<QWidget*>(u"dialogConfirm"_s); }, 5000);

    // Paused: the rows say so and the top bar offers "Resume all".
    // The staged download has no run of its own to stop: it is set as one would end.
    const auto staged = Downloads::list().value().first();
    QTest::mouseClick(screen->pauseAllButton(), Qt::LeftButton);
    // The click has marked the task as pausing; clearing the flag and setting Paused is what the
    // end of a real run would have brought.
    staged->pausing = false;
    staged->state = DownloadState::Paused;
    // The task was changed in place, without publish(), so the list is bumped for the screen to
    // look at it again.
    Downloads::_bump(true);
    check(QTest::qWaitFor([&] { return screen->resumeAllButton()->isVisible(); }, 5000),
          "paused transfers");
    save(window, u"transfers-paused-"_s + suffix);
    QTest::mouseClick(screen->resumeAllButton(), Qt::LeftButton);
    // Resuming has nothing real to start here. State and error are set by hand, so that the quit
    // question finds a running download and a later call meets the stage as it was.
    staged->state = DownloadState::Running;
    staged->error.reset();
    // Likewise the staged waiting one, which has no address to ask.
    for (const auto& t : Downloads::list().value())
        if (t->name == u"song.mp3"_s) {
            t->state = DownloadState::Waiting;
            t->error.reset();
        }
    Downloads::_bump(true);
    // Pausing and resuming may have touched the video's figures, so they are written once more
    // before the next picture.
    moving();
    screen->_poll();
    (void)QTest::qWaitFor([&] { return screen->pauseAllButton()->isVisible(); }, 5000);

    // Quitting while they run asks first (answered "Cancel" here).
    check(Desktop::anyActive() || Downloads::anyActive(), "transfers running for the quit question");
    // With nothing running there may be no question to wait for. That case has just been counted
    // as a failure, so the block is skipped.
    if (Desktop::anyActive() || Downloads::anyActive()) {
        // The task goes on until the question is answered, which happens a few lines below;
        // waiting for it here would never end.
        spawn(DesktopShell::instance()->_quitAsked());
        check(QTest::qWaitFor([&] { return window->findChild<QWidget*>(u"dialogConfirm"_s); }, 5000),
              "quit question");
        save(window, u"quit-question-"_s + suffix);
        if (auto* keep = window->findChild<QPushButton*>(u"dialogCancel"_s)) keep->click();
        (void)QTest::qWaitFor([&] { return !window->findChild<QWidget*>(u"dialogConfirm"_s); }, 5000);
    }

    const QRect wide = window->geometry();
    // 760 px is the width of the picture. The fit check adds 640 px by itself, so this state is
    // walked at 760 and at 640.
    window->resize(760, wide.height());
    QTest::qWait(300);
    save(window, u"transfers-narrow-"_s + suffix);
    window->setGeometry(wide);
    QTest::qWait(300);

    // The tray icon's tooltip during these transfers: Qt's own tip label, which it shows
    // over an icon in an X tray too, with the text the shell gives the icon.
    const QString tip = transfers_screen::progressSummary(Desktop::visible(), Downloads::list().value());
    check(tip.startsWith(u"Pelloria — "_s), "tray tooltip text");
    QToolTip::showText(window->mapToGlobal(QPoint(window->width() - 260, 40)), tip, window);
    QWidget* label = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // Qt keeps the tip in a top-level widget of a private class. It is therefore found by
            // class name among the application's windows, not as a child of `window`.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible()) label = w;
            return label != nullptr;
        },
        3000);
    check(label, "tray tooltip");
    if (label && !g_checkOnly) {
        const QString path = QDir(g_out).filePath(u"tray-tooltip-"_s + suffix + u".png"_s);
        // The label is grabbed by itself, since a grab of the main window would not contain it.
        check(label->grab().save(path), "tray tooltip picture");
        std::printf("%s\n", qPrintable(path));
    }
    QToolTip::hideText();

    // The tray icon's three looks, as a panel shows them.
    if (!g_checkOnly) {
        for (const auto& [state, name] : {std::pair{DesktopShell::TrayState::Idle, "idle"},
                                          std::pair{DesktopShell::TrayState::Transferring, "transferring"},
                                          std::pair{DesktopShell::TrayState::Error, "error"}}) {
            // Three cells of 48 by 48 pixels, one for each size, so the strip is 144 pixels wide.
            QImage strip(3 * 48, 48, QImage::Format_ARGB32_Premultiplied);
            // Icons have see-through parts; filled with the theme's background, the strip shows
            // them as they look on a panel of that colour.
            strip.fill(Tok::of(window).background);
            QPainter p(&strip);
            int x = 0;
            for (const int size : {16, 24, 32}) {
                // Centres the icon in its cell: the 16 px one is drawn 16 px in from the left and
                // top, the 24 px one 12 px, the 32 px one 8 px. The last therefore starts at x =
                // 96 + 8 = 104.
                p.drawPixmap(x + (48 - size) / 2, (48 - size) / 2,
                             DesktopShell::trayIcon(window->windowIcon(), state).pixmap(size, size));
                x += 48;
            }
            // The painter has to be finished before the image it draws on is scaled and saved.
            p.end();
            const QString path = QDir(g_out).filePath(u"tray-icon-%1-"_s.arg(QLatin1StringView(name)) + suffix
                                                      + u".png"_s);
            // Doubled to 288 by 96 with Qt's plain scaling, which turns each pixel into a block of
            // four and keeps the edges of the small icons sharp.
            check(strip.scaled(strip.size() * 2).save(path), "tray icon picture");
            std::printf("%s\n", qPrintable(path));
        }
    }
    HomeNav::tab().set(HomeNav::Files);
}

// A folder download on its way: the row of the whole above its files, a few of them moving,
// the others waiting their turn.
void capturesFolderDownload(QWidget* window, const QString& suffix) {
    HomeNav::tab().set(HomeNav::Transfers);
    auto* screen = driver::waitFor<TransfersScreen>(window);
    check(screen, "transfers screen for a folder");
    if (!screen) return;
    // The list as it was, shown below the folder's files here and put back at the end.
    const DownloadList before = Downloads::list().value();
    auto g = std::make_shared<FolderDownload>();
    g->id = u"staged"_s;
    g->name = u"Photos"_s;
    g->_driving = true;
    g->listing = 1;
    // Close to what its four running files make together: 4 x 600 KiB/s is 2,400 KiB/s, and 2.4
    // MiB/s is about 2,458.
    g->meter.speed = 2.4 * 1024 * 1024;
    g->meter.samples = 3;
    DownloadList files;
    // 340 files, IMG_3100.jpg to IMG_3439.jpg: the first 12 done, the next 4 running, the other
    // 324 waiting.
    for (int i = 0; i < 340; ++i) {
        auto t = std::make_shared<DownloadTask>();
        t->name = u"IMG_%1.jpg"_s.arg(3100 + i);
        // The shared id ties the file to its folder, whose row is looked up below as "g:staged".
        t->group = g->id;
        // The sizes grow by 4 KiB from file to file, from 2,097,152 bytes for the first to
        // 3,485,696 for the last, so the rows do not all read alike.
        t->total = 2 * 1024 * 1024 + i * 4096;
        t->state = i < 12 ? DownloadState::Done : i < 16 ? DownloadState::Running : DownloadState::Waiting;
        if (i < 12) t->received = t->total;
        if (i >= 12 && i < 16) {
            // The running files are at different points: i = 12 to 15 divides by 2, 3, 4 and 5,
            // giving a half, a third, a quarter and a fifth. The branch starts at 12, so the
            // divisor cannot be zero.
            t->received = t->total / (i - 10);
            t->speed = 600 * 1024;
            t->samples = 3;
        }
        files << t;
    }
    g->tasks = files;
    // Summed up from the tasks, so this has to come after they have been given to the folder.
    g->meter.total = g->total();
    g->meter.received = g->received();
    // Newest first, as they were found: the running ones at the top of the list.
    DownloadList shown(files.crbegin(), files.crend());
    // Stable, so the order within both parts is kept: files 15 to 12 come first, then 339 down to
    // 16 waiting, then 11 down to 0 done. A plain partition could shuffle them.
    std::stable_partition(shown.begin(), shown.end(),
                          [](const auto& t) { return t->state == DownloadState::Running; });
    Downloads::list().publish(shown + before);
    FolderDownloads::list().publish({g});
    check(QTest::qWaitFor([&] { return screen->downloadsList()->rowsModel()->rowOf(u"g:staged"_s) >= 0; }, 5000),
          "folder row");
    save(window, u"transfers-folder-"_s + suffix);
    const QRect wide = window->geometry();
    window->resize(kNarrowestWidth, wide.height());
    QTest::qWait(300);
    save(window, u"transfers-folder-narrow-"_s + suffix);
    window->setGeometry(wide);
    QTest::qWait(300);
    // Takes the folder and its files away again, leaving the transfers that were there before for
    // the next call.
    FolderDownloads::list().publish({});
    Downloads::list().publish(before);
    HomeNav::tab().set(HomeNav::Files);
}

// Moving the selection: the destination picker, the sheet of refused items, and a row
// dragged over a folder row.
void capturesMove(QWidget* window, FilesScreen* files, const QString& suffix) {
    // Works on the selection the caller has made; no single item is passed. The same items go to
    // the picker below.
    const QList<DriveItem> chosen = move_to::itemsFor(files, std::nullopt);
    check(!chosen.isEmpty(), "selection to move");
    spawn(move_to::pickDestination(files, files->api(), chosen, files->prefix()));
    FolderBrowser* picker = nullptr;
    check(QTest::qWaitFor(
              [&] {
                  // The browser is part of a sheet that opens later, so it is searched for on
                  // every poll. It counts as ready once its folders have loaded, else the picture
                  // would show it still loading.
                  picker = window->findChild<FolderBrowser*>(u"moveBrowser"_s);
                  return picker && !picker->loading();
              },
              10000),
          "move picker");
    save(window, u"move-picker-"_s + suffix);
    closeSheet(window);

    QList<drive_move::Outcome> refused;
    // The outcomes are written by hand and no move is attempted: a folder and two files, one of
    // them with a name meant to be too long for its row, and two different reasons.
    for (const auto& [name, folder, why] :
         {std::tuple{u"Invoices"_s, true, u"An item with this name exists."_s},
          std::tuple{u"Quarterly report with a name long enough to be cut.pdf"_s, false,
                     u"An item with this name exists."_s},
          std::tuple{u"notes.md"_s, false, u"This file does not exist."_s}}) {
        DriveItem item;
        item.name = name;
        // Keys of folders end with a slash and those of files do not, so the targets become
        // "Documents/Invoices/" and "Documents/notes.md".
        item.key = name + (folder ? u"/"_s : QString());
        item.isFolder = folder;
        refused << drive_move::Outcome{item, u"Documents/"_s + item.key, why};
    }
    spawn(move_to::showRefusals(files, refused, 2, u"Documents/"_s));
    check(QTest::qWaitFor([&] { return window->findChild<QWidget*>(u"moveRefusals"_s); }, 5000),
          "move refusals");
    save(window, u"move-refusals-"_s + suffix);
    closeSheet(window);

    // A file dragged over a folder row, as the platform hands the drag to the drop area.
    FileListView* list = files->listView();
    // The widget that takes the drops is the overlay's parent, so the drag events below are sent
    // to that and not to the overlay.
    QWidget* area = window->findChild<QWidget*>(u"dropOverlay"_s)->parentWidget();
    int fileRow = -1, folderRow = -1;
    for (int i = 0; i < files->items().size(); ++i) {
        const DriveItem& item = files->items().at(i);
        if (files->selected().contains(item.key)) continue;
        // A reference to whichever index fits the item, so one test fills both: the first folder
        // and the first file that are not selected. An index still at -1 means that none was
        // found.
        int& first = item.isFolder ? folderRow : fileRow;
        if (first < 0) first = i;
    }
    check(fileRow >= 0 && folderRow >= 0, "rows to drag");
    if (fileRow < 0 || folderRow < 0) return;
    // The drag events keep a pointer to this data and do not copy it, so it has to live until the
    // leave event has been sent.
    std::unique_ptr<QMimeData> mime(
        move_to::dragData({files->items().at(fileRow)}, files->prefix()));
    // visualRect() answers in the viewport's coordinates, while an event sent directly must carry
    // a position in those of its receiver.
    const QPoint at = list->viewport()->mapTo(
        area, list->visualRect(list->model()->index(folderRow, 0)).center());
    // An enter event comes first and the moves after it, in the order in which the platform
    // reports a drag.
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(area, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(area, &move);
    check(list->dropRow() == folderRow, "drop target row");
    save(window, u"move-drop-row-"_s + suffix);
    // Ends the drag. Without it the row would stay marked as a target in the pictures that follow.
    QDragLeaveEvent leave;
    QApplication::sendEvent(area, &leave);
}

// Starts by opening the root folder, so it does not matter which one an earlier pass left open. It
// ends at the root with search closed and nothing selected, where the next captures take over.
void capturesSignedIn(QWidget* window, DevService& service, const QString& suffix) {
    auto* files = driver::waitFor<FilesScreen>(window);
    check(files, "files screen");
    if (!files) return;
    files->_open(QString());
    // Both conditions are needed: the prefix tells which folder the screen is at, the loading flag
    // whether its listing has arrived.
    check(QTest::qWaitFor([&] { return !files->loading() && files->prefix().isEmpty(); }, 10000),
          "root listing");
    save(window, u"files-root-"_s + suffix);

    // Sorted by size from the Size column's header, largest first; then the menu of the one
    // sort label of a narrow window.
    if (QAbstractButton* size = files->listHeader()->sortButton(file_sort::Key::Size)) {
        QTest::mouseClick(size, Qt::LeftButton);
        save(window, u"files-sorted-size-"_s + suffix);
        const QRect wide = window->geometry();
        // At 640 px the header has a single label in place of its columns, so the button is asked
        // for again rather than reusing the pointer from the wide layout.
        window->resize(640, wide.height());
        QTest::qWait(200);
        if (QAbstractButton* only = files->listHeader()->sortButton(file_sort::Key::Size)) {
            QTest::mouseClick(only, Qt::LeftButton);
            QTest::qWait(200);
            check(QApplication::activePopupWidget() != nullptr, "sort menu");
            // The menu is a window of its own that save() would miss, so it is photographed from
            // the screen. In check mode it is opened and looked for, but no picture is taken.
            saveScreen(u"files-sort-menu-"_s + suffix);
            if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
        }
        window->setGeometry(wide);
        QTest::qWait(200);
        // Sends the header's own signal with a default choice, which is the order by name. The
        // pictures after this one expect it, and the check below confirms it.
        emit files->listHeader()->sortRequested({});
    }
    check(files->listHeader()->sort() == file_sort::Choice{}, "sort back to names");

    files->_open(u"Documents/Reports/"_s);
    check(QTest::qWaitFor([&] { return !files->loading() && files->body()->currentIndex() != 0; },
                          10000),
          "folder listing");
    save(window, u"files-folder-"_s + suffix);


    files->_open(u"Empty folder/"_s);
    check(QTest::qWaitFor([&] { return !files->loading() && files->items().isEmpty(); }, 10000),
          "empty folder");
    save(window, u"files-empty-"_s + suffix);

    // The folder is there because main() stored a file under this name before the app started.
    files->_open(u"A folder whose name is far too long for the title bar of a narrow window/"_s);
    check(QTest::qWaitFor([&] { return !files->loading() && !files->items().isEmpty(); }, 10000),
          "long folder name");
    save(window, u"files-long-name-"_s + suffix);

    service.fault(QJsonObject{
        {"path", "/api/files"},
        {"action", "status"},
        {"status", 500},
        {"body",
         R"({"error":"The service is taking a break for maintenance and will be back within the hour."})"},
        {"contentType", "application/json"}});
    // The fault was set after the last listing had arrived, so this reload of the same folder is
    // what runs into it.
    spawn(files->_load());
    check(QTest::qWaitFor([&] { return files->error().has_value(); }, 10000), "load error");
    // The error is on screen by now; the fault goes before any later request can meet it.
    service.clearFaults();
    save(window, u"files-error-"_s + suffix);

    files->_open(QString());
    QTest::qWaitFor([&] { return !files->loading(); }, 10000);
    QTest::qWait(300);
    // A copy, so the loops further down still go over the root's items whatever the screen loads
    // in between.
    const QList<DriveItem> items = files->items();
    // Steps by two and so picks the first and the third item. A shorter listing gives just the
    // first, an empty one none.
    for (int i = 0; i < items.size() && i < 3; i += 2)
        files->_toggle(items.at(i));
    save(window, u"selection-"_s + suffix);

    spawn(files->_trashSelected());
    save(window, u"confirm-"_s + suffix);
    // Cancelled, so nothing is deleted and the selection is still there for capturesMove().
    if (auto* cancel = window->findChild<QPushButton*>(u"dialogCancel"_s))
        cancel->click();
    QTest::qWait(300);
    capturesMove(window, files, suffix);
    files->_clearSelection();

    // The action sheet of the first file here and of the first folder below: both are
    // photographed, since their entries can differ.
    for (const DriveItem& it : items) {
        if (!it.isFolder) {
            files_actions::_actions(files, it);
            break;
        }
    }
    save(window, u"menu-sheet-"_s + suffix);
    closeSheet(window);
    for (const DriveItem& it : items) {
        if (it.isFolder) {
            files_actions::_actions(files, it);
            break;
        }
    }
    save(window, u"item-sheet-folder-"_s + suffix);
    closeSheet(window);
    files_actions::_addMenu(files);
    save(window, u"upload-menu-"_s + suffix);
    closeSheet(window);

    // Set before the dialog opens, as when a user has just copied a link.
    QApplication::clipboard()->setText(u"https://example.com/holiday-photos.zip"_s);
    spawn(files_actions::_uploadFromLink(files));
    save(window, u"import-dialog-"_s + suffix);
    if (auto* cancel = window->findChild<QPushButton*>(u"dialogCancel"_s))
        cancel->click();
    QTest::qWait(300);

    // The widget is a parameter and not a capture. A coroutine copies its parameters into its own
    // frame, while captures would be gone with the lambda as soon as this statement ends.
    spawn([](QWidget* from) -> QCoro::Task<void> {
        (void)co_await upload_conflict::ask(from, u"holiday-photos.zip"_s, u"Documents"_s, true);
    }(files));
    check(QTest::qWaitFor([&] { return window->findChild<QWidget*>(u"conflictForAll"_s); }, 5000),
          "upload conflict dialog");
    save(window, u"upload-conflict-"_s + suffix);
    // An answer is needed for the coroutine above to finish; its result is thrown away.
    if (auto* skip = window->findChild<QPushButton*>(u"conflictSkip"_s)) skip->click();
    QTest::qWait(300);

    files->_open(u"Documents/"_s);
    QTest::qWaitFor([&] { return !files->loading(); }, 10000);
    if (auto* overlay = window->findChild<QWidget*>(u"dropOverlay"_s)) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
        // Local files over an open folder, as if dragged in from a file manager. The data is a
        // local variable and is still alive when the leave event goes out.
        QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(overlay->parentWidget(), &enter);
        save(window, u"drop-overlay-"_s + suffix);
        QDragLeaveEvent leave;
        QApplication::sendEvent(overlay->parentWidget(), &leave);
    } else {
        check(false, "drop overlay");
    }
    files->_open(QString());
    QTest::qWaitFor([&] { return !files->loading(); }, 10000);

    util::toast(files, u"Moved 2 to trash, 1 failed"_s);
    save(window, u"toast-"_s + suffix);

    spawn(files->_search());
    auto* search = driver::waitFor<SearchScreen>(window);
    check(search, "search screen");
    if (!search) return;
    save(window, u"search-start-"_s + suffix);
    typeInto(search->field(), u"report"_s);
    check(QTest::qWaitFor([&] { return search->results().has_value() && !search->searching(); },
                          10000),
          "search results");
    save(window, u"search-results-"_s + suffix);
    typeInto(search->field(), u"zzzz"_s);
    // The results for the first word are still there when typing starts, so having results is not
    // enough: they have to be empty too.
    QTest::qWaitFor(
        [&] { return search->results() && search->results()->isEmpty() && !search->searching(); },
        10000);
    save(window, u"search-empty-"_s + suffix);
    // Ends the search without a choice, which also finishes the task started by _search().
    search->finish(std::nullopt);
    QTest::qWait(200);
}

// The update banner: offered, downloading, and after a refused installer.
void capturesUpdate(QWidget* window, DevService& service, const QString& suffix) {
    auto* files = driver::waitFor<FilesScreen>(window);
    check(files, "files screen for the update banner");
    if (!files) return;
    // The service hands out the files of this folder under "/downloads/", the address the version
    // file names.
    const QString published = service.dataDir() + u"/downloads/"_s;
    QDir().mkpath(published);
    QFile version(published + u"version.json"_s);
    check(version.open(QIODevice::WriteOnly | QIODevice::Truncate), "version file");
    // Offers build 114, while the check is told below that build 113 is running, so the update
    // counts as newer.
    version.write(QJsonDocument(QJsonObject{{u"windows"_s, u"/downloads/Pelloria-Setup.exe"_s},
                                            {u"windowsBuild"_s, 114}})
                      .toJson());
    // Closed before the check asks for it; until then part of the text could still be in the
    // file's buffer.
    version.close();
    QFile installer(published + u"Pelloria-Setup.exe"_s);
    check(installer.open(QIODevice::WriteOnly | QIODevice::Truncate), "installer file");
    installer.write(QByteArray(64 * 1024, 'x'));
    installer.close();

    // The last toast of the screens before must not cover these.
    QTest::qWaitFor([] { return util::currentToast().isEmpty(); }, 8000);
    // A former pass ends with the update dismissed, so the check starts afresh here before its
    // build and flavour are set.
    UpdateCheck::_reset();
    UpdateCheck::_setRunningBuild(113);
    UpdateCheck::_setFlavour(UpdateCheck::Flavour::Windows);
    // Unlike spawn(), this runs the event loop until the task is done, so the outcome can be
    // tested on the next line.
    QCoro::waitFor(UpdateCheck::run());
    check(UpdateCheck::available().value().has_value(), "update offered");
    files->_open(QString());
    QTest::qWaitFor([&] { return !files->loading(); }, 10000);
    save(window, u"update-offered-"_s + suffix);

    // Sets the progress by hand, with no download behind it, and clears it again before the real
    // attempt.
    Engine::updateProgress().set(42);
    save(window, u"update-downloading-"_s + suffix);
    Engine::updateProgress().set(std::nullopt);

    // An unsigned installer: deleted, never started, the browser would take over.
    Desktop::_setUpdateHooks({[](const QString&) {
                                  // The verdict is the same whatever the downloaded file holds.
                                  // The other two hooks start nothing, so no program runs on the
                                  // machine that takes the pictures.
                                  installer_trust::Report unsigned_;
                                  unsigned_.result = installer_trust::Result::NotSigned;
                                  return unsigned_;
                              },
                              [](const QString&, const QStringList&) { return false; },
                              [] {}});
    // An empty function in its place, so no browser opens on the machine.
    UpdateBanner::setBrowser([](const QUrl&) {});
    bool done = false;
    // The lambda has no captures, for the reason given at the conflict dialog; the flag comes in
    // by reference so that the wait below sees the end of the installation.
    [](bool& flag) -> QCoro::Task<void> {
        co_await UpdateBanner::_install(*UpdateCheck::available().value());
        flag = true;
    }(done);
    check(QTest::qWaitFor([&] { return done; }, 20000), "refused install");
    save(window, u"update-refused-"_s + suffix);
    // Takes the banner away, so it is not in the pictures of the other screens.
    UpdateCheck::dismiss();
    QTest::qWait(200);
}

// The share sheet over the window, as "pelloria --share" opens it.
void capturesShare(QWidget* window, const QString& suffix) {
    // Static, so the files stay until the program ends: the sheet may still use them after this
    // returns, and the second pass writes them again in the same place.
    static QTemporaryDir local;
    QStringList files;
    for (const char* name : {"holiday.jpg", "notes.txt", "report.pdf"}) {
        QFile f(local.filePath(QString::fromLatin1(name)));
        if (f.open(QIODevice::WriteOnly)) f.write("shared");
        files << f.fileName();
    }
    share_host::open(window, files);
    auto* sheet = window->findChild<ShareSheet*>();
    check(sheet != nullptr, "share sheet");
    if (!sheet) return;
    // The sheet gets its connection some time after it opens. A picture taken before that would
    // show it unfinished.
    QTest::qWaitFor([&] { return sheet->hasApi(); }, 10000);
    QTest::qWait(600);
    save(window, u"share-sheet-"_s + suffix);
    sheet->_cancel();
    // Waits until the sheet is really gone, so that findChild() in the next pass cannot return the
    // old one.
    QTest::qWaitFor([&] { return window->findChild<ShareSheet*>() == nullptr; }, 5000);
}

// Runs an archiver or ffmpeg in `dir`; false when it is missing or fails.
bool runIn(const QString& dir, const QString& program, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    // Gives the program two minutes. A program that is missing, crashes, takes too long or returns
    // a code other than 0 gives false, and the caller decides whether that is a failure.
    return p.waitForFinished(120'000) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

// Draws a simple landscape of the given size and returns it as JPEG. Nothing in it is random, so
// the same size gives the same picture.
QByteArray picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(1, QColor(250, 180, 120));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(40, 70, 50));
    p.setPen(Qt::NoPen);
    // The hill is an ellipse centred below the lower edge, so just its top shows. At 1600 by 1000
    // the centre is (480, 1100) and the radii are 800 and 500, which puts the summit at y = 600.
    p.drawEllipse(QPointF(size.width() * 0.3, size.height() * 1.1), size.width() * 0.5,
                  size.height() * 0.5);
    p.setBrush(QColor(255, 230, 120));
    // Both radii come from the height, which keeps the sun round in any format.
    p.drawEllipse(QPointF(size.width() * 0.75, size.height() * 0.3), size.height() * 0.08,
                  size.height() * 0.08);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into `bytes`, which therefore has to be declared before it and outlive it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// A photo of a made-up trip: sky, sun, hills and water, in the light of its hour.
QByteArray tripPhoto(int i) {
    const QSize size(1200, 800);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Hues have to stay within 0 to 359: the photo with i = 0 gets 200, and i = 7 would reach 361
    // and wraps round to 1.
    const int hue = (200 + i * 23) % 360;
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 230));
    sky.setColorAt(0.6, QColor::fromHsv((hue + 150) % 360, 90, 250));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 150));
    // The sun moves to the right by 5 % of the width per photo, from 20 % to 75 %, and starts
    // again after twelve.
    p.drawEllipse(QPointF(size.width() * (0.2 + 0.05 * (i % 12)), size.height() * 0.3), 70, 70);
    QPolygonF hills;
    // The outline starts and ends in the lower corners, so that the polygon fills the ground below
    // the ridge.
    hills << QPointF(0, size.height());
    // Seven points, 200 px apart. Their heights repeat in threes: for i = 0 they are 360, 456 and
    // 552 px from the top, then 360 again. Another i starts elsewhere in the cycle and so gives
    // another ridge.
    for (int x = 0; x <= 6; ++x)
        hills << QPointF(x * size.width() / 6.0, size.height() * (0.45 + 0.12 * ((x + i) % 3)));
    hills << QPointF(size.width(), size.height());
    p.setBrush(QColor::fromHsv((90 + i * 11) % 360, 120, 90 + (i % 4) * 20));
    p.drawPolygon(hills);
    p.setBrush(QColor::fromHsv(205, 140, 150 + (i % 3) * 25));
    // Drawn after the hills and covering their foot: the water runs from y = 624 to the lower edge
    // at 800.
    p.drawRect(QRectF(0, size.height() * 0.78, size.width(), size.height() * 0.22));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 88);
    return bytes;
}

// A folder of photos, once the pictures of the rows in view are painted.
void capturesPhotos(QWidget* window, const QString& suffix) {
    auto* files = driver::waitFor<FilesScreen>(window);
    check(files, "files screen");
    if (!files) return;
    const QString folder = u"Photos/Trip to the coast/"_s;
    files->_open(folder);
    check(QTest::qWaitFor([&] { return !files->loading() && files->prefix() == folder &&
                                       !files->items().isEmpty(); },
                          10000),
          "photos listing");
    FileListView* list = files->listView();
    // Can be null when the list draws without pictures; the first check below tests it before
    // allPainted() runs.
    ThumbnailProvider* pictures = list->rowDelegate()->thumbnails();
    const auto allPainted = [&] {
        // Pictures are cached for a size in real pixels, so the lookup has to use the side the
        // rows are drawn with: on a screen with a ratio of 2 that is twice the size in the style.
        const int side = qRound(ui::st::fileRow.icon * list->devicePixelRatioF());
        for (int row = 0; row < files->items().size(); ++row) {
            const DriveItem& item = files->items().at(row);
            const QRect r = list->visualRect(list->model()->index(row, 0));
            // Leaves out the items that get no picture and the rows outside the visible part,
            // whose pictures need not have been asked for.
            if (!ThumbnailProvider::wanted(item) || !list->viewport()->rect().intersects(r))
                continue;
            // One visible row without its picture is enough to go on waiting.
            if (!pictures->cache()->find(pictures->idOf(item, side))) return false;
        }
        return true;
    };
    check(pictures && QTest::qWaitFor(allPainted, 15000), "photo pictures");
    save(window, u"files-photos-"_s + suffix);
    const QRect wide = window->geometry();
    window->resize(kNarrowestWidth, wide.height());
    // At the narrow width other rows may be in view, so the wait is repeated before the picture.
    check(QTest::qWaitFor(allPainted, 15000), "photo pictures, narrow");
    save(window, u"files-photos-narrow-"_s + suffix);
    window->setGeometry(wide);
    QTest::qWait(300);
    files->_open(QString());
    QTest::qWaitFor([&] { return !files->loading(); }, 10000);
}

// A street map's worth of one-pixel lines and small labels: zoomed to 6x, the picture's own
// pixels show as crisp blocks rather than a blur.
QByteArray finePicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 242, 232));
    QPainter p(&image);
    p.setPen(QColor(200, 196, 186));
    // A line every 12 px in both directions: at 4800 by 3200 that makes 400 vertical and 267
    // horizontal ones.
    for (int x = 0; x < size.width(); x += 12)
        p.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += 12)
        p.drawLine(0, y, size.width(), y);
    QFont font = p.font();
    font.setPixelSize(9);
    p.setFont(font);
    for (int y = 40; y < size.height(); y += 96)
        for (int x = 20; x < size.width(); x += 160) {
            // The divisions vary the colour from label to label, and the remainders keep it valid:
            // red stays at 179 or less and blue at 239 or less.
            p.setPen(QColor(60 + (x / 7) % 120, 80, 140 + (y / 5) % 100));
            // Integer division gives the column and the row: x = 20 is column 0, x = 180 column 1.
            // In a picture of 4800 by 3200 the last label reads "Block 29-32".
            p.drawText(x, y, QStringLiteral("Block %1-%2").arg(x / 160).arg(y / 96));
        }
    p.setPen(QPen(QColor(230, 120, 40), 3));
    p.drawLine(0, size.height() / 3, size.width(), size.height() * 2 / 3);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A higher quality than for the photos, because strong compression would smear the one-pixel
    // lines this picture is made for.
    image.save(&buffer, "JPG", 95);
    return bytes;
}

// Can be null while there is no navigator, for instance before the sign-in; the callers that push
// pages test it or come after a screen that needs it.
Navigator* navigator() {
    return Navigator::instance();
}

// Takes pages off until `page` is on top. The test of the depth keeps the last page in place, so a
// page that is not on the stack leaves the bottom one and does not empty the navigator.
void popTo(QWidget* page) {
    while (navigator() && navigator()->top() != page && navigator()->depth() > 1)
        navigator()->pop();
    QTest::qWait(200);
}

// An encrypted archive with folders: the browser at its root with the notice, inside a
// folder, the password dialog, a preview and the information sheet.
void capturesZip(QWidget* window, DevService& service, const QString& suffix) {
    auto* files = driver::waitFor<FilesScreen>(window);
    check(files, "files screen for the ZIP browser");
    if (!files) return;
    // Static, like the archive: building it and storing it with the service happens once, and the
    // pass for the other theme opens the same file.
    static QTemporaryDir work;
    static QByteArray archive;
    if (archive.isEmpty()) {
        const QDir dir(work.path());
        // mkpath() makes missing parents as well, so "docs/drafts" also gives "docs".
        for (const char* folder : {"Holiday 2024", "docs/drafts", "Receipts"})
            dir.mkpath(QString::fromLatin1(folder));
        const auto write = [&](const char* name, const QByteArray& bytes) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        };
        write("Holiday 2024/beach.jpg", picture({1600, 1000}));
        write("Holiday 2024/hills.jpg", picture({1200, 900}));
        write("docs/plan.md", "# Plan\n\n- pack\n- travel\n");
        write("docs/drafts/letter.txt", "Dear friend,\n");
        write("Receipts/march.pdf", QByteArray(20000, 'p'));
        QByteArray notes;
        for (int i = 1; i <= 400; ++i)
            notes += "Day " + QByteArray::number(i) + ": walked along the coast, swam, read.\n";
        // 400 lines, far more than fit in the window, so the preview has something to scroll.
        write("notes.txt", notes);
        write("sunset.jpg", picture({2000, 1300}));
        write("clip.mp4", QByteArray(300000, 'v'));
        QString sevenZip;
        // The program has different names on different systems. The command "i" just prints
        // information, so a successful run tells that the program is there; the first name that
        // works is kept.
        for (const char* name : {"7zz", "7z"})
            if (sevenZip.isEmpty() && runIn(work.path(), QString::fromLatin1(name), {u"i"_s}))
                sevenZip = QString::fromLatin1(name);
        // The archiver runs inside the folder, so the paths in the archive are relative to it. The
        // result is written one level up, which keeps it out of the folder being packed.
        check(!sevenZip.isEmpty() &&
                  runIn(work.path(), sevenZip,
                        {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s,
                         u"-psummer"_s, u"../trip.zip"_s,
                         u"Holiday 2024"_s, u"docs"_s,
                         u"Receipts"_s, u"notes.txt"_s,
                         u"sunset.jpg"_s, u"clip.mp4"_s}),
              "archive for the ZIP browser");
        QFile made(dir.filePath(u"../trip.zip"_s));
        if (made.open(QIODevice::ReadOnly)) archive = made.readAll();
        service.putFile(u"alice@pelloria.test"_s, u"trip.zip"_s, archive);
    }
    // Without an archive there is nothing to open; the missing archiver has already been counted
    // above.
    if (archive.isEmpty()) return;
    // Describes the stored file as the listing would. At the root its key, name and path are all
    // the same.
    DriveItem item;
    item.key = item.name = item.path = u"trip.zip"_s;
    item.size = archive.size();
    files_actions::openZip(files, item);
    auto* zip = driver::waitFor<ZipScreen>(window);
    check(zip, "ZIP browser");
    if (!zip) return;
    check(QTest::qWaitFor([&] { return !zip->loading(); }, 10000) && !zip->error(), "ZIP listing");
    save(window, u"zip-root-"_s + suffix);

    zip->_enter(u"Holiday 2024"_s);
    save(window, u"zip-folder-"_s + suffix);

    ZipEntry beach;
    // entries() is searched by the full path inside the archive, whichever folder the browser
    // shows.
    for (const ZipEntry& e : zip->entries())
        if (e.path == u"Holiday 2024/beach.jpg"_s) beach = e;
    // The entry is encrypted, so the task stops at the password dialog and is carried on by the
    // keys sent below.
    spawn(zip->_openEntry(beach));
    QLineEdit* field = nullptr;
    // The assignment is meant: the poll keeps what it finds in `field` and ends as soon as that is
    // not null.
    check(QTest::qWaitFor([&] { return (field = window->findChild<QLineEdit*>(u"dialogField"_s)); }, 5000),
          "password dialog");
    if (!field) return;
    // Has to match the password given to the archiver above.
    QTest::keyClicks(field, u"summer"_s);
    save(window, u"zip-password-"_s + suffix);
    QTest::keyClick(field, Qt::Key_Return);
    auto* preview = driver::waitFor<ZipPreview>(window, {}, 20000);
    check(preview, "ZIP image preview");
    // Only a picture has an area to zoom; a preview of another kind gives null here.
    if (preview && preview->zoomArea()) {
        save(window, u"zip-preview-image-"_s + suffix);
        preview->zoomArea()->setZoom(3);
        save(window, u"zip-preview-zoomed-"_s + suffix);
    }
    popTo(zip);
    // popTo() brought back the browser page, still inside the folder. This leaves the folder,
    // since the pictures that follow show the root.
    zip->_back();
    ZipEntry notes, clip;
    for (const ZipEntry& e : zip->entries()) {
        if (e.path == u"notes.txt"_s) notes = e;
        if (e.path == u"clip.mp4"_s) clip = e;
    }
    // No dialog is answered this time: the browser is expected to remember the password from the
    // first entry. If it asked again, the wait for the preview would run out and be counted.
    spawn(zip->_openEntry(notes));
    preview = driver::waitFor<ZipPreview>(window, {}, 20000);
    check(preview, "ZIP text preview");
    if (preview) save(window, u"zip-preview-text-"_s + suffix);
    popTo(zip);
    save(window, u"zip-unlocked-"_s + suffix);
    // Opens the sheet directly with the explanation it gives for an entry without a preview.
    spawn(zip->_info(clip, u"This file type can't be previewed inside a ZIP."_s));
    QTest::qWait(300);
    save(window, u"zip-info-"_s + suffix);
    closeSheet(window);
    popTo(files);
}

// The viewers: a zoomed picture, a video and a song (from local files, as the player
// streams them), a long text with its note, and a file the app cannot show.
void capturesViewers(QWidget* window, DevService& service, const QString& suffix) {
    auto* files = driver::waitFor<FilesScreen>(window);
    check(files, "files screen for the viewers");
    if (!files) return;
    static QTemporaryDir media;
    static bool made = false;
    // Says whether the sample video and song exist. Without ffmpeg their two pictures are left
    // out, and this is not counted as a problem.
    static bool haveMedia = false;
    static qint64 lakeSize = 0;
    static qint64 syncSize = 0;
    const QString owner = u"alice@pelloria.test"_s;
    if (!made) {
        // Set before the work starts, so a failed attempt is not repeated in the second pass.
        made = true;
        const QStringList quiet{u"-loglevel"_s, u"error"_s,
                                u"-y"_s};
        // Six seconds of a test pattern with a tone, then 75 s of another tone. The second command
        // runs only when the first has succeeded, and both are needed for the flag.
        haveMedia =
            runIn(media.path(), u"ffmpeg"_s,
                  quiet + QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s,
                                      u"testsrc=size=640x360:rate=25"_s, u"-f"_s,
                                      u"lavfi"_s, u"-i"_s,
                                      u"sine=frequency=330"_s, u"-t"_s,
                                      u"6"_s, u"-c:v"_s, u"libx264"_s,
                                      u"-pix_fmt"_s, u"yuv420p"_s,
                                      u"-c:a"_s, u"aac"_s,
                                      u"clip.mp4"_s}) &&
            runIn(media.path(), u"ffmpeg"_s,
                  quiet + QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s,
                                      u"sine=frequency=440"_s, u"-t"_s,
                                      u"75"_s, u"-c:a"_s,
                                      u"libmp3lame"_s, u"song.mp3"_s});
        if (haveMedia) {
            service.putFileFromDisk(owner, u"viewer/clip.mp4"_s,
                                    media.path() + u"/clip.mp4"_s);
            service.putFileFromDisk(owner, u"viewer/song.mp3"_s,
                                    media.path() + u"/song.mp3"_s);
        }
        service.putFile(owner, u"viewer/lake.jpg"_s, picture({1800, 1200}));
        // Drawn a second time just for its length, which is the same because the drawing does not
        // vary.
        lakeSize = picture({1800, 1200}).size();
        QByteArray log;
        // Adds a line of 72 bytes until 3 MiB are reached: 43,691 lines or 3,145,752 bytes, for
        // the long text with its note.
        while (log.size() < 3 * 1024 * 1024)
            log += "2026-12-15 14:05:01 INFO sync finished, 12 files checked, nothing to do\n";
        service.putFile(owner, u"viewer/sync.log"_s, log);
        syncSize = log.size();
        // 5000 equal bytes are no picture in any format, so decoding fails even where the machine
        // can read this type.
        service.putFile(owner, u"viewer/photo.heic"_s, QByteArray(5000, 'h'));
    }
    const auto file = [](const QString& name, qint64 size) {
        DriveItem i;
        i.key = u"viewer/"_s + name;
        i.name = name;
        i.path = i.key;
        i.size = size;
        return i;
    };
    const Api api = files->api();
    const QString mediaDir = media.path();
    // Holds its own copy of `api`, as the viewer keeps this function and calls it whenever it
    // needs an address.
    ViewerScreen::AddressFor address = [api](QString key) { return api.downloadUrl(std::move(key)); };
    // The order matters: the indexes passed to goTo() and waitContent() below are positions in
    // this list. Where the samples could not be made, QFileInfo gives a size of 0 and those two
    // pages are not visited.
    const QList<DriveItem> items{file(u"lake.jpg"_s, lakeSize),
                                 file(u"clip.mp4"_s, QFileInfo(mediaDir + u"/clip.mp4"_s).size()),
                                 file(u"song.mp3"_s, QFileInfo(mediaDir + u"/song.mp3"_s).size()),
                                 file(u"sync.log"_s, syncSize),
                                 file(u"photo.heic"_s, 5000)};
    // As the files screen opens it: with Download and Share.
    auto* viewer = new ViewerScreen(address, items, 0, [](DriveItem) {}, [](DriveItem) {});
    navigator()->push(viewer);
    QWidget* content = nullptr;
    const auto waitContent = [&](int i) {
        // A page's content is created after the viewer has moved to it. The wait also stores it in
        // `content`, which the blocks below then look at.
        return QTest::qWaitFor([&] { return (content = viewer->content(i)) != nullptr; }, 15000);
    };
    if (waitContent(0)) {
        if (auto* image = qobject_cast<ImageView*>(content)) {
            // The zoom is set once the picture has arrived, since before that there is nothing to
            // enlarge.
            QTest::qWaitFor([&] { return !image->zoomArea()->image().isNull(); }, 15000);
            image->zoomArea()->setZoom(2.5);
        }
        save(window, u"viewer-image-zoomed-"_s + suffix);
    }
    if (haveMedia) {
        viewer->goTo(1);
        if (waitContent(1)) {
            // Waits until playback is really under way, so the picture shows a frame and a moved
            // position. A player that has given up ends the wait too and is photographed as it is.
            if (auto* m = qobject_cast<MediaView*>(content))
                QTest::qWaitFor([&] { return m->failed() || (m->playing() && m->position() > 1200); }, 15000);
            save(window, u"viewer-video-"_s + suffix);
        }
        viewer->goTo(2);
        if (waitContent(2)) {
            if (auto* m = qobject_cast<MediaView*>(content))
                QTest::qWaitFor([&] { return m->failed() || (m->playing() && m->position() > 1200); }, 15000);
            save(window, u"viewer-audio-"_s + suffix);
        }
    }
    // Not tied to the samples: the text and the file that cannot be shown are photographed with or
    // without ffmpeg.
    viewer->goTo(3);
    if (waitContent(3)) {
        if (auto* text = qobject_cast<TextView*>(content))
            QTest::qWaitFor([&] { return text->done(); }, 15000);
        save(window, u"viewer-text-"_s + suffix);
    }
    viewer->goTo(4);
    if (waitContent(4)) {
        QTest::qWait(1500); // the decoder gives up on the picture
        save(window, u"viewer-unavailable-"_s + suffix);
    }
    popTo(files);

    // A large, finely drawn picture between two files: both side buttons, then 6x by keys
    // with the visible region decoded at the picture's own resolution.
    static qint64 mapSize = 0;
    // The size doubles as the sign that the picture is stored: zero means it has still to be drawn
    // and uploaded.
    if (!mapSize) {
        const QByteArray map = finePicture({4800, 3200});
        service.putFile(owner, u"viewer/map.jpg"_s, map);
        mapSize = map.size();
    }
    // Three items, opened at the middle one, so there is a neighbour on both sides and with it
    // both buttons.
    auto* pager = new ViewerScreen(
        address, {items.at(0), file(u"map.jpg"_s, mapSize), items.at(3)}, 1, [](DriveItem) {},
        [](DriveItem) {});
    navigator()->push(pager);
    // qobject_cast of null is null, so the one condition covers both content that is not there yet
    // and content of another kind.
    if (QTest::qWaitFor([&] { return qobject_cast<ImageView*>(pager->content(1)); }, 15000)) {
        auto* image = qobject_cast<ImageView*>(pager->content(1));
        QTest::qWaitFor([&] { return !image->zoomArea()->image().isNull(); }, 15000);
        save(window, u"viewer-image-pagers-"_s + suffix);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(pager, Qt::Key_Plus, Qt::ControlModifier);
        ZoomImage* zoom = image->zoomArea();
        // The sharp part is decoded after the zoom has changed. It has to cover all that is
        // visible, or the edges of the picture would still show the coarse version.
        check(QTest::qWaitFor(
                  [&] {
                      return !zoom->detail().isNull() &&
                             zoom->detailRegion().contains(zoom->visibleRegion());
                  },
                  15000),
              "the zoomed region decoded");
        save(window, u"viewer-image-6x-"_s + suffix);
    }
    popTo(files);
}

// The public link screens: a file card, a folder behind its password (locked, a wrong
// entry, open), and the expired and disabled links.
void capturesLinks(QWidget* window, const QString& suffix) {
    auto* files = driver::waitFor<FilesScreen>(window);
    check(files, "files screen for the link screens");
    if (!files || !navigator()) return;
    // Filled in the first pass and kept, so the second one does not create another link for the
    // same file.
    static QHash<QString, QString> tokens; // name -> token
    if (tokens.isEmpty()) {
        // Speaks for the account signed in to the app, by way of its cookie.
        const Api api(Desktop::cookie());
        DriveItem brochure;
        brochure.key = brochure.path = u"Documents/Brochure 2025.pdf"_s;
        brochure.name = u"Brochure 2025.pdf"_s;
        try {
            (void)QCoro::waitFor(api.createShareLink(brochure, 0, std::nullopt));
            // The list is fetched after the new link exists, so it is in it beside those of the
            // demo data. The token is what follows the last slash: an address ending in "/abc"
            // gives "abc".
            for (const NamedShareLink& l : QCoro::waitFor(api.allShareLinks()))
                tokens.insert(l.name, l.link.url.mid(l.link.url.lastIndexOf(u'/') + 1));
        } catch (...) {
            check(false, "links of the demo account");
            return;
        }
    }
    // The page stays on the navigator afterwards, since some callers go on working with it; they
    // take it off with popTo().
    const auto shot = [&](Page* page, const std::function<bool()>& ready, const QString& name) {
        navigator()->push(page);
        check(QTest::qWaitFor(ready, 15000), qPrintable(name));
        save(window, name + u"-"_s + suffix);
    };
    auto* file = new LinkFileScreen(tokens.value(u"Brochure 2025.pdf"_s));
    shot(file, [&] { return file->item().has_value(); }, u"link-file"_s);
    popTo(files);
    auto* folder = new LinkFolderScreen(tokens.value(u"Holiday"_s));
    // Ready means here that the page asks for a password, not that it shows items.
    shot(folder, [&] { return folder->needsPassword(); }, u"link-folder-locked"_s);
    // Wrong on purpose. typeInto() clears the field, so the right entry further down replaces this
    // one.
    typeInto(folder->passwordField(), u"holiday"_s);
    QTest::keyClick(folder->passwordField(), Qt::Key_Return);
    check(QTest::qWaitFor([&] { return folder->wrongPassword(); }, 15000), "wrong link password");
    save(window, u"link-folder-wrong-"_s + suffix);
    typeInto(folder->passwordField(), u"holiday-demo"_s);
    QTest::keyClick(folder->passwordField(), Qt::Key_Return);
    check(QTest::qWaitFor([&] { return folder->items().has_value(); }, 15000), "open link folder");
    save(window, u"link-folder-"_s + suffix);
    popTo(files);
    // For this link and the next one an error is the expected outcome, so the wait is for the
    // error to appear.
    auto* expired = new LinkFileScreen(tokens.value(u"notes.md"_s));
    shot(expired, [&] { return expired->error().has_value(); }, u"link-expired"_s);
    popTo(files);
    auto* disabled = new LinkFolderScreen(tokens.value(u"Letters"_s));
    shot(disabled, [&] { return disabled->error().has_value(); }, u"link-disabled"_s);
    popTo(files);
}


// Sharing from both sides: the share screen of a file and of a folder, the Shared tab in
// both segments (with content, and for an account with nothing), a folder shared with
// the user as editor and as viewer, the right-click menu of a row, and a folder link shut
// after too many wrong passwords.
void capturesSharing(QWidget* window, DevService& service, const QString& suffix) {
    auto* files = driver::waitFor<FilesScreen>(window);
    check(files, "files screen for sharing");
    if (!files || !navigator()) return;
    const Api api(Desktop::cookie());
    const auto item = [](const QString& key, bool folder) {
        DriveItem i;
        i.key = i.path = key;
        i.isFolder = folder;
        QString name = key;
        // Takes the last part of the key: "Photos/Holiday/" loses its slash and gives "Holiday".
        // For "Welcome.txt" lastIndexOf() finds no slash and returns -1, so the name starts at 0
        // and is the whole key.
        if (name.endsWith(u'/')) name.chop(1);
        i.name = name.mid(name.lastIndexOf(u'/') + 1);
        return i;
    };
    for (const auto& [key, folder, name] :
         {std::tuple{u"Welcome.txt"_s, false, u"share-file"_s},
          std::tuple{u"Photos/Holiday/"_s, true, u"share-folder"_s}}) {
        auto* share = new ShareScreen(api, item(key, folder));
        navigator()->push(share);
        // The links and the people arrive separately, and the picture needs both.
        check(QTest::qWaitFor([&] { return share->links().has_value() && share->people().has_value(); }, 15000),
              qPrintable(name));
        save(window, name + u"-"_s + suffix);
        popTo(files);
    }

    const auto tabShots = [&](SharedScreen* tab, const QString& name) {
        check(QTest::qWaitFor([&] { return tab->loaded(); }, 15000), qPrintable(name));
        // The segments are chosen by position, and the last line goes back to the first one, so a
        // later call finds the tab as this one did.
        tab->segments()->choose(0);
        save(window, name + u"-with-me-"_s + suffix);
        tab->segments()->choose(1);
        save(window, name + u"-links-"_s + suffix);
        tab->segments()->choose(0);
    };
    HomeNav::tab().set(HomeNav::Shared);
    auto* tab = driver::waitFor<SharedScreen>(window);
    check(tab, "shared tab");
    if (tab) tabShots(tab, u"shared"_s);
    static QString nobody;
    // The account is created once and its session kept for the second pass. As nothing is shared
    // with it, its tab shows the empty states.
    if (nobody.isEmpty()) {
        service.createAccount(u"dana@pelloria.test"_s, u"dana-demo"_s);
        nobody = service.signIn(u"dana@pelloria.test"_s);
    }
    // Runs on a session of its own while the window stays signed in to the demo account.
    auto* empty = new SharedScreen(Api(nobody), true, true);
    navigator()->push(empty);
    tabShots(empty, u"shared-empty"_s);
    // Pops only its own page: if something else is on top, the stack is left alone.
    if (navigator()->top() == empty) navigator()->pop();
    QTest::qWait(200);
    if (tab && tab->shared()) {
        for (const auto& [role, name] : {std::pair{u"editor"_s, u"shared-folder-editor"_s},
                                         std::pair{u"viewer"_s, u"shared-folder-viewer"_s}}) {
            for (const SharedWithMe& share : *tab->shared()) {
                // Looks for the first shared folder with this role. The break below ends the
                // search after one picture for each role.
                if (!share.isFolder || share.role != role) continue;
                // The listing has to come from the owner's files, so the connection is turned to
                // the owner of the share.
                auto* folder = new SharedFolderScreen(api.asOwner(share.ownerId), share);
                navigator()->push(folder);
                check(QTest::qWaitFor([&] { return folder->items().has_value(); }, 15000), qPrintable(name));
                save(window, name + u"-"_s + suffix);
                navigator()->pop();
                QTest::qWait(200);
                break;
            }
        }
    }
    HomeNav::tab().set(HomeNav::Files);
    QTest::qWait(200);

    // A right-click on a file row, delivered through the window as the platform does.
    files->_open(QString());
    QTest::qWaitFor([&] { return !files->loading(); }, 10000);
    QTest::qWait(200);
    FileListView* list = files->listView();
    for (int row = 0; list && row < files->items().size(); ++row) {
        if (files->items().at(row).isFolder) continue;
        const QRect r = list->visualRect(list->model()->index(row, 0));
        // Sent to the window's handle, not to the list: Qt then finds the widget under the point
        // itself and makes the context menu event from the right click. The position is therefore
        // in the window's coordinates.
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                          list->viewport()->mapTo(window, r.center()));
        break;
    }
    check(QTest::qWaitFor([&] { return window->findChild<QWidget*>(u"menuSheet"_s) != nullptr; },
                          5000),
          "right-click menu");
    save(window, u"right-click-menu-"_s + suffix);
    closeSheet(window);

    // Five wrong passwords shut the folder link for a minute.
    static QString holiday;
    // Looks the token up again, because the table in capturesLinks() is local to that function. If
    // the request fails, the token stays empty and the check below reports it.
    if (holiday.isEmpty()) {
        try {
            for (const NamedShareLink& l : QCoro::waitFor(api.allShareLinks()))
                if (l.name == u"Holiday"_s) holiday = l.link.url.mid(l.link.url.lastIndexOf(u'/') + 1);
        } catch (...) {
        }
    }
    auto* locked = new LinkFolderScreen(holiday);
    navigator()->push(locked);
    check(QTest::qWaitFor([&] { return locked->needsPassword(); }, 15000), "locked link");
    const QString shut = u"Too many wrong passwords. Try again in a minute."_s;
    // Null when the widget is of another class; the loop and the final check both test for that.
    auto* message = qobject_cast<ui::Text*>(locked->passwordMessage());
    // Goes by the message and not by a count, so wrong entries made earlier do no harm. The eight
    // rounds are an upper bound in case the message never comes.
    for (int i = 0; i < 8 && message && message->text() != shut; ++i) {
        // Set up before Return is pressed, so it misses no state that is shown at once. The next
        // guess waits until a second state has been shown.
        QSignalSpy shown(locked, &LinkFolderScreen::stateShown);
        typeInto(locked->passwordField(), u"guess-%1"_s.arg(i));
        QTest::keyClick(locked->passwordField(), Qt::Key_Return);
        QTest::qWaitFor([&] { return shown.size() >= 2; }, 15000);
    }
    check(message && message->text() == shut, "lockout message");
    save(window, u"link-lockout-"_s + suffix);
    popTo(files);
    // The wait is over at once: the next pass finds the link open again.
    service.admin("POST", u"/__test/clock"_s, R"({"advanceMs": 61000})");
}

// The settings screen with two auto-upload folders: its top, the whole screen at once, the
// auto-upload panel, the add-folder dialog, the speed and folder pickers, and the tray menu.
void capturesSettings(QWidget* window, const QString& suffix) {
    static QTemporaryDir local;
    // Filled when no folder is set up yet, which is the first pass; the second one finds both
    // folders still there.
    if (DesktopSync::folders().isEmpty()) {
        for (const char* name : {"Pictures", "Documents/Invoices and receipts 2025"}) {
            const QString path = local.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            // Takes the last part of the local path: "Documents/Invoices and receipts 2025"
            // becomes "PC Backup/Invoices and receipts 2025".
            const QString remote = u"PC Backup/"_s + QFileInfo(path).fileName();
            try {
                QCoro::waitFor(DesktopSync::add(path, remote, false));
            } catch (...) {
                check(false, "auto-upload folder");
            }
        }
    }
    HomeNav::tab().set(HomeNav::Settings);
    auto* settings = driver::waitFor<SettingsScreen>(window);
    check(settings, "settings screen");
    if (!settings) return;
    check(QTest::qWaitFor(
              [&] {
                  // Asks for the widgets on every poll, as they may be created when their data
                  // arrives. The switch has to be enabled too, which tells that its state is
                  // known.
                  return settings->findChild<QWidget*>(u"storageUsed"_s) &&
                         settings->findChild<ui::Switch*>(u"startSwitch"_s) &&
                         settings->findChild<ui::Switch*>(u"startSwitch"_s)->isEnabled();
              },
              15000),
          "settings data");
    auto* scroll = settings->findChild<QScrollArea*>();
    if (scroll) scroll->verticalScrollBar()->setValue(0);
    save(window, u"settings-"_s + suffix);

    // All of it in one picture: the window as tall as its content.
    const QRect normal = window->geometry();
    if (scroll && scroll->widget()) {
        // How much of the content does not fit: with 1900 px of content in a viewport of 700 px,
        // the window grows by 1200 px. Zero or less means that everything is visible already.
        const int extra = scroll->widget()->sizeHint().height() - scroll->viewport()->height();
        if (extra > 0) window->resize(normal.width(), normal.height() + extra);
        QTest::qWait(300);
        save(window, u"settings-full-"_s + suffix);
        window->setGeometry(normal);
        QTest::qWait(300);
        auto* panel = settings->findChild<DesktopSyncSettings*>();
        check(panel, "auto-upload panel");
        if (panel) {
            scroll->ensureWidgetVisible(panel, 0, 24);
            save(window, u"auto-upload-panel-"_s + suffix);
            // Gives a fixed path in place of the desktop's folder dialog, which a program cannot
            // answer. The lambda needs no capture for `local`, because that is static.
            DesktopSyncSettings::_setFolderChooser(
                [](QWidget*) -> QCoro::Task<std::optional<QString>> {
                    co_return local.filePath(u"Camera Roll"_s);
                });
            spawn(panel->_add());
            save(window, u"auto-upload-add-"_s + suffix);
            // Cancelled, so the folder is not added and the list keeps its two entries.
            if (auto* cancel = window->findChild<QPushButton*>(u"dialogCancel"_s))
                cancel->click();
            QTest::qWait(300);
            // Removes the fixed answer, so that it does not reach a later state.
            DesktopSyncSettings::_setFolderChooser({});
            if (auto* row = panel->findChild<QAbstractButton*>(u"syncOnConflict"_s)) {
                row->click();
                check(QTest::qWaitFor(
                          [&] { return window->findChild<QWidget*>(u"syncConflictChoice"_s); }, 5000),
                      "auto-upload name choice");
                save(window, u"auto-upload-on-conflict-"_s + suffix);
                closeSheet(window);
            } else {
                check(false, "auto-upload name row");
            }
        }
    }

    spawn(settings->_pickSpeed());
    check(QTest::qWaitFor([&] { return window->findChild<QWidget*>(u"speedPicker"_s); },
                          5000),
          "speed picker");
    save(window, u"speed-picker-"_s + suffix);
    closeSheet(window);

    spawn([](QWidget* from) -> QCoro::Task<void> {
        (void)co_await showFolderPicker(from, Api(Desktop::cookie()), u"Documents/Reports"_s);
    }(settings));
    FolderBrowser* browser = nullptr;
    check(QTest::qWaitFor(
              [&] {
                  // Searches by class alone and would take any folder browser in the window, so
                  // the earlier pickers have to be closed by now.
                  browser = window->findChild<FolderBrowser*>();
                  return browser && !browser->loading();
              },
              10000),
          "folder picker");
    save(window, u"folder-picker-"_s + suffix);
    closeSheet(window);

    // The tray itself belongs to the desktop; its menu is ours.
    std::unique_ptr<QMenu> menu(DesktopShell::instance()->createMenu());
    // popup() returns at once, where exec() would wait for a choice and stop the walk here.
    menu->popup(window->mapToGlobal(QPoint(window->width() - 300, 80)));
    QTest::qWait(400);
    // value() gives null when the menu has no second entry, and nothing is highlighted then; at()
    // would stop the program.
    menu->setActiveAction(menu->actions().value(1)); // as under the pointer
    if (!g_checkOnly) {
        const QString path = QDir(g_out).filePath(u"tray-menu-"_s + suffix + u".png"_s);
        // The menu is a window of its own, so it is grabbed directly and does not go through
        // save().
        check(menu->grab().save(path), "tray menu picture");
        std::printf("%s\n", qPrintable(path));
    }
    menu->close();
    HomeNav::tab().set(HomeNav::Files);
    QTest::qWait(200);
}
// Backup control in the auto-upload panel: one folder paused, one with exclusions and a
// size limit, and the list of files waiting, failed and too large; the rules dialog. Both
// themes in one go, since the list is staged once.
void capturesBackupControl(QWidget* window, DevService& service) {
    // Needs the folders added by capturesSettings(), one of which it pauses. Everything it changes
    // is undone at the end: the pause, the speed limit and the extra folder.
    static QTemporaryDir local;
    const QString camera = local.filePath(u"Camera Roll"_s);
    QDir().mkpath(camera);
    const auto make = [&](const QString& name, qint64 size) {
        QFile f(camera + u'/' + name);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(QByteArray(size, 'x'));
        // Dated two minutes back, like files that nobody is writing any more.
        f.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime);
    };
    // Larger than the limit of 2 MiB set below, so this file ends up as the one that is too large.
    make(u"VID_20250614_181203.mp4"_s, 3 * 1024 * 1024);
    make(u"IMG_20250614_180511.jpg"_s, 120'000);
    make(u"IMG_20250614_180547.jpg"_s, 130'000);
    // IMG_20250615_091210.jpg to IMG_20250615_091213.jpg; with the three above, seven files in
    // all.
    for (int i = 0; i < 4; ++i)
        make(u"IMG_20250615_0912%1.jpg"_s.arg(10 + i), 200'000 + i);
    HomeNav::tab().set(HomeNav::Settings);
    auto* settings = driver::waitFor<SettingsScreen>(window);
    auto* panel = settings ? settings->findChild<DesktopSyncSettings*>() : nullptr;
    check(panel, "auto-upload panel for backup control");
    if (!panel) return;
    QString documents;
    for (const SyncFolder& f : DesktopSync::folders())
        if (f.local.contains(u"Documents"_s)) documents = f.local;
    DesktopSync::setFolderPaused(documents, true);
    // Two refusals first, then uploads slow enough to be seen waiting.
    service.fault(QJsonObject{{"path", "/api/files"}, {"method", "POST"}, {"action", "status"},
                              {"status", 413}, {"body", R"({"error":"Storage quota exceeded"})"},
                              {"contentType", "application/json"}, {"count", 2}});
    // At 1 KB/s a file of 200,000 bytes needs more than three minutes, so the list does not empty
    // while it is photographed.
    Desktop::uploadLimit.setForRun(1); // KB/s
    // Held while the folder is added, so that its rules are in place before its first scan.
    DesktopSync::setPaused(true);
    try {
        QCoro::waitFor(DesktopSync::add(camera, u"PC Backup/Camera Roll"_s, true));
    } catch (...) {
        check(false, "camera folder");
    }
    // Given while uploading is paused; the next line lets the first scan start with these rules in
    // place.
    DesktopSync::setFolderRules(camera, {u"*.tmp"_s, u"node_modules/"_s, u"~$*"_s}, 2 * 1024 * 1024);
    DesktopSync::setPaused(false);
    check(QTest::qWaitFor(
              [&] {
                  int failed = 0;
                  for (const BackupEntry& e : DesktopSync::pending())
                      failed += e.state == BackupEntry::State::Failed;
                  // Seven entries: two refused by the fault, one over the size limit and four
                  // waiting. Before that the list is still filling up.
                  return failed == 2 && DesktopSync::pending().size() == 7;
              },
              20000),
          "backup list staged");
    service.clearFaults();
    panel->queue()->refresh();
    auto* scroll = settings->findChild<QScrollArea*>();
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const QString suffix = mode == ThemeMode::Light ? u"light"_s : u"dark"_s;
        setTheme(mode);
        // The folders at the top, the list under them.
        const auto toPanel = [&] {
            // The panel's position is measured in the scrolled content, less 8 px of space above
            // it. It is worked out anew after each resize, since a new width moves what lies above
            // the panel.
            if (scroll && scroll->widget())
                scroll->verticalScrollBar()->setValue(
                    panel->mapTo(scroll->widget(), QPoint(0, 0)).y() - 8);
        };
        // Tall enough for the folders and the list in one picture.
        const QRect normal = window->geometry();
        // save() walks both widths but keeps this height, so the added 420 px hold for all its
        // measurements.
        window->resize(normal.width(), normal.height() + 420);
        QTest::qWait(300);
        toPanel();
        save(window, u"auto-upload-backup-"_s + suffix);
        window->resize(kNarrowestWidth, normal.height() + 420);
        QTest::qWait(300);
        toPanel();
        save(window, u"auto-upload-backup-narrow-"_s + suffix);
        window->setGeometry(normal);
        QTest::qWait(300);
        spawn(panel->_editRules(camera));
        check(QTest::qWaitFor([&] { return window->findChild<QWidget*>(u"syncExclude"_s); }, 5000),
              "rules dialog");
        save(window, u"auto-upload-rules-"_s + suffix);
        // Cancelled, so the rules set above still apply in the second theme.
        if (auto* cancel = window->findChild<QPushButton*>(u"dialogCancel"_s)) cancel->click();
        QTest::qWait(300);
        if (g_accessibility) break;
    }
    setTheme(ThemeMode::Light);
    // Back as the other pictures expect it.
    DesktopSync::setPaused(true);
    // Uploading is paused first: otherwise the folder could queue the cancelled files again before
    // it is removed.
    Desktop::cancelAll();
    Desktop::uploadLimit.setForRun(0);
    for (const SyncFolder& f : DesktopSync::folders())
        if (f.local == camera) QCoro::waitFor(DesktopSync::remove(f));
    DesktopSync::setPaused(false);
    DesktopSync::setFolderPaused(documents, false);
    HomeNav::tab().set(HomeNav::Files);
    QTest::qWait(200);
}
} // namespace

// Goes from the sign-in screens through the captures in light and then in dark, and ends with the
// transfers, whose staged faults would get in the way of the rest. Without the service, the app or
// the sign-in screen it returns 1 at once; later problems are counted and the walk goes on.
int main(int argc, char** argv) {
    // Has to be set before the application object exists; the web engine needs it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Qt derives the places for settings and data from these two names, so the run keeps apart
    // from an installed app.
    QApplication::setOrganizationName(u"Pelloria"_s);
    QApplication::setApplicationName(u"PelloriaScreenshots"_s);
    QStringList args = QApplication::arguments().mid(1);
    driver::useSignInProgram();
    // removeAll() both tells whether the switch was given and takes it out, so that what is left
    // at the end is the output folder.
    g_checkOnly = args.removeAll(u"--check"_s) > 0;
    g_accessibility = args.removeAll(u"--accessibility"_s) > 0;
    g_checkOnly = g_checkOnly || g_accessibility;
    // The machine's own fonts in place of the bundled ones: layouts must not depend on them.
    const bool systemFonts = args.removeAll(u"--system-fonts"_s) > 0;
    g_out = !args.isEmpty() ? args.first() : u"screenshots"_s;
    if (!g_checkOnly) QDir().mkpath(g_out);

    DevService service;
    if (!service.start({u"--demo"_s})) return 1;
    service.putFile(
        u"alice@pelloria.test"_s,
        u"A folder whose name is far too long for the title bar of a narrow "
                       "window/A subfolder with a long name as well/notes.txt"_s,
        "notes");
    service.putFile(u"alice@pelloria.test"_s, u"Documents/Brochure 2025.pdf"_s,
                    QByteArray(245760, 'b'));
    // Fourteen photos, numbered in steps of three from IMG_2041.jpg to IMG_2080.jpg.
    for (int i = 0; i < 14; ++i)
        service.putFile(u"alice@pelloria.test"_s,
                        u"Photos/Trip to the coast/IMG_%1.jpg"_s.arg(2041 + i * 3), tripPhoto(i));
    service.putFile(u"alice@pelloria.test"_s, u"Photos/Trip to the coast/Route.pdf"_s,
                    QByteArray(81920, 'r'));

    QWidget window;
    window.setGeometry(10, 10, 1180, 780);
    window.setMinimumSize(kNarrowestWidth, 480);
    // The app gets the address of the demo service and the file with the authority that signed its
    // certificate, so its HTTPS connections are accepted.
    const QString error = app::startUp(&window, {u"--origin"_s, service.origin(),
                                                 u"--ca-file"_s, service.caFile()});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Comes after startUp(), because it can only remove fonts that have been registered by then.
    if (systemFonts) QFontDatabase::removeAllApplicationFonts();
    spawn(ThemeChoice::set(ThemeMode::Light));

    auto* login = driver::waitFor<LoginScreen>(&window);
    check(login, "sign-in screen");
    if (!login) return 1;
    check(waitForSignInPage(login), "sign-in window");
    saveScreen(u"signin-window-light"_s);
    if (login->signInProcess()) login->signInProcess()->close();
    check(QTest::qWaitFor([&] { return !login->isWindowOpen(); }, 20000), "sign-in window closes");
    save(&window, u"signin-light"_s);
    // The message when the sign-in program cannot start.
    SignInProcess::setProgram(QDir(g_out).filePath(u"no-such-program"_s));
    login->_openWindow();
    // The process has to be gone as well as the window, so the picture shows the message left
    // behind by the failed start.
    check(QTest::qWaitFor([&] { return !login->isWindowOpen() && !login->signInProcess(); }, 20000),
          "sign-in program failure");
    save(&window, u"signin-error-light"_s);
    // Puts the real program and its test switch back; without this the later windows would fail in
    // the same way.
    driver::useSignInProgram();
    setTheme(ThemeMode::Dark);
    save(&window, u"signin-error-dark"_s);
    login->_openWindow();
    check(waitForSignInPage(login), "sign-in window after a failure");
    login->signInProcess()->close();
    check(QTest::qWaitFor([&] { return !login->isWindowOpen(); }, 20000), "sign-in window closes again");
    save(&window, u"signin-dark"_s);
    login->_openWindow();
    check(waitForSignInPage(login), "sign-in window again");
    saveScreen(u"signin-window-dark"_s);

    // Hands the values over and returns; it does not tell whether the sign-in worked. That shows
    // in the wait for the home screen below.
    check(driver::submitSignInForm(login, u"alice@pelloria.test"_s,
                                   u"alice-demo"_s),
          "sign-in form");
    const bool home = driver::waitFor<HomeScreen>(&window, {}, 20000) != nullptr;
    check(home, "home after sign-in");

    QTemporaryDir updateDir;
    // Downloaded installers go to a temporary folder that is deleted when main() ends, so it has
    // to be set before capturesUpdate().
    Desktop::_setUpdateFolder(updateDir.path());
    setTheme(ThemeMode::Light);
    capturesSignedIn(&window, service, u"light"_s);
    capturesPhotos(&window, u"light"_s);
    capturesUpdate(&window, service, u"light"_s);
    capturesShare(&window, u"light"_s);
    capturesZip(&window, service, u"light"_s);
    capturesViewers(&window, service, u"light"_s);
    capturesLinks(&window, u"light"_s);
    capturesSharing(&window, service, u"light"_s);
    capturesSettings(&window, u"light"_s);
    capturesBackupControl(&window, service);
    // The names do not depend on the theme: the accessibility walk visits each state once.
    if (!g_accessibility) {
        setTheme(ThemeMode::Dark);
        capturesSignedIn(&window, service, u"dark"_s);
        capturesPhotos(&window, u"dark"_s);
        capturesUpdate(&window, service, u"dark"_s);
        capturesShare(&window, u"dark"_s);
        capturesZip(&window, service, u"dark"_s);
        capturesViewers(&window, service, u"dark"_s);
        capturesLinks(&window, u"dark"_s);
        capturesSharing(&window, service, u"dark"_s);
        capturesSettings(&window, u"dark"_s);
    }
    QTemporaryDir staged;
    // Staged last, since its fault keeps refusing uploads until clearFaults() below. The local
    // files live in `staged`, which has to outlast both passes.
    stageTransfers(service, staged.path());
    // The dark theme is still on from the block above. In an accessibility run that block is
    // skipped and the theme is light; the suffix is then no more than a label.
    capturesTransfers(&window, u"dark"_s);
    capturesFolderDownload(&window, u"dark"_s);
    if (!g_accessibility) {
        setTheme(ThemeMode::Light);
        capturesTransfers(&window, u"light"_s);
        capturesFolderDownload(&window, u"light"_s);
    }
    // Cancelled before the faults are cleared, so that the retrying uploads do not go through at
    // the last moment.
    Desktop::cancelAll();
    service.clearFaults();
    // Stopped here rather than at exit: the web engine's shutdown may end the process first.
    service.stop();
    // Written out by hand, because an early end of the process would lose what is still in the
    // buffer.
    std::fflush(stdout);
    if (g_failures > 0) std::fprintf(stderr, "screenshots: %d problems\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
