/*
 * Builds a screen with an upload section and a download section, and keeps them up to date in
 * different ways. Uploads and imports are polled: a timer calls _poll, its coroutines store the
 * replies in m_status and m_imports, and showUploads rebuilds the rows from them. Downloads and
 * folder downloads announce their changes, and showDownloads rebuilds from their lists. The rows
 * carry keys, by which each list model finds the differences. Button presses come back as a row
 * and an action, are carried out on the engine or the download lists, and for uploads are followed
 * by a new poll.
 */
#include "screens/transfers/transfers_screen.h"

#include "screens/transfers/backup_row.h"
#include "screens/transfers/folder_rows.h"
#include "format.h"
#include "task_util.h"
#include "desktop/show_in_folder.h"
#include "widgets/accessible.h"
#include "widgets/overlay.h"
#include "widgets/reading_order.h"
#include "widgets/ui.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Read once, when a screen is built, so a change reaches only screens made after it.
int g_pollIntervalMs = 2000;

// Gives each import row a key no other row of its list has: a second import of the same name
// still finds its own row in the next snapshot.
class Keys {
public:
    QString unique(QString key) {
        // The count before this call: the first i:a.jpg keeps its key, the second becomes
        // i:a.jpg#1 and the third i:a.jpg#2.
        const int seen = m_seen[key]++;
        return seen == 0 ? key : key + u'#' + QString::number(seen);
    }

private:
    QHash<QString, int> m_seen;
};

// The 1 px line between the two columns.
class VLine : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Tok::of(this).border); }
};

// The subtitle comes from the caller, which keeps the pointer to change its text; the layouts make
// all these widgets children of the header.
QWidget* sectionHeader(const QString& title, ui::Text* subtitle, QList<ui::Button*> buttons) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    const int side = ui::st::transferRow.side;
    row->setContentsMargins(side + 4, 20, side, 12);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(new ui::Text(title, 20, 700));
    col->addWidget(subtitle);
    row->addLayout(col, 1);
    for (ui::Button* button : buttons) {
        button->setFixedHeight(34);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    return header;
}

// The content must keep a QVBoxLayout: the constructor casts it to one and arrange() fills it.
QScrollArea* column() {
    auto* scroll = ui::bodyScroll();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 32);
    col->setSpacing(0);
    scroll->setWidget(inner);
    return scroll;
}

} // namespace

// ---------------------------------------------------------------- screen

void TransfersScreen::setPollInterval(int ms) {
    g_pollIntervalMs = ms;
}

