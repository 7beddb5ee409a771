#include "screens/home/home_screen.h"

#include "nav/home_nav.h"
#include "screens/files/files_screen.h"
#include "screens/home/home_pages.h"
#include "shell/startup_steps.h"
#include "widgets/ui.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
int g_updateIntervalMs = 10800 * 1000;

struct TabItem {
    util::Glyph glyph;
    const char* label;
};
constexpr TabItem tabItems[] = {{util::Glyph::Folder, "Files"},
                                {util::Glyph::Users, "Shared"},
                                {util::Glyph::Transfers, "Transfers"},
                                {util::Glyph::Settings, "Settings"}};
} // namespace

// --- TabBar ---

TabBar::TabBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(62);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // A stop of its own for the keyboard: the arrows move between the sections.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(u"Sections"_s);
    auto describe = [this] {
        setAccessibleDescription(QString::fromLatin1(tabItems[HomeNav::tab().value()].label));
        update();
    };
    describe();
    HomeNav::tab().onChange(this, describe);
}

void TabBar::keyPressEvent(QKeyEvent* event) {
    const int current = HomeNav::tab().value();
    int to = -1;
    switch (event->key()) {
    case Qt::Key_Left: to = current - 1; break;
    case Qt::Key_Right: to = current + 1; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = 3; break;
    default: QWidget::keyPressEvent(event); return;
    }
    if (to >= 0 && to < 4 && to != current) HomeNav::tab().set(to);
}

void TabBar::focusInEvent(QFocusEvent*) { update(); }
void TabBar::focusOutEvent(QFocusEvent*) { update(); }

void TabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tok& t = Tok::of(this);
    p.fillRect(rect(), t.background);
    p.fillRect(QRect(0, 0, width(), 1), t.border);
    const int n = 4;
    const qreal w = width() / qreal(n);
    for (int i = 0; i < n; ++i) {
        const bool selected = HomeNav::tab().value() == i;
        const QColor c = selected ? theme::accent() : t.muted;
        const QRectF cell(i * w, 1, w, height() - 1);
        if (m_hover == i && !selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::active().hoverWash);
            p.drawRoundedRect(QRectF(cell.center().x() - 40, 5, 80, height() - 10), 10, 10);
        }
        if (selected && hasFocus()) {
            p.setPen(QPen(theme::accent(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(cell.center().x() - 40, 5, 80, height() - 10), 10, 10);
        }
        ui::paintGlyph(p, QRectF(cell.x(), 10, w, 22), tabItems[i].glyph, c, 22);
        p.setPen(c);
        p.setFont(theme::font(12, selected ? 600 : 500));
        p.drawText(QRectF(cell.x(), 10 + 22 + 4, w, 16), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromLatin1(tabItems[i].label));
    }
}

void TabBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int i = static_cast<int>(event->position().x() / (width() / 4.0));
    if (i >= 0 && i < 4) HomeNav::tab().set(i);
}

void TabBar::mouseMoveEvent(QMouseEvent* event) {
    const int i = static_cast<int>(event->position().x() / (width() / 4.0));
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void TabBar::leaveEvent(QEvent*) {
    m_hover = -1;
    update();
}

// --- HomeScreen ---

void HomeScreen::setUpdateInterval(int ms) {
    g_updateIntervalMs = ms;
}

HomeScreen::HomeScreen(Api api, std::function<void()> onSignOut, QWidget* parent)
    : Page(parent), m_pages(new QStackedWidget), m_files(new FilesScreen(api, onSignOut)) {
    setObjectName(u"homeScreen"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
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
    if (auto* page = qobject_cast<Page*>(m_pages->currentWidget())) return page->handleBack();
    return false;
}
