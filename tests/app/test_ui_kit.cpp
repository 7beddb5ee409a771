/*
 * Drives the widget kit, its overlays, the theme and the page navigation through real windows and
 * events, then checks what they draw, answer or leave behind. The cases share one window, which
 * initTestCase() creates and most overlays open in, so an overlay has to be gone before the next
 * case searches the window by object name. Dialogs are coroutines while test slots are plain
 * functions: a case starts one through Pending, finds its widgets, acts on them, waits for the end
 * and only then reads the answer. The theme and HomeNav are global state too, so cases that change
 * them finish by putting light back or clearing the handler.
 */
#include "fit_check.h"
#include "nav/home_nav.h"
#include "nav/nav.h"
#include "nav/page.h"
#include "shell/upload_dialogs.h"
#include "task_util.h"
#include "ui/theme.h"
#include "widgets/overlay.h"
#include "widgets/reading_order.h"
#include "widgets/setting_row.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

// Runs a dialog coroutine and keeps its answer once it completes.
template <typename T> struct Pending {
    // Shared between Pending and the running coroutine. A failed QVERIFY returns from the test at
    // once and destroys the Pending on its stack; the coroutine's own reference keeps the state
    // valid if the dialog finishes after that.
    struct State {
        bool done = false;
        // Empty until the dialog has answered, which also keeps "no answer yet" apart from an
        // answer that is itself an empty optional, as askText() can give.
        std::optional<T> value;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    void start(QCoro::Task<T> task) {
        // The lambda captures nothing and takes the task and the state as parameters, because
        // parameters are kept in the coroutine frame. Captures would live in the temporary lambda,
        // which is gone when this statement ends, while the coroutine may still be suspended.
        spawn([](QCoro::Task<T> t, std::shared_ptr<State> out) -> QCoro::Task<void> {
            // The value is stored before the flag is raised, so whoever sees done can read the
            // answer.
            out->value.emplace(co_await std::move(t));
            out->done = true;
        }(std::move(task), state));
    }
    // Runs the event loop while polling, which is what lets the dialog proceed. A dialog that
    // never ends gives false after 5 s instead of hanging the run.
    bool waitDone() {
        return QTest::qWaitFor([&] { return state->done; }, 5000);
    }
    // Call it only after waitDone() has returned true; before that the optional is empty and
    // reading it is undefined.
    const T& answer() const { return *state->value; }
};

// Qt Test runs initTestCase() once before everything else, wherever it is declared, and init()
// before each case and each data row. A slot ending in _data supplies the rows for the slot of the
// same name.
class TestUiKit : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> m_window;

    // Searches the shared window at any depth for a child of this type and object name, polling
    // because an overlay may not be built yet when the case asks. Gives null after 3 s, so callers
    // check the result before relying on it.
    template <typename W> W* find(const QString& name) {
        W* w = nullptr;
        QTest::qWaitFor([&] { return (w = m_window->findChild<W*>(name)) != nullptr; }, 3000);
        return w;
    }

    // A grab as the screen shows it: what is transparent shows the black of a window
    // without a compositor. The colour most pixels have, and the farthest any pixel's
    // lightness is from it (the text on it), both 0..255.
    static std::pair<int, int> backgroundAndContrast(QWidget* w) {
        // Premultiplied pixels have their colour already scaled by alpha, so a fully transparent
        // one counts as 0, that is black.
        QImage shot = w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QHash<int, int> counts;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) ++counts[qGray(shot.pixel(x, y))];
        // Starting at 0 needs no special case: if no pixel is black its count is 0 and the first
        // lightness met replaces it. With 900 pixels at 250 and 100 at 30 the background is 250.
        int background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(background)) background = it.key();
        // The extreme counts, not the average, because text covers few pixels: in the same example
        // the contrast is |30 - 250| = 220. A widget of one flat colour gives 0.
        int contrast = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            contrast = qMax(contrast, qAbs(it.key() - background));
        return {background, contrast};
    }

