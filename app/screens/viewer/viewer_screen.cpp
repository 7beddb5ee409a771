#include "screens/viewer/viewer_screen.h"

#include "opener.h"
#include "safe_address.h"
#include "screens/viewer/zoom_image.h"
#include "service/http.h"
#include "task_util.h"
#include "transfers/curl_client.h"
#include "transfers/media_relay.h"
#include "ui/completion.h"
#include "ui/theme.h"
#include "widgets/ui.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QNetworkReply>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

QColor ink(qreal alpha = 1) {
    return theme::withAlpha(QColor::fromRgba(theme::viewerInkRgb), alpha);
}

QNetworkRequest viewerRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "PelloriaApp/2.0");
    return request;
}

// Replaces `host`'s content with `content`, filling it.
void fillWith(QWidget* host, QWidget* content) {
    auto* layout = static_cast<QVBoxLayout*>(host->layout());
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    layout->addWidget(content);
}

std::function<bool(QUrl)>& launcher() {
    static std::function<bool(QUrl)> open = [](const QUrl& url) { return opener::open(url); };
    return open;
}

} // namespace

// ---------------------------------------------------------------------------------------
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
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return ViewKind::none;
    return kinds.value(name.mid(dot + 1).toLower(), ViewKind::none);
}

bool canView(const DriveItem& item) {
    return !item.isFolder && viewKind(item.name) != ViewKind::none;
}

QString decodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return utf8.decode(QByteArrayView(bytes).first(std::min<qint64>(bytes.size(), kTextLimit)));
}

QWidget* makeTextBody(const QString& text, bool empty, const QString& note, int topMargin) {
    auto* box = new QWidget;
    box->setObjectName(u"textBody"_s);
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme::viewerTextRgb));
    pal.setColor(QPalette::Base, QColor::fromRgba(theme::viewerTextRgb));
    pal.setColor(QPalette::Text, ink(0.92));
    pal.setColor(QPalette::WindowText, ink(0.92));
    box->setPalette(pal);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, topMargin, 0, 0);
    col->setSpacing(0);
    auto* edit = new QPlainTextEdit;
    edit->setObjectName(u"textContent"_s);
    edit->setAccessibleName(u"Text"_s);
    edit->setReadOnly(true);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setFrameShape(QFrame::NoFrame);
    // Wrapping a megabyte-long line (minified JSON, a log without breaks) takes the layout
    // minutes; unwrapped it scrolls sideways and lays out at once.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setPalette(pal);
    edit->setStyleSheet(u"QPlainTextEdit { background: %1; color: %2; padding: 12px; }"_s.arg(
        QColor::fromRgba(theme::viewerTextRgb).name(), ink(0.92).name()));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    edit->setFont(mono);
    edit->setPlainText(empty ? u"(empty file)"_s : text);
    col->addWidget(edit, 1);
    if (!note.isEmpty()) {
        auto* label = new QLabel(note);
        label->setObjectName(u"textNote"_s);
        label->setWordWrap(true);
        label->setContentsMargins(16, 8, 16, 12);
        QPalette np = pal;
        np.setColor(QPalette::WindowText, ink(theme::viewerMutedAlpha));
        label->setPalette(np);
        label->setFont(theme::font(12.5));
        col->addWidget(label);
    }
    return box;
}

ViewerBar::ViewerBar(QWidget* parent)
    : QWidget(parent), m_back(new ui::IconButton(util::Glyph::ArrowLeft, u"Back"_s)),
      m_title(new QLabel), m_subtitle(new QLabel), m_actions(new QWidget) {
    setObjectName(u"viewerBar"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    m_back->setObjectName(u"backButton"_s);
    m_back->setRole(ui::Role::OnAccent);
    connect(m_back, &QAbstractButton::clicked, this, &ViewerBar::backClicked);
    row->addWidget(m_back);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, ink());
    m_title->setPalette(pal);
    m_title->setFont(theme::font(15, 600));
    m_title->setObjectName(u"viewerTitle"_s);
    pal.setColor(QPalette::WindowText, ink(0.7));
    m_subtitle->setPalette(pal);
    m_subtitle->setFont(theme::font(12.5));
    m_subtitle->setObjectName(u"viewerSubtitle"_s);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    row->addWidget(m_actions);
}

