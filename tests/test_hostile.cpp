// Hostile caller text: one table of texts run through every operation that
// puts caller text into a statement. A text valid in the session's client
// encoding is stored and read back unchanged; an invalid one is refused with
// DAL_ERR_SQL and stores nothing. No call changes a table other than the
// ones it writes.
#include <cstdio>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DbFixture.h"
#include "HostileTexts.h"
#include "Snapshot.h"
#include "quellor_dal.h"

using qdal_test::ChangedTables;
using qdal_test::DbTest;
using qdal_test::Join;
using qdal_test::ScopedEnv;
using qdal_test::Snapshot;

namespace {

using qdal_test::HostileText;

// Shorthand for the shared table, used both for the instantiation at the end of the file and
// through GetParam() in the tests.
std::vector<HostileText> const& Texts() { return qdal_test::HostileTexts(); }

// Writes two lowercase hex digits for each byte, the form PostgreSQL's encode(..., 'hex') gives,
// so the two can be compared as strings. The bytes c3 a9 become "c3a9". The loop variable is
// unsigned on purpose: where plain char is signed, c3 would widen to a negative int, print as
// "ffffffc3" and be cut to "ff".
std::string Hex(std::string const& bytes)
{
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

// The longest text the schema's btree indexes take (job_id, login names,
// setting addresses); a longer one cannot be stored in those columns.
size_t const kIndexable = 2000;

// One instance runs per text and test. SetUp fills the tables and puts the session into the text's
// encoding. Each test then takes one of up to three courses: an invalid text must be refused, a
// valid but over-long one must fail or be missed wherever an indexed column is involved, and the
// others must make the round trip. The fixture's main() connection does the preparing and the
// checking, and the DB_ classes are the code under test.
class HostileTest : public DbTest, public ::testing::WithParamInterface<HostileText> {
protected:
    void SetUp() override
    {
        Reset({"publish_job", "basic_job", "disk_image_files", "label_files", "users", "settings", "logs"});
        qdal_test::SeedPublishMode(main());
        // A bystander in each table the calls write.
        int const basic = static_cast<int>(
            main().Int("INSERT INTO basic_job(job_name, job_id, title) VALUES ('other', 'OTHER', 'other') "
                       "RETURNING basic_job_id;"));
        // The bystander's publish record links to the basic_job row just inserted, so the checks
        // at the end of a test cover a whole foreign job and not loose rows.
        main().Exec("INSERT INTO publish_job(publisher_id, basic_job_id, publish_status) VALUES (9, $1, 4);", {basic});
        main().Exec("INSERT INTO disk_image_files(basic_job_id, seq_no, disk_image_file_path) "
                    "VALUES ($1, 1, '/other.iso');",
            {basic});
        main().Exec("INSERT INTO users(login_name, ad_login_name) VALUES ('bystander', 'bystander');");
        main().Exec("INSERT INTO logs(ext_info) VALUES ('earlier');");
        // A text in another encoding needs a library session in that encoding, which the
        // connection string asks for through its options. The object is held by a member because
        // the setting has to outlast SetUp and cover the test body. For UTF8 texts session_ stays
        // null.
        if (std::string(GetParam().encoding) != "UTF8")
            session_.reset(new ScopedEnv("QUELLOR_DAL_MAIN",
                (qdal_test::MainConnInfo() + " options='-c client_encoding=" + GetParam().encoding + "'").c_str()));
    }
    // Ends the override as soon as the test body is done instead of when the fixture object is
    // destroyed.
    void TearDown() override { session_.reset(); }

    std::string const& text() const { return GetParam().bytes; }
    bool valid() const { return GetParam().valid; }
    // Counts bytes in the text's own encoding, not characters; a text of exactly 2000 bytes still
    // counts as indexable.
    bool indexable() const { return GetParam().bytes.size() <= kIndexable; }

    // The text as an SQL expression, independent of the test's own encoding.
    std::string Sql() const { return "convert_from('\\x" + Hex(text()) + "'::bytea, '" + GetParam().encoding + "')"; }
    // Whether the stored text expression `column` equals the text.
    void ExpectStored(std::string const& query_of_column)
    {
        // The stored value is converted back from the server's encoding and compared as hex, so a
        // mismatch prints readably and the connection's own encoding plays no part. In a UTF8
        // database the LATIN1 byte e9 is stored as c3 a9, and convert_to to LATIN1 gives e9 again.
        // The query must yield at most one row, since it stands as a scalar subquery.
        EXPECT_EQ(Hex(text()),
            main().Text("SELECT encode(convert_to((" + query_of_column + "), '" + GetParam().encoding + "'), 'hex');"));
    }
    // md5 of the rows a query selects, to show bystanders unchanged.
    std::string Rows(std::string const& query)
    {
        // Rows are joined in the order of their text form, because an update may move a row and
        // change the order a plain scan returns. With no rows string_agg gives NULL, which
        // coalesce turns into the empty string so that there is still a digest to compare.
        return main().Text(
            "SELECT md5(coalesce(string_agg(t::text, ',' ORDER BY t::text), '')) FROM (" + query + ") t;");
    }
    // Only `allowed` tables changed since `before`.
    void ExpectOnlyChanged(Snapshot const& before, std::set<std::string> const& allowed)
    {
        // Collects the names before comparing, so one failure message lists all the tables that
        // should have stayed as they were.
        std::set<std::string> unexpected;
        for (std::string const& table : ChangedTables(before, qdal_test::TakeSnapshot(main())))
            // The schema's kept history counts and republishable jobs follow
            // the job tables.
            if (allowed.count(table) == 0 && table != "job_history_count" && table != "job_republishable")
                unexpected.insert(table);
        EXPECT_EQ("(none)", Join(unexpected));
    }
    // With nothing allowed, the two tables that follow the job tables are still exempt from the
    // check.
    void ExpectNothingChanged(Snapshot const& before) { ExpectOnlyChanged(before, {}); }

    // A mutable copy of the text for the char* arguments.
    std::string copy_ = GetParam().bytes;
    // Works for an empty text too, as index 0 of an empty std::string refers to its terminating
    // zero. The pointer leads into copy_, so a test can compare copy_ with text() afterwards to
    // see whether a call wrote into its argument.
    char* mutable_text() { return &copy_[0]; }

private:
    std::unique_ptr<ScopedEnv> session_;
};

// A job description with every text field set to the same text.
struct AllTexts {
    ST_SET_JOB_INFO info{};
    std::vector<std::string> texts;
    AllTexts(std::string const& text, std::string const& job_id)
        : texts(7, text)
    {
        // The job_id goes into an indexed column and so has a value of its own: a test can give it
        // a short one and still send an over-long text through the other six fields.
        texts[1] = job_id;
        // The addresses are taken once the vector has its final size of seven. Growing it or
        // assigning longer strings later would leave the record with dangling pointers.
        info.job_name = &texts[0][0];
        info.job_id = &texts[1][0];
        info.title = &texts[2][0];
        info.write_data_size = &texts[3][0];
        info.file_list_file_path = &texts[4][0];
        info.publication_id = &texts[5][0];
        info.publisher_name = &texts[6][0];
        info.publish_count = 1;
    }
    // The record points into the object's own texts.
    AllTexts(AllTexts const&) = delete;
    AllTexts& operator=(AllTexts const&) = delete;
};

std::string Of(char const* text) { return text == nullptr ? "<null>" : text; }

// Follows one job through SetInfo, Commit, SetFileListFilePath and ConvertJobId, reading it back
// with GetDetail after each step that writes. The invalid course returns early; the over-long
// course first sees SetInfo refused, then joins the valid one with a short job_id.
TEST_P(HostileTest, JobRegistrationAndLookup)
{
    std::string const id_text = indexable() ? text() : "LONG-TEXT";
    // The job starts without a basic_job_id, so the description found later can only have come
    // from SetInfo or from the UPDATE in the invalid course.
    int const job =
        static_cast<int>(main().Int("INSERT INTO publish_job(publisher_id) VALUES (5) RETURNING publish_job_id;"));
    std::string const job_sql = std::to_string(job);
    // Three digests in a row. At this point disk_image_files holds the bystander's file alone, so
    // no filter is needed; the matching expression at the end has to filter by job, because the
    // tested job has added a file by then. Both expressions must keep the same order of parts.
    std::string const bystanders = Rows("SELECT * FROM basic_job WHERE job_id='OTHER'") +
        Rows("SELECT * FROM publish_job WHERE publish_job_id<>" + job_sql) + Rows("SELECT * FROM disk_image_files");
    Snapshot const before = qdal_test::TakeSnapshot(main());
    // Held by pointer because AllTexts can be neither copied nor assigned; the over-long course
    // replaces the whole object.
    std::unique_ptr<AllTexts> description(new AllTexts(text(), text()));
    CQlrListFile images, labels;
    images.Add(text().c_str(), 1);
    labels.Add(text().c_str(), 1);

    if (!valid()) {
        EXPECT_EQ(DAL_ERR_SQL, DB_Job::SetInfo(job, description->info));
        // Give the job a plain description for the calls that need one.
        main().Exec("UPDATE publish_job SET basic_job_id=(SELECT basic_job_id FROM basic_job WHERE job_id='OTHER') "
                    "WHERE publish_job_id=" +
            job_sql + ";");
        // A second snapshot is needed since the UPDATE above changed publish_job itself; compared
        // with the first one, that change would be blamed on the refused calls.
        Snapshot const described = qdal_test::TakeSnapshot(main());
        EXPECT_EQ(DAL_ERR_SQL, DB_Job::Commit(job, images, labels, 77, mutable_text()));
        // Plain files, then the list path is refused: the files go too.
        CQlrListFile plain;
        plain.Add("/plain.iso", 2);
        EXPECT_EQ(DAL_ERR_SQL, DB_Job::Commit(job, plain, plain, 77, mutable_text()));
        EXPECT_EQ(DAL_ERR_SQL, DB_Job::SetFileListFilePath(job, mutable_text()));
        int found = -1;
        EXPECT_EQ(DAL_ERR_SQL, DB_Job::ConvertJobId(mutable_text(), found));
        // The variable went in as -1, so 0 shows that ConvertJobId sets its output even when the
        // statement fails.
        EXPECT_EQ(0, found);
        ExpectNothingChanged(described);
        return;
    }

    if (!indexable()) {
        // Too long for the job_id index: refused whole, nothing stored.
        EXPECT_EQ(DAL_ERR_SQL, DB_Job::SetInfo(job, description->info));
        ExpectNothingChanged(before);
        // The same long text stays in the other six fields, which have no such limit; the job_id
        // becomes "LONG-TEXT".
        description.reset(new AllTexts(text(), id_text));
    }
    ASSERT_EQ(DAL_OK, DB_Job::SetInfo(job, description->info));
    // Besides the bystander there is one basic_job row, so excluding 'OTHER' leaves a single
    // title.
    ExpectStored("SELECT title FROM basic_job WHERE job_id<>'OTHER'");
    {
        CQlrJob read;
        ASSERT_EQ(DAL_OK, DB_Job::GetDetail(job, read));
        ST_BASIC_JOB_INFO const& b = read.GetBasicJob();
        EXPECT_EQ(text(), Of(b.job_name));
        EXPECT_EQ(id_text, Of(b.job_id));
        EXPECT_EQ(text(), Of(b.title));
        EXPECT_EQ(text(), Of(b.write_data_size));
        EXPECT_EQ(text(), Of(b.file_list_file_path));
        EXPECT_EQ(text(), Of(b.publication_id));
        EXPECT_EQ(text(), Of(b.publisher_name));
    }

    // SetInfo has already stored the text as the list path. Overwriting it with 'plain' makes sure
    // that the text read back below was written by Commit.
    main().Exec("UPDATE basic_job SET file_list_file_path='plain' WHERE job_id<>'OTHER';");
    ASSERT_EQ(DAL_OK, DB_Job::Commit(job, images, labels, 77, mutable_text()));
    {
        CQlrJob read;
        ASSERT_EQ(DAL_OK, DB_Job::GetDetail(job, read));
        ASSERT_EQ(1, read.GetDiskImageFileList().GetCount());
        ASSERT_EQ(1, read.GetLabelDataFileList().GetCount());
        EXPECT_EQ(text(), Of(read.GetDiskImageFileList().Get(0)->file_path));
        EXPECT_EQ(text(), Of(read.GetLabelDataFileList().Get(0)->file_path));
        EXPECT_EQ(text(), Of(read.GetBasicJob().file_list_file_path));
        EXPECT_EQ(1, read.GetPublishJob().column_21); // ready
    }

    // The same again, so that the next read proves SetFileListFilePath and not the Commit before
    // it.
    main().Exec("UPDATE basic_job SET file_list_file_path='plain' WHERE job_id<>'OTHER';");
    ASSERT_EQ(DAL_OK, DB_Job::SetFileListFilePath(job, mutable_text()));
    {
        CQlrJob read;
        ASSERT_EQ(DAL_OK, DB_Job::GetDetail(job, read));
        EXPECT_EQ(text(), Of(read.GetBasicJob().file_list_file_path));
    }

    int found = -1;
    if (indexable()) {
        EXPECT_EQ(DAL_OK, DB_Job::ConvertJobId(mutable_text(), found));
        EXPECT_EQ(job, found);
    } else {
        // The over-long job was stored under "LONG-TEXT", so a search for the full text runs
        // without an error, finds no job and sets the output to 0.
        EXPECT_EQ(DAL_NO_DATA, DB_Job::ConvertJobId(mutable_text(), found));
        EXPECT_EQ(0, found);
    }

    EXPECT_EQ(text(), copy_); // the caller's text is not changed
    ExpectOnlyChanged(before, {"basic_job", "publish_job", "disk_image_files", "label_files"});
    EXPECT_EQ(bystanders,
        Rows("SELECT * FROM basic_job WHERE job_id='OTHER'") +
            Rows("SELECT * FROM publish_job WHERE publish_job_id<>" + job_sql) +
            Rows("SELECT * FROM disk_image_files WHERE basic_job_id IN (SELECT basic_job_id FROM "
                 "basic_job WHERE job_id='OTHER')"));
}

// Covers both name columns and the password. The invalid and the over-long course change nothing
// and return early; the last course does the read-only lookups first and the logins after them.
TEST_P(HostileTest, UserLookupsAndLogin)
{
    int user = 0;
    // Without a row for the text, user stays 0 and the courses that return early do not use it.
    if (valid() && indexable()) {
        // The user's names and password are all the text; the stored hash is
        // of the MD5 digest of the password as the server holds it, as the
        // login sends it.
        user = static_cast<int>(main().Int(
            "INSERT INTO users(login_name, ad_login_name, authority, passwd_update_time, passwd_hash) VALUES (" +
            Sql() + ", " + Sql() + ", 1, now(), crypt(md5(" + Sql() + "), gen_salt('bf', 4))) RETURNING user_id;"));
    }
    std::string const bystander = Rows("SELECT * FROM users WHERE login_name='bystander'");
    Snapshot const before = qdal_test::TakeSnapshot(main());

    // Starting values that a successful call would replace: -1 is no user's id, and a result still
    // at DENIED5 shows that Login left it alone.
    int id = -1;
    DAL_LOGIN_RESULT result = DAL_LOGIN_RESULT_DENIED5;
    if (!valid()) {
        EXPECT_EQ(DAL_ERR_SQL, DB_User::GetUserIdFromLoginName(mutable_text(), id));
        EXPECT_EQ(DAL_ERR_SQL, DB_User::GetUserId(mutable_text(), id));
        EXPECT_EQ(DAL_ERR_SQL, DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, text().c_str(), "pw", 0, id, result));
        // The name is that of an existing user and plain, so the refusal here comes from the
        // password; in the call before, it came from the name.
        EXPECT_EQ(DAL_ERR_SQL,
            DB_User::Login(DAL_LOGIN_TYPE_AD_LOGIN_NAME, "bystander", text().c_str(), 0, id, result));
        EXPECT_EQ(-1, id);
        EXPECT_EQ(DAL_LOGIN_RESULT_DENIED5, result);
        ExpectNothingChanged(before);
        return;
    }
    if (!indexable()) {
        // No user can have such a name: looked up, not found.
        EXPECT_EQ(DAL_NO_DATA, DB_User::GetUserIdFromLoginName(mutable_text(), id));
        EXPECT_EQ(DAL_NO_DATA, DB_User::GetUserId(mutable_text(), id));
        // A denied login is not an error: the call returns DAL_OK and the denial stands in result,
        // while id keeps its -1.
        EXPECT_EQ(DAL_OK, DB_User::Login(DAL_LOGIN_TYPE_LOGIN_NAME, text().c_str(), text().c_str(), 1, id, result));
        EXPECT_EQ(DAL_LOGIN_RESULT_DENIED1, result);
        EXPECT_EQ(-1, id);
        ExpectNothingChanged(before);
        return;
    }

    EXPECT_EQ(DAL_OK, DB_User::GetUserIdFromLoginName(mutable_text(), id));
    EXPECT_EQ(user, id);
    // Reset so that the second lookup cannot pass on the id left by the first.
    id = -1;
    EXPECT_EQ(DAL_OK, DB_User::GetUserId(mutable_text(), id));
    EXPECT_EQ(user, id);
    std::string login_name;
    EXPECT_EQ(DAL_OK, DB_User::GetLoginName(user, login_name));
    EXPECT_EQ(text(), login_name);
    CQlrUser detail;
    ASSERT_EQ(DAL_OK, DB_User::GetDetail(user, detail));
    EXPECT_EQ(text(), Of(detail.GetUserInfo()->column_1));
    EXPECT_EQ(text(), Of(detail.GetUserInfo()->column_2));
    // Checked before the logins, because those may write to the users table and are allowed to
    // below.
    ExpectNothingChanged(before);

    // Both name columns hold the text, so either login type must find the same user with the same
    // password.
    for (DAL_LOGIN_TYPE type : {DAL_LOGIN_TYPE_LOGIN_NAME, DAL_LOGIN_TYPE_AD_LOGIN_NAME}) {
        id = -1;
        result = DAL_LOGIN_RESULT_DENIED5;
        EXPECT_EQ(DAL_OK, DB_User::Login(type, text().c_str(), text().c_str(), 1, id, result)) << type;
        EXPECT_EQ(DAL_LOGIN_RESULT_OK, result) << type;
        EXPECT_EQ(user, id) << type;
    }
    EXPECT_EQ(text(), copy_);
    ExpectOnlyChanged(before, {"users"});
    EXPECT_EQ(bystander, Rows("SELECT * FROM users WHERE login_name='bystander'"));
}

// The text serves in turn as section, key and value, through the single calls and the list call.
// The rows HOSTILE/VALUE and HOSTILE/LIST have plain addresses, so a text too long to be an
// address can still be tried as a value.
TEST_P(HostileTest, SettingsGetSetAndSetList)
{
    main().Exec("INSERT INTO settings(section_name, key_name, value) VALUES ('HOSTILE', 'VALUE', 'x0'), "
                "('HOSTILE', 'LIST', 'l0');");
    if (valid() && indexable())
        main().Exec("INSERT INTO settings(section_name, key_name, value, update_time) VALUES (" + Sql() + ", " + Sql() +
            ", 'v0', '2001-02-03 04:05:06');");
    // The section comes from SeedPublishMode in SetUp and is not addressed by any call below.
    std::string const bystanders = Rows("SELECT * FROM settings WHERE section_name='PUBLISH_MODE'");
    Snapshot const before = qdal_test::TakeSnapshot(main());
    char const* t = text().c_str();
    std::string value, time;

    if (!valid()) {
        // First the section is hostile, then the key, so each of the two parameters is refused by
        // itself.
        EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Get(t, "VALUE", value, &time));
        EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Get("HOSTILE", t, value, &time));
        EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set(t, t, "x", nullptr));
        EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set("HOSTILE", "VALUE", t, nullptr));
        // The integer overload of Set; its value is harmless, so the address causes the refusal.
        EXPECT_EQ(DAL_ERR_SQL, DB_Setting::Set(t, t, 5, nullptr));
        // The first element is changed, then the second refused: both undone.
        CQlrListSetting list;
        list.Add("HOSTILE", "LIST", "changed", nullptr);
        list.Add("HOSTILE", "VALUE", t, nullptr);
        EXPECT_EQ(DAL_ERR_SQL, DB_Setting::SetList(list));
        ExpectNothingChanged(before);
        return;
    }

    if (indexable()) {
        ASSERT_EQ(DAL_OK, DB_Setting::Get(t, t, value, &time));
        EXPECT_EQ("v0", value);
        EXPECT_EQ("2001-02-03 04:05:06", time);
        ASSERT_EQ(DAL_OK, DB_Setting::Set(t, t, t, time.c_str()));
        // Also reads the time again after the Set, so the list below carries the row's present
        // update_time and not the one from 2001.
        ASSERT_EQ(DAL_OK, DB_Setting::Get(t, t, value, &time));
        EXPECT_EQ(text(), value);
        // Excluding the two known sections leaves the one row whose address is the text.
        ExpectStored("SELECT value FROM settings WHERE section_name<>'HOSTILE' AND section_name<>'PUBLISH_MODE'");
        CQlrListSetting list;
        list.Add(t, t, "v2", time.c_str());
        // The text is an address in the first element and a value in the second, so a mix-up
        // between elements would show.
        list.Add("HOSTILE", "LIST", t, nullptr);
        EXPECT_EQ(DAL_OK, DB_Setting::SetList(list));
        EXPECT_EQ(DAL_OK, DB_Setting::Get(t, t, value, nullptr));
        EXPECT_EQ("v2", value);
        EXPECT_EQ(DAL_OK, DB_Setting::Set(t, t, 42, nullptr));
        int number = 0;
        // The overload is chosen by the type of the output: the 42 stored through the integer Set
        // comes back as a number.
        EXPECT_EQ(DAL_OK, DB_Setting::Get(t, t, number, nullptr));
        EXPECT_EQ(42, number);
    } else {
        // No setting can have such an address: not found, nothing changed.
        EXPECT_EQ(DAL_NO_DATA, DB_Setting::Get(t, t, value, &time));
        // Set updates existing rows only: an unknown address gives DAL_NO_DATA and no new row.
        EXPECT_EQ(DAL_NO_DATA, DB_Setting::Set(t, t, "x", nullptr));
        // Has to come before the SetList below, which does change the table.
        ExpectNothingChanged(before);
        CQlrListSetting list;
        list.Add("HOSTILE", "LIST", t, nullptr);
        EXPECT_EQ(DAL_OK, DB_Setting::SetList(list));
    }
    // Both courses have put the text into HOSTILE/LIST by now, so the check is shared.
    EXPECT_EQ(DAL_OK, DB_Setting::Get("HOSTILE", "LIST", value, nullptr));
    EXPECT_EQ(text(), value);

    ASSERT_EQ(DAL_OK, DB_Setting::Set("HOSTILE", "VALUE", t, nullptr));
    ASSERT_EQ(DAL_OK, DB_Setting::Get("HOSTILE", "VALUE", value, nullptr));
    EXPECT_EQ(text(), value);

    ExpectOnlyChanged(before, {"settings"});
    EXPECT_EQ(bystanders, Rows("SELECT * FROM settings WHERE section_name='PUBLISH_MODE'"));
}

