// The dump text form and the dump columns of device_status.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "quellor_dal.h"

using qdal_test::DbTest;
using qdal_test::ScopedEnv;

namespace {

using Bytes = std::vector<unsigned char>;

// Takes the bytes by value so that the encoder is handed a writable pointer to a private copy. The
// status is checked with EXPECT because a gtest ASSERT cannot be used in a function that returns a
// value.
std::string Encode(Bytes bytes)
{
    std::string text;
    EXPECT_EQ(DAL_OK, DALChangeNulStrCode(bytes.data(), bytes.size(), text));
    return text;
}

// Decodes into a buffer of `size` bytes followed by guard bytes, and checks
// that the guard is intact and the unused part of the buffer zeroed.
Bytes Decode(std::string const& text, unsigned long size, unsigned long& length)
{
    // With size 4 the store has 12 bytes, and indexes 4 to 11 must still be 0xAA after the call.
    // The extra bytes also keep the pointer non-null when size is 0.
    Bytes storage(size + 8, 0xAA);
    // A value that no test expects, so a decoder that leaves the length unset fails the caller's
    // check.
    length = 12345;
    EXPECT_EQ(DAL_OK, DALRestoreNulStrCode(text, storage.data(), size, &length));
    for (size_t i = size; i < storage.size(); ++i)
        EXPECT_EQ(0xAA, storage[i]) << "written past the buffer at " << i;
    // The length counts the bytes in the text, not those written, so it can exceed size. Ten bytes
    // decoded into a buffer of 4 give length 10, and this loop then checks nothing.
    for (size_t i = length; i < size; ++i)
        EXPECT_EQ(0, storage[i]) << "not zeroed at " << i;
    storage.resize(size);
    return storage;
}

// 1,000 bytes running through every value, 0 and 254 included.
Bytes LongDump()
{
    Bytes bytes(1000);
    // 7 and 256 share no factor, so the first 256 steps give 256 different values. Index 0 gives 0
    // and index 146 gives 254 (1022 - 3 * 256).
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 % 256);
    return bytes;
}

// What a dump reads back as: 254 cannot be told from 0.
Bytes AsReadBack(Bytes bytes)
{
    // The text form writes a zero byte as "254", the same group that byte 254 gives, so the
    // decoder has to pick one and returns 0.
    for (auto& b : bytes)
        if (b == 254)
            b = 0;
    return bytes;
}

TEST(DumpCodec, TextFormRoundTrips)
{
    struct Case {
        char const* what;
        Bytes bytes;
        std::string text;
        // Kept apart from the input bytes because the round trip loses information: {254} comes
        // back as {0}.
        Bytes back;
    } const cases[] = {
        {"zero between", {1, 0, 255}, "001254255", {1, 0, 255}},
        {"254 reads as 0", {254}, "254", {0}},
        {"empty", {}, "", {}},
        {"padded groups", {0x41, 0x00, 0x0A}, "065254010", {0x41, 0x00, 0x0A}},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.text, Encode(c.bytes)) << c.what;
        unsigned long length = 0;
        Bytes const got = Decode(c.text, c.back.size(), length);
        EXPECT_EQ(c.back.size(), length) << c.what;
        EXPECT_EQ(c.back, got) << c.what;
    }
}

TEST(DumpCodec, DecodesGroupsAsAtoiReadsThem)
{
    // These texts go only through the decoder. Each group of three characters gives a byte and a
    // shorter rest gives one more, so the 7 characters of "0010022" split into 001, 002 and 2.
    // "999" keeps its low eight bits, 231.
    struct Case {
        char const* what;
        std::string text;
        Bytes back;
    } const cases[] = {
        {"7 characters: last byte from one digit", "0010022", {1, 2, 2}},
        {"group without digits", "abc001", {0, 1}},
        {"low eight bits", "999", {999 % 256}},
        {"two trailing digits", "00112", {1, 12}},
    };
    for (auto const& c : cases) {
        unsigned long length = 0;
        // The buffer is larger than each expected result, so Decode also checks the zeroed tail,
        // and the comparison below is limited to the expected prefix.
        Bytes const got = Decode(c.text, 8, length);
        EXPECT_EQ(c.back.size(), length) << c.what;
        EXPECT_EQ(c.back, Bytes(got.begin(), got.begin() + c.back.size())) << c.what;
    }
}

TEST(DumpCodec, EncoderAppends)
{
    unsigned char first[] = {1, 2};
    unsigned char second[] = {0};
    // Starting with text already present shows that the encoder neither clears nor overwrites its
    // output: "x", then "001002", then "254" for the zero byte.
    std::string text = "x";
    EXPECT_EQ(DAL_OK, DALChangeNulStrCode(first, sizeof first, text));
    EXPECT_EQ(DAL_OK, DALChangeNulStrCode(second, sizeof second, text));
    EXPECT_EQ("x001002254", text);
    EXPECT_EQ(0, second[0]); // the caller's bytes are not changed
}

