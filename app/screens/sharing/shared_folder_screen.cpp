/*
 * Lets the user browse a folder in another person's drive and, as an editor, add to it. The
 * current path drives the screen: opening a folder or going up changes the path and starts a load,
 * which clears the old listing or error, redraws, and redraws again when the answer arrives. A
 * request counter ties each answer to the load that asked for it, so a slow answer can't replace a
 * folder opened later. The coroutines hold a guarded pointer to the screen and test it after each
 * wait, because the screen may be closed in the meantime.
 */
#include "screens/sharing/shared_folder_screen.h"

#include "engine.h"
#include "nav/nav.h"
#include "screens/files/file_list_view.h"
#include "screens/files/folder_pages.h"
#include "screens/files/list_header.h"
#include "screens/files/pull_to_refresh.h"
#include "screens/files/upload_conflict.h"
#include "screens/sharing/elided_text.h"
#include "screens/sharing/share_widgets.h"
#include "screens/sharing/shared_screen.h"
#include "screens/viewer/viewer_screen.h"
#include "task_util.h"
#include "widgets/accessible.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"
#include "zip/zip_browser.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using share_widgets::ElidedText;

namespace {

// One value for the whole process: a change reaches the next upload of each screen, but not a
// timer already running.
int g_reloadDelayMs = 6000;

} // namespace

void SharedFolderScreen::setReloadDelayMs(int ms) {
    g_reloadDelayMs = ms;
}

// Gives a folder's path in the form m_path uses, without a leading slash and with a trailing one:
// "/Docs/2024" becomes "Docs/2024/". _title and _up cut off the last character and count on it
// being that slash.
QString SharedFolderScreen::_folderOf(const DriveItem& item) {
    QString p = item.path;
    if (p.startsWith(u'/')) p.remove(0, 1);
    if (!p.endsWith(u'/')) p += u'/';
    return p;
}

// The initialisers run in the order the header declares the members, so m_model has to stay
// declared before m_list, which is built from it.
SharedFolderScreen::SharedFolderScreen(Api api, SharedWithMe share, QWidget* parent)
    : Page(parent), m_api(std::move(api)), m_share(std::move(share)), m_bar(new ui::TopBar),
      m_body(new QStackedWidget), m_stateScroll(ui::bodyScroll()),
      m_model(new FileListModel(FileListModel::Kind::Files, this)), m_list(new FileListView(m_model)) {
    setObjectName(u"sharedFolderScreen"_s);
    m_list->showThumbnails(m_api, m_api.ownerId.value_or(QString()));
    // The root gets the same slash form as m_path, whatever the share record holds: "//Team/Docs"
    // becomes "Team/Docs/". _up and _title compare the two as plain strings, so a root in another
    // form would never match and the user could climb past it.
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
        // _up returns true only at the root, where the screen itself has to go. Below the root it
        // has already begun loading the parent. A screen that isn't on top of a navigator can't be
        // popped, so it deletes itself.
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
    m_header = new ListHeader;
    FolderPages::add(m_body, m_stateScroll, m_list, m_header);
    m_list->attachHeader(m_header, u"shared"_s);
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
        // A child of the screen but not of its layout, so the button floats over the list and
        // resizeEvent has to place it.
        add->setParent(this);
        // Fixed before the height is read below, so that the end padding comes to 48 + 2 * 24 = 96
        // pixels.
        add->setFixedHeight(48);
        connect(add, &QPushButton::clicked, this, &SharedFolderScreen::_addMenu);
        m_add = add;
        // The list ends below the floating button, so the last row's menu stays reachable.
        m_list->setEndPadding(add->height() + 2 * 24);
    }
    show_();
    spawn(_load());
}

// Keeps the add button 24 pixels from the right and bottom edges: in an 800 by 600 screen, a
// button of 100 by 48 goes to (676, 528). It is raised because the list fills the same area.
// Viewers have no button, so m_add is null for them.
void SharedFolderScreen::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    if (m_add) {
        m_add->adjustSize();
        m_add->move(width() - m_add->width() - 24, height() - m_add->height() - 24);
        m_add->raise();
    }
}

// The upload calls take the folder without its trailing slash, while list and createFolder get
// m_path as it is.
QString SharedFolderScreen::_folderArg() const {
    QString p = m_path;
    if (p.endsWith(u'/')) p.chop(1);
    return p;
}

// The share names the root. Below it the last path segment is the title: "Team/Docs/2024/" loses
// its final slash, the last slash left is at 9, and the text from 10 on is "2024". With no slash
// left, lastIndexOf gives -1 and the whole string is kept.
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

    FolderPages{m_body, m_stateScroll, m_model}.show(
        m_error, m_items,
        [this](const QString& error) {
            auto* retry = new ui::Button(u"Try again"_s, ui::Button::Variant::Outlined);
            retry->setObjectName(u"retryButton"_s);
            // Loads whatever m_path is at the click.
            connect(retry, &QPushButton::clicked, this, [this] { spawn(_load()); });
            return share_widgets::centered(
                new ui::EmptyState(util::Glyph::CloudOff, u"Couldn't load this folder"_s, error, retry), 0);
        },
        [] {
            return share_widgets::centered(new ui::EmptyState(util::Glyph::FolderOpen,
                                                              u"This folder is empty"_s,
                                                              u"Nothing has been added here yet."_s),
                                           0);
        });
    // A load that isn't overtaken emits this twice, first for the cleared state and then for the
    // result, so a waiter has to check items() or error() as well.
    emit stateShown();
}

