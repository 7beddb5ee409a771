/*
 * Shows one file of a list at a time and pages between them. Paging goes through goTo, which moves
 * m_current and calls showCurrent; that releases distant pages, adds missing ones as spinners and
 * starts a coroutine for each page it adds. The coroutine waits on _url, then puts a view from
 * buildContent, or a notice of failure, into its page. Pages and browser hand-offs share requests
 * through m_urls, while m_pages maps list positions to the pages alive now. A wait can outlast the
 * screen or the page, so guarded pointers are checked after it.
 */
#include "screens/viewer/viewer_screen.h"

#include "nav/nav.h"
#include "opener.h"
#include "safe_address.h"
#include "screens/viewer/image_view.h"
#include "screens/viewer/media_view.h"
#include "screens/viewer/pager_button.h"
#include "screens/viewer/text_view.h"
#include "screens/viewer/unavailable_view.h"
#include "screens/viewer/viewer_bar.h"
#include "screens/viewer/viewer_parts.h"
#include "screens/viewer/zoom_image.h"
#include "task_util.h"
#include "ui/completion.h"
#include "ui/theme.h"
#include "widgets/overlay.h"
#include "widgets/reading_order.h"
#include "widgets/ui.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Between a side button and the page's edge.
constexpr int kPagerMargin = ui::st::viewerScreen.pagerSide;

// One opener for all viewer screens, created on first use; setLauncher replaces it through the
// returned reference.
std::function<bool(QUrl)>& launcher() {
    static std::function<bool(QUrl)> open = [](const QUrl& url) { return opener::open(url); };
    return open;
}

} // namespace

namespace viewer_screen {

ViewKind viewKind(const QString& name) {
    static const QHash<QString, ViewKind> kinds = [] {
        QHash<QString, ViewKind> k;
        for (const char* e : {"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif"})
            k.insert(QString::fromLatin1(e), ViewKind::image);
        for (const char* e : {"mp4", "webm", "mov", "mkv", "m4v", "3gp"})
            k.insert(QString::fromLatin1(e), ViewKind::video);
        for (const char* e : {"mp3", "wav", "ogg", "opus", "flac", "aac", "m4a"})
            k.insert(QString::fromLatin1(e), ViewKind::audio);
        for (const char* e :
             {"txt", "md",   "log",  "csv",   "json", "xml", "yaml",   "yml",       "toml",
              "ini", "cfg",  "conf", "env",   "srt",  "vtt", "js",     "jsx",       "ts",
              "tsx", "py",   "go",   "rs",    "java", "c",   "cpp",    "h",         "hpp",
              "cs",  "css",  "scss", "html",  "htm",  "php", "rb",     "sh",        "bat",
              "ps1", "dart", "kt",   "swift", "sql",  "lua", "gradle", "properties"})
            k.insert(QString::fromLatin1(e), ViewKind::text);
        return k;
    }();
    // Only the part after the last dot counts: "clip.backup.MP4" looks up "mp4" and is a video,
    // while ".env" looks up "env" and is text. An extension that is not in the table gives none.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return ViewKind::none;
    return kinds.value(name.mid(dot + 1).toLower(), ViewKind::none);
}

bool canView(const DriveItem& item) {
    return !item.isFolder && viewKind(item.name) != ViewKind::none;
}

} // namespace viewer_screen

// One request per item for the screen's life; every use of the item's address waits on it.
struct ViewerScreen::Address {
    Completion<std::pair<bool, QString>> result; // (ok, address or error text)
    bool refused = false; // the error is a refused address
};

// A page of the pager: a busy indicator until the item's address settles, then the view.
class ViewerScreen::PageHost : public QWidget {
public:
    explicit PageHost(QWidget* parent = nullptr) : QWidget(parent) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(new ui::Spinner(nullptr, ui::st::viewerLoading.spinner, ui::Role::OnAccent), 0,
                       Qt::AlignCenter);
    }
    // Swaps the spinner, or earlier content, for the given view; fillWith deletes the old widget
    // and the host's layout takes over the new one.
    void setContent(QWidget* content) {
        m_content = content;
        viewer_parts::fillWith(this, content);
    }
    [[nodiscard]] QWidget* content() const { return m_content; }

private:
    // Null while the spinner shows, and null again if the view is destroyed, so content() has no
    // stale pointer to give out.
    QPointer<QWidget> m_content;
};

