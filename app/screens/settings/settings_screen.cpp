/*
 * Shows the settings page and keeps it in step with the engine and the account. refresh() fetches
 * the engine status, then the account and storage usage, stores them in members and calls
 * redraw(), which rebuilds the list from those members; until a first status exists a spinner page
 * is shown. Refreshes start on construction, when the application becomes active and when the page
 * is pulled down. The auto-upload panel is carried over from one rebuild to the next, while the
 * other sections are made anew. Actions that wait run as coroutines and check a QPointer
 * afterwards, as the screen may be gone by then.
 */
#include "screens/settings/settings_screen.h"
#include "widgets/accessible.h"

#include "build_info.h"
#include "opener.h"
#include "safe_address.h"
#include "screens/files/pull_to_refresh.h"
#include "screens/settings/desktop_sync_settings.h"
#include "net/config.h"
#include "task_util.h"
#include "theme_choice.h"
#include "transfers/upload_limit.h"
#include "ui/completion.h"
#include "widgets/overlay.h"
#include "widgets/reading_order.h"
#include "widgets/setting_row.h"
#include "widgets/ui.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

// One opener for the whole process, made on first use. It is returned by reference so that
// _setUrlOpener can assign a new one in place.
std::function<bool(const QUrl&)>& urlOpener() {
    static std::function<bool(const QUrl&)> f = [](const QUrl& u) { return opener::open(u); };
    return f;
}

// Handed to the icons as a function, not as a colour, so the theme is consulted whenever an icon
// calls it.
QColor mutedColor() {
    return Tok::of().muted;
}