void ViewerBar::setTexts(const QString& title, const QString& subtitle) {
    m_fullTitle = title;
    m_subtitle->setText(subtitle);
    elide();
}

QString ViewerBar::title() const {
    return m_fullTitle;
}
QString ViewerBar::subtitle() const {
    return m_subtitle->text();
}

void ViewerBar::elide() {
    const int room = std::max(40, m_title->width());
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, room));
    m_title->setToolTip(m_fullTitle);
}

void ViewerBar::resizeEvent(QResizeEvent*) {
    elide();
}

void ViewerBar::setActions(const QList<QWidget*>& actions) {
    auto* layout = m_actions->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (QWidget* a : actions)
        layout->addWidget(a);
}

void ViewerBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::withAlpha(QColor::fromRgba(theme::viewerRgb), theme::viewerBarAlpha));
}

} // namespace viewer_screen

// ---------------------------------------------------------------------------------------
UnavailableView::UnavailableView(const QString& message, std::function<void()> onDownload,
                           std::function<void()> onOpenInBrowser, QWidget* parent)
    : QWidget(parent), m_message(message) {
    setObjectName(u"unavailable"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    col->addStretch(1);
    col->addSpacing(72); // the icon, painted
    auto* text = new QLabel(message);
    text->setObjectName(u"unavailableMessage"_s);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, ink());
    text->setPalette(pal);
    text->setFont(theme::font(15, 500));
    col->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    if (onDownload) {
        auto* b = new ui::Button(u"Download"_s, ui::Button::Variant::Filled);
        b->setObjectName(u"downloadButton"_s);
        b->setLeadingGlyph(util::Glyph::Download);
        connect(b, &QPushButton::clicked, this, [onDownload] { onDownload(); });
        buttons->addWidget(b);
    }
    if (onOpenInBrowser) {
        auto* b = new ui::Button(u"Open in browser"_s, ui::Button::Variant::Outlined);
        b->setObjectName(u"openInBrowserButton"_s);
        b->setLeadingGlyph(util::Glyph::ExternalLink);
        // White on the black page, whatever the theme.
        b->setProperty("ink", ink());
        b->setStyleSheet(u"QPushButton { color: white; border: 1px solid rgba(255,255,255,0.5);"
                         " background: transparent; }"_s);
        connect(b, &QPushButton::clicked, this, [onOpenInBrowser] { onOpenInBrowser(); });
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    col->addLayout(buttons);
    col->addStretch(1);
}

void UnavailableView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The icon sits right above the message, which the layout centres with the buttons.
    const QWidget* message = findChild<QLabel*>(u"unavailableMessage"_s);
    const qreal bottom = message ? message->geometry().top() - 12 : height() / 2.0;
    ui::paintGlyph(p, QRectF(width() / 2.0 - 32, bottom - 64, 64, 64), util::Glyph::File, ink(0.35),
                   56);
}

// ---------------------------------------------------------------------------------------
ImageView::ImageView(QUrl url, qint64 size, std::function<QWidget*()> errorView,
                       QWidget* parent)
    : QWidget(parent), m_url(std::move(url)), m_size(size), m_errorView(std::move(errorView)),
      m_zoom(new ZoomImage(6, this)) {
    setObjectName(u"imageView"_s);
    m_zoom->hide();
    connect(m_zoom, &ZoomImage::tapped, this, &ImageView::tapped);
    connect(m_zoom, &ZoomImage::swiped, this, &ImageView::swiped);
    connect(m_zoom, &ZoomImage::painted, this, &ImageView::shown);
    spawn(load());
}

ImageView::~ImageView() {
    *m_alive = false;
}

