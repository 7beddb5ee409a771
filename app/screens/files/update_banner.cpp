#include "screens/files/update_banner.h"

#include "engine.h"
#include "opener.h"
#include "net/config.h"
#include "safe_address.h"
#include "task_util.h"
#include "widgets/ui.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

std::function<void(const QUrl&)>& browser() {
    static std::function<void(const QUrl&)> open = [](const QUrl& url) { (void)opener::open(url); };
    return open;
}

// The last failure of an update run from a banner, shown until the next attempt or a
// dismissal. Shared, because the banner that started the run may be gone by its end.
Observable<QString>& lastProblem() {
    static Observable<QString> text;
    return text;
}

// The orange card behind the banner's content.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme::withAlpha(theme::accent(), 0.4), 1));
        p.setBrush(theme::withAlpha(theme::accent(), 0.1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// The orange download glyph at the card's left.
class Glyph : public QWidget {
public:
    explicit Glyph(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintGlyph(p, QRectF(rect()), util::Glyph::Download, theme::accent(), 20);
    }
};

// The browser gets the address only when it is a secure web page.
void openPage(const QUrl& address) {
    if (safe_address::refusal(address.toString(QUrl::FullyEncoded)).isEmpty()) browser()(address);
}

} // namespace

void UpdateBanner::setBrowser(std::function<void(const QUrl&)> open) {
    browser() = open ? std::move(open) : [](const QUrl& url) { (void)opener::open(url); };
}

UpdateBanner::UpdateBanner(QWidget* parent) : QWidget(parent), m_card(new Card) {
    setObjectName(u"updateBanner"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 0);
    outer->addWidget(m_card);

    auto* row = new QHBoxLayout(m_card);
    row->setContentsMargins(14, 12, 8, 14);
    row->setSpacing(12);
    row->addWidget(new Glyph, 0, Qt::AlignTop);

    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    m_title = new ui::Text(u"A new version is available"_s, 14, 600);
    m_message = new ui::Text(QString(), 12.5, 400, ui::Role::Muted);
    m_message->setWordWrap(true);
    m_problem = new ui::Text(QString(), 12.5, 500, ui::Role::Danger);
    m_problem->setWordWrap(true);
    m_problem->setObjectName(u"updateProblem"_s);
    col->addWidget(m_title);
    col->addWidget(m_message);
    col->addWidget(m_problem);
    col->addSpacing(6);

    m_button = new ui::Button(u"Update now"_s, ui::Button::Variant::Filled);
    m_button->setLeadingGlyph(util::Glyph::Download);
    m_button->setFixedHeight(34);
    m_button->setObjectName(u"updateNow"_s);
    col->addWidget(m_button, 0, Qt::AlignLeft);

    m_progressBox = new QWidget;
    auto* progressCol = new QVBoxLayout(m_progressBox);
    progressCol->setContentsMargins(0, 0, 0, 0);
    progressCol->setSpacing(6);
    m_progress = new ui::Text(QString(), 12.5, 500);
    m_progress->setObjectName(u"updateProgress"_s);
    m_bar = new ui::Bar(0.0);
    m_bar->setMaximumWidth(360);
    progressCol->addWidget(m_progress);
    progressCol->addWidget(m_bar);
    col->addWidget(m_progressBox);
    row->addLayout(col, 1);

    m_close = new ui::IconButton(util::Glyph::Close, u"Not now"_s);
    m_close->setFixedSize(32, 32);
    m_close->setObjectName(u"updateClose"_s);
    row->addWidget(m_close, 0, Qt::AlignTop);

    connect(m_close, &QAbstractButton::clicked, this, [] {
        lastProblem().set({});
        UpdateCheck::dismiss();
    });
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (const auto& offer = UpdateCheck::available().value()) spawn(_install(*offer));
    });
    UpdateCheck::available().onChange(this, [this] { refresh(); });
    Engine::updateProgress().onChange(this, [this] { refresh(); });
    lastProblem().onChange(this, [this] { refresh(); });
    refresh();
}

QString UpdateBanner::progressText() const { return m_progressBox->isHidden() ? QString() : m_progress->text(); }
QString UpdateBanner::problemText() const { return m_problem->isHidden() ? QString() : m_problem->text(); }

void UpdateBanner::refresh() {
    const std::optional<AppUpdate>& offer = UpdateCheck::available().value();
    setVisible(offer.has_value());
    if (!offer) return;
    m_message->setText(offer->opensInBrowser
                           ? u"Click Update now to open the download page. Install the new version over this "
                             u"one; your login is kept."_s
                           : u"Click Update now. Pelloria downloads the installer, updates itself and reopens. "
                             u"Your login is kept."_s);
    m_problem->setText(lastProblem().value());
    m_problem->setVisible(!lastProblem().value().isEmpty());
    const std::optional<int> progress = Engine::updateProgress().value();
    m_button->setVisible(!progress);
    m_progressBox->setVisible(progress.has_value());
    if (progress) {
        m_progress->setText(*progress < 0 ? u"Downloading update…"_s
                                          : u"Downloading update… %1%"_s.arg(*progress));
        m_bar->setValue(*progress < 0 ? std::nullopt : std::optional<qreal>(*progress / 100.0));
    }
}

QCoro::Task<void> UpdateBanner::_install(AppUpdate update) {
    const QUrl address(update.url);
    lastProblem().set({});
    if (update.opensInBrowser) {
        // This system installs by hand: the address is the download page.
        openPage(address);
        co_return;
    }
    Engine::updateProgress().set(0);
    std::exception_ptr failure;
    try {
        co_await Engine::installUpdate(update.url, update.sha256);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only when the update did not end the process.
    Engine::updateProgress().set(std::nullopt);
    QString problem;
    try {
        if (failure) std::rethrow_exception(failure);
        problem = u"The installer did not start."_s;
    } catch (const InstallerRefused& refused) {
        // Says which check failed: a release with a wrong certificate or an old build on
        // offer is a fault the user can report in these words.
        problem = refused.message() + u". It was deleted, and the download page opened in your browser."_s;
    } catch (...) {
        problem = u"The update could not be installed (%1). The download page opened in your browser."_s.arg(
            Engine::reason(std::current_exception()));
    }
    lastProblem().set(problem);
    // Never the installer's own address: a file that failed its check, or one on a host the
    // app would not fetch from, is not handed to the browser to run by hand.
    openPage(QUrl(config::serviceOrigin() + u"/download"_s));
}
