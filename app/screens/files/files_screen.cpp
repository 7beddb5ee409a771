/*
 * Lists one folder of the drive at a time and turns clicks and keys into navigation, selection and
 * file operations. m_prefix is the folder shown, empty at the root and otherwise ending in a
 * slash. _open() changes it and starts _load(), which fills m_items from m_cache first and then
 * from the server. State becomes visible through show_(), which updates the top bar and the
 * crumbs, copies m_items into the list model and picks the spinner, the state page or the list.
 * Operations that wait are coroutines, and they test a QPointer to the screen before touching it
 * again, since it can be deleted meanwhile.
 */
#include "screens/files/files_screen.h"
#include "widgets/accessible.h"

#include "errors.h"
#include "nav/home_nav.h"
#include "nav/nav.h"
#include "opener.h"
#include "safe_address.h"
#include "screens/files/coalesced_refresh.h"
#include "screens/files/file_list_view.h"
#include "screens/files/files_actions.h"
#include "screens/files/list_header.h"
#include "screens/files/move_to.h"
#include "screens/files/pull_to_refresh.h"
#include "screens/files/update_banner.h"
#include "screens/search_screen.h"
#include "screens/viewer/viewer_screen.h"
#include "task_util.h"
#include "transfers/upload_queue.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"
#include "zip/zip_browser.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// One crumb of the path line: "My files" with a house, or a folder name.
class Crumb : public QAbstractButton {
public:
    // The text has to be set before the width is fixed, because sizeHint() measures text().
    Crumb(const QString& label, bool home, bool current, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_home(home), m_current(current) {
        setText(label);
        setCursor(current ? Qt::ArrowCursor : Qt::PointingHandCursor);
        // The current crumb leads nowhere (buildCrumbs() connects no click to it), so it takes no
        // focus and shows no hand.
        setFocusPolicy(current ? Qt::NoFocus : Qt::TabFocus);
        setFixedHeight(32);
        setFixedWidth(sizeHint().width());
        // A long name is cut: the whole of it is in the tooltip.
        if (fullWidth() > sizeHint().width()) setToolTip(label);
    }
    [[nodiscard]] bool isCurrent() const { return m_current; }
    [[nodiscard]] QSize sizeHint() const override { return {qMin(fullWidth(), kMaxWidth), 32}; }

protected:
    // However wide the machine's fonts draw a name, a crumb leaves room in the narrowest
    // window for the one before it.
    static constexpr int kMaxWidth = 240;
    [[nodiscard]] int fullWidth() const {
        // Rounded up from the exact advance: the whole-pixel advance can fall short of what
        // the eliding measures, which then cuts a name that had room.
        const qreal advance = QFontMetricsF(labelFont()).horizontalAdvance(text());
        // 22 is the room of the house and 12 the margins of 6 on both sides, the same numbers
        // paintEvent() uses. A home label 57.3 px wide gives 58 + 1 + 22 + 12 = 93, which leaves
        // 93 - 28 - 6 = 59 px for the text, so nothing is cut.
        return int(std::ceil(advance)) + 1 + (m_home ? 22 : 0) + 12;
    }
    QFont labelFont() const { return theme::font(13.5, m_current ? 600 : 500); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        if (!m_current && (underMouse() || hasFocus())) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::active().hoverWash);
            p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 6, 6);
        }
        // A dynamic property, so code that handles a drag can mark a crumb without knowing this
        // class, which is local to this file. While it is unset it reads as false.
        if (property("dropTarget").toBool()) {
            // Dragged rows would move into this folder.
            p.setPen(QPen(theme::accent(), 2));
            p.setBrush(theme::active().dropTarget);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -2), 6, 6);
        }
        const QColor c = m_current ? t.foreground : t.muted;
        int x = 6;
        if (m_home) {
            ui::paintGlyph(p, QRectF(x, 0, 16, height()), util::Glyph::House, c, 15);
            x += 22;
        }
        p.setPen(c);
        p.setFont(labelFont());
        const QRect room(x, 0, width() - x - 6, height());
        p.drawText(room, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, room.width()));
    }
    // paintEvent() chooses the hover wash from underMouse(), so entering and leaving must both ask
    // for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    bool m_home;
    bool m_current;
};

class ChevronSep : public QWidget {
public:
    ChevronSep() { setFixedSize(14, 32); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintGlyph(p, rect(), util::Glyph::ChevronRight, Tok::of(this).muted, 14);
    }
};

// The line of crumbs. It scrolls sideways when it is too long, also with a vertical wheel,
// and it keeps its end (the current folder) in view whenever its width or its crumbs
// change, unless the user has scrolled it back to look at the start.
class CrumbLine : public QScrollArea {
public:
    CrumbLine() {
        // The crumbs inside take the focus, and the line scrolls to each in turn.
        setFocusPolicy(Qt::NoFocus);
        QScrollBar* bar = horizontalScrollBar();
        // Growing the range does not change the value, so m_pinned still tells whether the line
        // was at its end before. At 300 of 300 a growth to 420 moves it on to 420; a line the user
        // scrolled back to 120 stays at 120.
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
            if (m_pinned) bar->setValue(max);
        });
        // Any scroll updates the pin, so returning to the end by hand pins the line again.
        connect(bar, &QScrollBar::valueChanged, this,
                [this, bar](int value) { m_pinned = value >= bar->maximum(); });
    }
    void pinToEnd() {
        m_pinned = true;
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        // One notch of a common wheel reports 120, which moves the line by 60 px. A positive delta
        // goes towards the start, and setValue() keeps the result within the range.
        bar->setValue(bar->value() - steps / 2);
        event->accept();
    }

