/*
 * Searches the drive by name as the user types and gives the chosen item, or nothing, to whoever
 * waits on m_result. An edit goes through _changed(), which starts the debounce timer; the timer
 * or the Return key spawns _run(), whose answer lands in m_results or m_error, and show_() picks
 * the page from them and the field's text. Choosing a row or going back ends in finish(), which
 * completes the result and leaves the page.
 */
#include "screens/search_screen.h"
#include "widgets/accessible.h"

#include "nav/nav.h"
#include "screens/files/file_list_view.h"
#include "screens/files/list_header.h"
#include "task_util.h"
#include "widgets/ui.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Quiet time after the last edit before a search is sent: letters typed at 0, 100 and 200 ms cause
// one request, at 500 ms.
int g_debounceMs = 300;
}

void SearchScreen::setDebounceMs(int ms) {
    g_debounceMs = ms;
}

SearchScreen::SearchScreen(Api api, QWidget* parent)
    : Page(parent), m_api(std::move(api)), m_field(new QLineEdit),
      m_fieldSpinner(new ui::Spinner(nullptr, 16)),
      m_clear(new ui::IconButton(util::Glyph::Close, u"Clear"_s)),
      m_body(new QStackedWidget), m_stateScroll(ui::bodyScroll()),
      m_caption(new ui::Text(QString(), 12.5, 400, ui::Role::Muted)),
      m_model(new FileListModel(FileListModel::Kind::Search, this)),
      m_list(new FileListView(m_model)) {
    setObjectName(u"searchScreen"_s);
    m_list->showThumbnails(m_api, m_api.ownerId.value_or(QString()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar = new ui::TopBar;
    auto* back = new ui::IconButton(util::Glyph::ArrowLeft, u"Back"_s);
    back->setObjectName(u"backButton"_s);
    connect(back, &QAbstractButton::clicked, this, [this] { finish(std::nullopt); });
    bar->setLeading(back);
    auto* fieldBox = new QWidget;
    auto* fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(8);
    m_field->setProperty("variant", u"bare"_s);
    m_field->setFont(theme::font(16));
    m_field->setPlaceholderText(u"Search files and folders"_s);
    m_field->setObjectName(u"searchField"_s);
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(m_fieldSpinner);
    m_fieldSpinner->hide();
    bar->setTitle(fieldBox);
    m_clear->setObjectName(u"clearButton"_s);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_field->clear();
        // QLineEdit emits textEdited for the user's typing but not for clear(), so the change is
        // reported by hand.
        _changed(QString());
        m_field->setFocus();
    });
    bar->setActions({m_clear});
    col->addWidget(bar);

    m_stateScroll->setWidgetResizable(true);
    m_stateScroll->setFrameShape(QFrame::NoFrame);
    m_body->addWidget(m_stateScroll);
    m_body->addWidget(ui::spinnerPage(80));
    auto* listPage = new QWidget;
    auto* listCol = new QVBoxLayout(listPage);
    listCol->setContentsMargins(0, 16, 0, 0);
    listCol->setSpacing(8);
    m_caption->setContentsMargins(20, 0, 20, 0);
    m_caption->setObjectName(u"resultCaption"_s);
    listCol->addWidget(m_caption);
    // The panel: its sort header, then the rows.
    auto* panel = new QVBoxLayout;
    panel->setSpacing(0);
    m_header = new ListHeader;
    panel->addWidget(m_header);
    panel->addWidget(m_list, 1);
    listCol->addLayout(panel, 1);
    m_list->attachHeader(m_header, u"search"_s);
    m_body->addWidget(listPage);
    col->addWidget(m_body, 1);

    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, [this] { spawn(_run(m_pendingQuery)); });
    connect(m_field, &QLineEdit::textEdited, this, &SearchScreen::_changed);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        const QString q = m_field->text().trimmed();
        if (!q.isEmpty()) spawn(_run(q));
    });
    connect(m_list, &FileListView::activatedRow, this,
            [this](int row) { finish(m_model->item(row)); });
    connect(m_list, &FileListView::moreRequested, this,
            [this](int row) { finish(m_model->item(row)); });
    // Down from the field moves into the results.
    m_field->installEventFilter(this);
    show_();
    m_field->setFocus();
    // Asked again from the event loop, when the page has had a chance to be placed in its window;
    // with the field as context the call is dropped if the field is gone.
    QTimer::singleShot(0, m_field, qOverload<>(&QWidget::setFocus));
}

