/*
 * Trims each arriving chunk to the requested range by running totals kept between calls, so chunks
 * must come in order, each exactly once.
 */
#include "zip/range_window.h"

#include "net/content_range.h"
#include "zip/zip_errors.h"

#include <algorithm>

using namespace Qt::StringLiterals;

RangeWindow::Piece RangeWindow::take(int status, QByteArrayView contentRange, qint64 length) {
    const qint64 wanted = m_end - m_start + 1;
    Piece piece;
    if (status == 206) {
        if (!m_checked) {
            // Bytes of another part of the file would be read as the entry's.
            const auto range = parseContentRange(contentRange);
            if (!range || range->first != m_start)
                throw ZipException(u"The server sent another part of the file"_s);
            // Later chunks skip the header check.
            m_checked = true;
        }
        piece.length = std::clamp(wanted - m_kept, qint64(0), length);
    } else if (status == 200) {
        // For a start of 1500 and chunks of 1000 bytes, the first is skipped whole and the second
        // gives from = 500.
        piece.from = std::clamp(m_start - m_received, qint64(0), length);
        piece.length =
            std::clamp(m_end + 1 - (m_received + piece.from), qint64(0), length - piece.from);
    } else {
        return piece; // a refusal's body is of no use
    }
    m_kept += piece.length;
    m_received += length;
    // Uses the updated totals, so the chunk that completes the range already reports false.
    piece.more = !(status == 200 && m_received > m_end) && !(status == 206 && m_kept >= wanted);
    return piece;
}
