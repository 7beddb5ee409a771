// Download addresses and the upload host: signed byte-range downloads, whole-file PUTs
// and the multipart protocol. Bodies are streamed between the socket and the blob files;
// no file is held in memory.
#include "crypto.h"
#include "service.h"

#include <charconv>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using http::q;

namespace {

// Buffer size of one running download, and so the most that a single call of the content provider
// reads and sends: 262144 bytes.
constexpr std::size_t kChunk = 256 * 1024;

// Strict reading of a non-negative decimal: the whole text must be the number, so "12a", "+5", "
// 5" and "-5" yield nothing, as does an empty text. The cap of 18 digits keeps the value below
// 10^18, which fits 64 bits.
std::optional<std::int64_t> parseNumber(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty() || text.size() > 18) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// One satisfiable byte range, or why there is none.
struct RangeChoice {
    // `first` and `last` count only for Partial. Both are inclusive, so the length is last - first
    // + 1.
    enum { Whole, Partial, Unsatisfiable } kind = Whole;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// A single "bytes=" range as RFC 9110 gives it. Malformed or multiple ranges are
// ignored (the whole file is served), which the RFC allows.
RangeChoice chooseRange(const std::string& header, std::int64_t size) {
    RangeChoice whole;
    if (header.empty() || !header.starts_with("bytes=")) return whole;
    const std::string ranges = header.substr(6);
    if (ranges.find(',') != std::string::npos) return whole;
    const std::size_t dash = ranges.find('-');
    if (dash == std::string::npos) return whole;
    const std::string a = ranges.substr(0, dash), b = ranges.substr(dash + 1);
    RangeChoice r;
    r.kind = RangeChoice::Partial;
    if (a.empty()) {
        // The suffix form asks for the end of the file: "bytes=-200" of 1000 bytes gives 800 to
        // 999. A suffix longer than the file is cut to all of it, still as Partial, and "bytes=-0"
        // can't be satisfied.
        const auto suffix = parseNumber(b);
        if (!suffix) return whole;
        if (*suffix == 0 || size == 0) return RangeChoice{RangeChoice::Unsatisfiable};
        r.first = std::max<std::int64_t>(0, size - *suffix);
        r.last = size - 1;
        return r;
    }
    const auto first = parseNumber(a);
    if (!first) return whole;
    std::int64_t last = size - 1;
    if (!b.empty()) {
        const auto l = parseNumber(b);
        // Compared before the end is cut to the file size. For 1000 bytes, "bytes=2000-3000" has
        // to pass as well-formed here and be found unsatisfiable below; after the cut its end
        // would be 999 and it would look malformed.
        if (!l || *l < *first) return whole;
        last = std::min(*l, size - 1);
    }
    // A start at or past the end has no byte to give; an empty file therefore has no satisfiable
    // range. What remains is first <= last <= size - 1, so a Partial covers at least one byte.
    if (*first >= size) return RangeChoice{RangeChoice::Unsatisfiable};
    r.first = *first;
    r.last = last;
    return r;
}

// An IMF-fixdate (RFC 9110) of a time in milliseconds since the epoch.
std::string httpDate(std::int64_t ms) {
    // The milliseconds are dropped, so two changes within one second give the same text. Zero
    // gives "Thu, 01 Jan 1970 00:00:00 GMT".
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, n);
}

// Takes off one surrounding pair of quotes, so a tag matches whether the client sent it quoted or
// bare. A lone quote stays, and a quoted empty tag becomes empty, which multipartComplete refuses.
std::string stripQuotes(std::string tag) {
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
        tag = tag.substr(1, tag.size() - 2);
    return tag;
}

} // namespace