TransfersScreen::TransfersScreen(Api api, bool selected, QWidget* parent)
    : Page(parent), m_api(std::move(api)), m_selected(selected), m_uploads(new QWidget),
      m_downloads(new QWidget), m_leftScroll(column()), m_rightScroll(column()),
      m_divider(new VLine),
      m_uploadSubtitle(new ui::Text({}, 13, 400, ui::Role::Muted)),
      m_cancelAll(new ui::Button(u"Cancel all"_s, ui::Button::Variant::Outlined)),
      m_clearUploads(new ui::Button(u"Clear finished"_s, ui::Button::Variant::Outlined)),
      m_pauseAll(new ui::Button(u"Pause all"_s, ui::Button::Variant::Text)),
      m_resumeAll(new ui::Button(u"Resume all"_s, ui::Button::Variant::Text)),
      m_backupRow(new BackupRow), m_uploadList(new TransferListView(new TransferListModel(this))),
      m_downloadSubtitle(new ui::Text({}, 13, 400, ui::Role::Muted)),
      m_clearFinished(new ui::Button(u"Clear finished"_s, ui::Button::Variant::Outlined)),
      m_downloadList(new TransferListView(new TransferListModel(this))) {
    setObjectName(u"transfersScreen"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new ui::TopBar;
    bar->setTitle(new ui::Logo(22));
    // Pause all and Resume all act on uploads and downloads alike.
    m_pauseAll->setObjectName(u"pauseAllButton"_s);
    m_resumeAll->setObjectName(u"resumeAllButton"_s);
    m_pauseAll->setLeadingGlyph(util::Glyph::Pause);
    m_resumeAll->setLeadingGlyph(util::Glyph::Play);
    bar->setActions({m_pauseAll, m_resumeAll});
    col->addWidget(bar);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_leftScroll, 1);
    m_divider->setFixedWidth(1);
    m_divider->setObjectName(u"transfersDivider"_s);
    row->addWidget(m_divider);
    row->addWidget(m_rightScroll, 1);
    col->addWidget(body, 1);
    // Uploads are read to their end before Downloads, beside them or below.
    ui::readAsGroup(m_uploads);
    ui::readAsGroup(m_downloads);
    m_leftCol = static_cast<QVBoxLayout*>(m_leftScroll->widget()->layout());
    m_rightCol = static_cast<QVBoxLayout*>(m_rightScroll->widget()->layout());

    // Uploads: header, the photo-backup row, then a spinner, an empty state or the list.
    auto* up = new QVBoxLayout(m_uploads);
    up->setContentsMargins(0, 0, 0, 0);
    up->setSpacing(0);
    m_uploadSubtitle->setObjectName(u"uploadsSubtitle"_s);
    m_cancelAll->setObjectName(u"cancelAllButton"_s);
    m_clearUploads->setObjectName(u"clearFinishedUploadsButton"_s);
    m_clearUploads->setAccessibleName(u"Clear finished uploads"_s);
    up->addWidget(sectionHeader(u"Uploads"_s, m_uploadSubtitle, {m_clearUploads, m_cancelAll}));
    auto* backup = new ui::Panel({m_backupRow});
    up->addWidget(backup);
    auto* spinnerPage = new QWidget;
    spinnerPage->setFixedHeight(160);
    auto* spinCol = new QVBoxLayout(spinnerPage);
    spinCol->addWidget(new ui::Spinner, 0, Qt::AlignCenter);
    m_uploadEmpty = new ui::EmptyState(
        util::Glyph::Upload, u"No uploads in progress"_s,
        u"Uploads keep going in the background, even when the app is closed."_s);
    m_uploadListBox = new QWidget;
    auto* listCol = new QVBoxLayout(m_uploadListBox);
    listCol->setContentsMargins(0, 0, 0, 0);
    listCol->setSpacing(0);
    listCol->addWidget(new ui::SectionLabel(u"In progress"_s));
    m_uploadList->setObjectName(u"uploadsList"_s);
    // Imports and uploads are rows of one height: the list lays out thousands of them
    // without asking each for its size.
    m_uploadList->setUniformItemSizes(true);
    m_uploadList->setAccessibleName(u"Uploads"_s);
    listCol->addWidget(m_uploadList);
    // One of the three shows at a time; the hidden ones take no room in the column (a
    // stacked widget would measure its height for a width by its tallest page).
    m_uploadPages = {spinnerPage, m_uploadEmpty, m_uploadListBox};
    // showUploadPage picks by this order: 0 the spinner, 1 the empty state, 2 the list.
    for (QWidget* page : m_uploadPages)
        up->addWidget(page);
    connect(m_cancelAll, &QPushButton::clicked, this, [this] { spawn(cancelAllAsked()); });
    // The poll asks for the new state at once instead of waiting for the next timer tick.
    connect(m_clearUploads, &QPushButton::clicked, this, [this] {
        Engine::clearFinished();
        _poll();
    });
    connect(m_uploadList, &TransferListView::actionTriggered, this,
            &TransfersScreen::runUploadAction);
    connect(m_pauseAll, &QPushButton::clicked, this, [this] {
        Engine::pauseAll();
        FolderDownloads::pauseAll();
        Downloads::pauseAll();
        _poll();
    });
    connect(m_resumeAll, &QPushButton::clicked, this, [this] {
        Engine::resumeAll();
        FolderDownloads::resumeAll();
        Downloads::resumeAll();
        _poll();
    });

    // Downloads: header, then an empty state or the list.
    auto* down = new QVBoxLayout(m_downloads);
    down->setContentsMargins(0, 0, 0, 0);
    down->setSpacing(0);
    m_downloadSubtitle->setObjectName(u"downloadsSubtitle"_s);
    m_clearFinished->setObjectName(u"clearFinishedButton"_s);
    down->addWidget(sectionHeader(u"Downloads"_s, m_downloadSubtitle, {m_clearFinished}));
    m_downloadEmpty = new ui::EmptyState(util::Glyph::CloudDownload, u"No downloads yet"_s,
                                         u"Files you download are saved to Downloads\\Pelloria."_s);
    down->addWidget(m_downloadEmpty);
    m_downloadList->setObjectName(u"downloadsList"_s);
    m_downloadList->setAccessibleName(u"Downloads"_s);
    down->addSpacing(4);
    down->addWidget(m_downloadList);
    // No poll here: the download lists report their changes through onChange below, which redraws
    // the section.
    connect(m_clearFinished, &QPushButton::clicked, this, [] {
        Downloads::clearFinished();
        FolderDownloads::clearFinished();
    });
    connect(m_downloadList, &TransferListView::actionTriggered, this,
            &TransfersScreen::runDownloadAction);

    // Puts both sections into the narrow layout and sets m_wide, against which resizeEvent
    // compares; it needs the two column layouts fetched above.
    arrange(false);
    showUploads();
    showDownloads();
    // One view shows both lists, so a change in either rebuilds all its rows.
    Downloads::list().onChange(this, [this] { showDownloads(); });
    FolderDownloads::list().onChange(this, [this] { showDownloads(); });

    connect(&m_timer, &QTimer::timeout, this, &TransfersScreen::_poll);
    m_timer.start(g_pollIntervalMs);
    // A selected screen asks for its first status now, as the timer fires only after a whole
    // interval.
    _poll();
}

