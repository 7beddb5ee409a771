#include "screens/home_pages.h"

#include "screens/shared_screen.h"
#include "screens/transfers_screen.h"
#include "task_util.h"
#include "theme_choice.h"
#include "widgets/ui.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace home_pages {

namespace {

QWidget* titledPage(const QString& title, const QString& subtitle, QWidget* body) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new ui::TopBar;
    bar->setTitle(new ui::Logo(22));
    col->addWidget(bar);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* innerCol = new QVBoxLayout(inner);
    innerCol->setContentsMargins(0, 8, 0, 24);
    innerCol->setSpacing(0);
    innerCol->addWidget(new ui::PageTitle(title, subtitle));
    if (body) innerCol->addWidget(body);
    innerCol->addStretch(1);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);
    return page;
}

} // namespace

QWidget* makeShared(const Api& api) {
    return new SharedScreen(api, false);
}

QWidget* makeTransfers(const Api& api) {
    return new TransfersScreen(api);
}

QWidget* makeSettings(const Api&, std::function<void()> onSignOut) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new ui::SectionLabel(QStringLiteral("Appearance")));
    auto* panel = new ui::Panel;
    for (ThemeMode m : {ThemeMode::System, ThemeMode::Light, ThemeMode::Dark}) {
        static constexpr util::Glyph glyphs[] = {util::Glyph::Settings, util::Glyph::Image,
                                                 util::Glyph::Cloud};
        const QString name = ThemeChoice::name(m);
        auto* row =
            new ui::MenuRow(glyphs[static_cast<int>(m)], name.left(1).toUpper() + name.mid(1),
                            [m] { spawn(ThemeChoice::set(m)); });
        panel->addRow(row);
    }
    col->addWidget(panel);
    col->addWidget(new ui::SectionLabel(QStringLiteral("Account")));
    auto* account = new ui::Panel;
    auto* signOut = new ui::MenuRow(util::Glyph::LogOut, QStringLiteral("Sign out"), {}, {}, true);
    QPointer<ui::MenuRow> guard(signOut);
    QObject::connect(signOut, &QAbstractButton::clicked, signOut, [guard, onSignOut] {
        spawn([](QPointer<ui::MenuRow> from, std::function<void()> done) -> QCoro::Task<void> {
            const bool yes =
                co_await util::confirm(from, QStringLiteral("Sign out?"),
                                       QStringLiteral("Uploads in progress will be cancelled."),
                                       QStringLiteral("Sign out"), true);
            if (yes && from && done) done();
        }(guard, onSignOut));
    });
    account->addRow(signOut);
    col->addWidget(account);
    return titledPage(QStringLiteral("Settings"), QStringLiteral("Appearance and account"), body);
}

void setVisibleTab(QWidget* page, bool visible) {
    page->setProperty("visibleTab", visible);
    if (auto* shared = qobject_cast<SharedScreen*>(page)) shared->setActive(visible);
    if (auto* transfers = qobject_cast<TransfersScreen*>(page)) transfers->setSelected(visible);
}

} // namespace home_pages
