// Feeds arbitrary answers of the service to the client's reading of them: the status, the
// Content-Type with its charset, and the body go through the envelope, and the object it
// yields through every record reader of the drive operations. A crash, a sanitizer report,
// a hang or an exception other than the client's own error types is a finding. So is any
// difference between the fast reading of listings and search hits from the bytes and the
// general reading through the envelope's object.
#include "service/api.h"

#include <QJsonObject>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

template <typename Read>
void attempt(Read read) {
    try {
        read();
    } catch (const PelloriaError&) {
        // ApiException for refusals, TypeError for members of a wrong type: both expected.
    }
}

// What a reading came to: its items, or the type and text of the error it raised.
struct Outcome {
    QList<DriveItem> items;
    QString error;
    int status = 0; // of an ApiException
    bool operator==(const Outcome&) const = default;
};

template <typename Read>
Outcome outcome(Read read) {
    Outcome o;
    try {
        o.items = read();
        // Equal instants are not enough: the same date must carry the same kind of time zone (UTC, local or offset).
        for (DriveItem& item : o.items)
            if (item.modified) o.error += QString::number(item.modified->timeSpec());
    } catch (const ApiException& e) {
        o.error = u"refused: "_s + e.message();
        o.status = e.status;
    } catch (const TypeError& e) {
        o.error = u"type: "_s + e.message();
    }
    return o;
}

void sameAsGeneral(int status, const QByteArray& contentType, const QByteArray& body) {
    const auto general = [&](bool search) {
        return [&, search] {
            const QJsonObject answer = Api::_answer(status, contentType, body);
            return search ? Api::_readSearch(answer) : Api::_readList(answer);
        };
    };
    if (outcome([&] { return Api::_listAnswer(status, contentType, body); }) != outcome(general(false)))
        std::abort();
    if (outcome([&] { return Api::_searchAnswer(status, contentType, body); }) != outcome(general(true)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes of status, then the Content-Type up to the first newline, then the body.
    if (size < 2) return 0;
    const int status = (data[0] << 8 | data[1]) % 700;
    const QByteArray rest(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    const qsizetype newline = rest.indexOf('\n');
    const QByteArray contentType = newline < 0 ? QByteArray() : rest.left(newline);
    const QByteArray body = newline < 0 ? rest : rest.mid(newline + 1);
    sameAsGeneral(status, contentType, body);

    QJsonObject answer;
    try {
        answer = Api::_answer(status, contentType, body);
    } catch (const ApiException& e) {
        if (e.status != status || e.message().isEmpty()) std::abort();
        return 0;
    }
    if (status < 200 || status > 299) std::abort(); // a refusal read as success
    attempt([&] {
        for (const DriveItem& item : Api::_readList(answer)) (void)item.parent();
    });
    attempt([&] {
        for (const DriveItem& item : Api::_readSearch(answer)) (void)item.parent();
    });
    attempt([&] { (void)Api::_readImports(answer); });
    attempt([&] { (void)Api::_readUsage(answer); });
    attempt([&] { (void)Api::_readAccount(answer); });
    attempt([&] { (void)Api::_readDownloadUrl(answer); });
    return 0;
}
