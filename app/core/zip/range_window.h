#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// Which bytes of a ranged GET's body belong to the range asked for, piece by piece as the
// body arrives: all of a 206 up to the range's length, once its Content-Range shows that it
// starts where the range does; of a 200 (a server that ignores ranges, sending the whole
// file), the bytes from `start` to `end`; nothing of any other status. Kept apart from the
// HTTPS transport so that the arithmetic can be checked against hostile answers without a
// network.
class RangeWindow {
public:
    RangeWindow(qint64 start, qint64 end) : m_start(start), m_end(end) {}

    struct Piece {
        qint64 from = 0;   // offset inside the bytes just received
        qint64 length = 0; // of them, this many belong to the range
        bool more = false; // false once the range is complete (or the answer is of no use)
    };
    // The next `length` body bytes of an answer with `status` and `contentRange` (the
    // header's value). Raises ZipException for a 206 that names another range.
    [[nodiscard]] Piece take(int status, QByteArrayView contentRange, qint64 length);

    [[nodiscard]] qint64 received() const { return m_received; }
    [[nodiscard]] qint64 kept() const { return m_kept; }

private:
    qint64 m_start;
    qint64 m_end;
    qint64 m_received = 0; // body bytes seen, kept or not
    qint64 m_kept = 0;     // of them, the bytes of the range
    bool m_checked = false;
};
