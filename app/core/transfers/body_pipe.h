#pragma once

#include <QByteArray>
#include <QIODevice>
#include <deque>

// The body of one streamed upload request. The upload coroutine pushes chunks in as the
// speed limit lets them through and the network stack pulls them out; only the few
// chunks between the two are ever in memory. Its length is fixed up front (the request
// announces it), and it reports its end only once every byte has been pulled, so a
// momentarily empty pipe reads as "nothing yet" rather than as the end of the body.
class BodyPipe : public QIODevice {
    Q_OBJECT
public:
    explicit BodyPipe(qint64 length, QObject* parent = nullptr);

    // Appends a chunk; the pushed total must never exceed the announced length.
    void push(QByteArray chunk);
    // Bytes pushed and not yet pulled.
    [[nodiscard]] qint64 buffered() const { return m_buffered; }
    // Bytes pulled by the network stack so far.
    [[nodiscard]] qint64 pulled() const { return m_pulled; }

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_length; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override { return m_pulled >= m_length; }

signals:
    // Bytes were pulled: there is room for more.
    void drained();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::deque<QByteArray> m_chunks;
    qint64 m_headOffset = 0; // bytes of m_chunks.front() already pulled
    qint64 m_buffered = 0;
    qint64 m_pulled = 0;
    qint64 m_length;
};