// The index is clamped into the list: with 3 items, 7 becomes 2 and -1 becomes 0. The clamp reads
// m_items, which is declared before m_current and so already filled. An empty list gives 0, which
// is no valid position, so code that reads the current item tests for an empty list first.
ViewerScreen::ViewerScreen(AddressFor addressFor, QList<DriveItem> items, int index,
                           std::function<void(DriveItem)> onDownload,
                           std::function<void(DriveItem)> onShare, QWidget* parent)
    : Page(parent), m_addressFor(std::move(addressFor)), m_items(std::move(items)),
      m_current(std::clamp(index, 0, static_cast<int>(std::max<qsizetype>(0, m_items.size() - 1)))),
      m_onDownload(std::move(onDownload)), m_onShare(std::move(onShare)),
      m_stack(new QStackedWidget), m_bar(new viewer_screen::ViewerBar(this)),
      m_previous(new viewer_screen::PagerButton(util::Glyph::ChevronLeft, u"Previous"_s, this)),
      m_next(new viewer_screen::PagerButton(util::Glyph::ChevronRight, u"Next"_s, this)) {
    setObjectName(u"viewerScreen"_s);
    setFocusPolicy(Qt::StrongFocus);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // Only the stack is in the layout. The bar and side buttons are plain children placed by hand,
    // so that they lie over the page and hiding them does not resize it.
    col->addWidget(m_stack);
    connect(m_bar, &viewer_screen::ViewerBar::backClicked, this, &ViewerScreen::close_);
    QList<QWidget*> actions;
    if (m_onShare) {
        auto* share = new ui::IconButton(util::Glyph::Share, u"Share"_s);
        share->setObjectName(u"shareButton"_s);
        share->setRole(ui::Role::OnAccent);
        connect(share, &QAbstractButton::clicked, this, [this] {
            // m_current is read at the click, so one button serves whichever file is showing.
            if (m_onShare && !m_items.isEmpty()) m_onShare(m_items.at(m_current));
        });
        actions << share;
    }
    auto* download = new ui::IconButton(util::Glyph::Download, u"Download"_s);
    download->setObjectName(u"downloadButton"_s);
    download->setRole(ui::Role::OnAccent);
    connect(download, &QAbstractButton::clicked, this, [this] {
        if (m_onDownload && !m_items.isEmpty()) m_onDownload(m_items.at(m_current));
    });
    actions << download;
    m_bar->setActions(actions);
    m_previous->setObjectName(u"previousButton"_s);
    m_next->setObjectName(u"nextButton"_s);
    connect(m_previous, &QAbstractButton::clicked, this, [this] { goTo(m_current - 1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { goTo(m_current + 1); });
    // The bar's controls first, then the side buttons, as they read.
    ui::followReadingOrder(this);
    // Comes after the bar and buttons are set up, because it fills in the one and places the
    // others.
    showCurrent();
    setFocus();
}

// The lambda keeps its own copy of api, because addresses are still asked for after this
// constructor has returned.
ViewerScreen::ViewerScreen(const Api& api, QList<DriveItem> items, int index,
                           std::function<void(DriveItem)> onDownload,
                           std::function<void(DriveItem)> onShare, QWidget* parent)
    : ViewerScreen([api](QString key) { return api.downloadUrl(std::move(key)); }, std::move(items),
                   index, std::move(onDownload), std::move(onShare), parent) {}

// A hidden bar means _toggleChrome put the window in full screen, so closing the viewer in that
// state has to give the window its former state back.
ViewerScreen::~ViewerScreen() {
    if (!m_chrome && window()) window()->setWindowState(m_stateBefore);
}

// Applies to screens already open as well, since the opener is shared. An empty function brings
// back the default.
void ViewerScreen::setLauncher(std::function<bool(QUrl)> open) {
    launcher() = open ? std::move(open)
                      : std::function<bool(QUrl)>([](QUrl url) { return opener::open(url); });
}

QWidget* ViewerScreen::page(int i) const {
    return m_pages.value(i);
}

ZoomImage* ViewerScreen::currentZoom() const {
    // The cast gives null for a page still loading as well as for another kind of view, and a
    // failed picture counts as none, so callers need just one null check.
    auto* image = qobject_cast<ImageView*>(content(m_current));
    return image && !image->failed() ? image->zoomArea() : nullptr;
}

QWidget* ViewerScreen::content(int i) const {
    PageHost* host = m_pages.value(i);
    return host ? host->content() : nullptr;
}

// Gives the item's checked address or throws. The first call for a key starts the request; later
// calls wait on the same result, and a failure is kept too, so asking again repeats the error
// without a new request.
QCoro::Task<QString> ViewerScreen::_url(DriveItem item) {
    std::shared_ptr<Address>& slot = m_urls[item.key];
    if (!slot) {
        slot = std::make_shared<Address>();
        // Stored before the request completes, so that every later use shares it.
        spawn([](AddressFor source, QString key, std::shared_ptr<Address> slot) -> QCoro::Task<void> {
            // The lambda captures nothing and takes what it needs as parameters. Parameters are
            // copied into the coroutine's frame, while captures would die with the lambda object
            // at the first suspension.
            const Completion<std::pair<bool, QString>> result = slot->result;
            try {
                QCoro::Task<QString> asked = source(key);
                const QString url = co_await std::move(asked);
                // Every page, player and browser hand-off of the viewer starts here.
                (void)safe_address::checked(url);
                result.complete({true, url});
            } catch (const safe_address::UnsafeAddress& e) {
                // Set before completing, because those who wait read the flag as soon as they
                // resume.
                slot->refused = true;
                result.complete({false, e.message()});
            } catch (...) {
                // Whatever went wrong, the result must be completed, or everyone waiting on this
                // address would wait forever.
                result.complete({false, errorText(std::current_exception())});
            }
        }(m_addressFor, item.key, slot));
    }
    // Local copies carry the wait. The slot refers into m_urls, where another insertion may move
    // it, and the screen itself may be gone on resuming; nothing below touches a member.
    const std::shared_ptr<Address> held = slot;
    const Completion<std::pair<bool, QString>> result = held->result;
    const auto [ok, text] = co_await result.wait();
    // The stored result holds only text, so the flag restores the error's type. The page coroutine
    // in showCurrent shows the words of this type and replaces others with its general message.
    if (!ok && held->refused) throw safe_address::UnsafeAddress(text);
    if (!ok) throw PelloriaError(text);
    co_return text;
}

QCoro::Task<void> ViewerScreen::_openExternally(DriveItem item) {
    QPointer<ViewerScreen> self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> asked = _url(item);
        const QString url = co_await std::move(asked);
        // The screen may have closed during the wait; then nothing is opened.
        if (!self) co_return;
        if (!launcher()(safe_address::checked(url))) failure = u"Couldn't open the browser."_s;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // The guard is tested again because a failed request jumps to the catch above, past the check
    // after the wait. The toast needs a living screen.
    if (self && failure) util::toast(this, *failure);
}

void ViewerScreen::_toggleChrome() {
    m_chrome = !m_chrome;
    m_bar->setVisible(m_chrome);
    placePagers();
    // Immersive while the bar is hidden; the window's own state comes back with it.
    if (QWidget* w = window(); w && w != this) {
        if (!m_chrome) {
            // Saved just before the change and combined with full screen: a maximised window
            // becomes maximised plus full screen, then returns to maximised.
            m_stateBefore = w->windowState();
            w->setWindowState(m_stateBefore | Qt::WindowFullScreen);
        } else {
            w->setWindowState(m_stateBefore);
        }
    }
}

// Makes the view for position i once its address is known. The caller must have checked that the
// screen is alive; showCurrent's coroutine does so and then hands the result to the page's host.
QWidget* ViewerScreen::buildContent(int i, const QString& url) {
    const DriveItem item = m_items.at(i);
    QPointer<ViewerScreen> self(this);
    // The callbacks hold the item by value and the screen by guarded pointer, so they keep to this
    // file after paging and do nothing once the screen is gone.
    auto download = [self, item] {
        if (self && self->m_onDownload) self->m_onDownload(item);
    };
    auto openInBrowser = [self, item] {
        if (self) spawn(self->_openExternally(item));
    };
    switch (viewer_screen::viewKind(item.name)) {
    case ViewKind::image: {
        auto* view = new ImageView(QUrl(url), item.size, [download, openInBrowser] {
            return new UnavailableView(u"This image type can't be shown in the app."_s, download,
                                    openInBrowser);
        });
        connect(view, &ImageView::tapped, this, &ViewerScreen::_toggleChrome);
        // The step is 1 for the next file and -1 for the previous one; goTo ignores a step past
        // either end.
        connect(view, &ImageView::swiped, this, [this](int d) { goTo(m_current + d); });
        return view;
    }
    case ViewKind::video:
    case ViewKind::audio:
        return new MediaView(QUrl(url), viewer_screen::viewKind(item.name) == ViewKind::audio,
                              item.name, i == m_current, [download, openInBrowser] {
                                  return new UnavailableView(
                                      u"This video format can't be played in the app."_s, download,
                                      openInBrowser);
                              });
    case ViewKind::text:
        return new TextView(QUrl(url), item.size);
    case ViewKind::none:
        break;
    }
    return new UnavailableView(u"This file can't be previewed."_s, download, openInBrowser);
}

// Brings pages, players and bar in line with m_current, and must run after each change to it.
// Pages that stay in range are left as they are, with whatever they have loaded.
void ViewerScreen::showCurrent() {
    if (m_items.isEmpty()) return;
    // The page takes the keyboard for paging and zoom; a screen reader names it by the file.
    setAccessibleName(m_items.at(m_current).name);
    // The pager keeps the neighbours of the current page and releases the rest, players
    // and pictures with them.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        // At position 5 this keeps 4, 5 and 6.
        if (std::abs(it.key() - m_current) > 1) {
            m_stack->removeWidget(it.value());
            // removeWidget leaves the page alive, so it is deleted here. A coroutine still waiting
            // for its address then finds its host null and stops.
            it.value()->deleteLater();
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    // The range is cut at both ends: the last of 10 items gives 8 to 9, the first gives 0 to 1.
    for (int i = std::max(0, m_current - 1);
         i <= std::min<int>(static_cast<int>(m_items.size()) - 1, m_current + 1); ++i) {
        if (m_pages.contains(i)) continue;
        // A neighbour's picture is fetched ahead only when it is small: opening one photo
        // must not pull in the large file beside it.
        const DriveItem& item = m_items.at(i);
        // A size of 0 or less counts as too large to fetch ahead. A picture skipped here gets its
        // page when paging reaches it, because the current position is exempt from the test.
        // Neighbours of other kinds get their pages whatever their size.
        if (i != m_current && viewer_screen::viewKind(item.name) == ViewKind::image &&
            (item.size <= 0 || item.size > viewer_screen::kPreloadLimit))
            continue;
        auto* host = new PageHost;
        m_pages.insert(i, host);
        m_stack->addWidget(host);
        QPointer<ViewerScreen> self(this);
        QPointer<PageHost> guard(host);
        // The host has its own guard beside the screen's, since paging away can delete a page
        // while the screen lives on.
        spawn([](QPointer<ViewerScreen> self, QPointer<PageHost> host, int i,
                 DriveItem item) -> QCoro::Task<void> {
            std::optional<QString> url;
            // Stays as the message for failures other than a refused address, whose own words
            // replace it.
            QString problem = u"Couldn't load this file."_s;
            try {
                QCoro::Task<QString> asked = self->_url(item);
                url = co_await std::move(asked);
            } catch (const safe_address::UnsafeAddress& e) {
                problem = e.message();
            } catch (...) {
            }
            if (!self || !host) co_return;
            if (!url) {
                auto download = [self, item] {
                    if (self && self->m_onDownload) self->m_onDownload(item);
                };
                // No browser handler is passed, as there is no address to hand over.
                host->setContent(new UnavailableView(problem, download, {}));
            } else {
                // Runs when the address arrives, so buildContent compares i with the position
                // current at that moment, which may differ from the one when the page was added.
                host->setContent(self->buildContent(i, *url));
                // Lines of text run to the page's sides: they keep clear of the side buttons.
                if (viewer_screen::viewKind(item.name) == ViewKind::text && self->m_items.size() > 1) {
                    // Room for the button with a margin on either side of it: a margin of 10 and a
                    // button 40 wide would give 60. A single file has no side buttons and skips
                    // this.
                    const int gutter = 2 * kPagerMargin + self->m_previous->width();
                    host->layout()->setContentsMargins(gutter, 0, gutter, 0);
                }
            }
        }(self, guard, i, m_items.at(i)));
    }
    // The loop above never skips m_current, so its page exists by now.
    m_stack->setCurrentWidget(m_pages.value(m_current));
    // Pages still waiting have null content and are passed over here; their players learn from
    // buildContent whether they are current.
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        if (auto* media = qobject_cast<MediaView*>(it.value()->content()))
            media->setCurrent(it.key() == m_current);
    updateBar();
}

void ViewerScreen::updateBar() {
    if (m_items.isEmpty()) return;
    const DriveItem& item = m_items.at(m_current);
    QString subtitle = util::formatBytes(item.size);
    // Positions count from 1 for the reader: m_current 1 in a list of 5 reads "2 of 5". A single
    // file shows its size alone.
    if (m_items.size() >= 2) subtitle += u" · %1 of %2"_s.arg(m_current + 1).arg(m_items.size());
    m_bar->setTexts(item.name, subtitle);
    m_bar->setGeometry(0, 0, width(), m_bar->sizeHint().height());
    m_bar->raise();
    placePagers();
}

void ViewerScreen::placePagers() {
    // Centred on the sides, below the bar; each one hidden where there is no page to go to,
    // and both with the bar while the picture is seen alone.
    const int y = (height() - m_previous->height()) / 2;
    m_previous->move(kPagerMargin, y);
    m_next->move(width() - kPagerMargin - m_next->width(), y);
    // Asked before the buttons are hidden below: Qt takes the focus from a widget that hides, so
    // hasFocus would be false afterwards.
    const bool moved = (m_previous->hasFocus() && m_current == 0) ||
                       (m_next->hasFocus() && m_current == m_items.size() - 1);
    m_previous->setVisible(m_chrome && m_current > 0);
    // The size is signed, so an empty list gives -1 on the right and this button hides too.
    m_next->setVisible(m_chrome && m_current < m_items.size() - 1);
    m_previous->raise();
    m_next->raise();
    // A button that hides under the keyboard hands it to the page, which pages on.
    if (moved) setFocus();
}

// Positions outside the list and the current one are ignored, so callers pass m_current plus or
// minus 1 unchecked. The signal goes out after the new page is in place.
void ViewerScreen::goTo(int index) {
    if (index < 0 || index >= m_items.size() || index == m_current) return;
    m_current = index;
    showCurrent();
    emit currentChanged(index);
}

// Leaves through the navigator only when this page is on top, since pop would otherwise remove
// another page; in other cases the screen deletes itself.
void ViewerScreen::close_() {
    if (Navigator* nav = Navigator::instance(); nav && nav->top() == this)
        nav->pop();
    else
        deleteLater();
}

bool ViewerScreen::handleBack() {
    return false; // the navigator pops the viewer
}

void ViewerScreen::keyPressEvent(QKeyEvent* event) {
    // Ctrl with plus (or =, unshifted on most layouts), minus and 0, the keypad's too.
    if (event->modifiers() & Qt::ControlModifier) {
        // Null when the page shows no picture; the zoom keys are then still consumed and do
        // nothing.
        ZoomImage* zoom = currentZoom();
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            if (zoom) zoom->zoomIn();
            return;
        case Qt::Key_Minus:
            if (zoom) zoom->zoomOut();
            return;
        case Qt::Key_0:
            if (zoom) zoom->zoomToFit();
            return;
        default:
            // Other keys with Ctrl go on to the paging switch, so Ctrl with Right still turns the
            // page.
            break;
        }
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        goTo(m_current - 1);
        return;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        goTo(m_current + 1);
        return;
    default:
        Page::keyPressEvent(event);
    }
}

void ViewerScreen::wheelEvent(QWheelEvent* event) {
    // One notch (or a trackpad's worth of scrolling) turns one page.
    const QPoint d = event->angleDelta();
    // The larger axis counts, so sideways and vertical scrolling both page. Small steps add up:
    // three of -40 reach -120 and go forward.
    m_wheel += std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
    if (m_wheel <= -120) {
        // Cleared rather than reduced by 120, so a single event of -360 still turns one page.
        m_wheel = 0;
        goTo(m_current + 1);
    } else if (m_wheel >= 120) {
        m_wheel = 0;
        goTo(m_current - 1);
    }
    event->accept();
}

void ViewerScreen::resizeEvent(QResizeEvent*) {
    m_bar->setGeometry(0, 0, width(), m_bar->sizeHint().height());
    m_bar->raise();
    placePagers();
}

void ViewerScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(theme::viewerRgb));
}
