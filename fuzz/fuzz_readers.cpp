// Feeds arbitrary bytes to the client's other readers of outside input. The first byte picks
// the reader; the rest is what it reads: the service's sharing answers, the public-link
// answers, the version file, the upload host's answers, the stores the client reads back at
// a start, Content-Range headers, the sign-in process's pipe, the single-instance socket and
// links. A crash, a sanitizer report, a hang, an exception other than the client's own error
// types, or a result that breaks what its reader promises (checked below) is a finding.
#include "atomic_file.h"
#include "desktop/sync_store.h"
#include "desktop/update.h"
#include "links/link_api.h"
#include "links/links.h"
#include "safe_address.h"
#include "service/api.h"
#include "net/config.h"
#include "share/handover.h"
#include "shell/signin_protocol.h"
#include "net/content_range.h"
#include "transfers/stored_transfers.h"
#include "transfers/upload_answers.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

template <typename Read> void attempt(Read read) {
    try {
        read();
    } catch (const PelloriaError&) {
        // ApiException for refusals, TypeError for members of a wrong type: both expected.
    }
}

// The object of a JSON body as the envelope reads a 200 answer; none when it refuses it.
std::optional<QJsonObject> answerOf(const QByteArray& body) {
    try {
        return Api::_answer(200, "application/json", body);
    } catch (const ApiException&) {
        return std::nullopt;
    }
}

// Splits at the first newline: a header line (status, Location, ...) and the body.
std::pair<QByteArray, QByteArray> headAndBody(const QByteArray& in) {
    const qsizetype newline = in.indexOf('\n');
    if (newline < 0) return {in, {}};
    return {in.left(newline), in.mid(newline + 1)};
}

int statusOf(const QByteArray& in) {
    if (in.size() < 2) return 200;
    return (uint8_t(in[0]) << 8 | uint8_t(in[1])) % 700;
}

void sharing(const QByteArray& in) {
    const auto answer = answerOf(in);
    if (!answer) return;
    DriveItem file;
    file.key = u"docs/a.txt"_s;
    file.name = u"a.txt"_s;
    DriveItem folder;
    folder.key = u"/docs"_s;
    folder.isFolder = true;
    const QString origin = config::serviceOrigin();
    const auto isPublicAddress = [&](const ShareLink& l) {
        return l.url.startsWith(origin + u"/s/"_s) || l.url.startsWith(origin + u"/sf/"_s);
    };
    for (const DriveItem& item : {file, folder})
        attempt([&] {
            for (const ShareLink& l : Api::_readShareLinks(*answer, item))
                check(isPublicAddress(l));
        });
    attempt([&] {
        for (const NamedShareLink& l : Api::_readAllShareLinks(*answer))
            check(isPublicAddress(l.link));
    });
    attempt([&] { check(isPublicAddress(Api::_readCreatedShareLink(*answer))); });
    attempt([&] {
        for (const Collaborator& c : Api::_readCollaborators(*answer, u"editor"_s))
            check(c.role == c.role.toLower());
    });
    attempt([&] {
        for (const SharedWithMe& s : Api::_readSharedWithMe(*answer)) {
            check(!s.name().isEmpty());
            check(s.role == s.role.toLower());
            (void)s.owner();
        }
    });
}

void publicLink(const QByteArray& in) {
    const int status = statusOf(in);
    const auto split = headAndBody(in.mid(2));
    const QByteArray location = split.first, body = split.second;
    attempt([&] {
        // An address from the redirect is always one the client may fetch.
        check(safe_address::refusal(LinkApi::_readRedirect(status, location)).isEmpty());
    });
    const auto answer = answerOf(body);
    if (!answer) return;
    attempt([&] { (void)LinkApi::_readFileInfo(u"abc"_s, *answer); });
    attempt([&] {
        const LinkFolder folder = LinkApi::_readFolder(*answer);
        check(!folder.name.isNull());
    });
}

void versionFile(const QByteArray& in) {
    if (in.size() < 2) return;
    const qint64 running = uint8_t(in[0]);
    const qint64 dismissed = uint8_t(in[1]);
    const QByteArray rest = in.mid(2);
    (void)UpdateCheck::_buildOf(QString::fromUtf8(rest.left(64)));
    const QJsonDocument doc = QJsonDocument::fromJson(rest);
    if (!doc.isObject()) return;
    for (const auto flavour :
         {UpdateCheck::Flavour::Windows, UpdateCheck::Flavour::Linux, UpdateCheck::Flavour::None}) {
        const auto offer =
            UpdateCheck::_offer(doc.object(), running, dismissed, flavour, config::serviceOrigin());
        if (!offer) continue;
        check(flavour != UpdateCheck::Flavour::None);
        check(offer->windowsBuild > running && offer->windowsBuild != dismissed);
        check(safe_address::refusal(offer->url).isEmpty());
        if (offer->sha256) {
            check(offer->sha256->size() == 64);
            for (const QChar c : *offer->sha256)
                check(c.isDigit() || (c >= u'a' && c <= u'f'));
        }
    }
}

