#include "screens/sharing/shared_screen.h"
#include "widgets/accessible.h"

#include "engine.h"
#include "screens/files/file_list_view.h"
#include "screens/files/pull_to_refresh.h"
#include "screens/sharing/share_widgets.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/zip/zip_screen.h"
#include "task_util.h"
#include "transfers/downloads.h"
#include "widgets/controls.h"
#include "widgets/message_area.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"
#include "zip/https_transport.h"
#include "zip/zip_screen.h"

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

int g_reloadDelayMs = 6000;

// A tappable row of the shared lists: icon, two lines, and whatever sits at its end.
class Row : public QWidget {
public:
    Row() { setMinimumHeight(60); }

    // A row that opens something takes the pointer's hand and a stop of the keyboard's,
    // where Enter or Space opens it.
    void setOnTap(std::function<void()> tap) {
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
        QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void paintEvent(QPaintEvent*) override {
        if (!onTap) return;
        if (hasFocus()) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(theme::accent(), 2));
            p.setBrush(m_hover ? QBrush(theme::active().hoverWash) : QBrush(Qt::NoBrush));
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
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }

private:
    std::function<void()> onTap;
    bool m_hover = false;
};

QWidget* centered(QWidget* content, int top = 8) {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(12, top, 12, 24);
    content->setMaximumWidth(760);
    row->addWidget(content);
    return page;
}

} // namespace

// ---------------------------------------------------------------- shared_screen

namespace shared_screen {

QCoro::Task<void> openSharedFile(QWidget* context, Api api, DriveItem item, QList<DriveItem> siblings) {
    Navigator* nav = Navigator::instance();
    if (nav && zip_screen::isZip(item)) {
        nav->push(new ZipScreen(api, item));
        co_return;
    }
    if (!viewer_screen::canView(item) || !nav) {
        co_await downloadShared(context, std::move(api), std::move(item));
        co_return;
    }
    // The viewer pages through the viewable files beside this one.
    QList<DriveItem> files;
    int at = -1;
    for (const DriveItem& i : std::as_const(siblings)) {
        if (!viewer_screen::canView(i)) continue;
        if (i.key == item.key) at = int(files.size());
        files << i;
    }
    if (at < 0) {
        files = {item};
        at = 0;
    }
    QPointer<Navigator> where(nav);
    auto download = [where, api](const DriveItem& file) {
        if (where) spawn(downloadShared(where, api, file));
    };
    nav->push(new ViewerScreen(api, files, at, download));
}

QCoro::Task<void> downloadShared(QWidget* context, Api api, DriveItem item) {
    const QString key = item.key;
    // The window's message line, not the screen's: "Saved …" still reaches the user after
    // the screen that started the download has closed.
    QWidget* where = context ? context->window() : nullptr;
    Downloads::start(where ? ui::messageContext(where) : UiContext{}, item.name,
                     [api, key]() -> QCoro::Task<QString> { co_return co_await api.downloadUrl(key); });
    co_return;
}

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
    if (link.expired()) return u"Expired"_s;
    if (!link.enabled) return u"Disabled"_s;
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
    if (m_active) spawn(_load());
}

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
        m_scroll->setWidget(centered(list));
        emit stateShown();
        return;
    }
    m_rows = nullptr;
    m_scroll->setWidget(centered(content, 0));
    emit stateShown();
}

QWidget* SharedScreen::linkRow(const NamedShareLink& entry) {
    const ShareLink link = entry.link;
    auto* row = new Row;
    row->setObjectName(u"linkRow"_s);
    row->setProperty("linkId", link.id);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 8, 8, 8);
    h->setSpacing(12);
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
    row->setAccessibleName(share.name());
    row->setAccessibleDescription(u"From "_s + share.owner());
    row->setOnTap([this, share] { spawn(_openShared(share)); });
    return row;
}