QSize ImageView::decodeSize(QSize natural, QSize box) {
    if (natural.isEmpty() || box.isEmpty()) return natural;
    if (natural.width() <= box.width() && natural.height() <= box.height()) return natural;
    return natural.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QCoro::Task<void> ImageView::load() {
    QPointer<ImageView> self(this);
    if (m_size > kImageLimit) {
        fail(); // far larger than any picture worth decoding here: not fetched at all
        co_return;
    }
    // The file's own size when known, else the limit.
    const qint64 limit = m_size > 0 ? m_size : kImageLimit;
    const std::shared_ptr<bool> alive = m_alive;
    auto request = std::make_unique<CurlRequest>("GET", m_url.toString(QUrl::FullyEncoded));
    request->setHeader("User-Agent", "PelloriaApp/2.0");
    QByteArray bytes;
    bool tooLarge = false;
    CurlRequest* r = request.get();
    request->setSink([&, r](const char* data, qint64 length) -> bool {
        if (!*alive || r->status() >= 400) return false; // the page went, or a refusal's body
        if (bytes.isEmpty()) {
            const qint64 announced = r->contentLength().value_or(-1);
            if (m_size <= 0 && announced > kImageLimit) {
                tooLarge = true;
                return false;
            }
            bytes.reserve(std::min(limit, announced > 0 ? announced : limit));
        }
        const qint64 room = limit - bytes.size();
        if (m_size <= 0 && length > room) {
            tooLarge = true; // past the limit with no end in sight
            return false;
        }
        bytes.append(data, std::min(length, room));
        m_received = bytes.size();
        m_total = m_size > 0 ? m_size : r->contentLength().value_or(0);
        update();
        return bytes.size() < limit; // the file's size read: nothing more is wanted
    });
    co_await request->run();
    if (!self) co_return;
    const bool ok = !request->failure() && request->status() > 0 && request->status() < 400 &&
                    !tooLarge && !bytes.isEmpty();
    request.reset();
    if (!ok) {
        fail();
        co_return;
    }
    // Decoded on a worker straight to the screen's size: a large photo never exists in
    // memory at full resolution, and the UI thread never waits on the decoder.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    const QSize box = (screen ? screen->size() : QSize(1920, 1080)) * dpr;
    // Built outside the co_await: GCC 12 destroys temporaries of an awaited call early.
    const auto decode = [bytes = std::move(bytes), box, dpr]() {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize natural = reader.size();
        if (natural.isValid()) reader.setScaledSize(decodeSize(natural, box));
        QImage out = reader.read();
        out.setDevicePixelRatio(dpr);
        return out;
    };
    const QFuture<QImage> decoded = QtConcurrent::run(decode);
    QImage image = co_await decoded;
    if (!self) co_return;
    if (image.isNull()) {
        fail();
        co_return;
    }
    m_done = true;
    m_zoom->setImage(std::move(image));
    m_zoom->setGeometry(rect());
    m_zoom->show();
    update();
}

void ImageView::fail() {
    m_done = true;
    m_failed = true;
    m_zoom->hide();
    fillWith(this, m_errorView());
}

void ImageView::resizeEvent(QResizeEvent*) {
    m_zoom->setGeometry(rect());
}

void ImageView::paintEvent(QPaintEvent*) {
    if (m_done) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36);
    p.setPen(QPen(ink(0.2), 3));
    p.drawEllipse(ring);
    p.setPen(QPen(ink(), 3, Qt::SolidLine, Qt::RoundCap));
    // Loaded over expected bytes when the size is known; a quarter arc otherwise.
    const qreal fraction =
        m_total > 0 ? std::clamp(static_cast<qreal>(m_received) / m_total, 0.0, 1.0) : 0.25;
    p.drawArc(ring, 90 * 16, -static_cast<int>(fraction * 360 * 16));
}