private:
    bool m_pinned = true;
};

// A count of zero is left out: one folder and three files give "1 folder · 3 files", three files
// alone give "3 files", and an empty list gives an empty string.
QString summaryOf(const QList<DriveItem>& items) {
    int folders = 0;
    for (const DriveItem& i : items)
        if (i.isFolder) ++folders;
    const int files = static_cast<int>(items.size()) - folders;
    QStringList parts;
    if (folders > 0)
        parts << u"%1 %2"_s.arg(folders).arg(folders == 1 ? "folder" : "folders");
    if (files > 0) parts << u"%1 %2"_s.arg(files).arg(files == 1 ? "file" : "files");
    return parts.join(u" · "_s);
}

} // namespace

FilesScreen::FilesScreen(Api api, std::function<void()> onSignOut, QWidget* parent)
    : Page(parent), m_api(std::move(api)), m_onSignOut(std::move(onSignOut)),
      m_topBar(new ui::TopBar), m_crumbs(new QWidget), m_crumbScroll(new CrumbLine),
      m_body(new QStackedWidget), m_stateScroll(ui::bodyScroll()),
      m_model(new FileListModel(FileListModel::Kind::Files, this)),
      m_list(new FileListView(m_model)), m_header(new ListHeader) {
    setObjectName(u"filesScreen"_s);
    m_list->showThumbnails(m_api, m_api.ownerId.value_or(QString()));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(m_topBar);

    auto* below = new QWidget;
    auto* belowCol = new QVBoxLayout(below);
    belowCol->setContentsMargins(0, 0, 0, 0);
    belowCol->setSpacing(0);
    belowCol->addWidget(new UpdateBanner);

    // Toolbar: breadcrumbs and the upload button.
    auto* toolbar = new QWidget;
    auto* toolRow = new QHBoxLayout(toolbar);
    toolRow->setContentsMargins(12, 12, 16, 12);
    toolRow->setSpacing(12);
    m_crumbScroll->setWidget(m_crumbs);
    m_crumbScroll->setWidgetResizable(true);
    m_crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_crumbScroll->setFrameShape(QFrame::NoFrame);
    m_crumbScroll->setFixedHeight(36);
    // The layout is made once here, and buildCrumbs() only empties and refills it. Its cast to
    // QHBoxLayout depends on this type.
    new QHBoxLayout(m_crumbs);
    toolRow->addWidget(m_crumbScroll, 1);
    auto* upload = new ui::Button(u"Upload"_s, ui::Button::Variant::Filled);
    upload->setObjectName(u"uploadButton"_s);
    upload->setLeadingGlyph(util::Glyph::Upload);
    upload->setTrailingGlyph(util::Glyph::ChevronDown);
    upload->setFixedHeight(40);
    connect(upload, &QPushButton::clicked, this, [this] { files_actions::_addMenu(this); });
    toolRow->addWidget(upload);
    belowCol->addWidget(toolbar);

    // Body: spinner, empty or error state, or the list.
    auto* spinnerPage = new QWidget;
    auto* spinCol = new QVBoxLayout(spinnerPage);
    spinCol->addSpacing(60);
    spinCol->addWidget(new ui::Spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    spinCol->addStretch(1);
    // showBody() switches pages by index (SpinnerPage, StatePage, ListPage), so the order in which
    // the three are added here matters.
    m_body->addWidget(spinnerPage);
    m_stateScroll->setWidgetResizable(true);
    m_stateScroll->setFrameShape(QFrame::NoFrame);
    m_body->addWidget(m_stateScroll);
    auto* listPage = new QWidget;
    auto* listCol = new QVBoxLayout(listPage);
    listCol->setContentsMargins(0, 0, 0, 0);
    listCol->setSpacing(0);
    listCol->addWidget(m_header);
    listCol->addWidget(m_list, 1);
    m_body->addWidget(listPage);
    belowCol->addWidget(m_body, 1);
    col->addWidget(below, 1);
    files_actions::installDropZone(this, below);
    move_to::installDragMoves(this, below);

    m_listPull = new PullToRefresh(m_list);
    m_statePull = new PullToRefresh(m_stateScroll);
    // The list and the state page scroll separately, so both get a pull. The load is silent, which
    // keeps the spinner page away, and _load() ends the refreshing state of both pulls whichever
    // one started it.
    for (PullToRefresh* pull : {m_listPull, m_statePull})
        connect(pull, &PullToRefresh::refreshRequested, this, [this] { spawn(_load(true)); });

    connect(m_list, &FileListView::activatedRow, this, &FilesScreen::activateRow);
    connect(m_list, &FileListView::toggledRow, this, [this](int row) {
        if (!validRow(row)) return;
        m_anchorRow = row;
        _toggle(m_model->item(row));
    });
    // Adds the rows between the anchor and this one, both included, and takes nothing away. The
    // anchor does not move: from anchor 5, row 2 selects 2 to 5, and row 8 after that adds 5 to 8.
    // Without a valid anchor only the row itself is added.
    connect(m_list, &FileListView::rangeRow, this, [this](int row) {
        if (!validRow(row)) return;
        const int from = validRow(m_anchorRow) ? m_anchorRow : row;
        for (int i = qMin(from, row); i <= qMax(from, row); ++i)
            m_selected.insert(m_model->item(i).key);
        show_();
    });
    connect(m_list, &FileListView::moreRequested, this, [this](int row) {
        if (validRow(row)) files_actions::_actions(this, m_model->item(row));
    });
    m_list->installEventFilter(this);
    m_list->attachHeader(m_header, u"files"_s);
    // A re-sort moves rows: the anchor of a Shift-click stays on its item.
    connect(m_model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        // The key must be read before the sort, because afterwards the same row number may name
        // another item.
        m_sortAnchorKey = validRow(m_anchorRow) ? m_model->item(m_anchorRow).key : QString();
    });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (!m_sortAnchorKey.isEmpty()) m_anchorRow = m_model->rowOfKey(m_sortAnchorKey);
    });

    // Uploads can land in quick succession, so arrivals go through m_live instead of calling
    // refreshLive() directly. Those that would not alter the listing shown are dropped by
    // listsArrival().
    m_live = new CoalescedRefresh([this] { return refreshLive(); }, std::chrono::seconds(1), this);
    connect(Desktop::uploadArrivals(), &Desktop::UploadArrivals::stored, this,
            [this](const QString& folder, const QString& owner) {
                if (listsArrival(folder, owner)) m_live->request();
            });

    // HomeNav keeps this handler outside the screen, so it holds a guarded pointer, and the
    // destructor takes the handler back.
    QPointer<FilesScreen> self(this);
    HomeNav::setSearchHandler(this, [self] {
        if (self) spawn(self->_search());
    });
    // Comes last because show_() and _load() reach the widgets, the pulls and the model that are
    // set up above.
    show_();
    spawn(_load());
}