private slots:
    // Waits for the last confirm dialog to leave the window. If its button were still there,
    // find() could return it and the next case would click a dialog that is already closing.
    void init() {
        // Overlays of the previous case fade out before they go.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !m_window ||
                       !m_window->findChild<QPushButton*>(u"dialogConfirm"_s);
            },
            3000));
    }
    // Qt's own file dialog, as the upload picker opens it, wears the theme: its column
    // header and its completion popup have the theme's background and readable text.
    void stockDialogsFollowTheTheme_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void stockDialogsFollowTheTheme() {
        QFETCH(bool, dark);
        theme::apply(dark ? Brightness::Dark : Brightness::Light);
        // A guard rather than a last line, because a failing QVERIFY returns from the middle of
        // the function and the cases after it would run in the dark theme.
        const auto restore = qScopeGuard([] { theme::apply(Brightness::Light); });
        QTemporaryDir dir;
        // Two of the three names start with "al", so typing that later leaves the completer
        // something to offer.
        for (const char* name : {"alpha.txt", "alpine.txt", "beta.txt"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        DialogUploadPicker picker;
        Pending<QStringList> picked;
        picked.start(picker.pickFiles());
        QFileDialog* dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            // The picker is not given the shared window, so find() would not reach its dialog; it
            // is looked for among the application's top-level windows instead.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == u"uploadDialog"_s && w->isVisible())
                    dialog = qobject_cast<QFileDialog*>(w);
            return dialog != nullptr;
        }, 5000));
        dialog->setDirectory(dir.path());
        auto* tree = dialog->findChild<QTreeView*>();
        QVERIFY(tree);
        // The file model loads a directory in the background, so the rows arrive some time after
        // setDirectory(). Three rows mean the listing is complete.
        QVERIFY(QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 3; }, 5000));
        QVERIFY(tree->header()->isVisible());
        const auto [headerBack, headerText] = backgroundAndContrast(tree->header());

        auto* edit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        QVERIFY(edit);
        edit->setFocus();
        // Typed as key events, since a completer opens its popup for edits by the user and not for
        // text set from code.
        QTest::keyClicks(edit, u"al"_s);
        QAbstractItemView* popup = edit->completer() ? edit->completer()->popup() : nullptr;
        QVERIFY(popup);
        QVERIFY(QTest::qWaitFor([&] { return popup->isVisible(); }, 5000));
        // Lets pending layout and paint events run before the popup is grabbed.
        QTest::qWait(50);
        const auto [popupBack, popupText] = backgroundAndContrast(popup);

        // Reduced to a grey level so that it is on the same 0..255 scale as the measured
        // backgrounds.
        const int surface = qGray((dark ? Tok::dark() : Tok::light()).surface.rgb());
        for (const auto& [what, back, text] : {std::tuple{"header", headerBack, headerText},
                                               std::tuple{"completion popup", popupBack, popupText}}) {
            // The tolerance leaves room for a slightly different shade but not for the other
            // theme's. With a surface of 255, a background of 216 is 39 away and passes, while 215
            // is 40 away and fails.
            QVERIFY2(qAbs(back - surface) < 40,
                     qPrintable(u"%1 background %2, the theme's %3"_s.arg(what).arg(back).arg(surface)));
            QVERIFY2(text > 90, qPrintable(u"%1 text contrast %2"_s.arg(what).arg(text)));
        }
        // The popup is closed first, then the dialog is rejected so that the coroutine can end.
        // Waiting for that end matters because the picker and the temporary directory are locals
        // of this case.
        QTest::keyClick(popup, Qt::Key_Escape);
        dialog->reject();
        QVERIFY(picked.waitDone());
    }

    // The theme is installed before the first widget is made. The window must really be on screen
    // before any case runs, since the cases send it mouse and key events and move the focus inside
    // it.
    void initTestCase() {
        theme::install();
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The rule behind the rows: the selection stops before the last dot, and covers everything if
    // there is no dot or the only one comes first. In "archive.tar.gz" the last dot is at index
    // 11, so the 11 characters of "archive.tar" are selected.
    void askTextSelectsTheBaseName_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("selected");
        QTest::newRow("extension kept") << "report.pdf"
                                        << "report";
        QTest::newRow("only the last dot counts") << "archive.tar.gz"
                                                  << "archive.tar";
        QTest::newRow("several dots") << "a.b.c"
                                      << "a.b";
        QTest::newRow("dot file selects all") << ".env"
                                              << ".env";
        QTest::newRow("no dot selects all") << "Makefile"
                                            << "Makefile";
        QTest::newRow("empty") << ""
                               << "";
    }
    void askTextSelectsTheBaseName() {
        QFETCH(QString, initial);
        QFETCH(QString, selected);
        Pending<std::optional<QString>> dialog;
        util::AskTextOptions options;
        options.initial = initial;
        dialog.start(util::askText(m_window.get(), u"Rename"_s, options));
        auto* field = find<QLineEdit>(u"dialogField"_s);
        QVERIFY(field);
        QCOMPARE(field->text(), initial);
        QCOMPARE(field->selectedText(), selected);
        // With no text the selection comparison passes trivially, so the cursor position is
        // checked as well.
        if (initial.isEmpty()) QCOMPARE(field->cursorPosition(), 0);
        find<QPushButton>(u"dialogCancel"_s)->click();
        QVERIFY(dialog.waitDone());
        // Cancelling gives an empty optional. That differs from confirming an empty field, which
        // gives an optional holding an empty string.
        QCOMPARE(dialog.answer(), std::optional<QString>());
        // init() looks only for the confirm button, so the case itself waits for the field to go.
        // Otherwise the next row could find this row's field, with the wrong initial text.
        QTest::qWaitFor(
            [&] { return !m_window->findChild<QLineEdit*>(u"dialogField"_s); }, 2000);
    }

    // Confirms a field of three spaces. The answer must be an engaged optional with an empty
    // string: trimmed, but still an answer and not a cancel.
    void askTextReturnsTheTrimmedText() {
        Pending<std::optional<QString>> dialog;
        dialog.start(util::askText(m_window.get(), u"New folder"_s));
        auto* field = find<QLineEdit>(u"dialogField"_s);
        QVERIFY(field);
        field->setText(u"   "_s);
        // Raises the signal directly, so the case needs neither keyboard focus nor an active
        // window.
        emit field->returnPressed();
        QVERIFY(dialog.waitDone());
        QCOMPARE(dialog.answer(), std::optional<QString>(QString()));
        QTest::qWaitFor(
            [&] { return !m_window->findChild<QLineEdit*>(u"dialogField"_s); }, 2000);
    }

    void confirmAnswersOnlyTheConfirmingButton_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirm") << "confirm" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("click outside") << "outside" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    // Each row opens the same dialog and leaves it another way; only a click on the confirming
    // button may answer true.
    void confirmAnswersOnlyTheConfirmingButton() {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        Pending<bool> dialog;
        dialog.start(util::confirm(m_window.get(), u"Move 1 item to trash?"_s,
                                   u"You can restore them"_s,
                                   u"Move to trash"_s, true));
        auto* ok = find<QPushButton>(u"dialogConfirm"_s);
        QVERIFY(ok);
        QCOMPARE(ok->property("variant").toString(), u"danger"_s);
        // Goes up two levels from the button, through the dialog's card to the layer behind it.
        // This depends on how the dialog is nested: an extra container around the buttons would
        // make it stop at the wrong widget, and the click at (5, 5) would no longer land outside
        // the card.
        QWidget* scrim = ok->parentWidget()->parentWidget();
        if (how == QLatin1StringView("confirm"))
            ok->click();
        else if (how == QLatin1StringView("cancel"))
            find<QPushButton>(u"dialogCancel"_s)->click();
        else if (how == QLatin1StringView("outside"))
            QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(scrim, Qt::Key_Escape);
        QVERIFY(dialog.waitDone());
        QCOMPARE(dialog.answer(), answer);
        QTest::qWaitFor(
            [&] { return !m_window->findChild<QPushButton*>(u"dialogConfirm"_s); },
            2000);
    }

    // Tab reads a page built out of order (its bar added last, above its content) row by
    // row, a declared column as one block, and a button added to a section later in its
    // place, with no call after the first.
    void tabFollowsReadingOrder() {
        QWidget page;
        page.resize(600, 400);
        auto* col = new QVBoxLayout(&page);
        auto* content = new QWidget;
        auto* columns = new QHBoxLayout(content);
        auto* left = new QWidget;
        auto* leftCol = new QVBoxLayout(left);
        auto* right = new QWidget;
        auto* rightCol = new QVBoxLayout(right);
        columns->addWidget(left);
        columns->addWidget(right);
        auto button = [](const QString& name) {
            auto* b = new QPushButton(name);
            b->setObjectName(name);
            return b;
        };
        // The right column is filled before the left, and the bar comes last, so the order of
        // creation, which Qt's tab chain follows by default, is wrong on purpose.
        rightCol->addWidget(button(u"right1"_s));
        rightCol->addWidget(button(u"right2"_s));
        leftCol->addWidget(button(u"left1"_s));
        leftCol->addWidget(button(u"left3"_s));
        col->addWidget(content);
        auto* bar = new QWidget;
        auto* barRow = new QHBoxLayout(bar);
        barRow->addWidget(button(u"barAction"_s));
        barRow->insertWidget(0, button(u"back"_s));
        col->insertWidget(0, bar);
        // Without the two groups the columns would be read across, with left1 followed by right1,
        // because their buttons stand side by side.
        ui::readAsGroup(left);
        ui::readAsGroup(right);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The application has a focus widget only while one of its windows is active, and walk()
        // sends its keys to that widget.
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        ui::followReadingOrder(&page);
        // Goes in between left1 and left3 with no second call to followReadingOrder(); the wait
        // below runs the event loop so that the order can catch up.
        leftCol->insertWidget(1, button(u"left2"_s)); // a section rebuilt after the call
        QTest::qWait(50);

        // The page has seven buttons, so seven steps make one full round: the list starts with the
        // neighbour of the starting button and ends with that button itself. This is why the
        // backward walk can start from "back" again without setting the focus.
        auto walk = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
            QStringList names;
            for (int i = 0; i < 7; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key, mods);
                names << QApplication::focusWidget()->objectName();
            }
            return names;
        };
        page.findChild<QWidget*>(u"back"_s)->setFocus(Qt::TabFocusReason);
        QCOMPARE(walk(Qt::Key_Tab, {}), (QStringList{u"barAction"_s, u"left1"_s, u"left2"_s, u"left3"_s,
                                                     u"right1"_s, u"right2"_s, u"back"_s}));
        QCOMPARE(walk(Qt::Key_Backtab, Qt::ShiftModifier),
                 (QStringList{u"right2"_s, u"right1"_s, u"left3"_s, u"left2"_s, u"left1"_s,
                              u"barAction"_s, u"back"_s}));
    }

    // While a dialog or sheet is open, Tab and Shift+Tab go round its controls and never to
    // the page behind; Escape closes it and the keyboard is back where it was.
    void overlaysKeepTheKeyboard_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dialog") << "dialog";
        QTest::newRow("menu sheet") << "menu";
        QTest::newRow("sheet") << "sheet";
    }
    void overlaysKeepTheKeyboard() {
        QFETCH(QString, kind);
        QWidget* window = m_window.get();
        // The opener holds the focus before the overlay opens and must get it back at the end. The
        // second button is another tab stop on the page, there to catch a Tab that leaves the
        // overlay.
        auto* opener = new QPushButton(u"Open"_s, window);
        auto* behind = new QPushButton(u"Behind"_s, window);
        opener->move(10, 10);
        behind->move(10, 60);
        opener->show();
        behind->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        opener->setFocus(Qt::TabFocusReason);
        Pending<bool> open;
        if (kind == u"dialog"_s) {
            open.start(util::confirm(window, u"Delete?"_s, u"It goes for good"_s, u"Delete"_s, true));
        } else if (kind == u"menu"_s) {
            // The two sheet calls are wrapped to return true, so that all three kinds fit one
            // Pending<bool>. The window is passed as a parameter for the same reason as in
            // Pending::start().
            open.start([](QWidget* w) -> QCoro::Task<bool> {
                co_await ui::showMenuSheet(w, [] {
                    return QList<QWidget*>{new ui::MenuRow(util::Glyph::Pencil, u"Rename"_s, [] {}),
                                           new ui::MenuRow(util::Glyph::Trash, u"Delete"_s, [] {})};
                });
                co_return true;
            }(window));
        } else {
            open.start([](QWidget* w) -> QCoro::Task<bool> {
                co_await ui::showSheet(w, [](std::function<void()> close) {
                    auto* content = new QWidget;
                    auto* col = new QVBoxLayout(content);
                    col->addWidget(new ui::Text(u"Share"_s, 16, 600));
                    col->addWidget(new QLineEdit);
                    auto* done = new ui::Button(u"Done"_s);
                    QObject::connect(done, &QPushButton::clicked, content, close);
                    col->addWidget(done);
                    return content;
                });
                co_return true;
            }(window));
        }
        // A QPointer turns null when its widget is deleted, which is how the case later notices
        // that the overlay is really gone and not just hidden.
        QPointer<QWidget> scrim;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Recognises the overlay by its property, because the three kinds share no object
                // name or type that the case could search for.
                for (QWidget* w : window->findChildren<QWidget*>())
                    if (w->property("pelloriaOverlay").toBool() && w->isVisible()) scrim = w;
                return scrim != nullptr;
            },
            3000));
        QTest::qWait(250); // the sheet has risen
        QVERIFY2(scrim->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == scrim,
                 "the keyboard is in the overlay once it opens");
        // Counts the visible widgets that accept Tab, so the expected round follows each overlay's
        // content. At least two are required: with a single control, a Tab that does nothing would
        // pass.
        int controls = 0;
        for (QWidget* w : scrim->findChildren<QWidget*>())
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) ++controls;
        QVERIFY(controls >= 2);
        for (const auto& [key, mods] : {std::pair{Qt::Key_Tab, Qt::KeyboardModifiers()},
                                        std::pair{Qt::Key_Backtab, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
            // Takes two full rounds and one step more, so the wrap from the last control to the
            // first is crossed whatever the starting point: two controls make 5 steps. The set
            // must then match the count exactly, as fewer means a control Tab cannot reach and
            // more means a stop that was not counted.
            QSet<QWidget*> seen;
            for (int i = 0; i < 2 * controls + 1; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key, mods);
                QWidget* now = QApplication::focusWidget();
                QVERIFY2(now && scrim->isAncestorOf(now),
                         qPrintable(u"step %1 left the overlay for %2"_s.arg(i).arg(
                             now ? QString::fromLatin1(now->metaObject()->className()) : u"nothing"_s)));
                seen.insert(now);
            }
            QCOMPARE(int(seen.size()), controls);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(open.waitDone());
        QVERIFY(QTest::qWaitFor([&] { return !scrim; }, 2000));
        QCOMPARE(QApplication::focusWidget(), opener);
        // The window outlives the case, so buttons left in it would stay visible and focusable for
        // the cases that follow.
        delete opener;
        delete behind;
    }

    // Shows both toasts with no wait in between, so the first has to be out of the window by the
    // time the second call returns, not after a fade.
    void aSecondToastReplacesTheFirst() {
        util::toast(m_window.get(), u"First"_s);
        util::toast(m_window.get(), u"Second"_s);
        QCOMPARE(util::currentToast(), u"Second"_s);
        QCOMPARE(m_window->findChildren<QWidget*>(u"pelloriaToast"_s).size(), 1);
    }

    void menuSheetRunsTheActionAfterClosing() {
        int ran = 0;
        bool sheetGoneWhenRun = false;
        QWidget* window = m_window.get();
        Pending<int> sheet;
        sheet.start([](QWidget* w, int* ran, bool* gone) -> QCoro::Task<int> {
            // The action looks up the sheet at the moment it runs and records whether it was
            // missing or hidden. The counter shows that it ran once.
            co_await ui::showMenuSheet(w, [w, ran, gone] {
                auto* row =
                    new ui::MenuRow(util::Glyph::Pencil, u"Rename"_s, [w, ran, gone] {
                        auto* sheet = w->findChild<QWidget*>(u"menuSheet"_s);
                        *gone = !sheet || !sheet->isVisible();
                        ++*ran;
                    });
                row->setObjectName(u"renameRow"_s);
                return QList<QWidget*>{row};
            });
            co_return 1;
        }(window, &ran, &sheetGoneWhenRun));
        auto* row = find<ui::MenuRow>(u"renameRow"_s);
        QVERIFY(row);
        row->click();
        QVERIFY(sheet.waitDone());
        // Waited for separately, since the sheet's coroutine may finish before the action has run.
        QVERIFY(QTest::qWaitFor([&] { return ran == 1; }, 3000));
        QVERIFY(sheetGoneWhenRun);
    }

    // "handled" is what handleKey() returns, "opened" is whether the search handler was called.
    // They differ in the last row: with the search already open the key is consumed but nothing is
    // opened again. Without a handler it is not consumed, so a focused field can still use it.
    void ctrlFRules_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("hasHandler");
        QTest::addColumn<bool>("searchOpen");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("opened");
        const int ctrl = Qt::ControlModifier, meta = Qt::MetaModifier;
        QTest::newRow("ctrl+f opens") << ctrl << true << false << true << true;
        QTest::newRow("meta+f opens") << meta << true << false << true << true;
        QTest::newRow("ctrl+shift+f ignored")
            << (ctrl | int(Qt::ShiftModifier)) << true << false << false << false;
        QTest::newRow("ctrl+alt+f ignored")
            << (ctrl | int(Qt::AltModifier)) << true << false << false << false;
        QTest::newRow("plain f ignored") << 0 << true << false << false << false;
        QTest::newRow("no files page: left to the field")
            << ctrl << false << false << false << false;
        QTest::newRow("search open: swallowed") << ctrl << true << true << true << false;
    }
    void ctrlFRules() {
        QFETCH(int, modifiers);
        QFETCH(bool, hasHandler);
        QFETCH(bool, searchOpen);
        QFETCH(bool, handled);
        QFETCH(bool, opened);
        Navigator nav;
        nav.push(new QWidget);
        nav.push(new QWidget); // a page over the home page
        // Starts on another tab, so that ending on Files proves the key switched it.
        HomeNav::tab().set(HomeNav::Settings);
        int calls = 0;
        // Only the address of this variable matters; it identifies who set the handler.
        const int owner = 0;
        if (hasHandler) HomeNav::setSearchHandler(&owner, [&] { ++calls; });
        HomeNav::searchOpen = searchOpen;
        QCOMPARE(HomeNav::handleKey(Qt::Key_F, Qt::KeyboardModifiers(modifiers)), handled);
        QCOMPARE(calls, opened ? 1 : 0);
        // Opening the search also returns to the home page, so the depth drops from 2 to 1. In
        // every other row both pages must stay.
        if (opened) {
            QCOMPARE(nav.depth(), 1);
            QCOMPARE(HomeNav::tab().value(), int(HomeNav::Files));
        } else {
            QCOMPARE(nav.depth(), 2);
        }
        // The handler holds a reference to the local counter, so it must not outlive this case.
        // The open flag is static as well and would change the outcome of the next row.
        HomeNav::clearSearchHandler(&owner);
        HomeNav::searchOpen = false;
    }

    void searchHandlerIsClearedOnlyByItsOwner() {
        // Both hold 0 but have different addresses, so the case passes only if owners are compared
        // by address and not by value.
        const int a = 0, b = 0;
        HomeNav::setSearchHandler(&a, [] {});
        HomeNav::clearSearchHandler(&b);
        QVERIFY(HomeNav::hasSearchHandler());
        HomeNav::clearSearchHandler(&a);
        QVERIFY(!HomeNav::hasSearchHandler());
    }

    void backActionAsksThePageFirst() {
        struct Guarded : Page {
            int asked = 0;
            bool keep = true;
            // True means the page has dealt with the request and stays; false lets the navigator
            // remove it.
            bool handleBack() override {
                ++asked;
                return keep;
            }
        };
        Navigator nav;
        nav.push(new QWidget);
        auto* page = new Guarded;
        nav.push(page);
        // back() returns true here although nothing was popped, because the page took the request.
        // It also returns true when it pops, and false only at the end, when a single page is
        // left.
        QVERIFY(nav.back());
        QCOMPARE(page->asked, 1);
        QCOMPARE(nav.depth(), 2);
        page->keep = false;
        QVERIFY(nav.back());
        QCOMPARE(nav.depth(), 1);
        QVERIFY(!nav.back());
    }

    // The screen walk finds text cut by its widget, and the kit's components give none.
    void fitCheckFindsCutText_data() {
        QTest::addColumn<int>("width");
        // Whether a wrapped label placed by its preferred width is cut there: with room to
        // spare it is given the height of fewer lines than it then needs.
        QTest::addColumn<bool>("preferredWidthCuts");
        QTest::newRow("narrow") << 320 << false;
        QTest::newRow("wide") << 900 << true;
    }
    void fitCheckFindsCutText() {
        QFETCH(int, width);
        QFETCH(bool, preferredWidthCuts);
        const QString message = u"Upload files, a whole folder, or a link to get started. "
                                u"This sentence makes the message wrap onto several lines."_qs;
        // Puts the content in a resizable scroll area in a window of the row's width and lets the
        // layout settle. The scroll area takes ownership of the content, so assigning the next
        // window below deletes the previous one with everything in it.
        auto build = [&](QWidget* content) {
            auto window = std::make_unique<QWidget>();
            auto* col = new QVBoxLayout(window.get());
            auto* scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setWidget(content);
            col->addWidget(scroll);
            window->resize(width, 500);
            window->show();
            QTest::qWait(50);
            return window;
        };
        auto* cut = new QWidget;
        auto* cutCol = new QVBoxLayout(cut);
        auto* label = new ui::Text(message, 13.5);
        label->setWordWrap(true);
        // The alignment makes the layout use the label's preferred width instead of stretching it
        // over the column, which is what causes the cut in the wide row.
        cutCol->addWidget(label, 0, Qt::AlignHCenter);
        cutCol->addStretch(1);
        auto window = build(cut);
        QCOMPARE(!fit_check::misfits(window.get(), width).isEmpty(), preferredWidthCuts);

        // The same message inside the kit's own component must fit at both widths, including the
        // one where the bare label is cut.
        window = build(new ui::EmptyState(util::Glyph::FolderOpen, u"This folder is empty"_qs,
                                          message, new ui::Button(u"Upload"_qs)));
        QVERIFY2(fit_check::misfits(window.get(), width).isEmpty(),
                 qPrintable(fit_check::misfits(window.get(), width).join(u'\n')));

        // A long title: cut with an ellipsis in the top bar, too wide anywhere else.
        const QString longTitle = QString(u"A very long folder name "_qs).repeated(6);
        auto* bar = new ui::TopBar;
        bar->setTitle(new ui::Text(longTitle, 17, 600));
        window = build(bar);
        // A title of 144 characters must not push the window wider, or the check would be run
        // against a width the window no longer has.
        QCOMPARE(window->width(), width);
        QVERIFY2(fit_check::misfits(window.get(), width).isEmpty(),
                 qPrintable(fit_check::misfits(window.get(), width).join(u'\n')));
        // The same title without the bar has to be reported, which shows that the clean result
        // above comes from the bar and not from a check that misses long text.
        window = build(new ui::Text(longTitle, 17, 600));
        QVERIFY(!fit_check::misfits(window.get(), width).isEmpty());
    }

    // A hovered or pressed icon button keeps its icon readable against its disc in either
    // theme, also the white icons of the viewers' black bars.
    void iconButtonDiscContrast_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("pressed");
        // Two themes, two states and two icon roles make eight rows, each named after its
        // combination.
        for (const bool dark : {false, true})
            for (const bool pressed : {false, true}) {
                const char* theme = dark ? "dark" : "light";
                const char* how = pressed ? "pressed" : "hovered";
                QTest::addRow("%s, white icon, %s", theme, how)
                    << dark << int(ui::Role::OnAccent) << pressed;
                QTest::addRow("%s, muted icon, %s", theme, how)
                    << dark << int(ui::Role::Muted) << pressed;
            }
    }
    void iconButtonDiscContrast() {
        QFETCH(bool, dark);
        QFETCH(int, role);
        QFETCH(bool, pressed);
        theme::apply(dark ? Brightness::Dark : Brightness::Light);
        // White icons are tested on the viewers' background and muted ones on the page background
        // of the current theme.
        const bool onViewer = ui::Role(role) == ui::Role::OnAccent;
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, onViewer ? QColor::fromRgba(theme::viewerRgb)
                                                : Tok::of().background);
        page.setPalette(pal);
        page.resize(80, 80);
        auto* button = new ui::IconButton(util::Glyph::Download, u"Download"_s, &page);
        button->setRole(ui::Role(role));
        button->setGeometry(20, 20, 40, 40);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::mouseMove(button, button->rect().center());
        // Sent by hand so that the hovered state does not depend on where the platform puts the
        // real cursor.
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), button->mapToGlobal(QPointF(20, 20)));
        QApplication::sendEvent(button, &enter);
        if (pressed) QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        // Grabbed from the page and not from the button, so that a translucent disc is blended
        // with the background behind it. The shot is taken before the release, while the pressed
        // look still shows. The sampling point scales with the shot: column 6 at 40 pixels wide,
        // column 12 at 80.
        const QImage shot = page.grab(button->geometry()).toImage();
        if (pressed) QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        // The disc, away from the glyph, against the icon's own colour.
        const QColor disc = shot.pixelColor(shot.width() * 6 / 40, shot.height() / 2);
        const QColor icon = ui::color(ui::Role(role));
        // Relative luminance as WCAG defines it: each channel is made linear first, then weighted,
        // giving 0 for black and 1 for white.
        const auto luminance = [](const QColor& c) {
            const auto lin = [](qreal v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
        };
        const qreal a = luminance(disc), b = luminance(icon);
        // The lighter colour goes on top, so the order does not matter and the ratio runs from 1
        // to 21. Luminances of 1 and 0.25 give 1.05 / 0.30 = 3.5, which passes; 3:1 is the WCAG
        // minimum for icons.
        const qreal ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(ratio >= 3.0, qPrintable(u"disc %1, icon %2: %3:1"_s.arg(disc.name(), icon.name())
                                              .arg(ratio, 0, 'f', 2)));
        theme::apply(Brightness::Light);
    }

    // The derived colours are built once per switch and read by paint code, so what a
    // widget paints after a switch must come from the new brightness, never the cached old one.
    void derivedColoursFollowTheSwitch_data() {
        QTest::addColumn<bool>("toDark");
        QTest::addRow("light to dark") << true;
        QTest::addRow("dark to light") << false;
    }
    void derivedColoursFollowTheSwitch() {
        QFETCH(bool, toDark);
        const Brightness to = toDark ? Brightness::Dark : Brightness::Light;
        // Starts from the opposite brightness, so that the later apply() is a real change.
        theme::apply(toDark ? Brightness::Light : Brightness::Dark);
        ui::Bar bar(0.0);
        // The bar is painted once before the switch, so a colour it kept from that first paint
        // would show up in the second grab.
        bar.resize(100, 4);
        (void)bar.grab();
        theme::apply(to);
        // Built separately from the active theme, to have something to compare it with that cannot
        // be stale.
        const theme::Theme fresh = theme::buildTheme(to);
        const theme::Theme& active = theme::active();
        QCOMPARE(active.brightness, to);
        QCOMPARE(active.hoverWash, fresh.hoverWash);
        QCOMPARE(active.linearTrack, fresh.linearTrack);
        QCOMPARE(active.scrim, fresh.scrim);
        QCOMPARE(active.snackBackground, fresh.snackBackground);
        QCOMPARE(qApp->styleSheet(), fresh.styleSheet);
        // An empty bar is all track.
        QCOMPARE(bar.grab().toImage().pixelColor(50, 2), fresh.linearTrack);
        // The comparisons above prove something only if the two brightnesses differ, so this
        // checks that they do for the hover wash.
        QVERIFY(fresh.hoverWash != theme::buildTheme(toDark ? Brightness::Light : Brightness::Dark).hoverWash);
        theme::apply(Brightness::Light);
    }

    // A kit widget measures itself by the style it was given, not by its kind's default.
    void kitWidgetsTakeTheirStyle() {
        // The styles in this case are static, so they outlive the widgets made from them however a
        // widget holds on to its style.
        static const ui::IconButtonStyle smallIcon{32, 2, 16, 0.4};
        ui::IconButton icon(util::Glyph::Close, u"Close"_s, nullptr, smallIcon);
        QCOMPARE(icon.size(), QSize(32, 32));
        QCOMPARE(ui::IconButton(util::Glyph::Close).size(), QSize(40, 40));

        // Copies the default row style and changes only the two heights, so a result of 52 or 70
        // can come only from the style passed in. The row without a subtitle must use the first,
        // the one with a subtitle the second.
        static const ui::MenuRowStyle tallRow = [] {
            ui::MenuRowStyle s = ui::st::menuRow;
            s.height = 52;
            s.heightWithSubtitle = 70;
            return s;
        }();
        QCOMPARE(ui::MenuRow(util::Glyph::Folder, u"Open"_s, {}, {}, false, nullptr, tallRow)
                     .sizeHint().height(), 52);
        QCOMPARE(ui::MenuRow(util::Glyph::Folder, u"Open"_s, {}, u"In a new window"_s, false,
                             nullptr, tallRow)
                     .sizeHint().height(), 70);

        static const ui::ButtonStyle slim = [] {
            ui::ButtonStyle s = ui::st::button;
            s.height = 36;
            s.padding = 24;
            s.text = ui::type::caption;
            return s;
        }();
        ui::Button button(u"Save"_s, ui::Button::Variant::Filled, nullptr, slim);
        // Measured with the caption font the style asks for, so the expected width follows
        // whatever font the machine has.
        const int label = QFontMetrics(ui::type::caption.font()).horizontalAdvance(u"Save"_s);
        // The padding counts on both sides, 24 + 24 = 48. A label 30 wide gives 78, and the
        // leading glyph below adds 16 + 8 = 24, making 102.
        QCOMPARE(button.sizeHint(), QSize(label + 48, 36));
        button.setLeadingGlyph(util::Glyph::Check);
        QCOMPARE(button.sizeHint().width(), label + 48 + 16 + 8);

        static const ui::SwitchStyle wideSwitch = [] {
            ui::SwitchStyle s = ui::st::toggle;
            s.size = {52, 30};
            return s;
        }();
        QCOMPARE(ui::Switch(nullptr, wideSwitch).size(), QSize(52, 30));
        // The same parts are measured twice, so only the flag can make the height change between
        // the compact style and the normal one.
        const QList<ui::Segmented::Part> parts{{u"Files"_s, {}}, {u"Links"_s, {}}};
        QCOMPARE(ui::Segmented(parts, true).sizeHint().height(), ui::st::segmentedCompact.height);
        QCOMPARE(ui::Segmented(parts, false).sizeHint().height(), ui::st::segmented.height);
    }

    // Checks the tokens and the application palette against fixed colours, since comparing them
    // only with each other would miss both being wrong. The values are written as alpha, red,
    // green, blue, with FF for opaque. It ends in light, as the other cases expect.
    void tokensFollowTheTheme() {
        theme::apply(Brightness::Dark);
        QCOMPARE(Tok::of().background, QColor::fromRgba(0xFF09090B));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFF09090B));
        theme::apply(Brightness::Light);
        QCOMPARE(Tok::of().background, QColor::fromRgba(0xFFFFFFFF));
        QCOMPARE(Tok::of().muted, QColor::fromRgba(0xFF52525B));
    }
};

// Supplies main() with a QApplication and runs the slots of the class. The include after it is
// needed because a class with Q_OBJECT defined in a .cpp file has its generated code compiled in
// here.
QTEST_MAIN(TestUiKit)
#include "test_ui_kit.moc"

