/*
 * Moves file writing to a worker thread through a bounded queue. open() starts the thread, write()
 * trades a full buffer for an empty one, run() writes the buffers in order, and close() lets the
 * queue drain, joins the thread and reports the outcome. One mutex guards the queue, its counters,
 * the spare buffers and the callback. A failed write is remembered until the next successful
 * open().
 */
#include "file_writer.h"

namespace {
std::atomic<qint64> g_peakQueued{0};
std::atomic<int> g_writeDelayMs{0};
} // namespace

qint64 BackgroundFileWriter::peakQueued() {
    return g_peakQueued.load();
}

void BackgroundFileWriter::resetPeakQueued() {
    g_peakQueued = 0;
}

void BackgroundFileWriter::setWriteDelay(std::chrono::milliseconds delay) {
    g_writeDelayMs = int(delay.count());
}

bool BackgroundFileWriter::hasRoom() {
    const std::lock_guard lock(m_mutex);
    // A failed writer counts as having room, because write() then returns false at once instead of
    // waiting.
    return m_pending < kDepth || m_failed;
}

void BackgroundFileWriter::onRoom(std::function<void()> callback) {
    const std::lock_guard lock(m_mutex);
    m_onRoom = std::move(callback);
}

BackgroundFileWriter::BackgroundFileWriter(const QString& path) : m_file(path) {}

BackgroundFileWriter::~BackgroundFileWriter() {
    (void)close();
}

bool BackgroundFileWriter::open(QIODevice::OpenMode mode) {
    if (!m_file.open(mode)) return false;
    m_failed = false;
    m_closing = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

bool BackgroundFileWriter::write(QByteArray& bytes) {
    const qsizetype room = bytes.capacity();
    {
        std::unique_lock lock(m_mutex);
        if (bytes.isEmpty()) return !m_failed;
        // m_pending includes the buffer being written, so with kDepth at 2 a third write() waits
        // until one of the first two is done.
        m_room.wait(lock, [this] { return m_pending < kDepth || m_failed; });
        if (m_failed || !m_thread.joinable()) return false;
        m_queuedBytes += bytes.size();
        qint64 peak = g_peakQueued.load();
        // A failed exchange reloads `peak`, so the loop ends once the maximum shared by all
        // writers is at least this writer's total.
        while (m_queuedBytes > peak && !g_peakQueued.compare_exchange_weak(peak, m_queuedBytes)) {
        }
        m_queue.push_back(std::move(bytes));
        ++m_pending;
        if (!m_spare.empty()) {
            bytes = std::move(m_spare.back());
            m_spare.pop_back();
        }
    }
    m_work.notify_one();
    // A recycled buffer keeps its pages: new memory costs a fault per page on every refill.
    bytes.resize(0);
    if (bytes.capacity() < room) bytes.reserve(room);
    return true;
}

bool BackgroundFileWriter::close() {
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_work.notify_one();
        m_thread.join();
    }
    if (!m_file.isOpen()) return !m_failed;
    m_file.close();
    return !m_failed && m_file.error() == QFileDevice::NoError;
}

void BackgroundFileWriter::run() {
    for (;;) {
        QByteArray bytes;
        {
            std::unique_lock lock(m_mutex);
            m_work.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            // Closing ends the loop only when the queue is empty, so buffers queued before close()
            // are still taken.
            if (m_queue.empty()) return;
            bytes = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // After a failure nothing more is written: the file's end must be where the last
        // good write left it, so that what it holds can be trusted to continue from.
        if (const int delay = g_writeDelayMs.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // While the thread runs only this function sets m_failed, so it can be read here without
        // the lock.
        const bool ok = !m_failed && m_file.write(bytes) == bytes.size();
        {
            const std::lock_guard lock(m_mutex);
            if (!ok) m_failed = true;
            --m_pending;
            m_queuedBytes -= bytes.size();
            // The callback runs with m_mutex held, which is why onRoom() cannot return while the
            // old one is running. It must not call hasRoom(), write() or onRoom() on this writer,
            // as that would lock the same mutex again.
            if (m_onRoom) m_onRoom();
            bytes.resize(0);
            m_spare.push_back(std::move(bytes));
        }
        m_room.notify_one();
    }
}