TEST(DumpCodec, ThousandBytes)
{
    Bytes const bytes = LongDump();
    std::string const text = Encode(bytes);
    EXPECT_EQ(3000u, text.size());
    unsigned long length = 0;
    EXPECT_EQ(AsReadBack(bytes), Decode(text, 1000, length));
    EXPECT_EQ(1000UL, length);
}

TEST(DumpCodec, SmallBufferGetsTheFirstBytesAndTheWholeLength)
{
    std::string const text = Encode({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    unsigned long length = 0;
    EXPECT_EQ((Bytes{1, 2, 3, 4}), Decode(text, 4, length));
    EXPECT_EQ(10UL, length);
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}), Decode(text, 16, length));
    EXPECT_EQ(10UL, length);
    // With size 0 the guard starts at the first byte, so Decode fails if anything is written,
    // while the length must still be 10.
    Decode(text, 0, length);
    EXPECT_EQ(10UL, length);
    // Longer than any fixed store: the count still covers the whole text.
    Decode(Encode(LongDump()), 3, length);
    EXPECT_EQ(1000UL, length);
}

class DumpTest : public DbTest {
protected:
    void SetUp() override
    {
        Reset({"device_status"});
        // The tests work on row 4. Row 1 is there to show that a write stays within the row it
        // names.
        main().Exec("INSERT INTO device_status (device_status_id) VALUES (1), (4);");
    }
    // Reads the stored text with plain SQL instead of GetStatusDump, so an error shared by the
    // setter and the getter cannot hide itself.
    std::string Column(char const* column, int id = 4)
    {
        return main().Text(
            std::string("SELECT ") + column + " FROM device_status WHERE device_status_id=" + std::to_string(id));
    }
};

TEST_F(DumpTest, StoresTheTextFormInItsColumn)
{
    unsigned char data[] = {1, 0, 255};
    EXPECT_EQ(DAL_OK, DB_Status::SetStatusDump(4, DAL_DEV_STATUS_DUMP_CON_ASB, data, sizeof data));
    EXPECT_EQ("001254255", Column("status_of_asb_dump"));
    EXPECT_EQ("", Column("status_of_prn_dump"));
    EXPECT_EQ("", Column("status_of_asb_dump", 1));

    unsigned char buffer[8];
    unsigned long length = 0;
    EXPECT_EQ(DAL_OK, DB_Status::GetStatusDump(4, DAL_DEV_STATUS_DUMP_CON_ASB, buffer, sizeof buffer, &length));
    EXPECT_EQ(3UL, length);
    EXPECT_EQ((Bytes{1, 0, 255, 0, 0, 0, 0, 0}), Bytes(buffer, buffer + sizeof buffer));

    // An empty dump replaces the stored one.
    EXPECT_EQ(DAL_OK, DB_Status::SetStatusDump(4, DAL_DEV_STATUS_DUMP_CON_ASB, data, 0));
    EXPECT_EQ("", Column("status_of_asb_dump"));
    // The buffer still holds 1, 0, 255 from the read above, so the eight zeros expected below show
    // that an empty dump clears it.
    EXPECT_EQ(DAL_OK, DB_Status::GetStatusDump(4, DAL_DEV_STATUS_DUMP_CON_ASB, buffer, sizeof buffer, &length));
    EXPECT_EQ(0UL, length);
    EXPECT_EQ(Bytes(8, 0), Bytes(buffer, buffer + sizeof buffer));
}

TEST_F(DumpTest, ThousandByteDumpRoundTrips)
{
    Bytes data = LongDump();
    EXPECT_EQ(DAL_OK, DB_Status::SetStatusDump(4, DAL_DEV_STATUS_DUMP_CON_PRN, data.data(), data.size()));
    EXPECT_EQ(Encode(data), Column("status_of_prn_dump"));
    Bytes buffer(1000);
    unsigned long length = 0;
    EXPECT_EQ(DAL_OK, DB_Status::GetStatusDump(4, DAL_DEV_STATUS_DUMP_CON_PRN, buffer.data(), buffer.size(), &length));
    EXPECT_EQ(1000UL, length);
    EXPECT_EQ(AsReadBack(data), buffer);

    // Into a small buffer: its first bytes and the whole length.
    unsigned char small[4];
    EXPECT_EQ(DAL_OK, DB_Status::GetStatusDump(4, DAL_DEV_STATUS_DUMP_CON_PRN, small, sizeof small, &length));
    EXPECT_EQ(1000UL, length);
    // The first four bytes are 0, 7, 14 and 21. None is 254, so they can be compared without
    // AsReadBack.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), Bytes(small, small + 4));
}

