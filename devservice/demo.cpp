// Demo accounts and sample files, so that the app has something to show on first start.
#include "service.h"

#include <cmath>
#include <ctime>
#include <zlib.h>

namespace {

// Most significant byte first, the order PNG uses for its lengths, sizes and checksums. ZIP wants
// the opposite order, which le16 and le32 give.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xff);
}
// Low byte first: 0x0800 goes out as 00 08. Bits above the lowest 16 are dropped.
void le16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void le32(std::string& out, std::uint32_t v) {
    le16(out, v & 0xffff);
    le16(out, v >> 16);
}

// The window bits choose the framing: 15 adds the zlib header and checksum that a PNG's IDAT
// needs, while the negative value gives the bare deflate stream that a ZIP entry holds. Mixing
// them up makes a file that readers reject.
std::string deflateRaw(const std::string& data, bool zlibWrapper) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, zlibWrapper ? 15 : -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives an upper limit for this very stream, so it has to follow deflateInit2.
    // With that much room one call with Z_FINISH can take all the input, and the string is then
    // cut to the bytes really written.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Used for both formats, as PNG chunks and ZIP entries share the same CRC-32.
std::uint32_t crc(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A gradient picture as an RGB PNG; `hue` picks the colours.
std::string png(int width, int height, double hue) {
    std::string raw;
    // A row is one filter byte plus three bytes a pixel, so a 640 by 400 picture takes (1920 + 1)
    // * 400 = 768400 bytes before compression.
    raw.reserve(static_cast<std::size_t>((width * 3 + 1) * height));
    for (int y = 0; y < height; ++y) {
        // Each PNG row starts with its filter type; 0 says that the pixels follow unchanged.
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const double t = double(y) / height, u = double(x) / width;
            // A round glow centred a little below the middle. It is 1 at its centre and falls to
            // exp(-40 * 0.04), about 0.2, at a distance of 0.2.
            const double sun = std::exp(-(std::pow(u - 0.5, 2) + std::pow(t - 0.62, 2)) * 40);
            raw += static_cast<char>(
                std::min(255.0, 60 + 180 * (1 - t) * (0.6 + 0.4 * std::sin(hue)) + 120 * sun));
            raw += static_cast<char>(
                std::min(255.0, 40 + 120 * (1 - t) * (0.5 + 0.5 * std::cos(hue + u)) + 90 * sun));
            raw += static_cast<char>(
                std::min(255.0, 90 + 150 * t * (0.5 + 0.5 * std::sin(hue * 2)) + 20 * sun));
        }
    }
    // The length counts the data alone, but the checksum covers the four letters of the type as
    // well. IEND therefore has length 0 and still a checksum over its name.
    auto chunk = [](std::string& out, const char* type, const std::string& data) {
        put32(out, static_cast<std::uint32_t>(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        put32(out, crc(body));
    };
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    // The length must be given, since a plain C string would end at the first zero byte. The
    // values are 8 bits a channel, colour type RGB, then the standard compression and filter
    // methods and no interlacing.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", deflateRaw(raw, true));
    chunk(out, "IEND", "");
    return out;
}

// A ZIP archive with deflated entries (and one stored), made by hand.
std::string zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The archive grows in `out` as local header plus data for each entry, while the matching
    // directory records gather in `central` and are appended after the last entry.
    std::string out, central;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, data] = entries[i];
        // The last entry is the stored one, so the order of the list decides which file stays
        // uncompressed.
        const bool store = i == entries.size() - 1;
        const std::string packed = store ? data : deflateRaw(data, false);
        // Taken before the local header is written, because the directory record must point at the
        // start of that header.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // Local and central headers share their middle part, so one function writes both and adds
        // the extra fields for the central form. The order of the calls is the layout of the
        // record.
        auto header = [&](std::string& h, bool isCentral) {
            le32(h, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral) le16(h, 20);
            le16(h, 20);
            le16(h, 0x0800); // names in UTF-8
            le16(h, store ? 0 : 8);
            le16(h, 0x6000); // 12:00
            // The year counts from 1980 in the top seven bits: 0x5821 >> 9 is 44, so 2024, and the
            // month and day below it are both 1. The time works alike: 0x6000 >> 11 is 12.
            le16(h, 0x5821); // 2024-01-01
            // The checksum is that of the unpacked data, even for a deflated entry. The packed
            // size comes before the unpacked one.
            le32(h, crc(data));
            le32(h, static_cast<std::uint32_t>(packed.size()));
            le32(h, static_cast<std::uint32_t>(data.size()));
            le16(h, static_cast<std::uint32_t>(name.size()));
            le16(h, 0);
            if (isCentral) {
                // Comment length, disk number and attributes are all zero here; the offset after
                // them leads a reader back to the local header.
                le16(h, 0);
                le16(h, 0);
                le16(h, 0);
                le32(h, 0);
                le32(h, offset);
            }
            h += name;
        };
        header(out, false);
        out += packed;
        header(central, true);
    }
    // The end record needs the place where the directory starts, so it is noted before the
    // directory is appended.
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    // Readers look for this end record first. It holds two disk numbers, the entry count twice
    // (for this disk and in total), the size and offset of the directory, and an empty comment.
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, static_cast<std::uint32_t>(entries.size()));
    le16(out, static_cast<std::uint32_t>(entries.size()));
    le32(out, static_cast<std::uint32_t>(central.size()));
    le32(out, centralOffset);
    le16(out, 0);
    return out;
}

} // namespace