TransfersScreen::~TransfersScreen() {
    // Only the timer ends here; requests still waiting find their QPointer null and stop.
    m_timer.stop();
}

void TransfersScreen::setSelected(bool selected) {
    // Only the step from unselected to selected counts. With the counter back at 0 the poll below
    // fetches the imports as well as the status.
    const bool became = selected && !m_selected;
    m_selected = selected;
    if (became) {
        m_pollCounter = 0;
        _poll();
    }
}

void TransfersScreen::_poll() {
    // The timer runs on while the screen is not selected, but its ticks ask for nothing.
    if (!m_selected) return;
    spawn(fetchStatus());
    const int taken = m_pollCounter++;
    // Polls 0, 3, 6 and so on fetch the imports: every 6 s at an interval of 2000 ms, sooner when
    // button presses add polls of their own.
    if (taken % 3 == 0) spawn(fetchImports());
}

QCoro::Task<void> TransfersScreen::fetchStatus() {
    // The screen may be deleted while the request runs; after the co_await no member may be
    // touched before this pointer is checked.
    QPointer<TransfersScreen> self(this);
    ++m_statusRequests;
    EngineStatus status = co_await Engine::status();
    if (!self) co_return;
    m_status = std::move(status);
    showUploads();
}

QCoro::Task<void> TransfersScreen::fetchImports() {
    QPointer<TransfersScreen> self(this);
    // Copied into the coroutine, because m_api would go with the screen while the request is still
    // using it.
    const Api api = m_api;
    const QList<PendingImport> all = co_await api.pendingImports();
    if (!self) co_return;
    m_imports.clear();
    for (const PendingImport& i : all)
        if (transfers_screen::importShown(i)) m_imports << i;
    showUploads();
}

QString TransfersScreen::uploadsSubtitle() const {
    return m_uploadSubtitle->text();
}

QString TransfersScreen::downloadsSubtitle() const {
    return m_downloadSubtitle->text();
}

// Works on whatever has arrived so far, since status and imports come in separate replies and
// either one calls this.
void TransfersScreen::showUploads() {
    qsizetype finished = 0;
    if (m_status)
        for (const Transfer& t : std::as_const(m_status->transfers))
            finished += t.phase == UploadState::Succeeded;
    // With five transfers, two of them finished, and one import, transfers is 3, n is 4 and shown
    // is 6, so the subtitle says 4 in progress. A failed upload still counts in transfers.
    const qsizetype transfers = m_status ? m_status->transfers.size() - finished : 0;
    // Finished uploads are listed, not counted as in progress.
    const qsizetype n = transfers + m_imports.size();
    const qsizetype shown = n + finished;
    m_uploadSubtitle->setText(n > 0 ? u"%1 in progress"_s.arg(n) : u"Nothing uploading right now"_s);
    m_cancelAll->setVisible(transfers > 0);
    m_clearUploads->setVisible(finished > 0);
    m_backupRow->setStatus(m_status);
    showPauseButtons();
    // Until the first status the spinner stays, even if imports have arrived.
    if (!m_status) {
        showUploadPage(0);
    } else if (shown == 0) {
        // Emptied although it is about to be hidden: the list then has no bars left to animate and
        // no old rows to act on.
        m_uploadList->rowsModel()->apply({});
        showUploadPage(1);
    } else {
        QList<TransferRow> rows;
        rows.reserve(shown);
        // New for each snapshot, so that the numbering starts over and equal names get the same
        // keys as last time if their order is the same.
        Keys keys;
        for (const PendingImport& i : std::as_const(m_imports)) {
            TransferRow r;
            r.key = keys.unique(u"i:"_s + i.filename);
            r.kind = TransferRow::Kind::Import;
            r.name = i.filename;
            r.label = transfers_screen::importLabel(i);
            r.hasBar = true;
            r.bar = transfers_screen::importBar(i);
            rows << std::move(r);
        }
        for (qsizetype at = 0; at < m_status->transfers.size(); ++at) {
            const Transfer& t = m_status->transfers.at(at);
            TransferRow r;
            // The queue's ids are unique; a status without them keys its rows by place.
            r.key = t.id.isEmpty() ? u"u#"_s + QString::number(at) : u"u:"_s + t.id;
            r.kind = TransferRow::Kind::Upload;
            r.name = t.name;
            r.label = transfers_screen::uploadLabel(t);
            r.status = transfers_screen::uploadStatus(t);
            r.tone = transfers_screen::uploadTone(t);
            r.hasBar = transfers_screen::uploadHasBar(t);
            r.bar = transfers_screen::uploadBar(t);
            // Rows without the queue's id cannot be acted on one by one.
            if (!t.id.isEmpty()) r.actions = transfers_screen::uploadActions(t);
            rows << std::move(r);
        }
        m_uploadList->rowsModel()->apply(std::move(rows));
        showUploadPage(2);
    }
    emit redrawn();
}