TEST_F(DumpTest, ReadsRowsOtherProgramsWroteAndNull)
{
    // Plain SQL bypasses the encoder. Groups are decimal in spite of leading zeros: "010" is 10,
    // not octal 8.
    main().Exec("UPDATE device_status SET status_of_asb_dump='065254010', status_of_prn_dump=NULL "
                "WHERE device_status_id=4;");
    unsigned char buffer[4] = {9, 9, 9, 9};
    unsigned long length = 0;
    EXPECT_EQ(DAL_OK, DB_Status::GetStatusDump(4, DAL_DEV_STATUS_DUMP_CON_ASB, buffer, sizeof buffer, &length));
    EXPECT_EQ(3UL, length);
    EXPECT_EQ((Bytes{0x41, 0, 0x0A, 0}), Bytes(buffer, buffer + 4));

    // Refilled so that the zeros expected after reading the NULL column must come from this call.
    // NULL reads as an empty dump with DAL_OK, not as missing data.
    std::fill(buffer, buffer + 4, 9);
    EXPECT_EQ(DAL_OK, DB_Status::GetStatusDump(4, DAL_DEV_STATUS_DUMP_CON_PRN, buffer, sizeof buffer, &length));
    EXPECT_EQ(0UL, length);
    EXPECT_EQ(Bytes(4, 0), Bytes(buffer, buffer + 4));
}

TEST_F(DumpTest, MissingRow)
{
    unsigned char data[] = {5};
    EXPECT_EQ(DAL_NO_DATA, DB_Status::SetStatusDump(99, DAL_DEV_STATUS_DUMP_CON_ASB, data, sizeof data));
    EXPECT_EQ(0, main().Count("SELECT 1 FROM device_status WHERE status_of_asb_dump<>''"));

    unsigned char buffer[2] = {9, 9};
    // For a missing row the length and the buffer keep the caller's values, unlike the NULL column
    // above, where both are set to zero.
    unsigned long length = 7;
    EXPECT_EQ(DAL_NO_DATA, DB_Status::GetStatusDump(99, DAL_DEV_STATUS_DUMP_CON_ASB, buffer, 2, &length));
    EXPECT_EQ(7UL, length);
    EXPECT_EQ((Bytes{9, 9}), Bytes(buffer, buffer + 2));
}

// Refusals come before any session is opened: with no server to reach they
// still give DAL_ERR_PARAM.
TEST(DumpParams, RefusedWithoutConnecting)
{
    // The accepted selectors in the table expect DAL_ERR_CONNECT, which proves that the server is
    // out of reach and that the DAL_ERR_PARAM rows were decided without it.
    ScopedEnv dead("QUELLOR_DAL_MAIN", qdal_test::DeadConnInfo());
    unsigned char data[] = {1};
    unsigned char buffer[4] = {9, 9, 9, 9};
    unsigned long length = 7;
    // Plain integers are cast to the enum so that the table can pass values next to the accepted
    // 17 and 18, as well as 0 and -1.
    auto set = [&](int selector, unsigned char* bytes) {
        return DB_Status::SetStatusDump(1, static_cast<DAL_DEV_STATUS_DUMP_CON>(selector), bytes, 1);
    };
    auto get = [&](int selector) {
        return DB_Status::GetStatusDump(1, static_cast<DAL_DEV_STATUS_DUMP_CON>(selector), buffer, 4, &length);
    };
    struct Case {
        char const* what;
        // Wrapped so that the call runs in the loop below, not while the table is being built.
        std::function<int()> call;
        int expected;
    } const cases[] = {
        {"set, null data", [&] { return set(17, nullptr); }, DAL_ERR_PARAM},
        {"set 16", [&] { return set(16, data); }, DAL_ERR_PARAM},
        {"set 19", [&] { return set(19, data); }, DAL_ERR_PARAM},
        {"set -1", [&] { return set(-1, data); }, DAL_ERR_PARAM},
        {"get 0", [&] { return get(0); }, DAL_ERR_PARAM},
        {"get 19", [&] { return get(19); }, DAL_ERR_PARAM},
        {"get -1", [&] { return get(-1); }, DAL_ERR_PARAM},
        {"set 17", [&] { return set(17, data); }, DAL_ERR_CONNECT},
        {"set 18", [&] { return set(18, data); }, DAL_ERR_CONNECT},
        {"get 17", [&] { return get(17); }, DAL_ERR_CONNECT},
        {"get 18", [&] { return get(18); }, DAL_ERR_CONNECT},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.expected, c.call()) << c.what;
    // Checked once after the loop because the get calls share this length and buffer: neither a
    // refusal nor a failed connection may change them.
    EXPECT_EQ(7UL, length);
    EXPECT_EQ((Bytes{9, 9, 9, 9}), Bytes(buffer, buffer + 4));
}

} // namespace
