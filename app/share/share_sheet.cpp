/*
 * Slides a panel up over its parent widget and lets the user pick the folder that shared files go
 * to. The sheet moves no files itself: it asks the host for "info" over the method channel, then
 * sends back "send" with a folder or "cancel", and the host acts on that. What the body shows
 * follows from m_api and m_sending, so showBody() runs after they change. One animation drives
 * both directions through m_slide.
 */
#include "share/share_sheet.h"

#include "method_channel.h"
#include "screens/settings/folder_picker.h"
#include "task_util.h"
#include "widgets/reading_order.h"
#include "widgets/ui.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSlideMs = 260;

// The drive's own folder picker, unless a test puts something else in its place.
QWidget* folderPicker(FolderChoice choice) {
    return new FolderBrowser(std::move(choice.api),
                             FolderBrowser::Options{std::move(choice.start), choice.enterStart,
                                                    std::move(choice.title), choice.allowRoot,
                                                    std::move(choice.labelFor), std::move(choice.onPick), {}});
}

ShareSheet::BrowserFactory& browserFactory() {
    static ShareSheet::BrowserFactory factory = folderPicker;
    return factory;
}

MethodChannel channel() { return MethodChannel(QString::fromLatin1(ShareSheet::channelName)); }

// The sheet's surface: the background colour with rounded top corners.
class Surface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The rectangle runs 24 pixels past the bottom edge, more than the radius of 20, so the
        // lower rounded corners are clipped away and only the top ones show.
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 24), 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(Tok::of(this).background);
        p.drawPath(path);
    }
};

// The accent-tinted square with the upload glyph at the left of the header.
class Badge : public QWidget {
public:
    explicit Badge(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withAlpha(theme::accent(), 0.12));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        ui::paintGlyph(p, QRectF(rect()), util::Glyph::Upload, theme::accent(), 18);
    }
};

} // namespace

// An empty factory restores the default picker. A factory that is set may still return null, which
// showBody() covers with a plain button.
void ShareSheet::setBrowserFactory(BrowserFactory factory) {
    browserFactory() = factory ? std::move(factory) : BrowserFactory(folderPicker);
}

QString ShareSheet::_summary(const QStringList& names) {
    if (names.isEmpty()) return {};
    if (names.size() == 1) return names.first();
    // Three names a, b and c give "3 files · a, b…"; two give the same form without the ellipsis.
    // Both names go in with one arg() call, so a "%3" inside a file name is not taken for a
    // placeholder.
    QString text = u"%1 files · %2, %3"_s.arg(names.size()).arg(names.at(0), names.at(1));
    if (names.size() >= 3) text += QChar(0x2026);
    return text;
}

// An empty path stands for the root: three names give "Upload 3 files to My files", and with the
// path Docs/Old "Upload 3 files to /Docs/Old".
QString ShareSheet::_labelFor(const QStringList& names, const QString& path) {
    const QString base = names.size() == 1 ? u"Upload"_s : u"Upload %1 files"_s.arg(names.size());
    return base + (path.isEmpty() ? u" to My files"_s : u" to /"_s + path);
}

ShareSheet::ShareSheet(QWidget* parent)
    : QWidget(parent), m_anim(new QVariantAnimation(this)), m_sheet(new Surface(this)) {
    setObjectName(u"shareSheet"_s);
    setFocusPolicy(Qt::StrongFocus);
    // It holds the keyboard while open, like a dialog, and is read out by its title.
    setAccessibleName(u"Save to Pelloria"_s);
    setProperty("pelloriaOverlay", true);
    ui::readAsGroup(this);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }

    auto* col = new QVBoxLayout(m_sheet);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 18, 12, 14);
    row->setSpacing(12);
    row->addWidget(new Badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ui::Text(u"Save to Pelloria"_s, 16, 600));
    m_summary = new ui::Text(QString(), 12.5, 400, ui::Role::Muted);
    m_summary->setObjectName(u"shareSummary"_s);
    titles->addWidget(m_summary);
    row->addLayout(titles, 1);
    auto* close = new ui::IconButton(util::Glyph::Close, u"Cancel"_s);
    close->setObjectName(u"shareCancel"_s);
    connect(close, &QAbstractButton::clicked, this, [this] { _cancel(); });
    row->addWidget(close, 0, Qt::AlignTop);
    col->addWidget(header);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(false);
    divider->setObjectName(u"shareDivider"_s);
    col->addWidget(divider);
    divider->installEventFilter(this);

    m_body = new QStackedWidget;
    m_waiting = new QWidget;
    auto* waitCol = new QVBoxLayout(m_waiting);
    waitCol->addStretch(1);
    waitCol->addWidget(new ui::Spinner, 0, Qt::AlignHCenter);
    m_waitingText = new ui::Text(u"Starting upload…"_s, 14, 400, ui::Role::Muted);
    m_waitingText->setAlignment(Qt::AlignHCenter);
    waitCol->addWidget(m_waitingText);
    waitCol->addStretch(2);
    m_body->addWidget(m_waiting);
    col->addWidget(m_body, 1);

    m_anim->setDuration(kSlideMs);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_slide = v.toReal();
        place();
        update();
    });
    connect(m_anim, &QVariantAnimation::finished, this, [this] {
        if (m_anim->direction() == QAbstractAnimation::Forward) emit opened();
        else emit closed();
    });

    showBody();
    place();
    show();
    raise();
    setFocus();
    m_anim->start();
    spawn(_load());
}

ShareSheet::~ShareSheet() = default;

QString ShareSheet::summaryText() const { return m_summary->text(); }