// System, Light, Dark: the current one filled in the foreground colour, sliding over in
// 200 ms when the choice changes.
class ThemeSegments : public QWidget {
public:
    explicit ThemeSegments(const ui::ThemeSegmentsStyle& s = ui::st::themeSegments) : m_st(s) {
        setObjectName(u"themeSegments"_s);
        setFixedHeight(m_st.height);
        setCursor(Qt::PointingHandCursor);
        // The arrows choose from the keyboard, as a click does.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(u"Theme"_s);
        m_anim = new QVariantAnimation(this);
        m_anim->setDuration(m_st.slideMs);
        m_anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_pos = v.toReal();
            update();
        });
        // The fill starts on the current choice. redraw() makes a new control each time, which
        // would otherwise slide over from "System" on each rebuild.
        m_pos = index(ThemeChoice::mode().value());
        setAccessibleDescription(label(index(ThemeChoice::mode().value())));
        ThemeChoice::mode().onChange(this, [this] {
            setAccessibleDescription(label(index(ThemeChoice::mode().value())));
            m_anim->stop();
            // Starting from where the fill is now keeps it from jumping when the choice changes
            // during a slide: at 1.6 on the way to Dark, choosing Light runs from 1.6 back to 1.
            m_anim->setStartValue(m_pos);
            // The end value is cast to qreal because QVariantAnimation needs both ends to be of
            // one type to interpolate between them.
            m_anim->setEndValue(qreal(index(ThemeChoice::mode().value())));
            m_anim->start();
        });
    }
    // The enum's numbers serve as positions from left to right, so they must stay 0 to 2 in the
    // order of label() and the glyphs in paintEvent.
    static int index(ThemeMode m) { return static_cast<int>(m); }
    static QString label(int i) { return i == 0 ? u"System"_s : i == 1 ? u"Light"_s : u"Dark"_s; }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // At a width of 300, x = 170 gives 510 / 300, cut to 1, which is Light. The bounds catch a
        // press on the very edge, where the division could give 3.
        const int i = qBound(0, int(e->position().x() * 3 / width()), 2);
        // Nothing is moved here; the fill follows through the onChange handler, so a choice made
        // elsewhere slides in the same way.
        spawn(ThemeChoice::set(static_cast<ThemeMode>(i)));
    }
    void keyPressEvent(QKeyEvent* e) override {
        const int current = index(ThemeChoice::mode().value());
        int to = -1;
        switch (e->key()) {
        case Qt::Key_Left: to = current - 1; break;
        case Qt::Key_Right: to = current + 1; break;
        case Qt::Key_Home: to = 0; break;
        case Qt::Key_End: to = 2; break;
        // Other keys go to the base class, so that they can still reach the parent widgets.
        default: QWidget::keyPressEvent(e); return;
        }
        // The arrows stop at the ends instead of wrapping: Left on System gives -1 and Right on
        // Dark gives 3, and both are dropped.
        if (to >= 0 && to <= 2 && to != current) spawn(ThemeChoice::set(static_cast<ThemeMode>(to)));
    }
    // The outline depends on the focus, so gaining or losing it needs a repaint.
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Tok& t = Tok::of(this);
        // A stroke is centred on its path; the half-pixel inset keeps a one-pixel outline inside
        // the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(hasFocus() ? QPen(theme::accent(), m_st.focusPen) : QPen(t.borderStrong, m_st.pen));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, m_st.radius, m_st.radius);
        const qreal w = r.width() / 3;
        p.setPen(Qt::NoPen);
        p.setBrush(t.foreground);
        // m_pos is fractional during a slide: at 1.5 the fill lies half over Light and half over
        // Dark.
        p.drawRoundedRect(QRectF(r.x() + m_pos * w + m_st.inset, r.y() + m_st.inset, w - 2 * m_st.inset,
                                 r.height() - 2 * m_st.inset),
                          m_st.chosenRadius, m_st.chosenRadius);
        static const util::Glyph glyphs[] = {util::Glyph::Monitor, util::Glyph::Sun,
                                             util::Glyph::Moon};
        const int current = index(ThemeChoice::mode().value());
        p.setFont(m_st.text.font());
        for (int i = 0; i < 3; ++i) {
            // The text colour follows the chosen mode at once, without waiting for the fill to
            // arrive.
            const QColor c = i == current ? t.background : t.muted;
            const QFontMetricsF fm(p.font());
            const qreal textW = fm.horizontalAdvance(label(i));
            const qreal total = m_st.glyph + m_st.glyphGap + textW;
            // Glyph, gap and label are centred as one block: in a segment 100 wide, 60 of content
            // starts 20 in. The textRoom added to the text's box below is not part of this sum, so
            // it does not shift the block.
            const qreal x = r.x() + i * w + (w - total) / 2;
            ui::paintGlyph(p, QRectF(x, r.y(), m_st.glyph, r.height()), glyphs[i], c, m_st.glyph);
            p.setPen(c);
            p.drawText(QRectF(x + m_st.glyph + m_st.glyphGap, r.y(), textW + m_st.textRoom, r.height()),
                       Qt::AlignVCenter, label(i));
        }
    }

private:
    const ui::ThemeSegmentsStyle& m_st;
    QVariantAnimation* m_anim;
    qreal m_pos = 0;
};

// The round letter of the account card.
class Avatar : public QWidget {
public:
    explicit Avatar(QString letter, const ui::AccountCardStyle& s = ui::st::accountCard)
        : m_st(s), m_letter(std::move(letter)) {
        setFixedSize(m_st.avatar, m_st.avatar);
        setObjectName(u"avatar"_s);
        // This must read the member, as the parameter has already been moved from.
        setAccessibleName(m_letter);
    }
    [[nodiscard]] QString letter() const { return m_letter; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = theme::accent();
        fill.setAlphaF(float(m_st.avatarTint));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
        p.setPen(theme::accent());
        p.setFont(m_st.initial.font());
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }

private:
    const ui::AccountCardStyle& m_st;
    QString m_letter;
};

// The chat icon on its tinted square.
class CommunityIcon : public QWidget {
public:
    explicit CommunityIcon(const ui::CommunityIconStyle& s = ui::st::communityIcon) : m_st(s) {
        setFixedSize(m_st.size, m_st.size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = QColor::fromRgba(theme::communityRgb);
        QColor fill = c;
        // One colour serves twice: thinned by the tint for the square and at full strength for the
        // glyph on it.
        fill.setAlphaF(float(m_st.tint));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect(), m_st.radius, m_st.radius);
        ui::paintGlyph(p, rect(), util::Glyph::MessageCircle, c, m_st.glyph);
    }

private:
    const ui::CommunityIconStyle& m_st;
};

} // namespace

