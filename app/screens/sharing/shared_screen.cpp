/*
 * Shows what others have shared with the user and the user's own links as two segments of one
 * page, and opens or downloads shared files. One load fetches both lists together, and switching
 * segments only redraws from the lists already held. The page's content is rebuilt as a whole on
 * each redraw, so row callbacks work on their own copies of the data. A tapped folder gets its own
 * screen, acting for the owner. A tapped file goes to the ZIP screen if it is an archive, to the
 * viewer if that can show it, and otherwise to a download.
 */
#include "screens/sharing/shared_screen.h"
#include "widgets/accessible.h"

#include "engine.h"
#include "nav/nav.h"
#include "screens/files/file_list_view.h"
#include "screens/files/pull_to_refresh.h"
#include "screens/sharing/elided_text.h"
#include "screens/sharing/link_deletion.h"
#include "screens/sharing/share_widgets.h"
#include "screens/sharing/shared_folder_screen.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/zip/zip_screen.h"
#include "task_util.h"
#include "transfers/downloads.h"
#include "widgets/message_area.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"
#include "zip/https_transport.h"
#include "zip/zip_browser.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using share_widgets::ElidedText;

namespace {

// A tappable row of the shared lists: icon, two lines, and whatever sits at its end.
class Row : public QWidget {
public:
    Row() { setMinimumHeight(60); }

    // A row that opens something takes the pointer's hand and a stop of the keyboard's,
    // where Enter or Space opens it.
    void setOnTap(std::function<void()> tap) {
        // The cursor and the keyboard stop are set here, not in the constructor, so a row without
        // an action stays out of the tab order.
        onTap = std::move(tap);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (onTap && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            onTap();
            return;
        }
        // Other keys go to the base class, which ignores them so that they can reach the parent
        // widgets.
        QWidget::keyPressEvent(event);
    }
    // paintEvent draws the focus ring from hasFocus(), so gaining or losing the focus has to ask
    // for a repaint.
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void paintEvent(QPaintEvent*) override {
        // Link rows set no tap action and offer only their buttons, so they show neither hover
        // wash nor focus ring.
        if (!onTap) return;
        if (hasFocus()) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(theme::accent(), 2));
            p.setBrush(m_hover ? QBrush(theme::active().hoverWash) : QBrush(Qt::NoBrush));
            // The 2-pixel pen straddles the path by one pixel on each side, so insets of 5 and 2
            // put the ring's outer edge at 4 and 1, the same as the hover wash below.
            p.drawRoundedRect(QRectF(rect()).adjusted(5, 2, -5, -2), 10, 10);
            return;
        }
        if (!m_hover) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::active().hoverWash);
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 10, 10);
    }
    void enterEvent(QEnterEvent*) override {
        m_hover = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        m_hover = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Letting go outside the row cancels the tap. onTap is tested because calling an empty
        // std::function throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }

private:
    std::function<void()> onTap;
    bool m_hover = false;
};

} // namespace

// ---------------------------------------------------------------- shared_screen