// Checks the address before it looks anything up, then settles range and headers, and leaves the
// body to a content provider that runs after this method has returned. The code relies on fail()
// not returning: the lines after each check use the value that was checked.
void Service::serveDownload(Ctx& c, const std::string& id) {
    const auto expires = parseNumber(c.req.get_param_value("exp"));
    const std::string sig = c.req.get_param_value("sig");
    // The signature is computed again from the id and the `exp` the request carries, which ties
    // the two together. The comparison takes the same time wherever the first difference lies.
    if (!expires || !crypto::equalsConstantTime(sig, signDownload(id, *expires)))
        fail(403, "This download address is not valid.");
    // `exp` is in seconds, the store's clock in milliseconds. An address with exp=1700 still works
    // at 1700000 and is refused from 1700001 on.
    if (*expires * 1000 < m_store.nowMs()) fail(403, "This download address has expired.");
    const auto item = m_store.itemById(id);
    if (!item || item->isFolder) fail(404, "This file does not exist any more.");
    const auto path = m_blobs.pathOf(item->blob);
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(404, "This file does not exist any more.");
    // The size comes from the open file itself, not from the item's record, so the ranges and the
    // length sent fit the bytes that will be read. The descriptor keeps those bytes readable even
    // if the file's name is removed during the download.
    struct stat st {};
    ::fstat(fd, &st);
    const std::int64_t size = st.st_size;

    c.res.set_header("Accept-Ranges", "bytes");
    // Stored files are served from the service's own origin: never let one run as a page.
    c.res.set_header("Content-Security-Policy", "sandbox");
    c.res.set_header("X-Content-Type-Options", "nosniff");
    // Caches shared between users may not keep the file, and the client's own copy counts as stale
    // at once, so it asks again using the tag or date set below.
    c.res.set_header("Cache-Control", "private, max-age=0");
    // Replacing a file gives it a new item id: the tag changes with the content.
    const std::string etag = "\"" + item->id + "\"";
    const std::string lastModified = httpDate(item->modifiedMs);
    c.res.set_header("ETag", etag);
    c.res.set_header("Last-Modified", lastModified);
    RangeChoice range = chooseRange(c.req.get_header_value("Range"), size);
    // A range is only for the version the client already holds part of: If-Range with a
    // tag (strong comparison) or a date that no longer matches asks for the whole file.
    if (range.kind != RangeChoice::Whole && c.req.has_header("If-Range")) {
        const std::string validator = c.req.get_header_value("If-Range");
        // A strong tag starts with a quote; everything else is compared with the date as text. A
        // weak tag such as W/"x" therefore matches neither and gets the whole file. Going back to
        // Whole also clears an unsatisfiable range, so no 416 follows.
        const bool matches = validator.starts_with('"') ? validator == etag
                                                        : validator == lastModified;
        if (!matches) range = RangeChoice{};
    }
    if (range.kind == RangeChoice::Unsatisfiable) {
        ::close(fd);
        c.res.set_header("Content-Range", "bytes */" + std::to_string(size));
        fail(416, "The requested range lies outside the file.");
    }
    // `base` is where the body starts in the file. For "bytes=200-499" of 1000 bytes, base is 200,
    // length 300 and the header "bytes 200-499/1000".
    std::int64_t base = 0, length = size;
    c.res.status = 200;
    if (range.kind == RangeChoice::Partial) {
        base = range.first;
        length = range.last - range.first + 1;
        c.res.status = 206;
        c.res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                              std::to_string(range.last) + "/" +
                                              std::to_string(size));
    }
    // State of one download, shared by the two callbacks below. It has no destructor that closes
    // `fd`; the second callback does that.
    struct Reader {
        int fd;
        std::vector<char> buffer = std::vector<char>(kChunk);
        std::int64_t sent = 0;
    };
    auto reader = std::make_shared<Reader>(Reader{fd});
    // Copied because `item` ends with this method, while the callback that books the traffic runs
    // later.
    const std::string owner = item->ownerId;
    if (length == 0) {
        // An empty file (or body): nothing to provide, the answer is the headers.
        ::close(fd);
        c.res.set_header("Content-Type", item->contentType.empty() ? "application/octet-stream"
                                                                   : item->contentType);
        return;
    }
    c.res.set_content_provider(
        static_cast<std::size_t>(length),
        item->contentType.empty() ? "application/octet-stream" : item->contentType,
        [reader, base](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
            // `offset` counts from the start of the body, hence the added `base`. pread may return
            // less than asked for; the library then calls again with a larger offset until the
            // announced length is out. Returning false breaks the transfer off, also when the file
            // ends early, since the length has been promised already.
            const std::size_t n = std::min(want, reader->buffer.size());
            const ssize_t got =
                ::pread(reader->fd, reader->buffer.data(), n, static_cast<off_t>(base + offset));
            if (got <= 0) return false;
            if (!sink.write(reader->buffer.data(), static_cast<std::size_t>(got))) return false;
            reader->sent += got;
            return true;
        },
        [this, reader, owner](bool) {
            ::close(reader->fd);
            // Booked when the transfer ends, whether it succeeded or not: a client that leaves
            // after 3 of 10 chunks costs its owner the 3 that were handed over.
            if (reader->sent > 0) m_store.addBandwidth(owner, reader->sent);
        });
}