void uploadHost(const QByteArray& in) {
    const int status = statusOf(in);
    const QByteArray body = in.mid(2);
    QJsonObject answer;
    try {
        answer = upload_answers::exchange(status, body);
    } catch (const ApiException& e) {
        check(e.status == status && (status < 200 || status > 299));
        return;
    }
    check(status >= 200 && status <= 299);
    attempt([&] { (void)upload_answers::uploadAddress(answer); });
    attempt([&] { check(!upload_answers::uploadId(answer).isEmpty()); });
    attempt([&] { check(!upload_answers::partTag(body, 3).isEmpty()); });
    const auto held = upload_answers::heldParts(answer);
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        check(it.key() >= 1);
}

// A reader of records, then the same records written and read again: what is kept must
// survive the round trip unchanged.
void uploadStore(const QByteArray& in) {
    const qint64 now = 1'700'000'000'000;
    for (const QJsonValue& v : json_store::parse(in, u"uploads"_s, 1)) {
        const auto first = decodeStoredUpload(v.toObject(), now);
        if (!first) continue;
        if (first->multipart) {
            check(first->multipart->size > 0 && first->multipart->partSize > 0);
            check(first->multipart->startedMs <= now);
        }
        const QJsonObject written = encodeStoredUpload(*first);
        const auto again = decodeStoredUpload(written, now);
        check(again && encodeStoredUpload(*again) == written);
    }
}

void downloadStore(const QByteArray& in) {
    for (const QJsonValue& v : json_store::parse(in, u"downloads"_s, 1)) {
        const auto first = decodeStoredDownload(v.toObject());
        if (!first) continue;
        check(first->received >= 0 && first->total >= 0);
        check(first->state != DownloadState::Running && first->state != DownloadState::Waiting);
        const QJsonObject written = encodeStoredDownload(*first);
        const auto again = decodeStoredDownload(written);
        check(again && encodeStoredDownload(*again) == written);
    }
}

void syncStore(const QByteArray& in) {
    // The store, then after a NUL the journal.
    const qsizetype nul = in.indexOf('\0');
    const QByteArray store = nul < 0 ? in : in.left(nul);
    const QByteArray journal = nul < 0 ? QByteArray() : in.mid(nul + 1);
    const sync_store::Contents contents = sync_store::read(store);
    QStringList prefixes;
    if (contents.folders)
        for (const SyncFolder& f : *contents.folders)
            prefixes << f.local + u'|';
    for (const QString& key : sync_store::journalKeys(journal, prefixes)) {
        check(!key.isEmpty());
        bool under = false;
        for (const QString& p : prefixes)
            under = under || key.startsWith(p);
        check(under);
    }
}

void contentRange(const QByteArray& in) {
    const auto range = parseContentRange(in);
    if (!range) return;
    check(range->first >= 0 && range->first <= range->last);
    if (range->total) check(range->last < *range->total);
    // The range written out again reads the same.
    const QByteArray canonical = "bytes " + QByteArray::number(range->first) + '-' +
                                 QByteArray::number(range->last) + '/' +
                                 (range->total ? QByteArray::number(*range->total) : "*");
    check(parseContentRange(canonical) == range);
}

void signInPipe(const QByteArray& in) {
    if (in.isEmpty()) return;
    // The first byte sets the size of the pieces the pipe delivers.
    const qsizetype piece = 1 + uint8_t(in[0]);
    const QByteArray stream = in.mid(1);
    QByteArray buffer;
    qsizetype pieces = 0;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        buffer += stream.mid(at, piece);
        pieces += signin_protocol::takeMessages(buffer).size();
        check(buffer.size() <= signin_protocol::maxLineBytes + 1); // never buffered without end
    }
    // No line here reaches the limit, so the pieces come to what the whole stream holds.
    QByteArray whole = stream;
    check(signin_protocol::takeMessages(whole).size() == pieces);
}

void instanceSocket(const QByteArray& in) {
    const share_host::HandOver handOver = share_host::readHandOver(in);
    check(!handOver.raise || handOver.files.isEmpty());
    for (const QString& f : handOver.files)
        check(QFileInfo(f).isAbsolute());
}

void links(const QByteArray& in) {
    const QString text = QString::fromUtf8(in);
    if (const auto target = Links::parse(text)) {
        check(target->kind == "s"_L1 || target->kind == "sf"_L1);
        check(!target->id.isEmpty());
    }
    // The arguments of a later start, separated by NULs.
    QStringList args;
    for (const QByteArray& a : in.split('\0'))
        args << QString::fromUtf8(a);
    if (const auto link = Links::linkFromArguments(args)) {
        // A "pelloria:" link cut at its end, or a web address of a shared item as it stood.
        if (link->startsWith("pelloria:"_L1))
            for (const QChar c : *link)
                check(c != u'"' && c != u' ' && c != u'\t');
        else
            check(Links::isWebLinkShape(*link));
        (void)Links::parse(*link);
    }
}

using Reader = void (*)(const QByteArray&);
constexpr Reader kReaders[] = {sharing,     publicLink,     versionFile, uploadHost,
                               uploadStore, downloadStore,  syncStore,   contentRange,
                               signInPipe,  instanceSocket, links};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Reader read = kReaders[data[0] % std::size(kReaders)];
    read(QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    return 0;
}
