/*
 * Stacks the four main pages above the tab bar and lets the shared HomeNav tab value decide which
 * one shows. The tab bar writes that value and this screen reacts to it, so neither calls the
 * other. An update check runs at construction and again on each timer tick.
 */
#include "screens/home/home_screen.h"

#include "nav/home_nav.h"
#include "screens/files/files_screen.h"
#include "screens/home/home_pages.h"
#include "screens/home/tab_bar.h"
#include "shell/startup_steps.h"
#include "widgets/ui.h"

#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// 10800 seconds times 1000 gives 10,800,000 ms, or three hours. It is read when a screen is
// constructed, so a change does not affect a timer already running.
int g_updateIntervalMs = 10800 * 1000;
} // namespace

void HomeScreen::setUpdateInterval(int ms) {
    g_updateIntervalMs = ms;
}

HomeScreen::HomeScreen(Api api, std::function<void()> onSignOut, QWidget* parent)
    : Page(parent), m_pages(new QStackedWidget), m_files(new FilesScreen(api, onSignOut)) {
    setObjectName(u"homeScreen"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The order of these calls matters: showTab uses the tab number directly as the page index.
    m_pages->addWidget(m_files);
    m_pages->addWidget(home_pages::makeShared(api));
    m_pages->addWidget(home_pages::makeTransfers(api));
    m_pages->addWidget(home_pages::makeSettings(api, onSignOut));
    col->addWidget(m_pages, 1);
    col->addWidget(new TabBar);

    HomeNav::tab().set(HomeNav::Files);
    auto showTab = [this] {
        const int tab = HomeNav::tab().value();
        m_pages->setCurrentIndex(tab);
        for (int i = 0; i < m_pages->count(); ++i)
            home_pages::setVisibleTab(m_pages->widget(i), i == tab);
    };
    showTab();
    HomeNav::tab().onChange(this, showTab);

    startup_steps::runUpdateCheck();
    connect(&m_updateTimer, &QTimer::timeout, this, [] { startup_steps::runUpdateCheck(); });
    m_updateTimer.start(g_updateIntervalMs);
}

HomeScreen::~HomeScreen() {
    m_updateTimer.stop();
}

bool HomeScreen::handleBack() {
    // A current page that is not a Page cannot handle back, so the request is reported as
    // unhandled.
    if (auto* page = qobject_cast<Page*>(m_pages->currentWidget())) return page->handleBack();
    return false;
}