// Lists m_path and shows the outcome. If request 4 is still running when the user opens another
// folder, m_request becomes 5 and the answer to 4 is dropped, since 4 != 5. With neither m_items
// nor m_error set, a load is under way.
QCoro::Task<void> SharedFolderScreen::_load() {
    QPointer<SharedFolderScreen> self(this);
    const int request = ++m_request;
    m_error.reset();
    m_items.reset();
    show_();
    // These copies live in the coroutine's frame, so the request keeps valid arguments even if the
    // screen is destroyed or m_path changes while it runs.
    const Api api = m_api;
    const QString path = m_path;
    ValueOrError<QList<DriveItem>> listed = co_await valueOrError(api.list(path));
    // A later navigation owns the screen now.
    if (!self || request != m_request) co_return;
    m_listPull->setRefreshing(false);
    if (listed.value) m_items = std::move(listed.value);
    else m_error = listed.error;
    show_();
}

// The path is stored as given, so it must already have the form _folderOf produces.
void SharedFolderScreen::_go(const QString& path) {
    m_path = path;
    spawn(_load());
}

// Returns true when already at the root, which tells the caller that there is nowhere further up.
// Otherwise it starts loading the parent and returns false: "Team/Docs/2024/" is chopped to
// "Team/Docs/2024", and the part up to its last slash, "Team/Docs/", keeps the trailing slash.
bool SharedFolderScreen::_up() {
    if (m_path == m_root) return true;
    QString p = m_path;
    p.chop(1);
    _go(p.left(p.lastIndexOf(u'/') + 1));
    return false;
}

// The reverse of _up: true when back moved up one folder, false at the root.
bool SharedFolderScreen::handleBack() {
    return !_up();
}

namespace {

// Shared by activate and _actions, so a tap opens just those files whose menu offers "Open".
bool opensInApp(const DriveItem& item) {
    return zip_browser::isZip(item) || viewer_screen::canView(item);
}

} // namespace

void SharedFolderScreen::activate(int row) {
    const DriveItem item = m_model->item(row);
    if (item.isFolder) return _go(_folderOf(item));
    if (opensInApp(item)) return _open(item);
    // For a file the app can't show, the menu holds only "Download".
    _actions(item);
}

void SharedFolderScreen::_open(const DriveItem& item) {
    // m_items is unset if a reload began while the menu was open. The empty list then passed makes
    // openSharedFile show this file alone.
    spawn(shared_screen::openSharedFile(this, m_api, item, m_items.value_or(QList<DriveItem>{})));
}

// The menu's callbacks run after this method has returned, so they hold copies of the api and the
// item, and a guarded pointer in case the screen has closed by then.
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
    // Room for two wrapped lines: with a line spacing of 20 the limit is 42 pixels.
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
    // Read before the picker opens, so the files go to the folder the user started from even if
    // the screen moves on during the wait.
    const QString target = _folderArg();
    const std::optional<QString> owner = m_api.ownerId;
    const QString ownerName = m_share.owner();
    int queued = 0;
    // Held until the guard has been tested, because the message needs a living screen.
    std::optional<QString> failure;
    try {
        // m_api acts for the owner: the clash check lists the owner's folder.
        auto conflicts = upload_conflict::asking(this, m_api);
        if (folder)
            queued = co_await Engine::pickFolderAndUpload(target, owner, std::move(conflicts));
        else
            queued = co_await Engine::pickAndUpload(target, owner, std::move(conflicts));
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
    // Queued files have yet to be uploaded, so the list is fetched again after a delay. With the
    // screen as its context the timer is dropped if the screen is destroyed, and it reloads the
    // folder open at that moment.
    QTimer::singleShot(g_reloadDelayMs, this, [this] { spawn(_load()); });
}

QCoro::Task<void> SharedFolderScreen::_newFolder() {
    QPointer<SharedFolderScreen> self(this);
    util::AskTextOptions options;
    options.action = u"Create"_s;
    options.hint = u"Folder name"_s;
    const std::optional<QString> name = co_await util::askText(this, u"New folder"_s, options);
    // A missing name and an empty one both end here without a message.
    if (!self || !name || name->isEmpty()) co_return;
    const Api api = m_api;
    try {
        (void)co_await api.createFolder(m_path, *name);
    } catch (...) {
        // The screen may have gone while the request ran, so the guard is needed on the failure
        // path too.
        if (self) util::toast(this, errorText(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    util::toast(this, u"Folder created"_s);
    spawn(_load());
}