// Alice's account serves as the mark that the demo data exists: if the store already has it,
// nothing is added or reset. The accounts come first because the files, shares and links below
// need their ids.
void Service::seedDemo() {
    if (m_store.accountByEmail("alice@pelloria.test")) return;
    const std::string alice = m_store.createAccount("alice@pelloria.test", "alice-demo",
                                                    "Alice Martin", m_options.quotaBytes);
    const std::string bob =
        m_store.createAccount("bob@pelloria.test", "bob-demo", "Bob Chen", m_options.quotaBytes);
    // The bytes are written and committed to the blob store before commitFile records them under
    // the key, so that the record refers to finished content. A failure throws and ends the
    // seeding.
    auto put = [this](const std::string& owner, const std::string& key, const std::string& bytes) {
        BlobStore::Writer writer(m_blobs);
        if (!writer.write(bytes.data(), bytes.size()) || !writer.commit())
            throw std::runtime_error("cannot store demo file " + key);
        commitFile(owner, key, writer.name(), writer.size(), http::guessContentType(key));
    };
    const std::string welcome =
        "Welcome to Pelloria!\n\nThis drive belongs to the demo account alice@pelloria.test.\n"
        "Try uploading a file, creating a folder, or opening the ZIP archive in Archives/.\n";
    put(alice, "Welcome.txt", welcome);
    put(alice, "notes.md",
        "# Notes\n\n- Buy coffee\n- Share the holiday photos with Bob\n- Finish the 2024 report\n");
    put(alice, "Documents/Reports/2024/summary.txt",
        "Annual summary 2024\n\nRevenue grew by 12 %.\n");
    put(alice, "Documents/Reports/2024/figures.csv",
        "quarter,revenue\nQ1,120\nQ2,135\nQ3,128\nQ4,150\n");
    put(alice, "Documents/Reports/2023/summary.txt", "Annual summary 2023\n");
    put(alice, "Documents/Letters/thank-you.txt",
        "Dear Bob,\n\nthank you for the lovely dinner.\n\nAlice\n");
    put(alice, "Photos/sunset.png", png(640, 400, 0.3));
    put(alice, "Photos/Holiday/beach.png", png(480, 320, 1.4));
    put(alice, "Photos/Holiday/mountains.png", png(480, 320, 2.6));
    std::string lorem;
    for (int i = 0; i < 200; ++i)
        lorem += "Line " + std::to_string(i + 1) + " of a longer text file in the archive.\n";
    // zip() stores its last entry, so "stored.txt" has to stay at the end for its text to be true.
    // The three before it are deflated.
    put(alice, "Archives/sample.zip",
        zip({{"readme.txt", "This archive was made by the Pelloria demo service.\n"},
             {"docs/long.txt", lorem},
             {"images/tiny.png", png(32, 32, 0.9)},
             {"stored.txt", "This entry is stored without compression.\n"}}));
    // The other folders exist through the keys of their files; this one has no files and needs a
    // record of its own.
    m_store.createFolder(alice, "Empty folder/");

    put(bob, "Team/plans.txt", "Plans for next quarter\n\n1. Ship the desktop app\n2. Celebrate\n");
    put(bob, "Team/roadmap.md", "# Roadmap\n\n- Q1: uploads\n- Q2: sharing\n");
    put(bob, "Team/Designs/logo.png", png(256, 256, 3.1));
    put(bob, "Private/diary.txt", "Nothing to see here.\n");
    put(bob, "Recipes/pancakes.md", "# Pancakes\n\n- 2 eggs\n- 250 ml milk\n- 125 g flour\n");
    put(bob, "Recipes/tomato-soup.txt", "Tomato soup\n\nTomatoes, onion, garlic, basil.\n");
    put(bob, "Budget 2025.csv", "item,amount\nTravel,1200\nEquipment,800\n");

    // Every state of sharing: an editor folder, a viewer folder and a viewer file shared
    // with Alice; Alice's own collaborators (one of them only invited) and links.
    auto share = [this](const std::string& owner, const std::string& email,
                        const std::string& folder, const std::string& file,
                        const std::string& role) {
        // Callers give either a folder or a file and leave the other empty. An empty folder makes
        // it a file share, and for a folder share the file name comes out empty too.
        Collaboration target;
        target.targetType = folder.empty() ? "file" : "folder";
        target.folderPath = folder;
        target.fileId = file;
        target.fileName = http::baseName(file);
        target.role = role;
        (void)m_store.addCollaborations(owner, {email}, target);
    };
    share(bob, "alice@pelloria.test", "Team/", "", "editor");
    share(bob, "alice@pelloria.test", "Recipes/", "", "viewer");
    share(bob, "alice@pelloria.test", "", "Budget 2025.csv", "viewer");
    share(alice, "bob@pelloria.test", "Photos/Holiday/", "", "editor");
    // No account is created here for this address, unlike the two others.
    share(alice, "carol@pelloria.test", "Photos/Holiday/", "", "viewer");

    const std::int64_t now = m_store.nowMs();
    constexpr std::int64_t day = 24LL * 3600 * 1000;
    auto link = [&](const std::string& target, bool enabled, std::optional<std::int64_t> expires,
                    std::int64_t views, const std::optional<std::string>& password) {
        Link l;
        l.ownerId = alice;
        // The trailing slash tells a folder from a file, as in the keys themselves. The target
        // must not be empty, since back() needs a character.
        const bool folder = target.back() == '/';
        l.targetType = folder ? "folder" : "file";
        (folder ? l.folderPath : l.fileKey) = target;
        l.name = http::baseName(target);
        l.enabled = enabled;
        l.expiresMs = expires;
        l.views = views;
        // The creation time is set back one hour more than the number of views: 12 views give a
        // link made 13 hours ago, and no views one made an hour ago.
        l.createdMs = now - (views + 1) * 3600 * 1000;
        (void)m_store.createLink(l, password);
    };
    link("Welcome.txt", true, std::nullopt, 3, std::nullopt);
    // Protected by a password and open for another week.
    link("Photos/Holiday/", true, now + 7 * day, 12, std::string("holiday-demo"));
    // Switched on, but its time ran out a day ago.
    link("notes.md", true, now - day, 1, std::nullopt);
    // Switched off although its expiry lies 30 days ahead, so that the two ways of being closed
    // can be told apart.
    link("Documents/Letters/", false, now + 30 * day, 0, std::nullopt);
}