// Last step of both upload ways, for a blob that is complete on disk. The store points the key at
// the new blob first and the old blob goes afterwards, so the key doesn't refer to a removed file
// in between.
void Service::commitFile(const std::string& owner, const std::string& key, const std::string& blob,
                         std::int64_t size, const std::string& contentType) {
    const auto replaced = m_store.putFile(owner, key, blob, size, contentType);
    if (replaced && !replaced->empty()) m_blobs.remove(*replaced);
}

// Streams the request body into a new blob and records it under `key` as the very last step, so a
// failure before that leaves the file already stored there as it was. A negative `expectedSize`
// means no size was announced, a negative `padTo` that nothing is to be added.
void Service::storeBody(Ctx& c, const std::string& owner, const std::string& key,
                        const std::string& contentType, std::int64_t expectedSize,
                        std::int64_t padTo) {
    BlobStore::Writer writer(m_blobs);
    bool diskFull = false;
    // Returning false stops the stream, which then reports failure just as a lost connection does.
    // `diskFull` tells the two apart and must be looked at before `ok`, or a full disk would be
    // answered with 400.
    const bool ok = c.body.stream([&](const char* data, std::size_t size) {
        if (!writer.write(data, size)) diskFull = true;
        return !diskFull;
    });
    if (diskFull) fail(507, "The file could not be stored.");
    if (!ok) fail(400, "The upload was cut off.");
    // Compared before the file is grown: the announced size is that of the bytes sent. With 10
    // announced and padTo 100, ten bytes must arrive and the rest is added after.
    if (expectedSize >= 0 && writer.size() != expectedSize)
        fail(400, "The upload has " + std::to_string(writer.size()) + " bytes, not the " +
                      std::to_string(expectedSize) + " announced.");
    if (padTo >= 0 && !writer.extendTo(padTo)) fail(400, "The file can't be grown to that size.");
    if (!writer.commit()) fail(507, "The file could not be stored.");
    commitFile(owner, key, writer.name(), writer.size(), contentType);
}

void Service::uploadWhole(Ctx& c, const std::string& token) {
    // The token is taken before the body is read and nothing here gives it back, so an upload that
    // fails afterwards needs a new address.
    const auto target = m_store.takeUploadToken(token);
    if (!target) fail(404, "This upload address is not valid or was used already.");
    storeBody(c, target->ownerId, target->key, target->contentType, target->size);
    http::sendJson(c.res, 200,
                   QJsonObject{{QStringLiteral("key"), q(target->key)},
                               {QStringLiteral("size"), double(target->size)}});
}

// The store forgets uploads past their lifetime and names the blobs they leave behind; the files
// themselves are removed here.
void Service::expireAbandonedUploads() {
    for (const std::string& blob : m_store.expireMultiparts(m_store.nowMs() - kMultipartLifetimeMs))
        m_blobs.remove(blob);
}

void Service::multipartInit(Ctx& c, const std::string& token) {
    const QJsonObject o = http::parseObject(c.body.read());
    const auto parts = http::optInteger(o, "parts");
    if (!parts || *parts < 1 || *parts > 10000)
        fail(400, "\"parts\" must be a number from 1 to 10000");
    const auto contentType = http::optString(o, "content_type");
    // Taken only after the request has been checked, so a wrong "parts" doesn't cost the client
    // its upload address.
    auto target = m_store.takeUploadToken(token);
    if (!target) fail(404, "This upload address is not valid or was used already.");
    if (contentType) target->contentType = http::safeContentType(*contentType, target->key);
    const std::string id = m_store.createMultipart(*target, static_cast<int>(*parts));
    http::sendJson(c.res, 200,
                   QJsonObject{{QStringLiteral("upload_id"), q(id)},
                               {QStringLiteral("parts"), double(*parts)}});
}