// ---------------------------------------------------------------------------------------
MediaView::MediaView(QUrl url, bool audio, QString name, bool current,
                       std::function<QWidget*()> errorView, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_audio(audio), m_current(current),
      m_errorView(std::move(errorView)), m_busy(new ui::Spinner(this, 36, ui::Role::OnAccent)),
      m_play(new ui::IconButton(util::Glyph::Play, u"Play"_s, this)), m_strip(new QWidget(this)),
      m_pos(new QLabel(u"0:00"_s)), m_dur(new QLabel(u"0:00"_s)),
      m_slider(new QSlider(Qt::Horizontal)) {
    setObjectName(u"mediaView"_s);
    m_play->setObjectName(u"playButton"_s);
    m_play->setRole(ui::Role::OnAccent);
    m_play->setFixedSize(64, 64);
    connect(m_play, &QAbstractButton::clicked, this, &MediaView::togglePlay);
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, ink());
    for (QLabel* l : {m_pos, m_dur}) {
        l->setPalette(pal);
        l->setFont(theme::font(12.5, 500));
    }
    m_pos->setObjectName(u"positionLabel"_s);
    m_dur->setObjectName(u"durationLabel"_s);
    m_slider->setObjectName(u"seekSlider"_s);
    m_slider->setAccessibleName(u"Position"_s);
    row->addWidget(m_pos);
    row->addWidget(m_slider, 1);
    row->addWidget(m_dur);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (!m_settingSlider && m_player) m_player->setPosition(v);
    });

    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    if (!m_audio) {
        m_sink = new QVideoSink(this);
        m_player->setVideoSink(m_sink);
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            m_frame = frame.toImage();
            update();
        });
    }
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia) {
                    fail();
                    return;
                }
                if (!m_initialised &&
                    (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
                     status == QMediaPlayer::BufferingMedia)) {
                    m_initialised = true;
                    if (m_current) {
                        m_started = true;
                        m_player->play();
                    }
                }
                redraw();
            });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString&) {
                if (error != QMediaPlayer::NoError) fail();
            });
    connect(m_player, &QMediaPlayer::positionChanged, this, &MediaView::redraw);
    connect(m_player, &QMediaPlayer::durationChanged, this, &MediaView::redraw);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MediaView::redraw);
    m_lease = std::make_unique<MediaLease>(url);
    if (m_lease->localUrl().isEmpty()) {
        // Not an https address, or no loopback port: nothing the player may open.
        QTimer::singleShot(0, this, &MediaView::fail);
    } else {
        m_player->setSource(m_lease->localUrl());
    }
    redraw();
}

MediaView::~MediaView() {
    // The player's pipeline runs on GStreamer's threads: stop it and take its outputs away
    // while they all still exist, rather than leave the order to the children's teardown.
    if (m_sink) disconnect(m_sink, nullptr, this, nullptr);
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
        m_player->stop();
        m_player->setVideoSink(nullptr);
        m_player->setAudioOutput(nullptr);
        delete m_player;
        m_player = nullptr;
    }
}

void MediaView::setCurrent(bool current) {
    if (current == m_current) return;
    m_current = current;
    if (!current && m_player && m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    // A neighbour built ahead of time plays when it first becomes the current page, as a
    // page built on arrival would.
    if (current && m_player && m_initialised && !m_started) {
        m_started = true;
        m_player->play();
    }
}

bool MediaView::playing() const {
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}
qint64 MediaView::duration() const {
    return m_player ? m_player->duration() : 0;
}
qint64 MediaView::position() const {
    const qint64 d = duration();
    if (!m_player || d < 1) return 0;
    return std::clamp<qint64>(m_player->position(), 0, d);
}
QString MediaView::positionText() const {
    return m_pos->text();
}
bool MediaView::controlsShown() const {
    return m_controls || !playing() || m_audio;
}

QString MediaView::_t(qint64 ms) {
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    if (s >= 3600)
        return u"%1:%2:%3"_s.arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
            .arg(s % 60, 2, 10, QChar(u'0'));
    return u"%1:%2"_s.arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}

void MediaView::togglePlay() {
    if (!m_player || m_failed) return;
    if (playing()) {
        m_player->pause();
        return;
    }
    m_started = true;
    const qint64 d = duration();
    if (d > 0 && (m_player->position() >= d || m_player->mediaStatus() == QMediaPlayer::EndOfMedia))
        m_player->setPosition(0);
    m_player->play();
}

void MediaView::fail() {
    if (m_failed) return;
    m_failed = true;
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
        m_player->stop();
        m_player->deleteLater();
        m_player = nullptr;
    }
    for (QWidget* w : {static_cast<QWidget*>(m_busy), static_cast<QWidget*>(m_play), m_strip})
        w->hide();
    fillWith(this, m_errorView());
    emit changed();
}

