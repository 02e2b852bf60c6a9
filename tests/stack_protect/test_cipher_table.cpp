#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stack_protect.h"

using namespace stack_protect;

namespace {

constexpr uint32_t kSlot0 = 0x0a17c3e9;

struct CapturingSink : log_sink {
    int level = 5;
    std::vector<std::string> lines;
    std::vector<std::string> senders;
    std::vector<int> levels;
    int current_level() const override { return level; }
    void write(int lvl, const char* sender, const char* text) override {
        levels.push_back(lvl);
        senders.push_back(sender);
        lines.push_back(text);
    }
};

class ConfigFile {
public:
    explicit ConfigFile(const std::string& text) {
        char tmpl[] = "/tmp/protect-conf-XXXXXX";
        int fd = mkstemp(tmpl);
        EXPECT_GE(fd, 0);
        path_ = tmpl;
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    ~ConfigFile() { unlink(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

std::vector<int> table_indexes() {
    std::vector<int> out;
    const cipher_table& t = get_cipher_table();
    for (int i = 0; i < t.count; ++i) out.push_back(t.entries[i].security_index);
    return out;
}

using Lines = std::vector<std::string>;

Lines added(int index, int cipher) {
    return {"security_index is " + std::to_string(index) + "\n", "ciphername is c" + std::to_string(cipher) + "\n",
            "keyvalue is ********\n"};
}

Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string ok(int n) { return "parse " + std::to_string(n) + " line, ok...\n"; }
std::string err(int n) { return "parse " + std::to_string(n) + " line err, disregard it\n"; }

struct ConfigCase {
    const char* name;
    std::string file;
    Lines log;
    std::vector<int> indexes;  // security indexes of the table after loading
};

std::string nine_entries() {
    std::string s;
    for (int i = 1; i <= 9; ++i) s += std::to_string(i) + " c1 key" + std::to_string(i) + "\n";
    return s;
}

Lines nine_entries_log() {
    Lines out;
    for (int i = 1; i <= 9; ++i) out = join({out, added(i, 1), {ok(i)}});
    return out;
}

const std::string k32(32, 'k'), k33(33, 'k');
const std::string hex99 = "1f" + std::string(97, '0'), hex100 = "1f" + std::string(98, '0');

// The cases laid out by hand: name and file on the first line, the log and the table after.
// clang-format off
const ConfigCase kCases[] = {
    {"only comments", "# one\n#two\n", {"1 comments lines\n", "2 comments lines\n"}, {0}},
    {"one of each cipher", "5 c0 deadbeef\n7 c1 abcdef\n",
     join({added(5, 0), {ok(1)}, added(7, 1), {ok(2)}}), {0, 5, 7}},
    {"index zero and negative", "0 c1 abcd\n-4 c1 abcd\n",
     {"security_index must greater than 0...\n", err(1), "security_index must greater than 0...\n", err(2)}, {0}},
    {"duplicate index", "3 c1 abcd\n3 c0 ff\n",
     join({added(3, 1), {ok(1), "The security index 3 has existed...\n", err(2)}}), {0, 3}},
    {"c1 key lengths", "1 c1 a\n2 c1 " + k33 + "\n3 c1 ab\n4 c1 " + k32 + "\n",
     join({{"the length of c1 key must be >= 2 and <=32\n", err(1), "the length of c1 key must be >= 2 and <=32\n",
            err(2)},
           added(3, 1), {ok(3)}, added(4, 1), {ok(4)}}),
     {0, 3, 4}},
    {"c0 key not hex", "9 c0 zz12\n", {"c0 key must be hex numbers\n", err(1)}, {0}},
    {"cipher number 2", "9 c2 abcd\n", {"unsupport cipher number 2\n", err(1)}, {0}},
    {"blank and short lines", "\n5\n5 c1\n5 x1 abcd\n",
     {err(1), err(2), err(3), err(4)}, {0}},
    {"blanks around items", "  6 c 1   abcd  \n8c0 12\n", join({added(6, 1), {ok(1)}, added(8, 0), {ok(2)}}), {0, 6, 8}},
    {"cipher text with trailing letters", "4 c1x abcd\n", join({added(4, 1), {ok(1)}}), {0, 4}},
    {"index beyond 32 bits", "99999999999 c1 abcd\n", {err(1)}, {0}},
    {"no final newline", "2 c1 abcd", join({added(2, 1), {ok(1)}}), {0, 2}},
    {"tenth entry refused", nine_entries() + "10 c1 abcd\n",
     join({nine_entries_log(), {"cipher table is full (10 entries), security index 10 not added\n", err(10)}}),
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"item of 99 and 100 characters", "1 c0 " + hex99 + "\n2 c0 " + hex100 + "\n",
     join({added(1, 0), {ok(1), "cipher number or key longer than 99 characters\n", err(2)}}), {0, 1}},
    {"line longer than 1023 characters", "# " + std::string(1100, 'x') + "\n3 c1 abcd\n",
     join({{"1 comments lines\n", err(2)}, added(3, 1), {ok(3)}}), {0, 3}},
    {"line of exactly 1023 characters", "#" + std::string(1022, 'y') + "\n3 c1 abcd\n",
     join({{"1 comments lines\n"}, added(3, 1), {ok(2)}}), {0, 3}},
};
// clang-format on

}  // namespace

TEST(CipherTable, ConfigFileCases) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ConfigFile file(c.file);
        CapturingSink sink;
        EXPECT_EQ(cipher_init(file.path(), kSlot0, &sink), 0);
        EXPECT_EQ(sink.lines, c.log);
        EXPECT_EQ(table_indexes(), c.indexes);
        for (size_t i = 0; i < sink.lines.size(); ++i) {
            EXPECT_EQ(sink.senders[i], "kastrel crypto");
            EXPECT_EQ(sink.levels[i], 3);
        }
    }
    cipher_set_log_sink(nullptr);
}

TEST(CipherTable, EntriesHoldCipherAndKeyAsWritten) {
    ConfigFile file("5 c0 0xBeef\n7 c1 Zx9-key\n");
    ASSERT_EQ(cipher_init(file.path(), kSlot0, nullptr), 0);
    const cipher_table& t = get_cipher_table();
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(t.entries[0].security_index, 0);
    EXPECT_STREQ(t.entries[0].key, "a17c3e9");  // "%x": lower case, no leading zero
    EXPECT_EQ(t.entries[0].ops, &cipher_ops_of(0));
    EXPECT_STREQ(t.entries[1].key, "0xBeef");
    EXPECT_EQ(t.entries[1].ops, &cipher_ops_of(0));
    EXPECT_STREQ(t.entries[2].key, "Zx9-key");
    EXPECT_EQ(t.entries[2].ops, &cipher_ops_of(1));
    EXPECT_EQ(t.entries[3].security_index, 0);
    EXPECT_STREQ(cipher_ops_of(0).name, "c1");
    EXPECT_STREQ(cipher_ops_of(1).name, "c2");
}

TEST(CipherTable, MissingFileAndQuietSink) {
    CapturingSink sink;
    EXPECT_EQ(cipher_init("/nonexistent/dir/ruvizi_crypto.conf", 0xfedcba98, &sink), -1);
    EXPECT_EQ(sink.lines, Lines{"open file err\n"});
    EXPECT_EQ(table_indexes(), std::vector<int>{0});
    EXPECT_STREQ(get_cipher_table().entries[0].key, "fedcba98");

    sink.lines.clear();
    EXPECT_EQ(cipher_load_config(nullptr), -1);
    EXPECT_EQ(sink.lines, Lines{"filename is null...\n"});

    // At level 2 or below the module writes nothing, but loads all the same.
    ConfigFile file("# c\n4 c1 abcd\n");
    CapturingSink quiet;
    quiet.level = 2;
    EXPECT_EQ(cipher_init(file.path(), kSlot0, &quiet), 0);
    EXPECT_TRUE(quiet.lines.empty());
    EXPECT_EQ(table_indexes(), (std::vector<int>{0, 4}));
    cipher_set_log_sink(nullptr);
}

TEST(CipherTable, AddEntryArgumentChecks) {
    CapturingSink sink;
    ConfigFile empty("");
    ASSERT_EQ(cipher_init(empty.path(), kSlot0, &sink), 0);
    EXPECT_EQ(cipher_add_entry(nullptr, "ab", 3), -1);
    EXPECT_EQ(cipher_add_entry("1", nullptr, 3), -1);
    EXPECT_EQ(cipher_add_entry(nullptr, nullptr, 0), -1);
    EXPECT_EQ(sink.lines, (Lines{"ciphername NULL err...\n", "key NULL err...\n",
                                 "security_index must greater than 0...\n"}));
    EXPECT_EQ(cipher_add_entry("1", "ab", 3), 0);
    EXPECT_EQ(table_indexes(), (std::vector<int>{0, 3}));
    cipher_set_log_sink(nullptr);
}

TEST(CipherOps, Cipher0XorsWholeGroupsWithReorderedKeyBytes) {
    uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    int len = 10;
    ASSERT_EQ(c0_crypt(data, &len, "12345678"), 0);
    const uint8_t kb[4] = {0x56, 0x78, 0x12, 0x34};  // bits 15-8, 7-0, 31-24, 23-16
    for (int i = 0; i < 8; ++i) EXPECT_EQ(data[i], static_cast<uint8_t>(i ^ kb[i % 4]));
    EXPECT_EQ(data[8], 8);
    EXPECT_EQ(data[9], 9);
    EXPECT_EQ(len, 10);
    ASSERT_EQ(c0_crypt(data, &len, "12345678"), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(data[i], i);

    uint8_t out[10] = {};
    int out_len = -1;
    const uint8_t in[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(c0_crypt_copy(out, &out_len, in, &len, "12345678"), 0);
    EXPECT_EQ(out_len, 10);
    EXPECT_EQ(out[0], 0x56);
    EXPECT_EQ(out[9], 9);

    // A key that does not read as hex counts as 0: the data stays as it is.
    ASSERT_EQ(c0_crypt(data, &len, "zz"), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(data[i], i);
}

TEST(CipherOps, Cipher1XorsWholeBlocksWithHalfKeyPadAndLogs) {
    CapturingSink sink;
    cipher_set_log_sink(&sink);
    const uint8_t orig[7] = {10, 20, 30, 40, 50, 60, 70};
    uint8_t data[7];
    memcpy(data, orig, 7);
    int len = 7;
    ASSERT_EQ(c1_encrypt(data, &len, "abcde"), 0);  // h = 2, pad = a^c, b^d
    const uint8_t pad[2] = {'a' ^ 'c', 'b' ^ 'd'};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(data[i], orig[i] ^ pad[i % 2]);
    EXPECT_EQ(data[6], 70);
    EXPECT_EQ(sink.lines, (Lines{"key length is 5\n", "subkey length is 2\n", "k1 is ********\n", "k2 is ********\n",
                                 "cycle number is 3\n", "encrypted data len is 7\n"}));
    sink.lines.clear();
    ASSERT_EQ(c1_decrypt(data, &len, "abcde"), 0);
    EXPECT_EQ(memcmp(data, orig, 7), 0);
    EXPECT_EQ(sink.lines.back(), "decrypted data len is 7\n");

    uint8_t out[7] = {};
    int out_len = 0;
    ASSERT_EQ(c1_encrypt_copy(out, &out_len, orig, &len, "abcde"), 0);
    EXPECT_EQ(out_len, 7);
    uint8_t back[7] = {};
    int back_len = 0;
    ASSERT_EQ(c1_decrypt_copy(back, &back_len, out, &out_len, "abcde"), 0);
    EXPECT_EQ(memcmp(back, orig, 7), 0);

    sink.lines.clear();
    EXPECT_EQ(c1_encrypt(data, &len, "a"), -1);
    EXPECT_EQ(sink.lines, Lines{"c1 key too short\n"});
    EXPECT_EQ(c1_encrypt(nullptr, &len, "abcd"), -1);
    int negative = -1;
    EXPECT_EQ(c0_crypt(data, &negative, "ff"), -1);
    cipher_set_log_sink(nullptr);
}