void SettingsScreen::_setUrlOpener(std::function<bool(const QUrl&)> opener) {
    // An empty function restores the default opener; stored as it is, it would throw at the next
    // call.
    urlOpener() = opener ? std::move(opener)
                         : std::function<bool(const QUrl&)>(
                               [](const QUrl& u) { return opener::open(u); });
}

QString SettingsScreen::communityUrl() {
    // Read at each call, so a changed setting takes effect on the next click without a redraw. A
    // missing or empty value gives the default address.
    const QString stored = QSettings().value(u"community_url"_s).toString();
    return stored.isEmpty() ? u"https://discord.gg/pelloria"_s : stored;
}

qreal SettingsScreen::storageFraction(qint64 used, qint64 quota) {
    // Without a positive quota there is nothing to divide by, and the bar stays empty. Otherwise
    // 30 of 40 gives 0.75, and 50 of 40 is held at 1.
    if (quota < 1) return 0;
    return qBound(0.0, double(used) / double(quota), 1.0);
}

QColor SettingsScreen::storageColor(qreal f) {
    // Both limits are exclusive: exactly 0.9 still has the warning colour and exactly 0.75 the
    // accent.
    if (f > 0.9) return theme::error();
    if (f > 0.75) return QColor::fromRgba(theme::warningRgb);
    return theme::accent();
}

// The name comes before the email; with no account, or with both empty, the letter is "?".
QString SettingsScreen::initial(const std::optional<Account>& account) {
    if (!account) return u"?"_s;
    const QString from = !account->name.isEmpty() ? account->name : account->email;
    return from.isEmpty() ? u"?"_s : from.left(1).toUpper();
}

SettingsScreen::SettingsScreen(Api api, std::function<void()> onSignOut, QWidget* parent)
    : QWidget(parent), m_api(std::move(api)), m_onSignOut(std::move(onSignOut)) {
    setObjectName(u"settingsScreen"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* bar = new ui::TopBar;
    bar->setTitle(new ui::Logo(ui::st::settingsPage.logo));
    col->addWidget(bar);
    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    auto* busy = new QWidget;
    auto* busyCol = new QVBoxLayout(busy);
    busyCol->addWidget(new ui::Spinner, 0, Qt::AlignCenter);
    // The order of adding matters: redraw() switches by index, 0 for this spinner page and 1 for
    // the scrolling list added below.
    m_stack->addWidget(busy);
    auto* scroll = ui::bodyScroll();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    m_list = new QVBoxLayout(inner);
    m_list->setContentsMargins(ui::st::settingsPage.margins);
    m_list->setSpacing(0);
    scroll->setWidget(inner);
    m_stack->addWidget(scroll);
    // A stale storage figure is refreshed by pulling the page down.
    m_pull = new PullToRefresh(scroll);
    connect(m_pull, &PullToRefresh::refreshRequested, this, [this] {
        QPointer<SettingsScreen> self(this);
        // The pointer is a parameter, not a capture: a coroutine keeps its parameters in its own
        // frame, whereas captures live in the lambda, a temporary that is gone after the first
        // wait.
        spawn([](QPointer<SettingsScreen> screen) -> QCoro::Task<void> {
            co_await screen->refresh();
            // refresh() swallows its failures, so the pull indicator is also put away when nothing
            // could be fetched.
            if (screen) screen->m_pull->setRefreshing(false);
        }(self));
    });
    col->addWidget(body, 1);

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) {
                // Coming back to the application picks up what changed meanwhile, for instance a
                // plan changed in the browser that the account card opened.
                if (s == Qt::ApplicationActive) spawn(refresh());
            });
    spawn(refresh());
}