void MediaView::redraw() {
    if (m_failed) return;
    const qint64 d = duration();
    const qint64 pos = position();
    m_settingSlider = true;
    if (d < 1) {
        m_slider->setRange(0, 1);
        m_slider->setValue(0);
        m_slider->setEnabled(false);
    } else {
        m_slider->setRange(0, static_cast<int>(std::min<qint64>(d, INT_MAX)));
        m_slider->setValue(static_cast<int>(pos));
        m_slider->setEnabled(true);
    }
    m_settingSlider = false;
    m_pos->setText(_t(pos));
    m_dur->setText(_t(d));
    const bool buffering = playing() && (m_player->mediaStatus() == QMediaPlayer::BufferingMedia ||
                                         m_player->mediaStatus() == QMediaPlayer::StalledMedia);
    m_busy->setVisible(!m_initialised || buffering);
    const bool controls = m_initialised && controlsShown();
    m_play->setVisible(controls);
    m_strip->setVisible(controls);
    m_play->setGlyph(playing() ? util::Glyph::Pause : util::Glyph::Play);
    m_play->setToolTip(playing() ? u"Pause"_s : u"Play"_s);
    resizeEvent(nullptr);
    update();
    emit changed();
}

QRectF MediaView::pictureRect() const {
    qreal aspect = 16.0 / 9.0;
    if (!m_frame.isNull() && m_frame.height() > 0)
        aspect = static_cast<qreal>(m_frame.width()) / m_frame.height();
    QSizeF s(width(), width() / aspect);
    if (s.height() > height()) s = QSizeF(height() * aspect, height());
    return {QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s};
}

void MediaView::resizeEvent(QResizeEvent*) {
    m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
    m_play->move((width() - m_play->width()) / 2, (height() - m_play->height()) / 2);
    const int stripH = m_strip->sizeHint().height();
    m_strip->setGeometry(0, height() - stripH, width(), stripH);
    m_busy->raise();
}

void MediaView::paintEvent(QPaintEvent*) {
    if (m_failed) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_audio) {
        const QRectF note(width() / 2.0 - 48, height() / 2.0 - 150, 96, 96);
        ui::paintGlyph(p, note, util::Glyph::Music, ink(0.85), 80);
        p.setPen(ink());
        p.setFont(theme::font(16, 600));
        p.drawText(QRectF(24, note.bottom() + 12, width() - 48, 28), Qt::AlignCenter,
                   p.fontMetrics().elidedText(m_name, Qt::ElideMiddle, width() - 48));
    } else if (!m_frame.isNull()) {
        p.drawImage(pictureRect(), m_frame);
    }
    if (m_strip->isVisible())
        p.fillRect(m_strip->geometry(), theme::withAlpha(QColor::fromRgba(theme::viewerRgb), 0.6));
}

void MediaView::mouseReleaseEvent(QMouseEvent*) {
    m_controls = !m_controls;
    redraw();
}

// ---------------------------------------------------------------------------------------
TextView::TextView(QUrl url, qint64 size, QWidget* parent)
    : QWidget(parent), m_url(std::move(url)), m_size(size) {
    setObjectName(u"textView"_s);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new ui::Spinner(nullptr, 28, ui::Role::OnAccent), 0, Qt::AlignCenter);
    spawn(load());
}