FilesScreen::~FilesScreen() {
    HomeNav::clearSearchHandler(this);
}

// The last segment of the prefix: "docs/2024/" loses its slash and gives "2024". For "docs/" no
// slash is left, lastIndexOf() returns -1, and mid(0) gives the whole "docs".
QString FilesScreen::_title() const {
    if (m_prefix.isEmpty()) return u"My files"_s;
    QString p = m_prefix;
    p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

// The prefix without its closing slash, so "docs/2024/" becomes "docs/2024" and the root stays
// empty. listsArrival() compares upload folders in this form.
QString FilesScreen::_folderArg() const {
    QString p = m_prefix;
    if (p.endsWith(u'/')) p.chop(1);
    return p;
}

// Shows a cached listing at once, then asks the server and replaces it. `silent` matters only when
// nothing is cached: the page on screen then stays until the answer comes, instead of giving way
// to the spinner.
QCoro::Task<void> FilesScreen::_load(bool silent) {
    QPointer<FilesScreen> self(this);
    // Copied before the wait. The user may open another folder meanwhile, and p then decides
    // whether the answer is shown. The sign-out callback and the Api are copied too, as they are
    // used when the screen may already be gone.
    const QString p = m_prefix;
    const std::function<void()> onSignOut = m_onSignOut;
    const Api api = m_api;
    m_error.reset();
    if (const auto it = m_cache.constFind(p); it != m_cache.constEnd()) {
        m_items = *it;
        m_loading = false;
    } else if (!silent) {
        m_loading = true;
    }
    show_();

    bool signOut = false;
    std::optional<QString> failure;
    try {
        QList<DriveItem> listing = co_await api.list(p);
        if (!self) co_return;
        // Cached even if the user has moved on to another folder, so going back there shows the
        // listing at once.
        m_cache.insert(p, listing);
        if (m_prefix == p) {
            m_items = std::move(listing);
            m_loading = false;
            // A focus request waits until the listing of the folder on screen has arrived. It is
            // taken out as it is used, so later reloads do not move the focus again.
            if (m_focusAfterReload) {
                m_focusOnShow = true;
                m_focusKey = *std::exchange(m_focusAfterReload, std::nullopt);
            }
        }
    } catch (const ApiException& e) {
        if (e.status == 401 || e.status == 403)
            signOut = true;
        else
            failure = e.message();
    } catch (...) {
        failure = u"Couldn't load your files. Check your connection."_s;
    }
    if (signOut) {
        // The session is over, whether or not this screen still exists.
        if (onSignOut) onSignOut();
        co_return;
    }
    if (!self) co_return;
    // A failure for a folder already left is dropped. For the folder on screen the error wins over
    // a cached listing too, since showBody() looks at m_error before the items.
    if (failure && m_prefix == p) {
        m_error = failure;
        m_loading = false;
    }
    m_listPull->setRefreshing(false);
    m_statePull->setRefreshing(false);
    show_();
}

// `prefix` must be empty for the root or end in a slash, because children and crumbs are built by
// appending to it. Selection and anchor belong to the folder being left and are dropped before the
// new one loads.
void FilesScreen::_open(const QString& prefix) {
    m_selected.clear();
    m_anchorRow = -1;
    m_focusOnShow = true;
    m_focusKey.clear();
    m_prefix = prefix;
    // A pending live refresh was meant for the folder being left, and the load started next lists
    // the new one anyway.
    m_live->cancel();
    spawn(_load());
}

// "docs/2024/" is cut to "docs/2024" and then to "docs/". For "docs/" no slash remains after the
// first cut, so the root opens.
void FilesScreen::_up() {
    const QString left = m_prefix;
    QString p = m_prefix;
    if (p.endsWith(u'/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    _open(slash < 0 ? QString() : p.left(slash + 1));
    m_focusKey = left;
}

// remove() reports whether the key was in the set, so a single call both tests and deselects.
void FilesScreen::_toggle(const DriveItem& item) {
    if (!m_selected.remove(item.key)) m_selected.insert(item.key);
    show_();
}

// Works as a switch: with 5 of 5 selected it clears the selection, with 3 of 5 it adds the rest,
// and keys already in the set are not doubled.
void FilesScreen::_selectAll() {
    if (m_selected.size() == m_items.size()) {
        m_selected.clear();
    } else {
        for (const DriveItem& i : std::as_const(m_items))
            m_selected.insert(i.key);
    }
    show_();
}

void FilesScreen::_clearSelection() {
    m_selected.clear();
    show_();
}

// Only notes the key. The next _load() whose listing is shown picks it up, so the call changes
// nothing on screen by itself.
void FilesScreen::focusAfterReload(const QString& key) {
    m_focusAfterReload = key;
}

// Tells whether an upload stored in `folder` changes the rows shown. It does when it lands in the
// folder itself, or deeper inside a subfolder that is not listed yet. An upload into a subfolder
// already listed adds no row here, and one into another owner's drive is ignored.
bool FilesScreen::listsArrival(const QString& folder, const QString& owner) const {
    if (owner != m_api.ownerId.value_or(QString())) return false;
    const QString shown = _folderArg();
    if (folder == shown) return true;
    QString below;
    // The slash added to the shown folder keeps "docs2/a" from counting as inside "docs".
    if (shown.isEmpty())
        below = folder;
    else if (folder.startsWith(shown + u'/'))
        below = folder.mid(shown.size() + 1);
    if (below.isEmpty()) return false;
    // With "docs" shown and an upload to "docs/2024/may", `below` is "2024/may" and `child` is
    // "docs/2024/". Folder keys end in a slash, so this compares directly with the listed items.
    const QString child = m_prefix + below.section(u'/', 0, 0) + u'/';
    return std::none_of(m_items.cbegin(), m_items.cend(),
                        [&](const DriveItem& i) { return i.isFolder && i.key == child; });
}

// A refresh nobody asked for: the new listing replaces the shown one when it comes, and a
// failure leaves what is shown alone (the next upload, or F5, lists it again).
QCoro::Task<void> FilesScreen::refreshLive() {
    QPointer<FilesScreen> self(this);
    const QString p = m_prefix;
    const Api api = m_api;
    const std::function<void()> onSignOut = m_onSignOut;
    try {
        QList<DriveItem> listing = co_await api.list(p);
        if (!self) co_return;
        m_cache.insert(p, listing);
        // The answer is cached for the folder it was asked for, but shown only if that folder is
        // still on screen.
        if (m_prefix != p) co_return;
        m_items = std::move(listing);
        m_loading = false;
        // A listing that came through also ends an error page left by an earlier load.
        m_error.reset();
        show_();
    } catch (const ApiException& e) {
        if ((e.status == 401 || e.status == 403) && onSignOut) onSignOut();
    } catch (...) {
    }
}

// The selection goes before the current row: `current` is filled only when nothing is selected.
// With neither there is nothing to move, and no dialog is started.
QCoro::Task<void> FilesScreen::_moveChosen() {
    std::optional<DriveItem> current;
    if (!_selecting())
        if (const QModelIndex idx = m_list->currentIndex(); idx.isValid() && validRow(idx.row()))
            current = m_model->item(idx.row());
    if (!_selecting() && !current) co_return;
    co_await move_to::moveTo(this, move_to::itemsFor(this, current));
}

// Returns early when none of the keys is selected, which spares a needless rebuild by show_().
void FilesScreen::unselect(const QSet<QString>& keys) {
    if (!m_selected.intersects(keys)) return;
    m_selected.subtract(keys);
    show_();
}

// The cached listing is removed first, or _load() would put the outdated rows back into m_items.
// The load is silent, so the old rows stay visible until the new listing arrives.
void FilesScreen::refreshAfterChange() {
    m_cache.remove(m_prefix);
    spawn(_load(true));
}

// m_selected holds only keys, so the items are looked up in the current listing. A key with no
// item there is skipped, and an empty result ends in _trashItems() without a question.
QCoro::Task<void> FilesScreen::_trashSelected() {
    QList<DriveItem> chosen;
    for (const DriveItem& i : std::as_const(m_items))
        if (m_selected.contains(i.key)) chosen << i;
    co_await _trashItems(std::move(chosen));
}

// Takes the list by value because it is used again after the confirmation, when a caller's list
// may no longer exist.
QCoro::Task<void> FilesScreen::_trashItems(QList<DriveItem> chosen) {
    if (chosen.isEmpty()) co_return;
    QPointer<FilesScreen> self(this);
    const qsizetype n = chosen.size();
    const bool anyFolder =
        std::any_of(chosen.cbegin(), chosen.cend(), [](const DriveItem& i) { return i.isFolder; });
    const QString title =
        u"Move %1 %2 to trash?"_s.arg(n).arg(n == 1 ? "item" : "items");
    const QString message = anyFolder
                                ? u"Folders are moved with everything inside. You "
                                                 "can restore them from Trash on the website."_s
                                : u"You can restore them from Trash on the website."_s;
    const bool yes =
        co_await util::confirm(this, title, message, u"Move to trash"_s, true);
    if (!yes || !self) co_return;
    // While this is set, buildTopBar() shows a spinner in place of the trash button, so the button
    // cannot be pressed again during the request.
    m_trashing = true;
    show_();
    const Api api = m_api;
    const int failed = co_await api.trashMany(chosen);
    if (!self) co_return;
    m_trashing = false;
    m_selected.clear();
    // trashMany() is read as the number of failures: 5 items with 2 failures give "Moved 3 to
    // trash, 2 failed". The listing is fetched again in either case, so items that stayed behind
    // remain visible.
    const qsizetype moved = n - failed;
    util::toast(this, failed == 0
                          ? u"Moved %1 to trash"_s.arg(moved)
                          : u"Moved %1 to trash, %2 failed"_s.arg(moved).arg(failed));
    refreshAfterChange();
}

// Returns the reason a name is refused, or nullopt if it may be used. A slash separates folders in
// keys, so inside a name it would read as another level. An empty name is not refused here.
std::optional<QString> FilesScreen::refusedName(const QString& name) {
    if (name.contains(u'/') || name.contains(u'\\'))
        return u"A name can't contain / or \\."_s;
    if (name == QLatin1StringView(".") || name == QLatin1StringView(".."))
        return u"That name isn't allowed."_s;
    return std::nullopt;
}

// Tries the ZIP browser, then the viewer, then a web browser with a download address. `siblings`
// replaces the listing as the files to page through, which _search() uses to show a result by
// itself.
QCoro::Task<void> FilesScreen::_openFile(DriveItem item, std::optional<QList<DriveItem>> siblings) {
    if (zip_browser::isZip(item)) {
        files_actions::openZip(this, item);
        co_return;
    }
    if (viewer_screen::canView(item)) {
        QList<DriveItem> list;
        // The viewer pages through the files in the order the list shows them.
        const QList<DriveItem> source = siblings ? *siblings : m_model->itemsInOrder();
        for (const DriveItem& i : source)
            if (viewer_screen::canView(i)) list << i;
        // The viewer needs a position in the filtered list, not the row. If only rows 1 and 3 can
        // be viewed, row 3 becomes index 1.
        qsizetype at = -1;
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list.at(i).key == item.key) at = i;
        // The listing may have changed since the item was chosen. If it is no longer in there, it
        // is shown alone.
        if (at < 0) {
            list = {item};
            at = 0;
        }
        files_actions::openViewer(this, list, static_cast<int>(at));
        co_return;
    }
    QPointer<FilesScreen> self(this);
    const Api api = m_api;
    std::optional<QString> failure;
    QString url;
    try {
        url = co_await api.downloadUrl(item.key);
    } catch (...) {
        // The exception can only be read inside the handler, so its text is kept for after the
        // check of `self`. Unlike in _load(), a 401 or 403 ends in a message here and not in a
        // sign-out.
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        util::toast(this, *failure);
        co_return;
    }
    // refusal() answers with a reason or with an empty string. A reason is shown as the message,
    // and the address is then not handed to the browser.
    if (const QString why = safe_address::refusal(url); !why.isEmpty()) {
        util::toast(this, why);
        co_return;
    }
    if (!opener::open(QUrl(url), u"Couldn't start a web browser to open this file."_s))
        util::toast(this, u"Couldn't start a web browser to open this file."_s);
}

// The flag lives in HomeNav and not in this screen, so a second request while a search is open
// does nothing.
QCoro::Task<void> FilesScreen::_search() {
    if (HomeNav::searchOpen) co_return;
    HomeNav::searchOpen = true;
    QPointer<FilesScreen> self(this);
    std::optional<DriveItem> chosen;
    try {
        auto* screen = new SearchScreen(m_api);
        const Completion<std::optional<DriveItem>> result = screen->result();
        if (Navigator* nav = Navigator::instance())
            nav->push(screen);
        else
            screen->show();
        chosen = co_await result.wait();
    } catch (...) {
    }
    // Reached after an exception as well, since the handler above swallows it. If the flag stayed
    // set, no later search would open.
    HomeNav::searchOpen = false;
    if (!chosen || !self) co_return;
    if (chosen->isFolder) {
        // Prefixes here have no leading slash, so "/docs/" is opened as "docs/".
        QString p = chosen->path;
        if (p.startsWith(u'/')) p = p.mid(1);
        _open(p);
        co_return;
    }
    // A file found by the search first brings up the folder that holds it, and then opens on top
    // or shows its actions.
    QString parent = chosen->parent();
    if (parent.startsWith(u'/')) parent = parent.mid(1);
    _open(parent);
    if (files_actions::opensInApp(*chosen)) {
        // _open() does not wait for its listing, so the model may still hold the folder shown
        // before. Passing the item alone keeps those files out of the viewer.
        QList<DriveItem> alone;
        alone << *chosen;
        co_await _openFile(*chosen, alone);
    } else
        files_actions::_actions(this, *chosen);
}

// Row numbers arrive from signals and from m_anchorRow, which is -1 when there is no anchor, so
// they are checked before the model is asked for an item.
bool FilesScreen::validRow(int row) const {
    return row >= 0 && row < m_model->rowCount();
}

// During a selection a click toggles folders too, so a folder opens only once the selection is
// empty. A file the app cannot show gets its sheet of actions.
void FilesScreen::activateRow(int row) {
    if (!validRow(row)) return;
    const DriveItem item = m_model->item(row);
    if (_selecting()) {
        m_anchorRow = row;
        _toggle(item);
    } else if (item.isFolder) {
        _open(item.key);
    } else if (files_actions::opensInApp(item)) {
        spawn(_openFile(item));
    } else {
        files_actions::_actions(this, item);
    }
}

// Undoes one step per call and returns true if there was one. In "docs/2024/" with two items
// selected, the first call clears the selection, the second shows "docs/", the third the root, and
// the fourth returns false.
bool FilesScreen::handleBack() {
    if (_selecting()) {
        _clearSelection();
        return true;
    }
    if (!m_prefix.isEmpty()) {
        _up();
        return true;
    }
    return false;
}

// Returns true for a key this screen owns even when there is nothing to act on, such as Backspace
// at the root, so the key does not travel on to the list or the base class.
bool FilesScreen::handleKey(QKeyEvent* e) {
    const auto mods = e->modifiers();
    if ((e->key() == Qt::Key_Backspace && mods == Qt::NoModifier) ||
        (e->key() == Qt::Key_Up && mods == Qt::AltModifier)) {
        if (!m_prefix.isEmpty()) _up();
        return true;
    }
    // Not silent, but a cached listing stays on screen during the reload. The spinner appears only
    // if the folder has none.
    if (e->key() == Qt::Key_F5 || e->matches(QKeySequence::Refresh)) {
        spawn(_load());
        return true;
    }
    if (e->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
        // Selected items go before the current row. F2 below differs: it renames the current row
        // whether or not anything is selected.
        if (_selecting()) {
            spawn(_trashSelected());
        } else if (const QModelIndex idx = m_list->currentIndex();
                   idx.isValid() && validRow(idx.row())) {
            spawn(files_actions::_trash(this, m_model->item(idx.row())));
        }
        return true;
    }
    if (e->key() == Qt::Key_F2 && mods == Qt::NoModifier) {
        if (const QModelIndex idx = m_list->currentIndex(); idx.isValid() && validRow(idx.row()))
            spawn(files_actions::_rename(this, m_model->item(idx.row())));
        return true;
    }
    if (e->key() == Qt::Key_M && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        spawn(_moveChosen());
        return true;
    }
    // Only ever adds, unlike the button in the top bar, which clears a full selection.
    if (e->matches(QKeySequence::SelectAll)) {
        for (const DriveItem& i : std::as_const(m_items))
            m_selected.insert(i.key);
        show_();
        return true;
    }
    return false;
}

// The list usually has the focus and would use some of these keys itself, so handleKey() sees them
// first. Returning true keeps the event from the list.
bool FilesScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return Page::eventFilter(watched, event);
}

// Covers the same keys when the focus is on another child that left them unhandled.
void FilesScreen::keyPressEvent(QKeyEvent* event) {
    if (!handleKey(event)) Page::keyPressEvent(event);
}

// Redraws the screen from its fields. The signal comes last, so listeners find the bar, the crumbs
// and the body already up to date.
void FilesScreen::show_() {
    buildTopBar();
    buildCrumbs();
    showBody();
    emit stateShown();
}

void FilesScreen::buildTopBar() {
    const bool selecting = _selecting();
    // The normal bar only changes with the folder; rebuilt on every change is cheap enough,
    // but the selection bar's buttons keep their identity while the count changes.
    if (selecting) {
        auto* count = new ui::Text(u"%1 selected"_s.arg(m_selected.size()), 17, 600);
        count->setObjectName(u"topTitle"_s);
        // m_topBarSelecting still holds the mode of the previous call here. The close button is
        // made only on entering the selection bar, while the count and the actions are made anew
        // on each call.
        if (!m_topBarSelecting || !m_topBarBuilt) {
            auto* close = new ui::IconButton(util::Glyph::Close, u"Clear selection"_s);
            connect(close, &QAbstractButton::clicked, this, &FilesScreen::_clearSelection);
            m_topBar->setLeading(close);
        }
        m_topBar->setTitle(count);
        const bool all = m_selected.size() == m_items.size();
        auto* selectAll =
            new ui::IconButton(all ? util::Glyph::CheckCheck : util::Glyph::ListChecks,
                               all ? u"Select none"_s : u"Select all"_s);
        selectAll->setObjectName(u"selectAllButton"_s);
        connect(selectAll, &QAbstractButton::clicked, this, &FilesScreen::_selectAll);
        QWidget* trash;
        if (m_trashing) {
            trash = new ui::Spinner(nullptr, 18);
            trash->setFixedSize(40, 40);
        } else {
            auto* b = new ui::IconButton(util::Glyph::Trash, u"Move to trash"_s);
            b->setObjectName(u"trashButton"_s);
            b->setRole(ui::Role::Danger);
            connect(b, &QAbstractButton::clicked, this, [this] { spawn(_trashSelected()); });
            trash = b;
        }
        auto* download = new ui::IconButton(util::Glyph::Download, u"Download"_s);
        download->setObjectName(u"downloadSelectedButton"_s);
        connect(download, &QAbstractButton::clicked, this,
                [this] { files_actions::_downloadSelected(this); });
        auto* move = new ui::IconButton(util::Glyph::FolderInput, u"Move to… (Ctrl+Shift+M)"_s);
        move->setObjectName(u"moveButton"_s);
        connect(move, &QAbstractButton::clicked, this, [this] { spawn(_moveChosen()); });
        m_topBar->setActions({selectAll, download, move, trash});
    } else {
        if (!m_prefix.isEmpty()) {
            auto* back = new ui::IconButton(util::Glyph::ArrowLeft, u"Back"_s);
            back->setObjectName(u"backButton"_s);
            connect(back, &QAbstractButton::clicked, this, &FilesScreen::_up);
            m_topBar->setLeading(back);
            auto* title = new ui::Text(_title(), 17, 600);
            title->setObjectName(u"topTitle"_s);
            m_topBar->setTitle(title);
        } else {
            m_topBar->setLeading(nullptr);
            auto* logo = new ui::Logo(22);
            logo->setObjectName(u"topTitle"_s);
            auto* holder = new QWidget;
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(logo);
            row->addStretch(1);
            m_topBar->setTitle(holder);
        }
        // Search and refresh do not depend on the folder, so they are made on the first build and
        // on leaving the selection bar, and stay as they are while browsing.
        if (m_topBarSelecting || !m_topBarBuilt) {
            auto* search =
                new ui::IconButton(util::Glyph::Search, u"Search (Ctrl+F)"_s);
            search->setObjectName(u"searchButton"_s);
            connect(search, &QAbstractButton::clicked, this, [this] { spawn(_search()); });
            auto* refresh =
                new ui::IconButton(util::Glyph::Refresh, u"Refresh (F5)"_s);
            refresh->setObjectName(u"refreshButton"_s);
            connect(refresh, &QAbstractButton::clicked, this, [this] { spawn(_load()); });
            m_topBar->setActions({search, refresh});
        }
    }
    // Set after both branches, which compare against the mode of the call before.
    m_topBarSelecting = selecting;
    m_topBarBuilt = true;
}

void FilesScreen::buildCrumbs() {
    auto* row = static_cast<QHBoxLayout*>(m_crumbs->layout());
    const QString key = m_prefix;
    // Rebuilding only for a new prefix lets the focus and the scroll position of the crumbs
    // survive reloads and selection changes. The count check is needed for the first build at the
    // root, where the unset property reads as an empty string and equals the prefix.
    if (m_crumbs->property("shownPrefix").toString() == key && row->count() > 0) return;
    m_crumbs->setProperty("shownPrefix", key);
    while (QLayoutItem* item = row->takeAt(0)) {
        // A click on one of these crumbs can be what led here, so the widget must live until its
        // signal has returned. The layout item belongs to the caller after takeAt() and is deleted
        // at once.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QStringList segments = m_prefix.split(u'/', Qt::SkipEmptyParts);
    auto addCrumb = [&](const QString& label, const QString& target, bool home, bool current) {
        auto* crumb = new Crumb(label, home, current);
        crumb->setObjectName(u"crumb"_s);
        crumb->setProperty("target", target);
        if (!current)
            connect(crumb, &QAbstractButton::clicked, this, [this, target] { _open(target); });
        row->addWidget(crumb);
    };
    addCrumb(u"My files"_s, QString(), true, segments.isEmpty());
    QString acc;
    // `acc` grows into the target of each crumb: for "docs/2024/" the first leads to "docs/" and
    // the second, being the current folder, is not clickable.
    for (qsizetype i = 0; i < segments.size(); ++i) {
        acc += segments.at(i) + u'/';
        row->addWidget(new ChevronSep);
        addCrumb(segments.at(i), acc, false, i == segments.size() - 1);
    }
    row->addStretch(1);
    // Starts scrolled to its end, so the current folder is always in view.
    static_cast<CrumbLine*>(m_crumbScroll)->pinToEnd();
}

void FilesScreen::syncModel() {
    // QList shares its data between copies, so the same pointer and size mean the same listing
    // without comparing items. show_() runs on each toggle, and this keeps the current row and the
    // anchor untouched then.
    if (m_model->items().constData() == m_items.constData() &&
        m_model->items().size() == m_items.size())
        return;
    // The folder listed again (uploads landed, a refresh): the current row and the anchor
    // of a Shift-click follow their items, and the row at the top of the view stays where it
    // is, however many rows arrive above it.
    const bool again = m_modelPrefix == m_prefix && m_model->rowCount() > 0;
    QString currentKey;
    QString anchorKey;
    QString topKey;
    int topY = 0;
    QScrollBar* bar = m_list->verticalScrollBar();
    const int scroll = bar->value();
    if (again) {
        if (const QModelIndex cur = m_list->currentIndex(); cur.isValid() && validRow(cur.row()))
            currentKey = m_model->item(cur.row()).key;
        if (validRow(m_anchorRow)) anchorKey = m_model->item(m_anchorRow).key;
        // Looks for the row under the middle of the view's top edge. topY is its offset there, for
        // example -12 when its first 12 px are scrolled out of sight.
        if (const QModelIndex top = m_list->indexAt(QPoint(m_list->viewport()->width() / 2, 0));
            top.isValid() && validRow(top.row())) {
            topKey = m_model->item(top.row()).key;
            topY = m_list->visualRect(top).top();
        }
    }
    m_model->setItems(m_items);
    // Names the folder the model's rows came from. It lags behind m_prefix while a new folder
    // loads, so that folder's first listing is not taken for a repeat of the old one.
    m_modelPrefix = m_prefix;
    // Rows are renumbered: a Shift-click must not extend from a row of the old listing.
    m_anchorRow = -1;
    if (!again) return;
    int topRow = -1;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString& key = m_model->item(row).key;
        // NoUpdate moves only the current index and leaves the view's selection alone.
        if (key == currentKey)
            m_list->selectionModel()->setCurrentIndex(m_model->index(row),
                                                      QItemSelectionModel::NoUpdate);
        if (key == anchorKey) m_anchorRow = row;
        if (key == topKey) topRow = row;
    }
    // The view lays out new rows lazily. Without this the scroll range and visualRect() below
    // would still follow the old listing.
    m_list->doItemsLayout();
    bar->setValue(scroll);
    // With rows of 40 px scrolled by pixels, take an offset of 212 with row 5 on top at -12. Two
    // new rows above make it row 7, now at 280 - 212 = 68, so the offset becomes 212 + 68 + 12 =
    // 292 and the row is at -12 again. If that item is gone, the plain offset stays.
    if (topRow >= 0)
        bar->setValue(bar->value() + m_list->visualRect(m_model->index(topRow)).top() - topY);
}

void FilesScreen::showBody() {
    // The model always mirrors the items, also while a spinner or a state is shown, so that
    // a row number from the view always means the same item here.
    syncModel();
    // Has to come before the other cases: while an uncached folder loads, m_items still holds the
    // previous folder, or nothing on the first load, and neither may be shown as this folder's
    // content.
    if (m_loading) {
        m_body->setCurrentIndex(SpinnerPage);
        return;
    }
    if (m_error || m_items.isEmpty()) {
        QWidget* state;
        if (m_error) {
            auto* retry =
                new ui::Button(u"Try again"_s, ui::Button::Variant::Outlined);
            retry->setObjectName(u"retryButton"_s);
            connect(retry, &QPushButton::clicked, this, [this] { spawn(_load()); });
            state = new ui::EmptyState(util::Glyph::CloudOff, u"Couldn't load files"_s,
                                       *m_error, retry);
        } else {
            auto* upload = new ui::Button(u"Upload"_s, ui::Button::Variant::Filled);
            upload->setLeadingGlyph(util::Glyph::Upload);
            connect(upload, &QPushButton::clicked, this,
                    [this] { files_actions::_addMenu(this); });
            state = new ui::EmptyState(
                util::Glyph::FolderOpen, u"This folder is empty"_s,
                u"Upload files, a whole folder, or a link to get started."_s, upload);
        }
        // setWidget() would delete the old page immediately, but a click on its "Try again" button
        // can be what led here. Taking it out first lets it live until that signal has returned.
        if (QWidget* old = m_stateScroll->takeWidget()) old->deleteLater();
        m_stateScroll->setWidget(state);
        m_body->setCurrentIndex(StatePage);
        return;
    }
    m_model->setSelection(m_selected);
    m_list->setSelecting(_selecting());
    m_header->setRightText(_selecting() ? u"Tap items to select"_s
                                        : summaryOf(m_items));
    m_body->setCurrentIndex(ListPage);
    m_list->viewport()->update();
    focusListAfterOpen();
}

void FilesScreen::focusListAfterOpen() {
    // The flag stays set while the screen is hidden, so the focus moves on a later show_(). Once
    // used it is cleared, and a refresh does not pull the focus back to the list.
    if (!m_focusOnShow || !isVisible()) return;
    m_focusOnShow = false;
    // Row 0 is the fallback when no key was asked for or its item is not listed. It exists because
    // showBody() gets this far only with items to show.
    int row = 0;
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (m_model->item(i).key == m_focusKey) row = i;
    m_focusKey.clear();
    // Arrow keys and Enter work at once, without tabbing into the list first.
    m_list->setCurrentIndex(m_model->index(row));
    m_list->scrollTo(m_model->index(row));
    m_list->setFocus(Qt::OtherFocusReason);
}