QCoro::Task<void> ShareSheet::_load() {
    // The host may delete the sheet while the call is pending, so members are touched only after
    // self has been checked again.
    QPointer<ShareSheet> self(this);
    QVariant answer;
    try {
        answer = co_await channel().invokeMethod(u"info"_s);
    } catch (const std::exception&) {
        // A host without the channel: the sheet waits until the user cancels.
        co_return;
    }
    const QVariantMap info = answer.toMap();
    // The value must be a real boolean: the string "true" would pass toBool() alone. When not
    // ready, the sheet keeps its spinner and can still be cancelled.
    if (info.value(u"ready"_s).typeId() != QMetaType::Bool || !info.value(u"ready"_s).toBool()) co_return;
    const QVariant proxy = info.value(u"proxy"_s);
    Api::useProxy(proxy.typeId() == QMetaType::QString ? std::optional(proxy.toString()) : std::nullopt);
    if (!self) co_return;
    const QVariant cookie = info.value(u"cookie"_s);
    // Setting m_api is what ends the waiting state in showBody(). The names and the folder are
    // filled in before that call because the picker is built from them only once.
    m_api = Api(cookie.typeId() == QMetaType::QString ? std::optional(cookie.toString()) : std::nullopt);
    m_names = info.value(u"names"_s).toStringList();
    m_folder = info.value(u"folder"_s).toString();
    showBody();
}

// Runs at most once per sheet, since nothing here clears m_sending. The flag is set before
// showBody() so that the body turns to the spinner with its text, and from then on _cancel() does
// nothing. The sheet stays up until the host removes it.
void ShareSheet::_send(const QString& path) {
    if (m_sending) return;
    m_sending = true;
    showBody();
    spawn(channel().invokeMethod(u"send"_s, QVariantMap{{u"folder"_s, path}}));
}

// Slides out first and tells the host afterwards, because the desktop host deletes the sheet on
// "cancel" and the slide would be cut off. A second request, or one made after sending began, is
// ignored.
void ShareSheet::_cancel() {
    if (m_cancelling || m_sending) return;
    m_cancelling = true;
    QPointer<ShareSheet> self(this);
    auto finish = [self] {
        if (!self) return;
        spawn(channel().invokeMethod(u"cancel"_s));
    };
    connect(this, &ShareSheet::closed, this, finish, Qt::SingleShotConnection);
    m_anim->setDirection(QAbstractAnimation::Backward);
    // If the sheet is still sliding in, it turns round where it is; at rest, start() runs it back
    // from the fully open position.
    if (m_anim->state() != QAbstractAnimation::Running) m_anim->start();
}

void ShareSheet::showBody() {
    m_summary->setText(_summary(m_names));
    m_summary->setVisible(!m_summary->text().isEmpty());
    m_waitingText->setVisible(m_sending);
    const bool waiting = !m_api || m_sending;
    if (waiting) {
        m_body->setCurrentWidget(m_waiting);
        return;
    }
    if (!m_browser && browserFactory()) {
        // The callbacks are called after this method has returned, so names is copied, and self
        // goes null once the sheet is deleted.
        const QStringList names = m_names;
        QPointer<ShareSheet> self(this);
        FolderChoice choice{*m_api,
                            m_folder,
                            true,
                            u"Choose a folder"_s,
                            true,
                            [names](const QString& path) { return std::optional(_labelFor(names, path)); },
                            [self](const QString& path) {
                                if (self) self->_send(path);
                            }};
        m_browser = browserFactory()(std::move(choice));
        if (m_browser) m_body->addWidget(m_browser);
    }
    if (!m_browser) {
        // Without the drive's folder picker the files can still go to the root.
        auto* plain = new QWidget;
        auto* plainCol = new QVBoxLayout(plain);
        plainCol->addStretch(1);
        auto* toRoot = new ui::Button(_labelFor(m_names, QString()));
        toRoot->setObjectName(u"shareToRoot"_s);
        connect(toRoot, &QAbstractButton::clicked, this, [this] { _send(QString()); });
        plainCol->addWidget(toRoot, 0, Qt::AlignHCenter);
        plainCol->addStretch(2);
        // Taking the picker's slot keeps the button from being built again on the next call.
        m_browser = plain;
        m_body->addWidget(plain);
    }
    if (m_browser) m_body->setCurrentWidget(m_browser);
}

// The panel takes 82% of the height and moves by its own height. With a height of 1000, h is 820
// and y goes from 1000, just below the edge, through 590 at half way to 180 when open.
void ShareSheet::place() {
    const int h = int(height() * 0.82);
    const int y = height() - int(h * m_slide);
    m_sheet->setGeometry(0, y, width(), h);
}

void ShareSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::withAlpha(theme::active().shareScrim, m_slide));
}

void ShareSheet::mousePressEvent(QMouseEvent* event) {
    if (!m_sheet->geometry().contains(event->position().toPoint())) _cancel();
}

void ShareSheet::keyPressEvent(QKeyEvent* event) {
    // The platform's back action asks to cancel; it never just closes the sheet.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        _cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShareSheet::resizeEvent(QResizeEvent*) { place(); }

bool ShareSheet::focusNextPrevChild(bool next) {
    // Tab goes round the sheet's own controls, never to the page behind it.
    if (!ui::cycleFocusWithin(this, next)) setFocus(Qt::TabFocusReason);
    // Returning true in both cases tells Qt the move is done, which keeps it from searching on in
    // the parent.
    return true;
}

// Serves two objects: the parent, whose resize is passed on after the sheet has copied its size
// and so placed the panel through resizeEvent(), and the divider, whose own painting is replaced
// by a fill in the border colour.
bool ShareSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    if (event->type() == QEvent::Paint && watched->objectName() == "shareDivider"_L1) {
        auto* divider = static_cast<QWidget*>(watched);
        QPainter p(divider);
        p.fillRect(divider->rect(), Tok::of(divider).border);
        return true;
    }
    return false;
}