QCoro::Task<void> TextView::load() {
    QPointer<TextView> self(this);
    QNetworkRequest request = viewerRequest(m_url);
    if (m_size > viewer_screen::kTextLimit)
        request.setRawHeader("Range",
                             "bytes=0-" + QByteArray::number(viewer_screen::kTextLimit - 1));
    QNetworkReply* reply = http::manager(http::Role::Transfers)->get(request);
    // A server that ignores the range is read no further than the first MiB.
    auto body = std::make_shared<QByteArray>();
    auto cut = std::make_shared<bool>(false);
    connect(reply, &QIODevice::readyRead, reply, [reply, body, cut] {
        if (*cut) return;
        body->append(reply->readAll());
        if (body->size() > viewer_screen::kTextLimit) {
            body->truncate(viewer_screen::kTextLimit);
            *cut = true;
            reply->abort();
        }
    });
    std::optional<QString> failure;
    try {
        if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
        const int status = http::status(reply);
        if (!*cut) {
            http::throwIfTransportError(reply);
            body->append(reply->readAll());
            body->truncate(std::min<qint64>(body->size(), viewer_screen::kTextLimit));
        }
        if (status >= 400) failure = u"HTTP %1"_s.arg(status);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    reply->deleteLater();
    if (!self) co_return;
    m_done = true;
    if (failure) {
        fillWith(this, new UnavailableView(u"Couldn't load this file."_s, {}, {}));
        emit loaded();
        co_return;
    }
    m_text = viewer_screen::decodeText(*body);
    if (m_size > viewer_screen::kTextLimit)
        m_note = u"Showing the first 1 MB of %1. Download it to see the rest."_s.arg(
            util::formatBytes(m_size));
    fillWith(this, viewer_screen::makeTextBody(m_text, body->isEmpty(), m_note, 57));
    emit loaded();
}

// ---------------------------------------------------------------------------------------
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
        col->addWidget(new ui::Spinner(nullptr, 28, ui::Role::OnAccent), 0, Qt::AlignCenter);
    }
    void setContent(QWidget* content) {
        m_content = content;
        fillWith(this, content);
    }
    [[nodiscard]] QWidget* content() const { return m_content; }

private:
    QPointer<QWidget> m_content;
};

