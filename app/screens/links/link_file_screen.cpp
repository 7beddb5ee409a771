/*
 * Opens a link to one shared file: asks the link's client for the file's details, then either
 * hands its place in the navigator to the ZIP or viewer screen, or shows a card with a download
 * and a browser button. _load() fetches and decides; show_() redraws from m_error and m_item, with
 * an error ahead of the card and the spinner when neither is set. Retry runs _load() again, and
 * the stateShown signal follows each redraw.
 */
#include "screens/links/link_file_screen.h"

#include "format.h"
#include "nav/nav.h"
#include "opener.h"
#include "safe_address.h"
#include "screens/links/link_parts.h"
#include "screens/sharing/shared_screen.h"
#include "screens/viewer/viewer_screen.h"
#include "screens/zip/zip_screen.h"
#include "net/config.h"
#include "task_util.h"
#include "widgets/overlay.h"
#include "widgets/ui.h"
#include "zip/zip_browser.h"

#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Holds the replaceable opener in a function-local static, created at first use. The click handler
// calls it unchecked, so setLauncher() must be given a callable: an empty std::function would
// throw std::bad_function_call.
std::function<bool(QUrl)>& launcher() {
    static std::function<bool(QUrl)> open = [](const QUrl& url) { return opener::open(url); };
    return open;
}

} // namespace

void link_screens::setLauncher(std::function<bool(QUrl)> open) {
    launcher() = std::move(open);
}

LinkFileScreen::LinkFileScreen(QString id, QWidget* parent)
    : Page(parent), m_api(std::move(id), false), m_bar(new ui::TopBar),
      m_title(new ui::Text(u"Shared file"_s, 15, 600)), m_body(new QStackedWidget),
      m_stateScroll(link_parts::stateScroll()) {
    setObjectName(u"linkFileScreen"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* back = link_parts::backButton();
    connect(back, &QAbstractButton::clicked, this, [this] { link_parts::closePage(this); });
    m_bar->setLeading(back);
    m_title->setObjectName(u"linkTitle"_s);
    m_title->setElided(true);
    m_bar->setTitle(m_title);
    col->addWidget(m_bar);
    // show_() picks pages by number: the state scroll must be added first (0) and the spinner
    // second (1).
    m_body->addWidget(m_stateScroll);
    m_body->addWidget(ui::spinnerPage(60));
    col->addWidget(m_body, 1);
    show_();
    spawn(_load());
}

QString LinkFileScreen::title() const {
    return m_item ? m_item->name : u"Shared file"_s;
}

void LinkFileScreen::show_() {
    m_title->setText(title());
    if (m_error) {
        m_stateScroll->setWidget(link_parts::errorState(*m_error, this, [this] { spawn(_load()); }));
        m_body->setCurrentIndex(0);
    } else if (!m_item) {
        m_body->setCurrentIndex(1);
    } else {
        auto* actions = new QWidget;
        auto* buttons = new QVBoxLayout(actions);
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(8);
        auto* download = new ui::Button(u"Download"_s);
        download->setObjectName(u"downloadButton"_s);
        download->setLeadingGlyph(util::Glyph::Download);
        const DriveItem item = *m_item;
        connect(download, &QPushButton::clicked, this,
                [this, item] { spawn(shared_screen::downloadShared(this, m_api, item)); });
        auto* browser = new ui::Button(u"Open in browser"_s, ui::Button::Variant::Text);
        browser->setObjectName(u"browserButton"_s);
        // For the id abc this gives the service origin followed by /s/abc?web=1.
        const QString page = config::serviceOrigin() + u"/s/"_s + m_api.id() + u"?web=1"_s;
        // A browser that cannot be started is said in a message; the card stays as it is.
        connect(browser, &QPushButton::clicked, this, [this, page] {
            // The address is checked before the launcher sees it, and a refused one ends here with
            // its reason.
            if (const QString why = safe_address::refusal(page); !why.isEmpty()) util::toast(this, why);
            else if (!launcher()(QUrl(page))) util::toast(this, u"Couldn't start a web browser to open the page."_s);
        });
        buttons->addWidget(download, 0, Qt::AlignHCenter);
        buttons->addWidget(browser, 0, Qt::AlignHCenter);
        const util::FileVisual visual = util::fileVisual(item.name, false);
        m_stateScroll->setWidget(link_parts::centered(new ui::EmptyState(
            visual.glyph, item.name, util::formatBytes(item.size) + u" · shared with a link"_s, actions)));
        m_body->setCurrentIndex(0);
    }
    emit stateShown();
}

QCoro::Task<void> LinkFileScreen::_load() {
    QPointer<LinkFileScreen> self(this);
    m_error.reset();
    show_();
    const LinkApi api = m_api;
    // The outcome waits in locals, because the page can be destroyed during the request; members
    // are touched again after the self check.
    std::optional<DriveItem> item;
    std::optional<QString> failure;
    try {
        item = co_await api.fileInfo();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        m_error = failure;
        show_();
        co_return;
    }
    Navigator* nav = Navigator::instance();
    const Api source = api;
    // Taking over is limited to a page on top of the navigator; otherwise replace() would act
    // while another page is showing. In that case the file falls through to the card.
    if (zip_browser::isZip(*item) && nav && nav->top() == this) {
        // The ZIP browser or the viewer takes this page's place: back leaves it straight
        // to the page below.
        nav->replace(new ZipScreen(source, *item));
        co_return;
    }
    if (viewer_screen::canView(*item) && nav && nav->top() == this) {
        QPointer<Navigator> where(nav);
        // Kept by the viewer after this page has given up its place, so it holds a weak pointer to
        // the navigator and its own copy of the client instead of this.
        auto download = [where, source](const DriveItem& file) {
            if (where) spawn(shared_screen::downloadShared(where, source, file));
        };
        nav->replace(new ViewerScreen(source, {*item}, 0, download));
        co_return;
    }
    m_item = item;
    show_();
}