namespace shared_screen {

// Tries the ZIP screen, then the viewer, then a download. Without a navigator no screen can be
// pushed, so every file is downloaded. The context pointer isn't guarded, and it is used only
// before this coroutine first waits.
QCoro::Task<void> openSharedFile(QWidget* context, Api api, DriveItem item, QList<DriveItem> siblings) {
    Navigator* nav = Navigator::instance();
    if (nav && zip_browser::isZip(item)) {
        nav->push(new ZipScreen(api, item));
        co_return;
    }
    if (!viewer_screen::canView(item) || !nav) {
        co_await downloadShared(context, std::move(api), std::move(item));
        co_return;
    }
    // The viewer pages through the viewable files beside this one.
    QList<DriveItem> files;
    // The index counts within the filtered files, not within siblings. If only a.jpg and b.jpg of
    // [a.jpg, x.bin, b.jpg] can be viewed, opening b.jpg gives files = [a.jpg, b.jpg] and at = 1.
    // It is taken before the append, when the size equals the position the file is about to get.
    int at = -1;
    for (const DriveItem& i : std::as_const(siblings)) {
        if (!viewer_screen::canView(i)) continue;
        if (i.key == item.key) at = int(files.size());
        files << i;
    }
    // The item isn't among the siblings, for instance because the list was empty, so the viewer
    // gets it as its only file.
    if (at < 0) {
        files = {item};
        at = 0;
    }
    // The viewer may call this long after the coroutine and the screen that started it have ended,
    // so downloads are tied to the navigator through a guarded pointer.
    QPointer<Navigator> where(nav);
    auto download = [where, api](const DriveItem& file) {
        if (where) spawn(downloadShared(where, api, file));
    };
    nav->push(new ViewerScreen(api, files, at, download));
}

// Only starts the download: the returned task is done before the file is. The address comes from a
// callback with its own copies of the api and the key, because it can run after this frame has
// gone.
QCoro::Task<void> downloadShared(QWidget* context, Api api, DriveItem item) {
    const QString key = item.key;
    // The window's message line, not the screen's: "Saved …" still reaches the user after
    // the screen that started the download has closed.
    QWidget* where = context ? context->window() : nullptr;
    Downloads::start(where ? ui::messageContext(where) : UiContext{}, item.name,
                     [api, key]() -> QCoro::Task<QString> { co_return co_await api.downloadUrl(key); });
    // Nothing in the body itself awaits, so this statement is what makes the function a coroutine.
    // The co_return inside the lambda belongs to the lambda alone.
    co_return;
}

// Any role other than "editor", an empty or unknown one included, is shown as "Can view".
QWidget* _roleBadge(const QString& role) {
    const bool editor = role == "editor"_L1;
    auto* pill = new ui::Pill(editor ? u"Can edit"_s : u"Can view"_s,
                              editor ? theme::accent() : Tok::of().muted, 0.12, 11.5, 600);
    pill->setObjectName(u"roleBadge"_s);
    return pill;
}

} // namespace shared_screen

// ---------------------------------------------------------------- SharedScreen

QString SharedScreen::statusLine(const ShareLink& link) {
    // Expiry is tested first, so a link that is both expired and disabled reads "Expired".
    if (link.expired()) return u"Expired"_s;
    if (!link.enabled) return u"Disabled"_s;
    // A link with one view, a password and no expiry gives "1 view · password · never expires".
    QStringList parts{u"%1 %2"_s.arg(link.views).arg(link.views == 1 ? "view" : "views")};
    if (link.hasPassword) parts << u"password"_s;
    parts << (link.expiresAt ? u"expires "_s + util::formatDate(link.expiresAt) : u"never expires"_s);
    return parts.join(u" · "_s);
}