void TransfersScreen::showDownloads() {
    showPauseButtons();
    const DownloadList& list = Downloads::list().value();
    qsizetype active = 0;
    // A paused download is still to come: it counts as in progress and is not cleared.
    for (const auto& t : list)
        if (t->state == DownloadState::Waiting || t->state == DownloadState::Running ||
            t->state == DownloadState::Paused)
            ++active;
    if (list.isEmpty())
        m_downloadSubtitle->setText(u"Nothing downloading right now"_s);
    else if (active < 1)
        m_downloadSubtitle->setText(u"%1 finished"_s.arg(list.size()));
    else
        m_downloadSubtitle->setText(u"%1 in progress"_s.arg(active));
    m_clearFinished->setVisible(active < list.size());
    m_downloadEmpty->setVisible(list.isEmpty());
    m_downloadList->setVisible(!list.isEmpty());
    // A folder download is listed from its start, before any of its files is found.
    const FolderDownloadList& groups = FolderDownloads::list().value();
    if (!groups.isEmpty()) {
        const auto running = std::count_if(groups.cbegin(), groups.cend(), [](const auto& g) {
            return g->state() == FolderDownload::State::Running;
        });
        // The subtitle speaks of folders only when there is no single download to count.
        if (list.isEmpty())
            m_downloadSubtitle->setText(running > 0 ? u"%1 in progress"_s.arg(running)
                                                    : u"%1 finished"_s.arg(groups.size()));
        // isHidden tells what was set on the button itself a few lines above; isVisible would also
        // be false while the screen around it is hidden.
        m_clearFinished->setVisible(!m_clearFinished->isHidden() || running < groups.size());
        m_downloadEmpty->setVisible(false);
        m_downloadList->setVisible(true);
    }
    QList<TransferRow> rows;
    rows.reserve(list.size());
    for (const auto& t : list) {
        TransferRow r;
        // The task's address serves as key. The row holds the task through r.task, so while the
        // model still has the row that address cannot pass to another task.
        r.key = u"d:"_s + QString::number(quintptr(t.get()), 16);
        r.kind = TransferRow::Kind::Download;
        r.name = t->name;
        r.status = transfers_screen::downloadStatus(*t);
        r.tone = transfers_screen::downloadTone(*t);
        r.hasBar = t->state == DownloadState::Waiting || t->state == DownloadState::Running ||
                   t->state == DownloadState::Paused;
        // A waiting download has a bar without a fraction, which runs by itself; a running or
        // paused one does so only while its fraction is unknown.
        r.bar = t->state == DownloadState::Running || t->state == DownloadState::Paused
                    ? t->fraction()
                    : std::nullopt;
        r.actions = transfers_screen::downloadActions(*t);
        r.task = t;
        rows << std::move(r);
    }
    // Folder rows carry a group, by which runDownloadAction tells them from single downloads.
    transfers_screen::insertFolderRows(rows, FolderDownloads::list().value());
    m_downloadList->rowsModel()->apply(std::move(rows));
    emit redrawn();
}