// The two stages are independent: a failed status does not stop the account from being fetched,
// and the page can appear with the status alone. With no status so far, the account is stored but
// the spinner stays.
QCoro::Task<void> SettingsScreen::refresh() {
    QPointer<SettingsScreen> self(this);
    try {
        EngineStatus s = co_await Engine::status();
        if (!self) co_return;
        m_status = std::move(s);
        redraw();
    } catch (...) {
    }
    const Api api = m_api;
    try {
        // Both requests are made before either is awaited, so the second need not wait for the
        // first to finish.
        auto account = api.account();
        auto usage = api.usage();
        std::optional<Account> a = co_await std::move(account);
        Usage u = co_await std::move(usage);
        if (!self) co_return;
        // Account and usage are stored together once both have arrived, so the card does not pair
        // a new account with old usage.
        m_account = std::move(a);
        m_usage = u;
        redraw();
    } catch (...) {
        // Either failed: keep what was shown.
    }
}

// Also called before the account and usage are known: the card then shows "?", a general name and
// no storage row, and a later redraw replaces it.
QWidget* SettingsScreen::accountCard() {
    const ui::AccountCardStyle& s = ui::st::accountCard;
    auto* panel = new ui::Panel;
    auto* top = new QWidget;
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(s.margins);
    row->setSpacing(s.spacing);
    row->addWidget(new Avatar(initial(m_account), s));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(s.textSpacing);
    const QString name =
        m_account && !m_account->name.isEmpty() ? m_account->name : u"Pelloria account"_s;
    auto* nameText = new ui::Text(name, s.name);
    nameText->setObjectName(u"accountName"_s);
    nameText->setTextFormat(Qt::PlainText);
    // The name's own width is ignored in the layout, so a long one cannot force the card wider
    // than the page.
    nameText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(nameText);
    auto* email = new ui::Text(m_account ? m_account->email : QString(), s.email, ui::Role::Muted);
    email->setTextFormat(Qt::PlainText);
    texts->addWidget(email);
    row->addLayout(texts, 1);
    panel->addRow(top);
    if (m_usage) {
        auto* storage = new QWidget;
        auto* sCol = new QVBoxLayout(storage);
        sCol->setContentsMargins(s.storageMargins);
        sCol->setSpacing(0);
        auto* head = new QHBoxLayout;
        auto* words = new QVBoxLayout;
        words->setSpacing(s.textSpacing);
        words->addWidget(new ui::Text(u"Storage"_s, s.storage));
        auto* used = new ui::Text(util::formatBytes(m_usage->used) + u" of "_s +
                                      util::formatBytes(m_usage->quota) + u" used"_s,
                                  s.used, ui::Role::Muted);
        used->setObjectName(u"storageUsed"_s);
        words->addWidget(used);
        head->addLayout(words, 1);
        auto* plan = new ui::Button(u"Change plan"_s, ui::Button::Variant::Outlined);
        plan->setLeadingGlyph(util::Glyph::ExternalLink);
        plan->setFixedHeight(s.planButton);
        connect(plan, &QPushButton::clicked, this,
                [this] { _open(config::serviceOrigin() + u"/dashboard/settings"_s); });
        head->addWidget(plan, 0, Qt::AlignVCenter);
        sCol->addLayout(head);
        sCol->addSpacing(s.barGap);
        // The fraction is clamped for the bar and its colour, while the words above give the real
        // figures, even beyond the quota.
        const qreal f = storageFraction(m_usage->used, m_usage->quota);
        auto* barW = new ui::Bar(f, storageColor(f));
        barW->setObjectName(u"storageBar"_s);
        barW->setProperty("fraction", f);
        barW->setProperty("barColor", storageColor(f));
        sCol->addWidget(barW);
        panel->addRow(storage);
    }
    return panel;
}

