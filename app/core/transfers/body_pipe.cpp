#include "transfers/body_pipe.h"

#include <algorithm>
#include <cstring>

BodyPipe::BodyPipe(qint64 length, QObject* parent) : QIODevice(parent), m_length(length) {
    // Unbuffered: QIODevice's own read-ahead would be a second copy of every chunk.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void BodyPipe::push(QByteArray chunk) {
    if (chunk.isEmpty()) return;
    m_buffered += chunk.size();
    m_chunks.push_back(std::move(chunk));
    emit readyRead();
}

qint64 BodyPipe::bytesAvailable() const {
    return m_buffered + QIODevice::bytesAvailable();
}

qint64 BodyPipe::readData(char* data, qint64 maxSize) {
    qint64 copied = 0;
    while (copied < maxSize && !m_chunks.empty()) {
        const QByteArray& head = m_chunks.front();
        const qint64 n = std::min(maxSize - copied, qint64(head.size()) - m_headOffset);
        std::memcpy(data + copied, head.constData() + m_headOffset, size_t(n));
        copied += n;
        m_headOffset += n;
        if (m_headOffset == head.size()) {
            m_chunks.pop_front();
            m_headOffset = 0;
        }
    }
    m_buffered -= copied;
    m_pulled += copied;
    if (copied > 0) emit drained();
    // 0, not -1: an empty pipe means "wait for readyRead", never "the body ended early".
    return copied;
}
