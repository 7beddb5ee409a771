/*
 * Gathers an entry's content into 1 MiB buffers and hands each full one to a background writer,
 * while finish() sends the partly filled rest.
 */
#include "zip/streamed_file.h"

StreamedFile::StreamedFile(const QString& path) : m_writer(path) {}

bool StreamedFile::open(QIODevice::OpenMode mode) {
    if (!m_writer.open(mode)) return false;
    m_staging.reserve(kChunk);
    return true;
}

RemoteZip::Output StreamedFile::output(std::function<void()> writeFailed) {
    // Captures this, so the object must outlive the function returned.
    return [this, writeFailed = std::move(writeFailed)](const char* data, qint64 length) {
        while (length > 0) {
            // Never grown past its size: the writer recycles the buffers it is handed.
            const qint64 take = std::min(length, kChunk - m_staging.size());
            m_staging.append(data, take);
            data += take;
            length -= take;
            if (m_staging.size() == kChunk && !m_writer.write(m_staging)) writeFailed();
        }
    };
}

bool StreamedFile::finish() {
    const bool written = m_writer.write(m_staging);
    // close() stands first in the condition so that it runs even after a failed write.
    return m_writer.close() && written;
}

bool StreamedFile::hasRoom() {
    if (m_writer.hasRoom()) return true;
    ++m_pauses;
    return false;
}

void StreamedFile::onRoom(std::function<void()> resume) {
    m_writer.onRoom(std::move(resume));
}