ViewerScreen::ViewerScreen(AddressFor addressFor, QList<DriveItem> items, int index,
                           std::function<void(DriveItem)> onDownload,
                           std::function<void(DriveItem)> onShare, QWidget* parent)
    : Page(parent), m_addressFor(std::move(addressFor)), m_items(std::move(items)),
      m_current(std::clamp(index, 0, static_cast<int>(std::max<qsizetype>(0, m_items.size() - 1)))),
      m_onDownload(std::move(onDownload)), m_onShare(std::move(onShare)),
      m_stack(new QStackedWidget), m_bar(new viewer_screen::ViewerBar(this)) {
    setObjectName(u"viewerScreen"_s);
    setFocusPolicy(Qt::StrongFocus);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_stack);
    connect(m_bar, &viewer_screen::ViewerBar::backClicked, this, &ViewerScreen::close_);
    QList<QWidget*> actions;
    if (m_onShare) {
        auto* share = new ui::IconButton(util::Glyph::Share, u"Share"_s);
        share->setObjectName(u"shareButton"_s);
        share->setRole(ui::Role::OnAccent);
        connect(share, &QAbstractButton::clicked, this, [this] {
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
    showCurrent();
    setFocus();
}

ViewerScreen::ViewerScreen(const Api& api, QList<DriveItem> items, int index,
                           std::function<void(DriveItem)> onDownload,
                           std::function<void(DriveItem)> onShare, QWidget* parent)
    : ViewerScreen([api](QString key) { return api.downloadUrl(std::move(key)); }, std::move(items),
                   index, std::move(onDownload), std::move(onShare), parent) {}

ViewerScreen::~ViewerScreen() {
    if (!m_chrome && window()) window()->setWindowState(m_stateBefore);
}

void ViewerScreen::setLauncher(std::function<bool(QUrl)> open) {
    launcher() = open ? std::move(open)
                      : std::function<bool(QUrl)>([](QUrl url) { return opener::open(url); });
}

QWidget* ViewerScreen::page(int i) const {
    return m_pages.value(i);
}

QWidget* ViewerScreen::content(int i) const {
    PageHost* host = m_pages.value(i);
    return host ? host->content() : nullptr;
}

QCoro::Task<QString> ViewerScreen::_url(DriveItem item) {
    std::shared_ptr<Address>& slot = m_urls[item.key];
    if (!slot) {
        slot = std::make_shared<Address>();
        // Stored before the request completes, so that every later use shares it.
        spawn([](AddressFor source, QString key, std::shared_ptr<Address> slot) -> QCoro::Task<void> {
            const Completion<std::pair<bool, QString>> result = slot->result;
            try {
                QCoro::Task<QString> asked = source(key);
                const QString url = co_await std::move(asked);
                // Every page, player and browser hand-off of the viewer starts here.
                (void)safe_address::checked(url);
                result.complete({true, url});
            } catch (const safe_address::UnsafeAddress& e) {
                slot->refused = true;
                result.complete({false, e.message()});
            } catch (...) {
                result.complete({false, errorText(std::current_exception())});
            }
        }(m_addressFor, item.key, slot));
    }
    const std::shared_ptr<Address> held = slot;
    const Completion<std::pair<bool, QString>> result = held->result;
    const auto [ok, text] = co_await result.wait();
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
        if (!self) co_return;
        if (!launcher()(safe_address::checked(url))) failure = u"Couldn't open the browser."_s;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (self && failure) util::toast(this, *failure);
}

void ViewerScreen::_toggleChrome() {
    m_chrome = !m_chrome;
    m_bar->setVisible(m_chrome);
    // Immersive while the bar is hidden; the window's own state comes back with it.
    if (QWidget* w = window(); w && w != this) {
        if (!m_chrome) {
            m_stateBefore = w->windowState();
            w->setWindowState(m_stateBefore | Qt::WindowFullScreen);
        } else {
            w->setWindowState(m_stateBefore);
        }
    }
}

QWidget* ViewerScreen::buildContent(int i, const QString& url) {
    const DriveItem item = m_items.at(i);
    QPointer<ViewerScreen> self(this);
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

void ViewerScreen::showCurrent() {
    if (m_items.isEmpty()) return;
    // The page takes the keyboard for paging and zoom; a screen reader names it by the file.
    setAccessibleName(m_items.at(m_current).name);
    // The pager keeps the neighbours of the current page and releases the rest, players
    // and pictures with them.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (std::abs(it.key() - m_current) > 1) {
            m_stack->removeWidget(it.value());
            it.value()->deleteLater();
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = std::max(0, m_current - 1);
         i <= std::min<int>(static_cast<int>(m_items.size()) - 1, m_current + 1); ++i) {
        if (m_pages.contains(i)) continue;
        // A neighbour's picture is fetched ahead only when it is small: opening one photo
        // must not pull in the large file beside it.
        const DriveItem& item = m_items.at(i);
        if (i != m_current && viewer_screen::viewKind(item.name) == ViewKind::image &&
            (item.size <= 0 || item.size > viewer_screen::kPreloadLimit))
            continue;
        auto* host = new PageHost;
        m_pages.insert(i, host);
        m_stack->addWidget(host);
        QPointer<ViewerScreen> self(this);
        QPointer<PageHost> guard(host);
        spawn([](QPointer<ViewerScreen> self, QPointer<PageHost> host, int i,
                 DriveItem item) -> QCoro::Task<void> {
            std::optional<QString> url;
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
                host->setContent(new UnavailableView(problem, download, {}));
            } else {
                host->setContent(self->buildContent(i, *url));
            }
        }(self, guard, i, m_items.at(i)));
    }
    m_stack->setCurrentWidget(m_pages.value(m_current));
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        if (auto* media = qobject_cast<MediaView*>(it.value()->content()))
            media->setCurrent(it.key() == m_current);
    updateBar();
}

void ViewerScreen::updateBar() {
    if (m_items.isEmpty()) return;
    const DriveItem& item = m_items.at(m_current);
    QString subtitle = util::formatBytes(item.size);
    if (m_items.size() >= 2) subtitle += u" · %1 of %2"_s.arg(m_current + 1).arg(m_items.size());
    m_bar->setTexts(item.name, subtitle);
    m_bar->setGeometry(0, 0, width(), m_bar->sizeHint().height());
    m_bar->raise();
}

void ViewerScreen::goTo(int index) {
    if (index < 0 || index >= m_items.size() || index == m_current) return;
    m_current = index;
    showCurrent();
    emit currentChanged(index);
}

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
    m_wheel += std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
    if (m_wheel <= -120) {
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
}

void ViewerScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(theme::viewerRgb));
}
