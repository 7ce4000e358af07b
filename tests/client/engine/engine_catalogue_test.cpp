/*
 * Checks how CCatalogue turns published designer files and INF text into links, products, updates
 * and file entries. The first test publishes three files with engine_test::Publish and reads them
 * back through ReadPublished. The other tests build InfFile text directly and call ReadCatalogue,
 * which reads a product list into links, or ReadProduct, which reads one product INF into an
 * update under a link index and an INF index. A refusal shows in cat.result, in the Machine's log
 * and in the update's unreadable text, while the other file entries of the same INF are still
 * read.
 */
#include <gtest/gtest.h>

#include "client/engine/errors.h"
#include "client/engine/product.h"
#include "engine_fixture.h"
#include "engine_publish.h"
#include "platform/sys/paths.h"

namespace {

using engine_test::Machine;
using engine_test::Publication;
using engine_test::PublishedFile;
using klc::CCatalogue;
using klc::InfFile;

// Sets the HTTP scheme first, then parses the text; ReadCatalogue takes the result as the place
// the product list was read from.
klc::CUrl Url(const std::string& text) {
    klc::CUrl url;
    url.SetScheme(klc::SCHEME_HTTP);
    url.Parse(text);
    return url;
}

// Three files with different options go through the publisher, and the catalogue read back must
// hold one link, one product and one update with the three entries in published order.
TEST(EngineCatalogue, DesignerFilesBecomeProductsUpdatesAndEntries) {
    Machine m;
    Publication pub;
    pub.web_location = "http://127.0.0.1/updates";
    // With a 2048-byte chunk, the 5000-byte packed file has to be split, so it yields at least the
    // two pieces checked below.
    pub.chunk_size = 2048;
    PublishedFile plain{"readme.txt", "hello"};
    // Compare 11 is read back as cmp::NewerVersion, and version "2.1" with build 7 becomes
    // 2.1.7.0.
    plain.compare = 11;
    plain.version = "2.1";
    plain.build = 7;
    PublishedFile packed{"tool.bin", std::string(5000, 'x')}; // archived and split by the chunk size
    packed.destination = "%PRODUCT%\\bin";
    PublishedFile secret{"key.dat", "secret"};
    // An encrypted file becomes an archive, _0003.ZIP, which needs unpacking even though it is a
    // single piece.
    secret.encrypt = true;
    secret.date = "12/30/1899 00:00:00";
    pub.files = {plain, packed, secret};
    engine_test::Publish(m.path("server"), pub);

    CCatalogue cat;
    // The entries' location is the folder of this URL, with its trailing slash, as checked for the
    // first file.
    engine_test::ReadPublished(m.ctx, cat, m.path("server"), "http://127.0.0.1/updates/PRODUCTS.INF");
    ASSERT_EQ(cat.links.size(), 1u);
    EXPECT_EQ(cat.links[0].name, "Editor");
    ASSERT_EQ(cat.products.size(), 1u);
    ASSERT_EQ(cat.products[0].updates.size(), 1u);
    const klc::CUpdate& u = cat.products[0].updates[0];
    EXPECT_EQ(u.name, "Main Update");
    EXPECT_EQ(u.manufacturer, "Vendor");
    EXPECT_EQ(u.inf_version, 3);
    ASSERT_EQ(u.files.size(), 3u);

    const klc::CFileEntry& a = u.files[0];
    EXPECT_EQ(a.file_name, "readme.txt");
    // Pieces are numbered by the entry's place in the update: the first file's single piece holds
    // the 5 bytes of "hello".
    EXPECT_EQ(a.pieces, std::vector<std::string>{"_0001.KL_"});
    EXPECT_EQ(a.piece_sizes, std::vector<int32_t>{5});
    EXPECT_EQ(a.version, klc::ParseVersion("2.1.7.0"));
    EXPECT_EQ(a.compare_flags, klc::cmp::NewerVersion);
    EXPECT_TRUE(a.date.has_value());
    EXPECT_FALSE(a.NeedsUnpack());
    EXPECT_EQ(a.location.Format(), "http://127.0.0.1/updates/");

    const klc::CFileEntry& b = u.files[1];
    ASSERT_GE(b.pieces.size(), 2u);
    // A split archive's first part keeps .ZIP and the next part is .Z02.
    EXPECT_EQ(b.pieces[0], "_0002.ZIP");
    EXPECT_EQ(b.pieces[1], "_0002.Z02");
    EXPECT_EQ(b.compress, 0);
    EXPECT_TRUE(b.NeedsUnpack()); // split archives are unpacked without Compress
    // %PRODUCT% expands to the context's product_folder, and the backslash after it is kept as
    // written.
    EXPECT_EQ(b.destination, m.ctx.product_folder + "\\bin");
    EXPECT_EQ(b.compare_flags, -1); // the designer's CriteriaType=0: always

    const klc::CFileEntry& c = u.files[2];
    EXPECT_EQ(c.pieces, std::vector<std::string>{"_0003.ZIP"});
    EXPECT_TRUE(c.NeedsUnpack());
    EXPECT_FALSE(c.date.has_value()); // the designer's zero date
}

InfFile Inf(const std::string& text) {
    return InfFile::Parse(text);
}

// Product sections are read in order until one has no Name. Product1 becomes the only link.
// Product2 and Product3 are logged and skipped, and Product5 is never reached because Product4
// stops the reading.
TEST(EngineCatalogue, LinksEndAtTheFirstSectionWithoutName) {
    Machine m;
    CCatalogue cat;
    InfFile products =
        Inf("[Common]\r\nAdvertisment=Welcome\r\n"
            "[Product1]\r\nName=A\r\nFile=a.inf\r\nFile1=a2.inf\r\nAdvertisment=Buy A\r\n"
            "[Product2]\r\nName=B\r\n" // no INF: -28
            "[Product3]\r\nName=C\r\nFile=c.inf\r\nProductInstalled=5,HKLM/SOFTWARE/Missing/x\r\n" // -27
            "[Product4]\r\nFile=d.inf\r\n" // no name: the end
            "[Product5]\r\nName=E\r\nFile=e.inf\r\n");
    // The return value is the number of links taken.
    EXPECT_EQ(cat.ReadCatalogue(m.ctx, products, Url("http://h/p/PRODUCTS.INF")), 1);
    ASSERT_EQ(cat.links.size(), 1u);
    EXPECT_EQ(cat.links[0].inf_files, (std::vector<std::string>{"a.inf", "a2.inf"}));
    // Common's advertisement comes first and each taken link's text is appended, each followed by
    // CRLF.
    EXPECT_EQ(cat.advertisement_text, "Welcome\r\nBuy A\r\n");
    // The result holds the criteria code of Product3, the later of the two skips.
    EXPECT_EQ(cat.result, klc::ERR_LINK_CRITERIA);
    std::string log = m.log();
    EXPECT_NE(log.find("Unable to load empty link."), std::string::npos);
    EXPECT_NE(log.find("Link is skipped with installation criteria."), std::string::npos);
}

// Two INFs for the same link and the same product name: in either order the INFVersion 3 file wins
// whole, its manufacturer and its single file, and nothing of the version 2 file is merged in.
TEST(EngineCatalogue, InfVersionsAndMergingOfOneUpdate) {
    Machine m;
    const std::string v3 = "[Common]\r\nINFVersion=3\r\nName=P\r\nManufacturer=Three\r\n"
                           "[File1]\r\nFileName=a.txt\r\n";
    const std::string v2 = "[Common]\r\nINFVersion=2\r\nName=P\r\nManufacturer=Two\r\n"
                           "[File1]\r\nFileName=b.txt\r\n";
    for (bool three_first : {true, false}) {
        CCatalogue cat;
        cat.links.push_back({});
        cat.links[0].name = "P";
        cat.ReadProduct(m.ctx, 0, 0, Inf(three_first ? v3 : v2));
        // Same link 0, next INF index 1.
        cat.ReadProduct(m.ctx, 0, 1, Inf(three_first ? v2 : v3));
        ASSERT_EQ(cat.products.size(), 1u);
        ASSERT_EQ(cat.products[0].updates.size(), 1u);
        EXPECT_EQ(cat.products[0].updates[0].manufacturer, "Three");
        ASSERT_EQ(cat.products[0].updates[0].files.size(), 1u);
        EXPECT_EQ(cat.products[0].updates[0].files[0].file_name, "a.txt");
    }

    // Same version: files are merged. A name present in both keeps the first
    // entry when it is to be installed; the same name for another destination
    // is another file.
    CCatalogue cat;
    cat.links.push_back({});
    cat.links[0].name = "P";
    cat.ReadProduct(m.ctx, 0, 0, Inf("[Common]\r\nINFVersion=3\r\n[File1]\r\nFileName=a.txt\r\nSize=1\r\n"));
    // A.TXT matches a.txt without regard to case, so the first entry (Size=1) stays. File2 names
    // a.txt with another destination and is added as a separate entry, which makes two.
    cat.ReadProduct(m.ctx, 0, 1,
                    Inf("[Common]\r\nINFVersion=3\r\n[File1]\r\nFileName=A.TXT\r\nSize=2\r\n"
                        "[File2]\r\nFileName=a.txt\r\nDestinationPath=/elsewhere\r\n"));
    const auto& files = cat.products[0].updates[0].files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].size, 1);
    EXPECT_EQ(files[1].destination, "/elsewhere");
    EXPECT_EQ(cat.products[0].name, "P"); // from the link when the INF has no Name
    // last_inf_index records the index of the last INF merged into the update.
    EXPECT_EQ(cat.products[0].updates[0].last_inf_index, 1);
}