void TransfersScreen::runDownloadAction(int row, transfers_screen::TransferAction action) {
    const auto& rows = m_downloadList->rowsModel()->rows();
    if (row < 0 || row >= rows.size()) return;
    // Held by a pointer of its own: the action can change the list, and showDownloads then
    // replaces the rows that `rows` refers to.
    if (const std::shared_ptr<FolderDownload> group = rows.at(row).group) {
        runFolderAction(group, action);
        return;
    }
    const std::shared_ptr<DownloadTask> task = rows.at(row).task;
    if (!task) return;
    using enum transfers_screen::TransferAction;
    switch (action) {
    case Cancel:
        Downloads::cancel(task);
        break;
    case Open:
        Downloads::open(task);
        break;
    case ShowInFolder:
        if (task->path) Desktop::reveal(*task->path);
        break;
    case TryAgain:
        Downloads::retry(task);
        break;
    case Remove:
        Downloads::remove(task);
        break;
    }
}

void TransfersScreen::runUploadAction(int row, transfers_screen::TransferAction action) {
    const auto& rows = m_uploadList->rowsModel()->rows();
    if (row < 0 || row >= rows.size()) return;
    const TransferRow& r = rows.at(row);
    // Acts only on uploads with an id: an import's key starts with i: and an upload without an id
    // has u# and its place.
    if (r.kind != TransferRow::Kind::Upload || !r.key.startsWith(u"u:"_s)) return;
    // Drops the prefix, so u:17 becomes 17; the copy does not depend on the row.
    const QString id = r.key.mid(2);
    using enum transfers_screen::TransferAction;
    switch (action) {
    case Cancel:
        (void)Engine::cancel(id);
        break;
    case TryAgain:
        (void)Engine::retry(id);
        break;
    case Open:
    case ShowInFolder:
    case Remove:
        // uploadActions offers none of these, so there is nothing to do or to poll for.
        return;
    }
    _poll();
}

QCoro::Task<void> TransfersScreen::cancelAllAsked() {
    // The coroutine is suspended while the question is open; a second click in that time ends here
    // instead of asking twice.
    if (m_asking) co_return;
    const auto [files, bytes] = Engine::unfinishedUploads();
    // One small file is quickly sent again; more than that is asked about first.
    if (files > 1 || bytes > kAskBeforeCancelling) {
        QPointer<TransfersScreen> self(this);
        m_asking = true;
        const QString what = files == 1 ? u"1 file"_s : u"%1 files"_s.arg(files);
        const bool yes = co_await util::confirm(
            this, u"Cancel all uploads?"_s,
            u"%1 (%2) %3 not finished uploading and will not be uploaded."_s.arg(
                what, util::formatBytes(bytes), files == 1 ? "has"_L1 : "have"_L1),
            u"Cancel all"_s, true);
        // The screen can go while the question is open, and m_asking with it.
        if (!self) co_return;
        // Cleared before the answer is looked at, or a No would leave the button without effect
        // from then on.
        m_asking = false;
        if (!yes) co_return;
    }
    Engine::cancelAll();
    _poll();
}

void TransfersScreen::showUploadPage(int index) {
    for (int i = 0; i < int(m_uploadPages.size()); ++i)
        m_uploadPages[i]->setVisible(i == index);
}

// Pools downloads and uploads; both buttons show when something runs while something else is
// paused. Before the first status the uploads add nothing.
void TransfersScreen::showPauseButtons() {
    bool active = Downloads::anyActive();
    bool paused = Downloads::anyPaused();
    if (m_status)
        for (const Transfer& t : std::as_const(m_status->transfers)) {
            active = active || t.phase == UploadState::Enqueued || t.phase == UploadState::Running;
            paused = paused || t.phase == UploadState::Paused;
        }
    m_pauseAll->setVisible(active);
    m_resumeAll->setVisible(paused);
}

void TransfersScreen::arrange(bool wide) {
    m_wide = wide;
    // The sections are taken out first, so that the loops below delete only the remaining layout
    // items such as the stretch. removeWidget neither deletes nor hides the widget, and it does
    // nothing for one the layout does not hold.
    m_leftCol->removeWidget(m_uploads);
    m_leftCol->removeWidget(m_downloads);
    m_rightCol->removeWidget(m_downloads);
    while (QLayoutItem* item = m_leftCol->takeAt(0))
        delete item;
    while (QLayoutItem* item = m_rightCol->takeAt(0))
        delete item;
    m_leftCol->addWidget(m_uploads);
    if (wide) {
        m_rightCol->addWidget(m_downloads);
        m_rightCol->addStretch(1);
    } else {
        m_leftCol->addWidget(m_downloads);
    }
    m_leftCol->addStretch(1);
    m_rightScroll->setVisible(wide);
    m_divider->setVisible(wide);
}

void TransfersScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    const bool wide = width() >= kSideBySideWidth;
    // Moves the sections only when the width crosses the limit, not at every step of a resize; a
    // width equal to it counts as wide.
    if (wide != m_wide) arrange(wide);
}
