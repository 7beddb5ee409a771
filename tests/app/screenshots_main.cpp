// Signs in to a demo service and saves PNGs of the main screens in light and dark, so
// the look can be reviewed without clicking through the app. In every state it also walks
// the visible widgets, at the window's default width and at its narrowest, and fails on
// text that does not fit; with "--check" it only does that (the screen-walk test).

#include "app_driver.h"
#include "app_main.h"
#include "devservice.h"
#include "fit_check.h"
#include "home_nav.h"
#include "screens/file_list.h"
#include "screens/files_attach.h"
#include "screens/files_screen.h"
#include "screens/home_screen.h"
#include "screens/search_screen.h"
#include "task_util.h"
#include "theme_choice.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <cstdio>

namespace {

QString g_out;
int g_failures = 0;
bool g_checkOnly = false;
// The host window's minimum width: the narrowest the app is ever shown at.
constexpr int kNarrowestWidth = 640;

// Walks the state at the window's own width and at the narrowest one.
void checkFit(QWidget* window, const QString& state) {
    const QSize size = window->size();
    for (int width : {size.width(), kNarrowestWidth}) {
        window->resize(width, size.height());
        QTest::qWait(120);
        for (const QString& misfit : fit_check::misfits(window, width)) {
            std::fprintf(stderr, "%s at %d px: %s\n", qPrintable(state), width, qPrintable(misfit));
            ++g_failures;
        }
    }
    window->resize(size);
    QTest::qWait(120);
    std::printf("walked %s\n", qPrintable(state));
}

void save(QWidget* window, const QString& name) {
    QTest::qWait(350); // animations settle
    checkFit(window, name);
    if (g_checkOnly) return;
    const QString path = QDir(g_out).filePath(name + QStringLiteral(".png"));
    QPixmap shot = window->grab();
    if (!shot.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void saveScreen(const QString& name) {
    // The whole screen exists only on a real display server.
    if (g_checkOnly || QGuiApplication::platformName() == QLatin1StringView("offscreen")) return;
    QTest::qWait(400);
    const QString path = QDir(g_out).filePath(name + QStringLiteral(".png"));
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(path)) ++g_failures;
    std::printf("%s\n", qPrintable(path));
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "screenshots: %s\n", what);
        ++g_failures;
    }
}

void setTheme(ThemeMode mode) {
    spawn(ThemeChoice::set(mode));
    QTest::qWait(300);
}

void typeInto(QLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
}