// Tries to reserve the range of the assembly blob where this part belongs in the finished file.
// Without a result the caller writes the part to a blob of its own, which multipartComplete copies
// in later. A result obliges the caller to call releaseInPlace.
std::optional<Service::InPlace> Service::claimInPlace(const std::string& uploadId, int number,
                                                      const UploadTarget& target, int count,
                                                      std::int64_t declaredLength) {
    // -1 stands for a length that isn't known beforehand; without a length no range can be
    // reserved.
    if (declaredLength < 1) return std::nullopt;
    std::lock_guard lock(m_assemblyMutex);
    // This creates the entry when there is none, so each refusal below leaves through `unclaimed`,
    // which removes an idle entry again. `claims` may dangle after that call, hence the immediate
    // return. An entry is meant to exist just while a part is being written or the upload
    // completed.
    AssemblyClaims& claims = m_assemblyClaims[uploadId];
    const auto unclaimed = [&] {
        if (claims.writing.empty() && !claims.completing) m_assemblyClaims.erase(uploadId);
        return std::nullopt;
    };
    // A second attempt at a part, while the first is still arriving or once it is stored,
    // goes to a blob of its own: cut off, it must not touch bytes another attempt wrote.
    if (claims.completing || claims.writing.contains(number) || m_store.hasPart(uploadId, number))
        return unclaimed();
    std::optional<Assembly> assembly = m_store.assembly(uploadId);
    if (!assembly) {
        // Only a part before the last tells the length of all of them.
        if (number == count) return unclaimed();
        const std::string blob = m_blobs.createEmpty();
        if (blob.empty()) return unclaimed();
        try {
            // The first suitable part lays out the assembly, its own length becoming the length of
            // all parts. The store's answer decides: if it names another blob than the one just
            // created, the new one is surplus and is removed.
            assembly = m_store.startAssembly(uploadId, Assembly{blob, declaredLength});
        } catch (const ConstraintError&) {
            assembly.reset(); // the upload is gone; the request is refused as it goes on
        }
        if (!assembly || assembly->blob != blob) m_blobs.remove(blob);
        if (!assembly) return unclaimed();
    }
    const std::int64_t partLength = assembly->partLength;
    // Part 3 with parts of 100 bytes starts at 200. The cast makes the multiplication 64 bits
    // wide.
    const std::int64_t offset = std::int64_t(number - 1) * partLength;
    // Parts before the last must have the common length exactly. With 250 bytes announced, 3 parts
    // and a length of 100, part 3 fits only with 50 bytes, since 200 + 50 is 250; with no
    // announced size, 1 to 100 will do.
    bool fits = number < count ? declaredLength == partLength
                               : declaredLength <= partLength;
    if (target.size >= 0)
        fits = fits && (number < count ? offset + declaredLength <= target.size
                                       : offset + declaredLength == target.size);
    if (!fits) return unclaimed();
    // Entered under the same lock as the checks above, so two requests for one part can't both get
    // its range.
    claims.writing.insert(number);
    return InPlace{assembly->blob, offset, declaredLength};
}

// Ends a claim, after success and failure alike, and wakes a multipartComplete that waits for the
// last writer. Uploads share one condition variable, so all waiters are woken and each looks at
// its own upload again.
void Service::releaseInPlace(const std::string& uploadId, int number) {
    {
        std::lock_guard lock(m_assemblyMutex);
        const auto it = m_assemblyClaims.find(uploadId);
        if (it == m_assemblyClaims.end()) return;
        it->second.writing.erase(number);
        if (it->second.writing.empty() && !it->second.completing) m_assemblyClaims.erase(it);
    }
    m_assemblyChanged.notify_all();
}