// Files 1 to 4 climb out with .., are absolute, name a source that climbs out, or carry a drive.
// Each is refused and sets ERR_SOURCE_INVALID. Only File5 is taken, and its hex SourceSize1 0x10
// is read as 16.
TEST(EngineCatalogue, HostileNamesAreRefusedAndMalformedFilesAddNothing) {
    Machine m;
    CCatalogue cat;
    cat.links.push_back({});
    cat.links[0].name = "P";
    cat.ReadProduct(
        m.ctx, 0, 0,
        Inf("[Common]\r\nINFVersion=3\r\n"
            "[File1]\r\nFileName=..\\..\\evil.so\r\n"
            "[File2]\r\nFileName=/etc/passwd\r\n"
            "[File3]\r\nFileName=ok.txt\r\nSourceFile1=../../x.zip\r\n"
            "[File4]\r\nFileName=C:\\Windows\\x.dll\r\n"
            "[File5]\r\nFileName=sub\\fine.txt\r\nSourceFile1=_0005.KL_\r\nSourceSize1=0x10\r\n"));
    EXPECT_EQ(cat.result, klc::ERR_SOURCE_INVALID);
    ASSERT_EQ(cat.products.size(), 1u);
    const auto& files = cat.products[0].updates[0].files;
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].file_name, "fine.txt"); // a group's folder part is not kept
    EXPECT_EQ(files[0].piece_sizes, std::vector<int32_t>{16});

    CCatalogue named;
    named.links.push_back({});
    named.links[0].name = "P";
    // A product Name or an Update value that leaves its folder refuses the whole INF: ReadProduct
    // returns false and no product is added.
    EXPECT_FALSE(named.ReadProduct(m.ctx, 0, 0, Inf("[Common]\r\nName=..\r\n[File1]\r\nFileName=a\r\n")));
    EXPECT_FALSE(
        named.ReadProduct(m.ctx, 0, 0, Inf("[Common]\r\nUpdate=../up\r\n[File1]\r\nFileName=a\r\n")));
    EXPECT_TRUE(named.products.empty());
    EXPECT_EQ(named.result, klc::ERR_SOURCE_INVALID);

    CCatalogue junk;
    // The explicit length keeps the whole byte sequence, including whatever follows an embedded
    // NUL.
    std::string garbage("\x00\xff[[[=\r\n\x01\x02]]]\nName\r\n=", 22);
    // Unreadable product-list text yields no links, so zero is returned.
    EXPECT_EQ(junk.ReadCatalogue(m.ctx, Inf(garbage), Url("http://h/")), 0);
    junk.links.push_back({});
    EXPECT_FALSE(junk.ReadProduct(m.ctx, 0, 0, Inf(garbage)));
    EXPECT_FALSE(
        junk.ReadProduct(m.ctx, 0, 0, Inf("[Common]\r\nINFVersion=-1\r\n[File1]\r\nFileName=a\r\n")));
    EXPECT_TRUE(junk.products.empty());
}

