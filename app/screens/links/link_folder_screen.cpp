/*
 * Browses a shared folder link level by level and asks for its password when the service demands
 * one. Taps on folders, the back arrow, pull to refresh, retry and unlocking end in _load(), which
 * lists m_subPath and stores the outcome as items, an error or a password demand. show_() draws
 * from those members, with the password panel ahead of the rest. m_request numbers the loads so
 * that a late answer can't overwrite a newer one.
 */
#include "screens/links/link_folder_screen.h"

#include "screens/files/file_list_view.h"
#include "screens/files/folder_pages.h"
#include "screens/files/pull_to_refresh.h"
#include "screens/links/link_parts.h"
#include "screens/sharing/shared_screen.h"
#include "task_util.h"
#include "ui/theme.h"
#include "widgets/setting_row.h"
#include "widgets/ui.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// m_title and m_list are built from m_folderName and m_model, so those members must stay declared
// before them in the class.
LinkFolderScreen::LinkFolderScreen(QString id, QWidget* parent)
    : Page(parent), m_api(std::move(id), true), m_bar(new ui::TopBar),
      m_title(new ui::Text(m_folderName, 15, 600)),
      m_subtitle(new ui::Text(QString(), 12, 400, ui::Role::Muted)), m_body(new QStackedWidget),
      m_stateScroll(link_parts::stateScroll()), m_model(new FileListModel(FileListModel::Kind::Files, this)),
      m_list(new FileListView(m_model)), m_panel(new QWidget),
      m_panelText(new ui::Text(QString(), 14)), m_password(new QLineEdit) {
    setObjectName(u"linkFolderScreen"_s);
    // A copy of the link's client shares its password, so pictures load once it is typed.
    m_list->showThumbnails(m_api, u"link:"_s + m_api.id());
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* back = link_parts::backButton();
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (_up()) link_parts::closePage(this);
    });
    m_bar->setLeading(back);
    auto* titleBox = new QWidget;
    auto* titleCol = new QVBoxLayout(titleBox);
    titleCol->setContentsMargins(4, 0, 0, 0);
    titleCol->setSpacing(0);
    m_title->setObjectName(u"linkTitle"_s);
    m_title->setElided(true);
    m_subtitle->setObjectName(u"linkSubtitle"_s);
    m_subtitle->setElided(true);
    titleCol->addWidget(m_title);
    titleCol->addWidget(m_subtitle);
    m_bar->setTitle(titleBox);
    col->addWidget(m_bar);

    m_list->rowDelegate()->setHeaderAbove(false);
    m_list->rowDelegate()->setTrailing(FileRowDelegate::Trailing::Download);
    // Tooltip events of an item view arrive at its viewport, not at the view itself, so the filter
    // sits there.
    m_list->viewport()->installEventFilter(this);
    FolderPages::add(m_body, m_stateScroll, m_list);

    // The password panel.
    auto* panelCol = new QVBoxLayout(m_panel);
    panelCol->setContentsMargins(24, 56, 24, 24);
    panelCol->setSpacing(14);
    auto* lockIcon = new ui::GlyphIcon(util::Glyph::Lock, [] { return theme::accent(); }, 40);
    lockIcon->setObjectName(u"lockIcon"_s);
    lockIcon->setFixedSize(56, 56);
    panelCol->addWidget(lockIcon, 0, Qt::AlignHCenter);
    m_panelText->setObjectName(u"passwordMessage"_s);
    m_panelText->setAlignment(Qt::AlignHCenter);
    m_panelText->setWordWrap(true);
    panelCol->addWidget(m_panelText);
    m_password->setObjectName(u"passwordField"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(u"Password"_s);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                    | Qt::ImhNoAutoUppercase);
    m_password->setMaximumWidth(320);
    m_password->setMinimumHeight(40);
    connect(m_password, &QLineEdit::returnPressed, this, &LinkFolderScreen::_unlock);
    panelCol->addWidget(m_password, 0, Qt::AlignHCenter);
    m_password->setMinimumWidth(280);
    auto* open = new ui::Button(u"Open"_s);
    open->setObjectName(u"openButton"_s);
    connect(open, &QPushButton::clicked, this, &LinkFolderScreen::_unlock);
    panelCol->addWidget(open, 0, Qt::AlignHCenter);
    panelCol->addStretch(1);
    auto* panelScroll = link_parts::stateScroll();
    panelScroll->setWidget(m_panel);
    // show_() selects this panel as page 3, which holds while FolderPages::add() puts three pages
    // before it.
    m_body->addWidget(panelScroll);
    col->addWidget(m_body, 1);

    // _load() uses m_pull when an answer arrives, so it has to exist before the first load is
    // spawned below.
    m_pull = new PullToRefresh(m_list);
    connect(m_pull, &PullToRefresh::refreshRequested, this, [this] { spawn(_load()); });
    connect(m_list, &FileListView::activatedRow, this, [this](int row) { _tap(m_model->item(row)); });
    // The row's end is a download button on files; on folders it opens them like the row.
    connect(m_list, &FileListView::moreRequested, this, [this](int row) {
        const DriveItem item = m_model->item(row);
        if (item.isFolder) _tap(item);
        else _download(item);
    });
    show_();
    spawn(_load());
}

QWidget* LinkFolderScreen::passwordMessage() const {
    return m_panelText;
}