// Receives one part, either straight into its range of the assembly or into a blob of its own, and
// records it with its tag and size. Sending a part again replaces the earlier record; the blob
// that frees is removed unless it is the assembly.
void Service::multipartPart(Ctx& c, const std::string& uploadId, const std::string& number) {
    const auto n = parseNumber(number);
    const auto upload = m_store.multipart(uploadId);
    if (!upload) fail(404, "This upload does not exist.");
    if (!n || *n < 1 || *n > upload->second)
        fail(400, "The part number must lie between 1 and " + std::to_string(upload->second) + ".");
    const int partNumber = static_cast<int>(*n);
    const auto& [target, count] = *upload;
    // With a Transfer-Encoding the body's length shows only at its end, so it counts as unknown
    // and the part gets its own blob.
    std::int64_t declared = -1;
    if (!c.req.has_header("Transfer-Encoding"))
        declared = parseNumber(c.req.get_header_value("Content-Length")).value_or(-1);
    crypto::PartTag tag;
    // Tags and stores the body as it comes; 507 when the disk refused, 400 when cut off.
    const auto receive = [&](auto& writer) {
        bool refused = false;
        const bool ok = c.body.stream([&](const char* data, std::size_t size) {
            tag.update(data, size);
            if (!writer.write(data, size)) refused = true;
            return !refused;
        });
        if (refused) fail(507, "The part could not be stored.");
        if (!ok) fail(400, "The part was cut off.");
    };
    Part part{partNumber, {}, 0, {}};
    if (const auto inPlace = claimInPlace(uploadId, partNumber, target, count, declared)) {
        // Gives the claim back on every way out, including a failure; a claim left behind would
        // make multipartComplete wait and then refuse. Declared before the writer, it is destroyed
        // after it, and by then putPart has run, so a waiting complete finds the part recorded.
        struct Release {
            Service* self;
            const std::string& id;
            int n;
            ~Release() { self->releaseInPlace(id, n); }
        } release{this, uploadId, partNumber};
        BlobStore::RangeWriter writer(m_blobs, inPlace->blob, inPlace->offset, inPlace->length);
        receive(writer);
        if (writer.size() != inPlace->length) fail(400, "The part was cut off.");
        if (!writer.finish()) fail(507, "The part could not be stored.");
        part = Part{partNumber, inPlace->blob, inPlace->length, tag.hex()};
        // The assembly is not this part's to delete, whatever happens to the upload.
        try {
            // The part wasn't stored when the range was claimed, but another attempt with its own
            // blob may have finished since. That blob is the one replaced here.
            const auto replaced = m_store.putPart(uploadId, part);
            if (replaced && *replaced != inPlace->blob) m_blobs.remove(*replaced);
        } catch (const ConstraintError&) {
            fail(404, "This upload does not exist.");
        }
    } else {
        BlobStore::Writer writer(m_blobs);
        receive(writer);
        // Just an upper bound, as the length of the other parts may not be known yet.
        // multipartComplete checks the exact fit.
        if (target.size >= 0 && writer.size() > target.size)
            fail(400, "Part " + std::to_string(partNumber) + " has " +
                          std::to_string(writer.size()) + " bytes, more than the whole file's " +
                          std::to_string(target.size) + ".");
        if (!writer.commit()) fail(507, "The part could not be stored.");
        part = Part{partNumber, writer.name(), writer.size(), tag.hex()};
        try {
            const auto replaced = m_store.putPart(uploadId, part);
            // A part written in place stays in its assembly; the range is simply no longer used.
            if (replaced) {
                const auto assembly = m_store.assembly(uploadId);
                if (!assembly || assembly->blob != *replaced) m_blobs.remove(*replaced);
            }
        } catch (const ConstraintError&) {
            // No record refers to this blob, so it would stay on disk if it weren't removed here.
            m_blobs.remove(part.blob);
            fail(404, "This upload does not exist.");
        }
    }
    http::sendJson(c.res, 200,
                   QJsonObject{{QStringLiteral("part_number"), part.number},
                               {QStringLiteral("etag"), q(part.etag)}});
}

void Service::multipartListParts(Ctx& c, const std::string& uploadId) {
    const auto upload = m_store.multipart(uploadId);
    if (!upload) fail(404, "This upload does not exist.");
    QJsonArray uploaded;
    for (const Part& part : m_store.parts(uploadId))
        uploaded.append(QJsonObject{{QStringLiteral("part_number"), part.number},
                                    {QStringLiteral("etag"), q(part.etag)},
                                    {QStringLiteral("size"), double(part.size)}});
    // "parts" is the number of parts the upload was started with, "uploaded" those held so far; a
    // client can work out from both what is left to send.
    http::sendJson(c.res, 200,
                   QJsonObject{{QStringLiteral("upload_id"), q(uploadId)},
                               {QStringLiteral("parts"), upload->second},
                               {QStringLiteral("uploaded"), uploaded}});
}

