#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

// Decodes parts of one encoded picture at up to full resolution, for a zoomed view whose
// picture was first decoded no larger than the screen. Decodes run one at a time on a
// worker thread; while one runs, only the newest request waits (a pan that went on has no
// use for the regions it passed through), so a quick drag costs at most two decodes.
class RegionDecoder : public QObject {
    Q_OBJECT
public:
    explicit RegionDecoder(QByteArray encoded, QObject* parent = nullptr);
    ~RegionDecoder() override;

    // Asks for `region` of the picture (in its displayed orientation, full-size pixels),
    // scaled to `scaled`; `decoded` reports it.
    void request(QRect region, QSize scaled);
    [[nodiscard]] bool busy() const { return m_running; }

    // `region` of `encoded` (displayed orientation, EXIF orientation applied) scaled to
    // `scaled`, or a null image when it cannot be decoded.
    [[nodiscard]] static QImage decode(const QByteArray& encoded, QRect region, QSize scaled);
    // Called on the worker thread before each decode; null by default. Lets a test see
    // where decodes run and hold one back.
    static void setWorkerProbe(std::function<void()> probe);

signals:
    void decoded(QImage tile, QRect region);

private:
    struct Request {
        QRect region;
        QSize scaled;
    };
    QByteArray m_encoded;
    std::optional<Request> m_next;
    bool m_running = false;
};