void SettingsScreen::redraw() {
    const ui::SettingsPageStyle& s = ui::st::settingsPage;
    if (!m_status) {
        m_stack->setCurrentIndex(0);
        return;
    }
    // Lives until the function returns and so spans both the removal of the old widgets and the
    // making of the new ones.
    const ui::KeepFocus keepFocus(this);
    // The auto-upload panel keeps its own state (the start-with-system answer): it is
    // made once and moved along.
    if (m_syncPanel) m_list->removeWidget(m_syncPanel);
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater leaves the old widget alive until control is back in the event loop;
            // hiding it first keeps it from showing among the new rows. Spacings and stretches
            // have no widget, so just their layout item is deleted.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_list->addWidget(
        new ui::PageTitle(u"Settings"_s, u"Your account, backup and notifications"_s));
    m_list->addWidget(accountCard());

    m_list->addWidget(new ui::SectionLabel(u"Links"_s));
    const QString host = QUrl(config::serviceOrigin()).host();
    auto* links = new ui::SettingRow(
        new ui::GlyphIcon(util::Glyph::Link, mutedColor), u"Open Pelloria links in the app"_s,
        u"In your browser, turn on \u201COpen links in the app\u201D on the Settings page of "_s +
            host + u"."_s);
    links->setObjectName(u"linksRow"_s);
    links->addTrailing(new ui::GlyphIcon(util::Glyph::ExternalLink, mutedColor, s.trailingGlyph));
    connect(links, &QAbstractButton::clicked, this,
            [this] { _open(config::serviceOrigin() + u"/dashboard/settings"_s); });
    m_list->addWidget(new ui::Panel({links}));

    m_list->addWidget(new ui::SectionLabel(u"Appearance"_s));
    auto* segHost = new QWidget;
    auto* segRow = new QVBoxLayout(segHost);
    segRow->setContentsMargins(s.segmentsPadding);
    segRow->addWidget(new ThemeSegments);
    m_list->addWidget(new ui::Panel({segHost}));

    if (Engine::isDesktopPlatform(m_status->platform)) {
        // Created at the first redraw that has a desktop platform's status, then reused so that
        // its state survives.
        if (!m_syncPanel) m_syncPanel = new DesktopSyncSettings(m_api);
        m_syncPanel->show();
        m_list->addWidget(m_syncPanel);
    }

    m_list->addWidget(new ui::SectionLabel(u"Upload speed"_s));
    auto* speed = new ui::SettingRow(new ui::GlyphIcon(util::Glyph::Gauge, mutedColor),
                                     u"Limit upload speed"_s);
    speed->setObjectName(u"speedRow"_s);
    auto* speedLabel = new ui::Text(Desktop::uploadLimitLabel(int(m_status->uploadLimit)), s.value,
                                    ui::Role::Muted);
    speedLabel->setObjectName(u"speedLabel"_s);
    // Clicks on the label pass through to the row, which opens the speed picker.
    speedLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    speed->addTrailing(speedLabel);
    speed->addTrailing(new ui::GlyphIcon(util::Glyph::ChevronRight, mutedColor, s.trailingGlyph));
    connect(speed, &QAbstractButton::clicked, this, [this] { spawn(_pickSpeed()); });
    m_list->addWidget(new ui::Panel({speed}));
    auto* speedNote = new ui::Text(u"Leaves bandwidth for games, calls and streaming. Applies "
                                   "to all uploads, including auto upload."_s,
                                   s.note, ui::Role::Muted);
    speedNote->setWordWrap(true);
    speedNote->setContentsMargins(s.noteMargins);
    m_list->addWidget(speedNote);

    m_list->addWidget(new ui::SectionLabel(u"Community"_s));
    auto* community = new ui::SettingRow(new CommunityIcon, u"Join our Discord"_s,
                                         u"Help, updates and announcements"_s, nullptr,
                                         ui::type::title.weight);
    community->setObjectName(u"communityRow"_s);
    community->addTrailing(new ui::GlyphIcon(util::Glyph::ExternalLink, mutedColor, s.trailingGlyph));
    connect(community, &QAbstractButton::clicked, this, [this] { _open(communityUrl()); });
    m_list->addWidget(new ui::Panel({community}));

    m_list->addSpacing(s.beforeSignOut);
    auto* signOut = new ui::Button(u"Sign out"_s, ui::Button::Variant::Danger);
    signOut->setObjectName(u"signOut"_s);
    signOut->setLeadingGlyph(util::Glyph::LogOut);
    signOut->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(signOut, &QPushButton::clicked, this, [this] { spawn(_signOut()); });
    auto* signOutHost = new QWidget;
    auto* so = new QHBoxLayout(signOutHost);
    so->setContentsMargins(s.signOutSide, 0, s.signOutSide, 0);
    so->addWidget(signOut);
    m_list->addWidget(signOutHost);
    m_list->addSpacing(s.afterSignOut);
    auto* footer =
        new ui::Text(u"Pelloria for "_s + DesktopSyncSettings::systemName() + u' ' + build_info::version()
                         + u" (build %1)"_s.arg(build_info::buildNumber()),
                     s.footer, ui::Role::Muted);
    footer->setObjectName(u"footer"_s);
    footer->setAlignment(Qt::AlignCenter);
    m_list->addWidget(footer);
    // Takes up the spare height when the window is taller than the content, so the sections stay
    // together at the top.
    m_list->addStretch(1);
    m_stack->setCurrentIndex(1);
}