// Checks the client's list against the stored parts, ends the upload in the store, and only then
// puts the file together. Before the upload has ended, a refusal leaves it in place for another
// try; afterwards each way out has to dispose of the blobs through dropParts.
void Service::multipartComplete(Ctx& c, const std::string& uploadId) {
    const QJsonObject o = http::parseObject(c.body.read());
    if (!m_store.multipart(uploadId)) fail(404, "This upload does not exist.");
    // Parts still being written into the assembly finish first, and none start from here on:
    // the parts read below are then the ones the file is made of.
    {
        std::unique_lock lock(m_assemblyMutex);
        const bool idle = m_assemblyChanged.wait_for(lock, std::chrono::seconds(60), [&] {
            const auto it = m_assemblyClaims.find(uploadId);
            return it == m_assemblyClaims.end() ||
                   (it->second.writing.empty() && !it->second.completing);
        });
        if (!idle) fail(409, "A part of this upload is still arriving. Try again in a moment.");
        // Set under the lock that saw the upload idle, so no claim can slip in between. Parts
        // arriving from now on go to blobs of their own.
        m_assemblyClaims[uploadId].completing = true;
    }
    // Created only after the flag is set: the 409 above must not erase claims that belong to other
    // requests.
    struct Release {
        Service* self;
        const std::string& id;
        ~Release() {
            {
                std::lock_guard lock(self->m_assemblyMutex);
                self->m_assemblyClaims.erase(id); // nothing is written while completing
            }
            self->m_assemblyChanged.notify_all();
        }
    } release{this, uploadId};
    // Looked up again because the wait may have taken up to a minute, in which another complete
    // can have ended the upload.
    const auto upload = m_store.multipart(uploadId);
    if (!upload) fail(404, "This upload does not exist.");
    const auto& [target, count] = *upload;
    const QJsonValue listed = o.value(QStringLiteral("parts"));
    if (!listed.isArray()) fail(400, "\"parts\" must be an array");
    const auto stored = m_store.parts(uploadId);
    // One element more than there are parts, so that part numbers serve as indexes and 0 stays
    // unused. An empty string means "not listed yet", which is why an empty tag is refused below.
    std::vector<std::string> tags(static_cast<std::size_t>(count) + 1);
    for (const auto& v : listed.toArray()) {
        if (!v.isObject()) fail(400, "Each entry of \"parts\" must be an object");
        const auto number = http::optInteger(v.toObject(), "part_number");
        const auto tag = http::optString(v.toObject(), "etag");
        if (!number || !tag) fail(400, "Each part needs \"part_number\" and \"etag\"");
        if (*number < 1 || *number > count)
            fail(400, "Part " + std::to_string(*number) + " is not part of this upload.");
        if (!tags[*number].empty())
            fail(400, "Part " + std::to_string(*number) + " is listed twice.");
        tags[*number] = stripQuotes(*tag);
        if (tags[*number].empty())
            fail(400, "Part " + std::to_string(*number) + " has an empty tag.");
    }
    // Points into `stored`, which must stay unchanged for as long as `ordered` is used.
    std::vector<const Part*> ordered(static_cast<std::size_t>(count) + 1, nullptr);
    for (const auto& part : stored)
        ordered[part.number] = &part;
    for (int n = 1; n <= count; ++n) {
        if (tags[n].empty()) fail(400, "Part " + std::to_string(n) + " is missing from the list.");
        if (!ordered[n]) fail(400, "Part " + std::to_string(n) + " was never uploaded.");
        if (!crypto::equalsConstantTime(tags[n], ordered[n]->etag))
            fail(400, "The tag of part " + std::to_string(n) + " does not match.");
    }
    // Every part but the last has the length of the first, the last holds the rest: each
    // part's bytes must cover exactly its range of the file, or the assembled file would be
    // shifted even where its total length comes out right.
    const std::int64_t partLength = ordered[1]->size;
    for (int n = 1; n <= count; ++n) {
        const std::int64_t have = ordered[n]->size;
        std::int64_t want = partLength;
        bool fits = have == want;
        if (n == count && target.size >= 0) {
            // With 250 bytes in 3 parts of 100, the last must have 250 - 2 * 100 = 50. A single
            // part is exempt from the lower bound, so an announced size of 0 can be completed with
            // one empty part.
            want = target.size - (count - 1) * partLength;
            fits = have == want && (count == 1 || (want >= 1 && want <= partLength));
        } else if (n == count) {
            fits = have >= 1 && have <= partLength; // no announced size: any non-empty rest
        }
        if (!fits)
            fail(400, "Part " + std::to_string(n) + " has " + std::to_string(have) +
                          " bytes, which does not fit its range of the file.");
    }
    // Read while the upload still exists; the steps after its end need to know the blob and the
    // length it was laid out for.
    const auto assembly = m_store.assembly(uploadId);
    // From here on this call owns the upload; a second complete finds it gone.
    if (c.lingerMs > 0) m_test.sleep(c.lingerMs);
    // Handing over `stored` lets the store notice a part that was replaced since the tags and
    // sizes were checked. Without that, the file could be built from parts nobody compared.
    switch (m_store.endMultipart(uploadId, stored)) {
    case Store::Ending::Ended:
        break;
    case Store::Ending::Gone:
        fail(404, "This upload does not exist.");
    case Store::Ending::Changed:
        fail(409, "A part of this upload changed while it was being completed. Try again.");
    }
    const auto inAssembly = [&](const Part& part) { return assembly && part.blob == assembly->blob; };
    // Parts that arrived in place are where they belong already, unless the parts turned out
    // to be of another length than the one the assembly was laid out for: then the file is
    // built anew from wherever each part's bytes are.
    const bool reuse = assembly && assembly->partLength == partLength;
    const std::string file = reuse ? assembly->blob : m_blobs.createEmpty();
    // Removes the separate part blobs, and the assembly too unless it becomes the file. With
    // false, the newly made file goes as well and nothing of the upload remains.
    auto dropParts = [&](bool keepFile) {
        for (const auto& part : stored)
            if (!inAssembly(part)) m_blobs.remove(part.blob);
        if (assembly && !(keepFile && reuse)) m_blobs.remove(assembly->blob);
        if (!keepFile && !reuse && !file.empty()) m_blobs.remove(file);
    };
    if (file.empty()) {
        dropParts(false);
        fail(507, "The file could not be stored.");
    }
    const std::int64_t total = (count - 1) * partLength + ordered[count]->size;
    if (target.size >= 0 && total != target.size) {
        dropParts(false);
        fail(400, "The parts hold " + std::to_string(total) + " bytes, not the " +
                      std::to_string(target.size) + " announced.");
    }
    // Opened without truncation, since a reused assembly already holds the parts that arrived in
    // place.
    const int out = ::open(m_blobs.pathOf(file).c_str(), O_WRONLY | O_CLOEXEC);
    bool written = out >= 0;
    bool gone = false;
    for (int n = 1; written && n <= count; ++n) {
        const Part& part = *ordered[n];
        if (reuse && inAssembly(part)) continue;
        const int in = ::open(m_blobs.pathOf(part.blob).c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            // Keeps a missing part blob (500) apart from a failed write (507).
            gone = true;
            break;
        }
        // A part inside an assembly of another length sits where the old layout put it. Laid out
        // for 100 but completed with parts of 80, part 3 is read from 200 and written to 160. A
        // part with its own blob starts at 0.
        const std::int64_t from = inAssembly(part) ? (n - 1) * assembly->partLength : 0;
        written = BlobStore::copyRange(in, from, out, (n - 1) * partLength, part.size);
        ::close(in);
    }
    // A range an attempt left cut off past the end is not part of the file.
    if (written && !gone) written = ::ftruncate(out, total) == 0;
    // A delayed write error may show up only when the file is closed, so the result counts like
    // that of a write.
    if (out >= 0 && ::close(out) != 0) written = false;
    if (gone || !written) {
        dropParts(false);
        if (gone) fail(500, "A part of this upload is gone.");
        fail(507, "The file could not be stored.");
    }
    // `target` belongs to the local copy in `upload`, so owner, key and content type are still at
    // hand although the store has dropped the upload.
    dropParts(true);
    commitFile(target.ownerId, target.key, file, total, target.contentType);
    http::sendJson(c.res, 200,
                   QJsonObject{{QStringLiteral("key"), q(target.key)},
                               {QStringLiteral("size"), double(total)}});
}
