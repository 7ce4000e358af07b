#include "common/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

TEST(Sha256, KnownDigests) {
    kl::Sha256 empty;
    EXPECT_EQ(empty.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    kl::Sha256 abc;
    abc.Update("abc", 3);
    EXPECT_EQ(abc.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, IncrementalEqualsWholeAndStartsOverAfterDigest) {
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    kl::Sha256 sum;
    for (char c : text) sum.Update(&c, 1);
    const std::string piecewise = sum.HexDigest();
    EXPECT_EQ(piecewise, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    sum.Update(text.data(), text.size());
    EXPECT_EQ(sum.HexDigest(), piecewise);
    sum.Update(nullptr, 0);
    EXPECT_EQ(sum.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256OfFile, HashesTheFileAndFailsOnAMissingOne) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kl_sha256_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "a.bin").string();
    {
        std::ofstream out(path, std::ios::binary);
        std::string big(1'000'000, 'a');
        out << big;
    }
    EXPECT_EQ(kl::Sha256OfFile(path),
              std::optional<std::string>(
                  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
    EXPECT_FALSE(kl::Sha256OfFile((dir / "missing").string()).has_value());
    std::filesystem::remove_all(dir);
}

} // namespace
