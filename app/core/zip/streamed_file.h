#pragma once

#include "file_writer.h"
#include "zip/range_transport.h"
#include "zip/remote_zip.h"

#include <QByteArray>
#include <QString>

// An entry's content written to a file on a thread of its own, in buffers of a fixed size:
// the thread that reads the entry never waits for the disk, and when the disk falls behind
// the read is paused through the flow instead of letting bytes pile up. Memory stays within
// the writer's queue plus one buffer, however slow the disk and however large the entry.
class StreamedFile : public RangeFlow {
public:
    static constexpr qint64 kChunk = 1024 * 1024;

    explicit StreamedFile(const QString& path);
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;

    [[nodiscard]] bool open(QIODevice::OpenMode mode);
    // Takes content in order; raises `writeFailed()` of the caller's choice through the
    // function given, so that each screen words the failure its own way.
    [[nodiscard]] RemoteZip::Output output(std::function<void()> writeFailed);
    // Writes what is gathered and closes the file; false when any write failed.
    [[nodiscard]] bool finish();

    [[nodiscard]] bool hasRoom() override;
    void onRoom(std::function<void()> resume) override;
    // How often the read was held back because the disk had no room.
    [[nodiscard]] int pauses() const { return m_pauses; }

private:
    BackgroundFileWriter m_writer;
    QByteArray m_staging;
    int m_pauses = 0;
};