// An address with a refusal does not reach the opener; the reason is shown as a toast instead. The
// opener reports failure by returning false, which has a toast of its own. The fixed dashboard
// links take the same path.
void SettingsScreen::_open(const QString& address) {
    // The community address is a stored setting, which anything with the user's rights
    // can change.
    if (const QString why = safe_address::refusal(address); !why.isEmpty()) util::toast(this, why);
    else if (!urlOpener()(QUrl(address))) util::toast(this, u"Couldn't open the link"_s);
}

QCoro::Task<void> SettingsScreen::_pickSpeed() {
    if (!m_status) co_return;
    QPointer<SettingsScreen> self(this);
    // Copied before the wait, because a refresh may replace m_status while the sheet is open.
    const int current = int(m_status->uploadLimit);
    const std::optional<int> chosen = co_await showSpeedPicker(this, current);
    // A dismissed sheet and a choice equal to the current limit both end here, without a call to
    // the engine.
    if (!self || !chosen || *chosen == current) co_return;
    QJsonObject settings;
    settings.insert("uploadLimit"_L1, *chosen);
    try {
        EngineStatus s = co_await Engine::setSettings(settings);
        if (!self) co_return;
        // The label is redrawn from the status the engine returns, not from the number picked. If
        // the call fails, m_status is untouched and the old limit stays on show.
        m_status = std::move(s);
        redraw();
    } catch (...) {
        if (self) util::toast(self, u"Couldn't save that setting"_s);
    }
}

QCoro::Task<void> SettingsScreen::_signOut() {
    QPointer<SettingsScreen> self(this);
    const bool yes =
        co_await util::confirm(this, u"Sign out?"_s,
                               u"Uploads in progress will pause until you sign in again."_s,
                               u"Sign out"_s, true);
    // `self` is tested before the member is read, since the screen may have been destroyed while
    // the question was open. The signing out itself is left to the callback.
    if (yes && self && m_onSignOut) m_onSignOut();
}

QCoro::Task<std::optional<int>> showSpeedPicker(QWidget* from, int current) {
    const ui::SettingsPageStyle& s = ui::st::settingsPage;
    const Completion<std::optional<int>> answer;
    co_await ui::showSheet(from, [&](std::function<void()> close) -> QWidget* {
        auto* box = new QWidget;
        box->setObjectName(u"speedPicker"_s);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        auto* heading = new ui::Text(u"Upload speed"_s, s.sheetTitle);
        heading->setContentsMargins(s.sheetTitleMargins);
        col->addWidget(heading);
        for (int v : Desktop::uploadLimitChoices()) {
            auto* row = new ui::SettingRow(nullptr, Desktop::uploadLimitLabel(v));
            row->setObjectName(u"speed_%1"_s.arg(v));
            // The check mark needs an exact match: a limit that is not among the choices leaves
            // the list without one.
            if (v == current) {
                row->addTrailing(new ui::GlyphIcon(util::Glyph::Check,
                                                   [] { return theme::accent(); }, s.checkGlyph));
            }
            QObject::connect(row, &QAbstractButton::clicked, row, [answer, close, v] {
                // The answer is given before the sheet closes; the other way round, the empty
                // answer after the sheet could come first and the pick would be lost.
                answer.complete(v);
                close();
            });
            col->addWidget(row);
        }
        return box;
    });
    // Ends the wait below when the sheet was dismissed without a choice; an answer already given
    // by a row has to stand.
    answer.complete(std::nullopt);
    co_return co_await answer.wait();
}