SearchScreen::~SearchScreen() {
    m_debounce.stop();
    // Answers a waiter when the screen is destroyed without finish(). After finish() this is a
    // second completion, which complete() must accept.
    m_result.complete(std::nullopt);
}

void SearchScreen::finish(std::optional<DriveItem> item) {
    // The first outcome wins, so a second tap or a back press during closing changes nothing.
    if (m_result.isDone()) return;
    m_debounce.stop();
    m_result.complete(std::move(item));
    if (Navigator* nav = Navigator::instance(); nav && nav->top() == this)
        nav->pop();
    else
        deleteLater();
}

bool SearchScreen::eventFilter(QObject* watched, QEvent* event) {
    // Down is taken over while the list page shows; show_() selects that page with at least one
    // result, so row 0 exists.
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        m_body->currentIndex() == ListPage) {
        m_list->setFocus();
        m_list->setCurrentIndex(m_model->index(0));
        return true;
    }
    return Page::eventFilter(watched, event);
}

bool SearchScreen::handleBack() {
    finish(std::nullopt);
    return true;
}

// Text is trimmed, so spaces alone count as empty and clear the state without a request. For other
// text the previous results stay in place while the next search is pending.
void SearchScreen::_changed(const QString& text) {
    m_debounce.stop();
    const QString q = text.trimmed();
    if (!q.isEmpty()) {
        m_pendingQuery = q;
        m_debounce.start(g_debounceMs);
    } else {
        m_results.reset();
        m_error.reset();
        m_searching = false;
    }
    show_();
}

QCoro::Task<void> SearchScreen::_run(QString query) {
    // Searching ca takes number 1 and cat number 2; if the answer for ca arrives last, its number
    // no longer matches and it is dropped. The spinner is then left to the newest search.
    const int g = ++m_counter;
    m_searching = true;
    m_error.reset();
    show_();
    QPointer<SearchScreen> self(this);
    const Api api = m_api;
    std::optional<QList<DriveItem>> answer;
    try {
        answer = co_await api.search(query);
    } catch (...) {
        answer.reset();
    }
    if (!self || m_counter != g || m_result.isDone()) co_return;
    if (answer) {
        m_results = std::move(answer);
    } else {
        m_error = u"Couldn't search right now. Check your connection."_s;
    }
    m_searching = false;
    show_();
}

void SearchScreen::show_() {
    const QString q = m_field->text().trimmed();
    m_clear->setVisible(!q.isEmpty());
    m_fieldSpinner->setVisible(m_searching);
    auto showState = [this](QWidget* state) {
        // takeWidget() hands the old state back so it can be deleted later; setWidget() alone
        // would delete it on the spot.
        if (QWidget* old = m_stateScroll->takeWidget()) old->deleteLater();
        m_stateScroll->setWidget(state);
        m_body->setCurrentIndex(StatePage);
    };
    // An error is tested before the results, since results of an earlier query may still be held
    // and would hide it.
    if (q.isEmpty()) {
        showState(new ui::EmptyState(
            util::Glyph::Search, u"Search your drive"_s,
            u"Find files and folders by name, anywhere in your Pelloria."_s));
    } else if (m_error) {
        showState(
            new ui::EmptyState(util::Glyph::CloudOff, u"Couldn't search"_s, *m_error));
    } else if (!m_results) {
        m_body->setCurrentIndex(SpinnerPage);
    } else if (m_results->isEmpty()) {
        showState(new ui::EmptyState(util::Glyph::SearchX, u"No results"_s,
                                     u"Nothing is named like \"%1\"."_s.arg(q)));
    } else {
        const qsizetype n = m_results->size();
        m_caption->setText(u"%1 result%2"_s.arg(n).arg(n == 1 ? "" : "s"));
        // Copies of a QList share one buffer until one is modified, so equal pointers mean the
        // model already holds these results and needn't be set again.
        if (m_model->items().constData() != m_results->constData()) m_model->setItems(*m_results);
        m_body->setCurrentIndex(ListPage);
    }
    emit stateShown();
}