void capturesSignedIn(QWidget* window, DevService& service, const QString& suffix) {
    auto* files = driver::waitFor<FilesScreen>(window);
    check(files, "files screen");
    if (!files) return;
    files->_open(QString());
    check(QTest::qWaitFor([&] { return !files->loading() && files->prefix().isEmpty(); }, 10000),
          "root listing");
    save(window, QStringLiteral("files-root-") + suffix);

    files->_open(QStringLiteral("Documents/Reports/"));
    check(QTest::qWaitFor([&] { return !files->loading() && files->body()->currentIndex() != 0; },
                          10000),
          "folder listing");
    save(window, QStringLiteral("files-folder-") + suffix);

    files->_open(QStringLiteral("Empty folder/"));
    check(QTest::qWaitFor([&] { return !files->loading() && files->items().isEmpty(); }, 10000),
          "empty folder");
    save(window, QStringLiteral("files-empty-") + suffix);

    files->_open(QStringLiteral(
        "A folder whose name is far too long for the title bar of a narrow window/"));
    check(QTest::qWaitFor([&] { return !files->loading() && !files->items().isEmpty(); }, 10000),
          "long folder name");
    save(window, QStringLiteral("files-long-name-") + suffix);

    service.fault(QJsonObject{
        {"path", "/api/files"},
        {"action", "status"},
        {"status", 500},
        {"body",
         R"({"error":"The service is taking a break for maintenance and will be back within the hour."})"},
        {"contentType", "application/json"}});
    spawn(files->_load());
    check(QTest::qWaitFor([&] { return files->error().has_value(); }, 10000), "load error");
    service.clearFaults();
    save(window, QStringLiteral("files-error-") + suffix);

    files->_open(QString());
    QTest::qWaitFor([&] { return !files->loading(); }, 10000);
    QTest::qWait(300);
    const QList<DriveItem> items = files->items();
    for (int i = 0; i < items.size() && i < 3; i += 2)
        files->_toggle(items.at(i));
    save(window, QStringLiteral("selection-") + suffix);

    spawn(files->_trashSelected());
    save(window, QStringLiteral("confirm-") + suffix);
    if (auto* cancel = window->findChild<QPushButton*>(QStringLiteral("dialogCancel")))
        cancel->click();
    QTest::qWait(300);
    files->_clearSelection();

    for (const DriveItem& it : items) {
        if (!it.isFolder) {
            files_attach::openItemActions(files, it);
            break;
        }
    }
    save(window, QStringLiteral("menu-sheet-") + suffix);
    // A click on the dimmed part closes the sheet, as a user would.
    if (auto* sheet = window->findChild<QWidget*>(QStringLiteral("menuSheet")))
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::qWait(300);

    util::toast(files, QStringLiteral("Moved 2 to trash, 1 failed"));
    save(window, QStringLiteral("toast-") + suffix);

    spawn(files->_search());
    auto* search = driver::waitFor<SearchScreen>(window);
    check(search, "search screen");
    if (!search) return;
    save(window, QStringLiteral("search-start-") + suffix);
    typeInto(search->field(), QStringLiteral("report"));
    check(QTest::qWaitFor([&] { return search->results().has_value() && !search->searching(); },
                          10000),
          "search results");
    save(window, QStringLiteral("search-results-") + suffix);
    typeInto(search->field(), QStringLiteral("zzzz"));
    QTest::qWaitFor(
        [&] { return search->results() && search->results()->isEmpty() && !search->searching(); },
        10000);
    save(window, QStringLiteral("search-empty-") + suffix);
    search->finish(std::nullopt);
    QTest::qWait(200);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelloria"));
    QApplication::setApplicationName(QStringLiteral("PelloriaScreenshots"));
    QStringList args = QApplication::arguments().mid(1);
    g_checkOnly = args.removeAll(QStringLiteral("--check")) > 0;
    g_out = !args.isEmpty() ? args.first() : QStringLiteral("screenshots");
    if (!g_checkOnly) QDir().mkpath(g_out);

    DevService service;
    if (!service.start({QStringLiteral("--demo")})) return 1;
    service.putFile(
        QStringLiteral("alice@pelloria.test"),
        QStringLiteral("A folder whose name is far too long for the title bar of a narrow "
                       "window/A subfolder with a long name as well/notes.txt"),
        "notes");

    QWidget window;
    window.setGeometry(10, 10, 1180, 780);
    window.setMinimumSize(kNarrowestWidth, 480);
    const QString error = app::startUp(&window, {QStringLiteral("--origin"), service.origin(),
                                                 QStringLiteral("--ca-file"), service.caFile()});
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    spawn(ThemeChoice::set(ThemeMode::Light));

    auto* login = driver::waitFor<LoginScreen>(&window);
    check(login, "sign-in screen");
    if (!login) return 1;
    QTest::qWaitFor([&] { return login->signInWindow() != nullptr; }, 10000);
    QTest::qWait(1500);
    saveScreen(QStringLiteral("signin-window-light"));
    login->signInWindow()->close();
    QTest::qWait(200);
    save(&window, QStringLiteral("signin-light"));
    setTheme(ThemeMode::Dark);
    save(&window, QStringLiteral("signin-dark"));
    login->_openWindow();
    QTest::qWait(1500);
    saveScreen(QStringLiteral("signin-window-dark"));

    check(driver::submitSignInForm(login, QStringLiteral("alice@pelloria.test"),
                                   QStringLiteral("alice-demo")),
          "sign-in form");
    const bool home = driver::waitFor<HomeScreen>(&window, {}, 20000) != nullptr;
    check(home, "home after sign-in");

    setTheme(ThemeMode::Light);
    capturesSignedIn(&window, service, QStringLiteral("light"));
    setTheme(ThemeMode::Dark);
    capturesSignedIn(&window, service, QStringLiteral("dark"));
    // Stopped here rather than at exit: the web engine's shutdown may end the process first.
    service.stop();
    std::fflush(stdout);
    if (g_failures > 0) std::fprintf(stderr, "screenshots: %d problems\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