// The path without its closing slash and with one in front: Docs/2024/ shows as /Docs/2024.
QString LinkFolderScreen::subtitle() const {
    if (m_subPath.isEmpty()) return u"Shared with a link"_s;
    QString p = m_subPath;
    if (p.endsWith(u'/')) p.chop(1);
    return u"/"_s + p;
}

void LinkFolderScreen::show_() {
    m_title->setText(m_folderName);
    m_subtitle->setText(subtitle());
    if (m_needsPassword) {
        // A refusal's own text wins over the wrong-password line, and both are drawn as danger.
        // With neither, the panel is simply asking for a password, in the normal colour.
        const bool wrong = m_wrongPassword || m_panelRefusal;
        m_panelText->setText(m_panelRefusal ? *m_panelRefusal
                             : wrong        ? u"Wrong password. Try again."_s
                                            : u"This folder is password protected."_s);
        m_panelText->setRole(wrong ? ui::Role::Danger : ui::Role::Foreground);
        m_body->setCurrentIndex(3);
        m_password->setFocus();
    } else {
        FolderPages{m_body, m_stateScroll, m_model}.show(
            m_error, m_items,
            [this](const QString& error) {
                return link_parts::errorState(error, this, [this] { spawn(_load()); });
            },
            [] {
                return link_parts::centered(new ui::EmptyState(
                    util::Glyph::FolderOpen, u"This folder is empty"_s, u"Nothing here yet."_s));
            });
    }
    emit stateShown();
}

// Each call takes the next number, and after the wait it goes on while its number is still the
// latest. If opening a folder is load 2 and going up again is load 3, the answer to 2 is dropped,
// whatever order they arrive in. m_needsPassword is left alone at the start, so the panel stays up
// while a typed password is being tried.
QCoro::Task<void> LinkFolderScreen::_load() {
    QPointer<LinkFolderScreen> self(this);
    const int request = ++m_request;
    ++m_loads;
    m_error.reset();
    m_items.reset();
    show_();
    const LinkApi api = m_api;
    const QString path = m_subPath;
    // Read before the wait, since a password may be typed meanwhile. It tells two 401 answers
    // apart: without a password the link is asking for one, with a password that one was wrong.
    const bool hadPassword = api.password().has_value();
    std::optional<LinkFolder> folder;
    std::optional<QString> failure;
    bool demanded = false;
    std::optional<QString> refusal;
    try {
        folder = co_await api.listFolder(path);
    } catch (const ApiException& e) {
        if (e.status == 401) demanded = true;
        // Too many wrong passwords: the service says how long the link stays shut, and
        // until then even the right password is refused.
        else if (e.status == 429 && hadPassword) refusal = e.message();
        else failure = e.message();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // A later navigation or unlock owns the screen now.
    if (!self || request != m_request) co_return;
    // Placed after the check so that a superseded load doesn't stop the indicator of the one that
    // replaced it.
    m_pull->setRefreshing(false);
    if (folder) {
        m_folderName = folder->name;
        m_items = std::move(folder->items);
        m_needsPassword = false;
        m_panelRefusal.reset();
    } else if (demanded) {
        m_wrongPassword = hadPassword;
        m_needsPassword = true;
        m_panelRefusal.reset();
    } else if (refusal) {
        m_needsPassword = true;
        m_panelRefusal = refusal;
    } else {
        m_error = failure;
    }
    show_();
}

// The password goes into the client before _load() copies it. An empty field is ignored, so no
// request is spent on it.
void LinkFolderScreen::_unlock() {
    const QString typed = m_password->text();
    if (typed.isEmpty()) return;
    m_api.setPassword(typed);
    spawn(_load());
}

// Cuts the path after the slash before its last name: Docs/2024/ is chopped to Docs/2024, the last
// slash is at 4, and the first 5 characters give Docs/. From Docs/ no slash remains, so the path
// becomes empty, the link's top folder.
bool LinkFolderScreen::_up() {
    if (m_subPath.isEmpty()) return true;
    QString p = m_subPath;
    if (p.endsWith(u'/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    m_subPath = slash < 0 ? QString() : p.left(slash + 1);
    spawn(_load());
    return false;
}

bool LinkFolderScreen::handleBack() {
    return !_up();
}

void LinkFolderScreen::_tap(const DriveItem& item) {
    if (item.isFolder) {
        // A folder's key replaces the whole sub-path rather than being appended, so it must be the
        // full path inside the link.
        m_subPath = item.key;
        spawn(_load());
        return;
    }
    spawn(shared_screen::openSharedFile(this, m_api, item, m_items.value_or(QList<DriveItem>{})));
}

bool LinkFolderScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_list->indexAt(help->pos());
        // The tip belongs to the download button at the end of a file's row. Elsewhere an old tip
        // is hidden, and the event is consumed in both cases so the view's own tooltip handling
        // doesn't run.
        if (index.isValid() && !m_model->item(index.row()).isFolder
            && FileRowDelegate::moreButtonRect(m_list->visualRect(index)).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), u"Download"_s, m_list);
            return true;
        }
        QToolTip::hideText();
        return true;
    }
    return Page::eventFilter(watched, event);
}

void LinkFolderScreen::_download(const DriveItem& item) {
    spawn(shared_screen::downloadShared(this, m_api, item));
}
