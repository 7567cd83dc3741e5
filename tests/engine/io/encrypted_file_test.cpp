/*
 * Checks that text encrypted under a phrase comes back with that phrase, and that other input
 * yields no text and an error telling what went wrong. Most tests work on bytes in memory through
 * encrypt_bytes and decrypt_bytes; the file versions add reading, writing and the OS error.
 */
#include "engine/io/encrypted_file.hpp"

#include <gtest/gtest.h>

#include "engine/io/temp_dir.hpp"

using namespace zp::eng::io;

namespace {
// Cheapest Argon2id costs keep the suite quick; the format stores them.
constexpr KdfParams FAST{1, 8};
const std::string PLAIN = R"({"token":"abc.def","user":{"username":"Ștefan","elo":1012}})";
}  // namespace

TEST(EncryptedFile, RoundTripsAndHidesThePlainText) {
  TempDir dir;
  std::string path = dir.file("session.cfg");
  ASSERT_TRUE(write_encrypted(path, PLAIN, "device-1234", FAST));
  auto raw = read_file(path);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("abc.def"), std::string::npos);
  DecryptResult r = read_encrypted(path, "device-1234");
  ASSERT_TRUE(r.text);
  EXPECT_EQ(*r.text, PLAIN);
  EXPECT_EQ(r.error, DecryptError::None);
}

TEST(EncryptedFile, DefaultCostsRoundTripEmptyText) {
  std::string bytes = encrypt_bytes("", "phrase");
  DecryptResult r = decrypt_bytes(bytes, "phrase");
  ASSERT_TRUE(r.text);
  EXPECT_TRUE(r.text->empty());
}

TEST(EncryptedFile, SameTextEncryptsDifferentlyEachTime) {
  // Equal inputs must not give equal output, so something fresh has to enter each call.
  EXPECT_NE(encrypt_bytes(PLAIN, "p", FAST), encrypt_bytes(PLAIN, "p", FAST));
}

TEST(EncryptedFile, WrongPhraseFailsCleanly) {
  std::string bytes = encrypt_bytes(PLAIN, "device-1234", FAST);
  // Near misses: last character changed, nothing at all, and the right phrase with one character
  // added.
  for (const char* phrase : {"device-1235", "", "device-12345"}) {
    DecryptResult r = decrypt_bytes(bytes, phrase);
    EXPECT_FALSE(r.text) << phrase;
    EXPECT_EQ(r.error, DecryptError::BadPhrase) << phrase;
  }
}

TEST(EncryptedFile, EveryFlippedByteIsDetected) {
  std::string bytes = encrypt_bytes(PLAIN, "k", FAST);
  // Walks the whole output, so header bytes must be covered as well as the encrypted text. Which
  // error appears depends on the byte hit, hence the check against None alone.
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string damaged = bytes;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x40);
    DecryptResult r = decrypt_bytes(damaged, "k");
    EXPECT_FALSE(r.text) << "byte " << i;
    EXPECT_NE(r.error, DecryptError::None) << "byte " << i;
  }
}

TEST(EncryptedFile, TruncatedOrForeignFilesFailCleanly) {
  std::string bytes = encrypt_bytes(PLAIN, "k", FAST);
  for (size_t len : {size_t{0}, size_t{3}, size_t{40}, size_t{70}, bytes.size() - 1}) {
    DecryptResult r = decrypt_bytes(std::string_view(bytes).substr(0, len), "k");
    EXPECT_FALSE(r.text) << len;
    // A cut can leave too little to parse, or enough to parse but not to authenticate, so either
    // error is right.
    EXPECT_TRUE(r.error == DecryptError::Malformed || r.error == DecryptError::BadPhrase) << len;
  }
  EXPECT_EQ(decrypt_bytes("[settings]\nlang = \"ro\"\n", "k").error, DecryptError::Malformed);
}

TEST(EncryptedFile, HostileKdfCostsAreRefusedBeforeDeriving) {
  std::string bytes = encrypt_bytes(PLAIN, "k", FAST);
  std::string huge = bytes;
  // With FAST's 8 in the low byte the cost becomes 0x7F000008 = 2130706440 KiB, which must be
  // rejected before Argon2 tries to allocate it.
  huge[13] = '\x7F';  // memory cost's high byte: ~2 TiB
  EXPECT_EQ(decrypt_bytes(huge, "k").error, DecryptError::Malformed);
}

TEST(EncryptedFile, MissingFileIsNotFound) {
  TempDir dir;
  DecryptResult r = read_encrypted(dir.file("none"), "k");
  EXPECT_EQ(r.error, DecryptError::NotFound);
  EXPECT_EQ(r.os_error, ENOENT);
}