SharedScreen::SharedScreen(Api api, bool active, bool showBack, QWidget* parent)
    : Page(parent), m_api(std::move(api)), m_active(active),
      m_segments(new ui::Segmented({{u"Shared with me"_s, util::Glyph::Users},
                                    {u"My links"_s, util::Glyph::Link}})),
      m_scroll(ui::bodyScroll()) {
    setObjectName(u"sharedScreen"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new ui::TopBar;
    if (showBack) {
        auto* back = new ui::IconButton(util::Glyph::ArrowLeft, u"Back"_s);
        connect(back, &QAbstractButton::clicked, this, [this] {
            // Pops only while this screen is on top, so a late click can't close a different one.
            if (Navigator* nav = Navigator::instance(); nav && nav->top() == this) nav->pop();
        });
        bar->setLeading(back);
    }
    auto* title = new ui::Text(u"Shared"_s, 17, 600);
    title->setObjectName(u"sharedTitle"_s);
    bar->setTitle(title);
    col->addWidget(bar);
    auto* segRow = new QHBoxLayout;
    segRow->setContentsMargins(16, 12, 16, 4);
    m_segments->setObjectName(u"sharedSegments"_s);
    segRow->addWidget(m_segments);
    col->addLayout(segRow);
    connect(m_segments, &ui::Segmented::chosen, this, [this](int i) { setSegment(i); });
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    col->addWidget(m_scroll, 1);
    m_pull = new PullToRefresh(m_scroll);
    connect(m_pull, &PullToRefresh::refreshRequested, this, [this] { spawn(_load()); });
    show_();
    // A screen created inactive makes no request until setActive(true).
    if (m_active) spawn(_load());
}

// Loads on each change from inactive to active, so coming back to the screen refreshes it.
// Repeating the same value loads nothing.
void SharedScreen::setActive(bool active) {
    const bool became = active && !m_active;
    m_active = active;
    if (became) spawn(_load());
}

void SharedScreen::setSegment(int segment) {
    m_segment = segment;
    m_segments->setCurrent(segment);
    show_();
}

// Picks the first state that applies: error, first load, empty segment, rows. The error comes
// first, so a failed refresh hides lists that are still held. QScrollArea::setWidget deletes the
// content it replaces, so no pointer to an old row may be kept across a redraw.
void SharedScreen::show_() {
    QWidget* content = nullptr;
    if (m_error) {
        auto* retry = new ui::Button(u"Try again"_s, ui::Button::Variant::Outlined);
        retry->setObjectName(u"retryButton"_s);
        connect(retry, &QPushButton::clicked, this, [this] { spawn(_load()); });
        content = new ui::EmptyState(util::Glyph::CloudOff, u"Couldn't load shared items"_s, *m_error,
                                     retry);
    } else if (!m_loaded) {
        content = new QWidget;
        auto* c = new QVBoxLayout(content);
        c->setContentsMargins(0, 60, 0, 0);
        c->addWidget(new ui::Spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
        c->addStretch(1);
    } else if (m_segment == 1 && m_links->isEmpty()) {
        content = new ui::EmptyState(util::Glyph::Link, u"No links yet"_s,
                                     u"Open a file or folder and tap Share to make a link anyone can open."_s);
    } else if (m_segment == 0 && m_shared->isEmpty()) {
        content = new ui::EmptyState(util::Glyph::Users, u"Nothing shared with you yet"_s,
                                     u"When someone adds you to a file or folder, it shows up here."_s);
    } else {
        auto* list = new QWidget;
        auto* c = new QVBoxLayout(list);
        c->setContentsMargins(0, 0, 0, 0);
        c->setSpacing(2);
        if (m_segment == 1)
            for (const NamedShareLink& entry : *m_links) c->addWidget(linkRow(entry));
        else
            for (const SharedWithMe& share : *m_shared) c->addWidget(sharedRow(share));
        c->addStretch(1);
        m_rows = list;
        m_scroll->setWidget(share_widgets::centered(list));
        emit stateShown();
        return;
    }
    // The list this pointed to is about to be deleted by setWidget.
    m_rows = nullptr;
    m_scroll->setWidget(share_widgets::centered(content, 0));
    emit stateShown();
}

QWidget* SharedScreen::linkRow(const NamedShareLink& entry) {
    // The buttons work from this copy, because a reload or a deletion can replace the entry in
    // m_links while a callback is still using it.
    const ShareLink link = entry.link;
    auto* row = new Row;
    row->setObjectName(u"linkRow"_s);
    row->setProperty("linkId", link.id);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 8, 8, 8);
    h->setSpacing(12);
    // An expired or disabled link is dimmed and can't be copied, but its delete button stays
    // enabled so that it can still be cleared away.
    const bool inactive = link.expired() || !link.enabled;
    auto* icon = new ui::FileIcon(entry.name, entry.isFolder, 20);
    h->addWidget(icon);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = new ElidedText(entry.name, 14, 500);
    name->setObjectName(u"rowName"_s);
    text->addWidget(name);
    auto* status = new ElidedText(statusLine(link), 12.5, 400,
                                  link.expired() ? ui::Role::Danger : ui::Role::Muted);
    status->setObjectName(u"rowStatus"_s);
    text->addWidget(status);
    if (inactive) {
        name->setOpacity(0.5);
        status->setOpacity(0.5);
    }
    h->addLayout(text, 1);
    auto* copy = new ui::IconButton(util::Glyph::Copy, u"Copy link"_s);
    copy->setObjectName(u"copyButton"_s);
    copy->setEnabled(!inactive);
    connect(copy, &QAbstractButton::clicked, this, [this, link] {
        QGuiApplication::clipboard()->setText(link.url);
        util::toast(this, u"Link copied"_s);
    });
    h->addWidget(copy);
    auto* remove = new ui::IconButton(util::Glyph::Trash, u"Delete link"_s);
    remove->setObjectName(u"deleteButton"_s);
    remove->setRole(ui::Role::Danger);
    connect(remove, &QAbstractButton::clicked, this, [this, link] { spawn(_deleteLink(link)); });
    h->addWidget(remove);
    return row;
}

QWidget* SharedScreen::sharedRow(const SharedWithMe& share) {
    auto* row = new Row;
    row->setObjectName(u"sharedRow"_s);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 8, 12, 8);
    h->setSpacing(12);
    h->addWidget(new ui::FileIcon(share.name(), share.isFolder, 20));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = new ElidedText(share.name(), 14, 500);
    name->setObjectName(u"rowName"_s);
    text->addWidget(name);
    auto* from = new ElidedText(u"From "_s + share.owner(), 12.5, 400, ui::Role::Muted);
    from->setObjectName(u"rowStatus"_s);
    text->addWidget(from);
    h->addLayout(text, 1);
    h->addWidget(shared_screen::_roleBadge(share.role));
    // The row takes the keyboard focus itself while its texts are separate child widgets, so a
    // screen reader needs the name and the sender on the row.
    row->setAccessibleName(share.name());
    row->setAccessibleDescription(u"From "_s + share.owner());
    row->setOnTap([this, share] { spawn(_openShared(share)); });
    return row;
}