// One call reads two keys of a section named by the text. The values 7 and 3 differ, so swapped
// fields would show.
TEST_P(HostileTest, PanelSectionRead)
{
    if (valid() && indexable())
        main().Exec("INSERT INTO settings(section_name, key_name, value) VALUES (" + Sql() + ", 'LED_POWER', '7'), (" +
            Sql() + ", 'BUZZER', '3');");
    Snapshot const before = qdal_test::TakeSnapshot(main());
    ST_PANEL_SECTION_VALUES values;
    // Neither stored value is -1, so a field the call did not fill fails its check.
    values.led_power = values.buzzer = -1;
    int const result = DB_Setting::GetPanelSectionValues(text().c_str(), &values);
    if (!valid()) {
        EXPECT_EQ(DAL_ERR_SQL, result);
    } else if (!indexable()) {
        EXPECT_EQ(DAL_NO_DATA, result);
    } else {
        EXPECT_EQ(DAL_OK, result);
        EXPECT_EQ(7, values.led_power);
        EXPECT_EQ(3, values.buzzer);
    }
    ExpectNothingChanged(before);
}

TEST_P(HostileTest, LogWrite)
{
    Snapshot const before = qdal_test::TakeSnapshot(main());
    int const result = DB_Log::Write(DAL_LOG_TYPE(3), 1, 2, 3, 4, mutable_text());
    // Checked before the branch, so it holds for refused texts as well.
    EXPECT_EQ(text(), copy_);
    if (!valid()) {
        EXPECT_EQ(DAL_ERR_SQL, result);
        ExpectNothingChanged(before);
        return;
    }
    EXPECT_EQ(DAL_OK, result);
    // The bystander 'earlier' from SetUp and the new entry.
    EXPECT_EQ(2, main().Int("SELECT count(*) FROM logs;"));
    ExpectStored("SELECT ext_info FROM logs WHERE log_type=3");
    // The bystander was inserted without a log_type and is found under 0; the new entry has type
    // 3, so each query picks a single row.
    EXPECT_EQ("earlier", main().Text("SELECT ext_info FROM logs WHERE log_type=0;"));
    ExpectOnlyChanged(before, {"logs"});
}

// The name of the text becomes the end of the test's name. GoogleTest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, HostileTest, ::testing::ValuesIn(Texts()),
    [](::testing::TestParamInfo<HostileText> const& info) { return std::string(info.param.name); });

} // namespace