// Sizes are read into 32 bits: a larger number cannot be read and refuses
// the update, and the log names it as the INF holds it, not what is left of
// it in 32 bits.
TEST(EngineCatalogue, SizesBeyond32BitsAreRefusedWithTheNumberTheInfHolds) {
    // 2147483647 is the largest value taken. 2684354560 and 0x80000000 are one past or beyond it.
    // -4294967295 would wrap to 1 in 32 bits yet is still refused, and a leading space before the
    // number is accepted.
    struct Row {
        const char* keys;   // the size keys of the file section
        const char* logged; // the refusal, or nullptr when the entry is taken
    } rows[] = {
        {"Size=2684354560", "... payload.bin: the value 2684354560 of Size cannot be read."},
        {"Size=4831838208", "... payload.bin: the value 4831838208 of Size cannot be read."},
        {"Size=99999999999999999999999",
         "... payload.bin: the value 99999999999999999999999 of Size cannot be read."},
        {"Size=-5", "... payload.bin: the value -5 of Size cannot be read."},
        {"Size=-4294967295", "... payload.bin: the value -4294967295 of Size cannot be read."}, // wraps to 1
        {"Size= 2147483647", nullptr},
        {"Size=12\r\nSourceFile1=_0001.KL_\r\nSourceSize1=3000000000",
         "... payload.bin: the value 3000000000 of SourceSize1 cannot be read."},
        {"Size=12\r\nSourceFile1=_0001.KL_\r\nSourceSize1=0x80000000",
         "... payload.bin: the value 0x80000000 of SourceSize1 cannot be read."},
        {"Size=12\r\nSourceFile1=_0001.KL_\r\nSourceSize1=0x7FFFFFFF", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        Machine m;
        CCatalogue cat;
        cat.links.push_back({});
        cat.links[0].name = "P";
        // other.bin follows payload.bin in every row, so it shows that a refused entry does not
        // stop the ones after it.
        cat.ReadProduct(m.ctx, 0, 0,
                        Inf(std::string("[Common]\r\nINFVersion=3\r\n[File1]\r\nFileName=payload.bin\r\n") +
                            row.keys + "\r\n[File2]\r\nFileName=other.bin\r\nSize=5\r\n"));
        ASSERT_EQ(cat.products.size(), 1u);
        const auto& files = cat.products[0].updates[0].files;
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(files.back().file_name, "other.bin") << "the other entries are read";
        // When an entry is refused it names the value and ends with " of payload.bin". Otherwise
        // it stays empty.
        const std::string& unreadable = cat.products[0].updates[0].unreadable;
        if (row.logged) {
            EXPECT_EQ(cat.result, klc::ERR_SOURCE_INVALID);
            EXPECT_EQ(files.size(), 1u);
            EXPECT_NE(m.log().find(row.logged), std::string::npos) << m.log();
            // Nothing of the update is installed: it names what it could not read.
            EXPECT_TRUE(unreadable.ends_with(" of payload.bin")) << unreadable;
        } else {
            EXPECT_EQ(unreadable, "");
            ASSERT_EQ(files.size(), 2u);
            // Both taken rows end with a piece of 2147483647 bytes: the Size row's single piece,
            // and the SourceSize1 row's 0x7FFFFFFF.
            EXPECT_EQ(files[0].piece_sizes.back(), INT32_MAX);
        }
    }
}

// A piece's checksum is 64 hexadecimal digits, kept in lower case; anything
// else refuses the update, as a bad size does. No key, or an empty one, is a
// piece without a checksum.
TEST(EngineCatalogue, PieceChecksumsAreReadOrRefused) {
    // 64 lower-case hex digits, a checksum that is taken as it is.
    const std::string sum(64, 'a');
    // Upper-case digits are lowered. 63 or 65 digits, a non-hex g, or a 0x prefix in place of two
    // digits are refused. A missing or empty key gives one empty checksum, and a checksum for
    // piece 2 alone leaves piece 1 empty.
    struct Row {
        std::string keys;              // the checksum keys of the file section
        std::vector<std::string> read; // the entry's checksums, or empty when it is refused
        const char* logged = nullptr;
    } rows[] = {
        {"SourceSHA2561=" + sum, {sum}},
        {"SourceSHA2561=" + std::string(32, 'A') + std::string(32, 'f'),
         {std::string(32, 'a') + std::string(32, 'f')}},
        {"", {""}},
        {"SourceSHA2561=", {""}},
        {"SourceSHA2561=" + sum.substr(1), {}, "... payload.bin: the value aaaa"},
        {"SourceSHA2561=" + sum + "0", {}, "0 of SourceSHA2561 cannot be read."},
        {"SourceSHA2561=" + sum.substr(1) + "g", {}, "g of SourceSHA2561 cannot be read."},
        {"SourceSHA2561=0x" + sum.substr(2), {}, "... payload.bin: the value 0xaa"},
        // Each piece has its own; the second is refused, the entry with it.
        {"SourceFile2=_0001.Z01\r\nSourceSHA2561=" + sum + "\r\nSourceSHA2562=bad",
         {},
         "... payload.bin: the value bad of SourceSHA2562 cannot be read."},
        {"SourceFile2=_0001.Z01\r\nSourceSHA2562=" + sum, {"", sum}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        Machine m;
        CCatalogue cat;
        cat.links.push_back({});
        cat.links[0].name = "P";
        cat.ReadProduct(m.ctx, 0, 0,
                        Inf("[Common]\r\nINFVersion=3\r\n[File1]\r\nFileName=payload.bin\r\nSize=12\r\n"
                            "SourceFile1=_0001.KL_\r\n" +
                            row.keys + "\r\n[File2]\r\nFileName=other.bin\r\nSize=5\r\n"));
        ASSERT_EQ(cat.products.size(), 1u);
        const auto& files = cat.products[0].updates[0].files;
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(files.back().file_name, "other.bin") << "the other entries are read";
        // other.bin has no SourceFile key, yet it still carries one empty checksum, one for its
        // single implied piece.
        EXPECT_EQ(files.back().piece_sha256, std::vector<std::string>{""});
        const std::string& unreadable = cat.products[0].updates[0].unreadable;
        if (row.logged) {
            EXPECT_EQ(cat.result, klc::ERR_SOURCE_INVALID);
            EXPECT_EQ(files.size(), 1u);
            EXPECT_NE(m.log().find(row.logged), std::string::npos) << m.log();
            // Nothing of the update is installed: it names what it could not read.
            EXPECT_TRUE(unreadable.ends_with(" of payload.bin")) << unreadable;
        } else {
            EXPECT_EQ(unreadable, "");
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(cat.result, 0);
            // Checksums are kept per piece, in piece order.
            EXPECT_EQ(files[0].piece_sha256, row.read);
        }
    }
}

} // namespace