// Leaves m_loaded and both lists alone until the answer arrives, so a refresh keeps the old rows
// on screen and only a load with nothing held shows the spinner.
QCoro::Task<void> SharedScreen::_load() {
    QPointer<SharedScreen> self(this);
    ++m_loads;
    m_error.reset();
    show_();
    const Api api = m_api;
    // Both requests run at once; the first failure is the one shown.
    auto loaded = co_await valueOrError(bothDone(api.sharedWithMe(), api.allShareLinks()));
    if (!self) co_return;
    // Done before the result is looked at, so the pull indicator also stops after a failure.
    m_pull->setRefreshing(false);
    if (loaded.value) {
        // Both lists are filled before m_loaded is set, and show_ dereferences them on the
        // strength of that flag.
        std::tie(m_shared, m_links) = std::move(*loaded.value);
        m_loaded = true;
    } else {
        m_error = loaded.error;
    }
    show_();
}

// Nothing changes on screen unless the deletion is confirmed and carried out. The row is then
// dropped from the held list without another request.
QCoro::Task<void> SharedScreen::_deleteLink(ShareLink link) {
    QPointer<SharedScreen> self(this);
    const bool deleted = co_await share_links::confirmAndDelete(this, m_api, link.id, u"it"_s);
    if (!self || !deleted) co_return;
    // Matched by id, not by position, since a load may have replaced the list during the wait.
    if (m_links) m_links->removeIf([&](const NamedShareLink& e) { return e.link.id == link.id; });
    show_();
    util::toast(this, u"Link deleted"_s);
}

// Opens a share through an Api acting for its owner. Folders need no further data and return
// early, while files first need a DriveItem built from the share record.
QCoro::Task<void> SharedScreen::_openShared(SharedWithMe share) {
    const Api owner = m_api.asOwner(share.ownerId);
    if (share.isFolder) {
        if (Navigator* nav = Navigator::instance()) nav->push(new SharedFolderScreen(owner, share));
        co_return;
    }
    QPointer<SharedScreen> self(this);
    DriveItem item;
    // The record identifies the file by a single id, which serves as both key and path.
    item.key = item.path = share.fileId;
    item.name = share.name();
    item.modified = share.createdAt;
    // The share record carries no size, and the viewer and the ZIP reader need it. The
    // owner's listing of the file's folder is closed to someone the file alone was shared
    // with, so the file's own address tells it (a HEAD, or a one-byte range). Without a
    // size the file still opens. A file that is only downloaded needs none.
    if (zip_browser::isZip(item) || viewer_screen::canView(item)) {
        // Either the address request or the probe may throw. Both are swallowed, which leaves the
        // size at its default.
        try {
            const QString url = co_await owner.downloadUrl(share.fileId);
            item.size = co_await probeSize(url);
        } catch (...) {
        }
    }
    // The probe can take a while, and if the screen has closed by then nothing is opened.
    if (!self) co_return;
    // The file is its own only sibling, so the viewer has no others to page to.
    const QList<DriveItem> siblings{item};
    co_await shared_screen::openSharedFile(this, owner, item, siblings);
}