QCoro::Task<void> SharedScreen::_load() {
    QPointer<SharedScreen> self(this);
    ++m_loads;
    m_error.reset();
    show_();
    const Api api = m_api;
    // Both requests run at once; the first failure is the one shown.
    QCoro::Task<QList<SharedWithMe>> sharedTask = api.sharedWithMe();
    QCoro::Task<QList<NamedShareLink>> linksTask = api.allShareLinks();
    QCoro::Task<std::pair<QList<SharedWithMe>, QList<NamedShareLink>>> both =
        bothDone(std::move(sharedTask), std::move(linksTask));
    std::optional<QString> failure;
    std::pair<QList<SharedWithMe>, QList<NamedShareLink>> loaded;
    try {
        loaded = co_await std::move(both);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    m_pull->setRefreshing(false);
    if (failure) {
        m_error = failure;
    } else {
        m_shared = std::move(loaded.first);
        m_links = std::move(loaded.second);
        m_loaded = true;
    }
    show_();
}

QCoro::Task<void> SharedScreen::_deleteLink(ShareLink link) {
    QPointer<SharedScreen> self(this);
    const bool yes = co_await util::confirm(this, u"Delete this link?"_s,
                                            u"Anyone who has it will no longer be able to open it."_s,
                                            u"Delete"_s, true);
    if (!self || !yes) co_return;
    const Api api = m_api;
    try {
        co_await api.deleteShareLink(link.id);
    } catch (...) {
        if (self) util::toast(this, errorText(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    if (m_links) m_links->removeIf([&](const NamedShareLink& e) { return e.link.id == link.id; });
    show_();
    util::toast(this, u"Link deleted"_s);
}

QCoro::Task<void> SharedScreen::_openShared(SharedWithMe share) {
    const Api owner = m_api.asOwner(share.ownerId);
    if (share.isFolder) {
        if (Navigator* nav = Navigator::instance()) nav->push(new SharedFolderScreen(owner, share));
        co_return;
    }
    QPointer<SharedScreen> self(this);
    DriveItem item;
    item.key = item.path = share.fileId;
    item.name = share.name();
    item.modified = share.createdAt;
    // The share record carries no size, and the viewer and the ZIP reader need it. The
    // owner's listing of the file's folder is closed to someone the file alone was shared
    // with, so the file's own address tells it (a HEAD, or a one-byte range). Without a
    // size the file still opens. A file that is only downloaded needs none.
    if (zip_screen::isZip(item) || viewer_screen::canView(item)) {
        try {
            const QString url = co_await owner.downloadUrl(share.fileId);
            item.size = co_await probeSize(url);
        } catch (...) {
        }
    }
    if (!self) co_return;
    const QList<DriveItem> siblings{item};
    co_await shared_screen::openSharedFile(this, owner, item, siblings);
}

// ---------------------------------------------------------------- SharedFolderScreen

void SharedFolderScreen::setReloadDelayMs(int ms) {
    g_reloadDelayMs = ms;
}

QString SharedFolderScreen::_folderOf(const DriveItem& item) {
    QString p = item.path;
    if (p.startsWith(u'/')) p.remove(0, 1);
    if (!p.endsWith(u'/')) p += u'/';
    return p;
}

SharedFolderScreen::SharedFolderScreen(Api api, SharedWithMe share, QWidget* parent)
    : Page(parent), m_api(std::move(api)), m_share(std::move(share)), m_bar(new ui::TopBar),
      m_body(new QStackedWidget), m_stateScroll(ui::bodyScroll()),
      m_model(new FileListModel(FileListModel::Kind::Files, this)), m_list(new FileListView(m_model)) {
    setObjectName(u"sharedFolderScreen"_s);
    m_root = m_share.folderPath;
    while (m_root.startsWith(u'/')) m_root.remove(0, 1);
    if (!m_root.endsWith(u'/')) m_root += u'/';
    m_path = m_root;

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* back = new ui::IconButton(util::Glyph::ArrowLeft, u"Back"_s);
    back->setObjectName(u"backButton"_s);
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (_up()) {
            if (Navigator* nav = Navigator::instance(); nav && nav->top() == this) nav->pop();
            else deleteLater();
        }
    });
    m_bar->setLeading(back);
    m_bar->setActions({shared_screen::_roleBadge(m_share.role)});
    col->addWidget(m_bar);

    m_stateScroll->setWidgetResizable(true);
    m_stateScroll->setFrameShape(QFrame::NoFrame);
    m_body->addWidget(m_stateScroll);
    m_body->addWidget(ui::spinnerPage(60));
    auto* listPage = new QWidget;
    auto* listCol = new QVBoxLayout(listPage);
    listCol->setContentsMargins(0, 12, 0, 0);
    m_list->rowDelegate()->setHeaderAbove(false);
    listCol->addWidget(m_list, 1);
    m_body->addWidget(listPage);
    col->addWidget(m_body, 1);
    m_listPull = new PullToRefresh(m_list);
    connect(m_listPull, &PullToRefresh::refreshRequested, this, [this] { spawn(_load()); });
    connect(m_list, &FileListView::activatedRow, this, &SharedFolderScreen::activate);
    connect(m_list, &FileListView::moreRequested, this, [this](int row) {
        const DriveItem item = m_model->item(row);
        if (!item.isFolder) _actions(item);
    });
    // Folders have nothing to offer but opening: their rows end in an empty space.
    m_list->rowDelegate()->setTrailing(FileRowDelegate::Trailing::FileMore);

    if (_editor()) {
        auto* add = new ui::Button(u"Add"_s);
        add->setLeadingGlyph(util::Glyph::Plus);
        add->setToolTip(u"Add"_s);
        add->setObjectName(u"addButton"_s);
        add->setParent(this);
        add->setFixedHeight(48);
        connect(add, &QPushButton::clicked, this, &SharedFolderScreen::_addMenu);
        m_add = add;
        // The list ends below the floating button, so the last row's menu stays reachable.
        m_list->setEndPadding(add->height() + 2 * 24);
    }
    show_();
    spawn(_load());
}

void SharedFolderScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    if (m_add) {
        m_add->adjustSize();
        m_add->move(width() - m_add->width() - 24, height() - m_add->height() - 24);
        m_add->raise();
    }
}

QString SharedFolderScreen::_folderArg() const {
    QString p = m_path;
    if (p.endsWith(u'/')) p.chop(1);
    return p;
}

QString SharedFolderScreen::_title() const {
    if (m_path == m_root) return m_share.name();
    QString p = m_path;
    p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

void SharedFolderScreen::show_() {
    auto* titleBox = new QWidget;
    auto* titleCol = new QVBoxLayout(titleBox);
    titleCol->setContentsMargins(4, 0, 0, 0);
    titleCol->setSpacing(0);
    auto* title = new ElidedText(_title(), 15, 600);
    title->setObjectName(u"folderTitle"_s);
    titleCol->addWidget(title);
    auto* subtitle = new ElidedText(u"Shared by "_s + m_share.owner(), 12, 400, ui::Role::Muted);
    subtitle->setObjectName(u"folderSubtitle"_s);
    titleCol->addWidget(subtitle);
    m_bar->setTitle(titleBox);

    if (m_error) {
        auto* retry = new ui::Button(u"Try again"_s, ui::Button::Variant::Outlined);
        retry->setObjectName(u"retryButton"_s);
        connect(retry, &QPushButton::clicked, this, [this] { spawn(_load()); });
        m_stateScroll->setWidget(centered(new ui::EmptyState(
            util::Glyph::CloudOff, u"Couldn't load this folder"_s, *m_error, retry), 0));
        m_body->setCurrentIndex(0);
    } else if (!m_items) {
        m_body->setCurrentIndex(1);
    } else if (m_items->isEmpty()) {
        m_stateScroll->setWidget(centered(new ui::EmptyState(util::Glyph::FolderOpen,
                                                             u"This folder is empty"_s,
                                                             u"Nothing has been added here yet."_s),
                                          0));
        m_body->setCurrentIndex(0);
    } else {
        m_model->setItems(*m_items);
        m_body->setCurrentIndex(2);
    }
    emit stateShown();
}

QCoro::Task<void> SharedFolderScreen::_load() {
    QPointer<SharedFolderScreen> self(this);
    const int request = ++m_request;
    m_error.reset();
    m_items.reset();
    show_();
    const Api api = m_api;
    const QString path = m_path;
    std::optional<QString> failure;
    QList<DriveItem> items;
    try {
        items = co_await api.list(path);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A later navigation owns the screen now.
    if (!self || request != m_request) co_return;
    m_listPull->setRefreshing(false);
    if (failure) m_error = failure;
    else m_items = std::move(items);
    show_();
}

void SharedFolderScreen::_go(const QString& path) {
    m_path = path;
    spawn(_load());
}

bool SharedFolderScreen::_up() {
    if (m_path == m_root) return true;
    QString p = m_path;
    p.chop(1);
    _go(p.left(p.lastIndexOf(u'/') + 1));
    return false;
}

bool SharedFolderScreen::handleBack() {
    return !_up();
}

namespace {

bool opensInApp(const DriveItem& item) {
    return zip_screen::isZip(item) || viewer_screen::canView(item);
}

} // namespace

void SharedFolderScreen::activate(int row) {
    const DriveItem item = m_model->item(row);
    if (item.isFolder) return _go(_folderOf(item));
    if (opensInApp(item)) return _open(item);
    _actions(item);
}

void SharedFolderScreen::_open(const DriveItem& item) {
    spawn(shared_screen::openSharedFile(this, m_api, item, m_items.value_or(QList<DriveItem>{})));
}

void SharedFolderScreen::_actions(const DriveItem& item) {
    QPointer<SharedFolderScreen> guard(this);
    const Api api = m_api;
    auto rows = [guard, api, item]() -> QList<QWidget*> {
        QList<QWidget*> out;
        if (opensInApp(item))
            out << new ui::MenuRow(util::Glyph::Eye, u"Open"_s, [guard, item] {
                if (guard) guard->_open(item);
            });
        out << new ui::MenuRow(util::Glyph::Download, u"Download"_s, [guard, api, item] {
            if (guard) spawn(shared_screen::downloadShared(guard, api, item));
        });
        for (QWidget* row : out) row->setObjectName(u"itemAction"_s);
        return out;
    };
    auto* header = new QWidget;
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(12, 4, 12, 4);
    h->setSpacing(12);
    h->addWidget(new ui::FileIcon(item.name, item.isFolder, 20));
    auto* name = new ui::Text(item.name, 14.5, 600);
    name->setWordWrap(true);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    name->setObjectName(u"sheetTitle"_s);
    h->addWidget(name, 1);
    spawn(ui::showMenuSheet(this, rows, header));
}

void SharedFolderScreen::_addMenu() {
    QPointer<SharedFolderScreen> guard(this);
    auto rows = [guard]() -> QList<QWidget*> {
        return {new ui::MenuRow(util::Glyph::Upload, u"Files"_s,
                                [guard] {
                                    if (guard) spawn(guard->_upload(false));
                                }),
                new ui::MenuRow(util::Glyph::FolderOpen, u"Upload folder"_s,
                                [guard] {
                                    if (guard) spawn(guard->_upload(true));
                                }),
                new ui::MenuRow(util::Glyph::FolderPlus, u"New folder"_s, [guard] {
                    if (guard) spawn(guard->_newFolder());
                })};
    };
    auto* header = new ui::Text(u"Add to %1's folder"_s.arg(m_share.owner()), 14.5, 600);
    header->setContentsMargins(16, 4, 16, 4);
    header->setObjectName(u"sheetTitle"_s);
    spawn(ui::showMenuSheet(this, rows, header));
}

QCoro::Task<void> SharedFolderScreen::_upload(bool folder) {
    QPointer<SharedFolderScreen> self(this);
    const QString target = _folderArg();
    const std::optional<QString> owner = m_api.ownerId;
    const QString ownerName = m_share.owner();
    int queued = 0;
    std::optional<QString> failure;
    try {
        queued = folder ? co_await Engine::pickFolderAndUpload(target, owner)
                        : co_await Engine::pickAndUpload(target, owner);
    } catch (...) {
        failure = Engine::reason(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        util::toast(this, u"Couldn't open the picker: "_s + *failure);
        co_return;
    }
    if (queued <= 0) co_return;
    util::toast(this, u"Uploading %1 file%2 to %3's folder"_s.arg(queued)
                          .arg(queued == 1 ? "" : "s")
                          .arg(ownerName));
    QTimer::singleShot(g_reloadDelayMs, this, [this] { spawn(_load()); });
}

QCoro::Task<void> SharedFolderScreen::_newFolder() {
    QPointer<SharedFolderScreen> self(this);
    util::AskTextOptions options;
    options.action = u"Create"_s;
    options.hint = u"Folder name"_s;
    const std::optional<QString> name = co_await util::askText(this, u"New folder"_s, options);
    if (!self || !name || name->isEmpty()) co_return;
    const Api api = m_api;
    try {
        (void)co_await api.createFolder(m_path, *name);
    } catch (...) {
        if (self) util::toast(this, errorText(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    util::toast(this, u"Folder created"_s);
    spawn(_load());
}
