// The job records: CQlrJob and its file lists own deep copies.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quellor_dal.h"

namespace {

// Each field gets a value of its own so that a field copied from the wrong
// place shows. Texts are owned by the fixture.
struct PublishSource {
    // The record's pointers lead into these strings, so a PublishSource must outlive each use of
    // its r and should not be copied: the copy's pointers would still lead to the first object.
    std::string texts[10];
    ST_PUBLISH_JOB_INFO r;
    PublishSource()
    {
        for (int i = 0; i < 10; ++i)
            texts[i] = "text-" + std::to_string(i);
        // Each integer is 100 plus the field's position in the record: publish_count comes after
        // three integers and three texts, hence 106, and process_time is 128. The texts are
        // numbered among themselves, so column_16, the fourth one, holds "text-3".
        r.publish_job_id = 100;
        r.basic_job_id = 101;
        r.publisher_id = 102;
        r.create_time = &texts[0][0];
        r.published_time = &texts[1][0];
        r.update_time = &texts[2][0];
        r.publish_count = 106;
        r.column_7 = 107;
        r.publish_status = 108;
        r.status_factor = 109;
        r.publish_result = 110;
        r.ext_result = 111;
        r.column_12 = 112;
        r.publish_success_count = 113;
        r.publish_error_count = 114;
        r.publish_out_count = 115;
        r.column_16 = &texts[3][0];
        r.column_17 = &texts[4][0];
        r.column_18 = &texts[5][0];
        r.column_19 = &texts[6][0];
        r.column_20 = &texts[7][0];
        r.column_21 = 121;
        r.column_22 = 122;
        r.column_23 = 123;
        r.column_24 = 124;
        r.column_25 = 125;
        r.column_26 = 126;
        r.column_27 = &texts[8][0];
        r.process_time = 128;
        r.column_29 = 129;
        r.column_30 = 130;
        r.publisher_login_name = &texts[9][0];
    }
};

// Every field of a record, integers and texts apart, in memory order.
std::vector<long long> Ints(ST_PUBLISH_JOB_INFO const& c)
{
    // Widened to long long so that fields of different width fit in one vector and compare in a
    // single expectation.
    return {c.publish_job_id, c.basic_job_id, c.publisher_id, c.publish_count, c.column_7, c.publish_status,
        c.status_factor, c.publish_result, c.ext_result, c.column_12, c.publish_success_count, c.publish_error_count,
        c.publish_out_count, c.column_21, c.column_22, c.column_23, c.column_24, c.column_25, c.column_26,
        c.process_time, c.column_29, c.column_30};
}

// The order must match the numbering of PublishSource::texts, because ExpectPublishEqual pairs the
// two by index.
std::vector<char const*> Texts(ST_PUBLISH_JOB_INFO const& c)
{
    return {c.create_time, c.published_time, c.update_time, c.column_16, c.column_17, c.column_18, c.column_19,
        c.column_20, c.column_27, c.publisher_login_name};
}

// Overloads by record type, here and for Texts, let the ExpectCleared template serve both kinds of
// record. A field missing from these lists would go unchecked.
std::vector<long long> Ints(ST_BASIC_JOB_INFO const& b)
{
    return {b.basic_job_id, b.load_stacker, b.eject_stacker, b.job_create_time, b.disk_type, b.write_type,
        b.file_system, b.job_type, b.write_confirmation, b.write_speed, b.disc_data_size, b.specific_data_size,
        b.finalize, b.ink_dry_time, b.print_mode, b.flg_delete_data, b.flg_republishable_job, b.spool_size,
        b.flg_delete, b.publish_mode, b.print_quality};
}

std::vector<char const*> Texts(ST_BASIC_JOB_INFO const& b)
{
    return {b.job_name, b.job_id, b.title, b.write_data_size, b.file_list_file_path, b.publication_id,
        b.publisher_name};
}

// Integers are compared as a whole against the source record, texts one by one: not null, equal in
// content and at a different address. The last point separates a deep copy from a copied pointer.
void ExpectPublishEqual(PublishSource const& s, ST_PUBLISH_JOB_INFO const& c)
{
    EXPECT_EQ(Ints(s.r), Ints(c));
    std::vector<char const*> const texts = Texts(c);
    for (int i = 0; i < 10; ++i) {
        // ASSERT leaves this helper on a null, as the comparisons after it would add nothing; the
        // calling test goes on.
        ASSERT_NE(nullptr, texts[i]) << "text field " << i;
        EXPECT_STREQ(s.texts[i].c_str(), texts[i]) << "text field " << i;
        EXPECT_NE(s.texts[i].c_str(), texts[i]) << "text field " << i << " is not a copy";
    }
}

// Cleared means null for texts, not empty: an empty string would fail here.
template <class Record> void ExpectCleared(Record const& r)
{
    for (long long v : Ints(r))
        EXPECT_EQ(0, v);
    for (char const* t : Texts(r))
        EXPECT_EQ(nullptr, t);
}

TEST(JobRecords, NewJobIsEmptyAndResetKeepsItSo)
{
    CQlrJob job;
    // The first round checks what the constructor leaves, the second what Reset leaves of a job
    // that was already empty.
    for (int round = 0; round < 2; ++round) {
        ExpectCleared(job.GetBasicJob());
        ExpectCleared(job.GetPublishJob());
        EXPECT_TRUE(job.GetDiskImageFileList().IsEmpty());
        EXPECT_TRUE(job.GetLabelDataFileList().IsEmpty());
        job.Reset();
    }
}

TEST(JobRecords, PublishCopyCarriesEveryFieldAndOutlivesTheSource)
{
    CQlrJob job;
    {
        PublishSource source;
        ASSERT_TRUE(job.SetPublishJob(source.r));
        ExpectPublishEqual(source, job.GetPublishJob());
        // Changing both a text and an integer of the source shows that the job shares neither with
        // it.
        source.texts[0][0] = 'X';
        source.r.publish_status = 5;
        EXPECT_STREQ("text-0", job.GetPublishJob().create_time);
        EXPECT_EQ(108, job.GetPublishJob().publish_status);
    }
    // The source is gone; the copy still reads (AddressSanitizer checks the reads).
    EXPECT_STREQ("text-9", job.GetPublishJob().publisher_login_name);
}

TEST(JobRecords, BasicCopyKeepsNullsEmptyTextsAndWide64BitValues)
{
    ST_BASIC_JOB_INFO source;
    CQlrJob::InitBasicJobInfo(&source);
    char name[] = "disc 'one'";
    char empty[] = "";
    source.basic_job_id = 7;
    source.job_name = name;
    source.title = empty;
    // Both sizes lie outside 32 bits. Cut to an int, 9000000000 would read back as 410065408 and
    // -5000000000 as -705032704.
    source.disc_data_size = 9000000000LL;
    source.spool_size = -5000000000LL;
    source.print_quality = 27;

    CQlrJob job;
    ASSERT_TRUE(job.SetBasicJob(source));
    ST_BASIC_JOB_INFO& copy = job.GetBasicJob();
    EXPECT_EQ(7, copy.basic_job_id);
    EXPECT_STREQ("disc 'one'", copy.job_name);
    EXPECT_NE(name, copy.job_name);
    // An empty text must stay an empty text; the fields left as InitBasicJobInfo set them must
    // stay null. The copy may not turn one into the other.
    ASSERT_NE(nullptr, copy.title);
    EXPECT_STREQ("", copy.title);
    EXPECT_EQ(nullptr, copy.job_id);
    EXPECT_EQ(nullptr, copy.publisher_name);
    EXPECT_EQ(9000000000LL, copy.disc_data_size);
    EXPECT_EQ(-5000000000LL, copy.spool_size);
    EXPECT_EQ(27, copy.print_quality);

    // A second set releases the first copies (the leak checker sees any left).
    CQlrJob::InitBasicJobInfo(&source);
    source.load_stacker = 2;
    ASSERT_TRUE(job.SetBasicJob(source));
    EXPECT_EQ(nullptr, job.GetBasicJob().job_name);
    EXPECT_EQ(nullptr, job.GetBasicJob().title);
    EXPECT_EQ(2, job.GetBasicJob().load_stacker);
    // The earlier id 7 is gone too: a set replaces the record whole and does not merge it with the
    // old one.
    EXPECT_EQ(0, job.GetBasicJob().basic_job_id);
}

TEST(JobRecords, SettingAJobsOwnRecordKeepsIt)
{
    CQlrJob job;
    PublishSource source;
    ASSERT_TRUE(job.SetPublishJob(source.r));
    // Source and target are the same record here. SetPublishJob has to finish its copies before it
    // frees the old texts, or it would read freed memory.
    ASSERT_TRUE(job.SetPublishJob(job.GetPublishJob()));
    ExpectPublishEqual(source, job.GetPublishJob());
}

// The Init and Free functions are static and take a pointer, so each must accept null. The second
// half checks that Free also clears the integers and leaves no dangling pointers.
TEST(JobRecords, FreeReleasesAndClearsAndNullIsHarmless)
{
    CQlrJob::InitBasicJobInfo(nullptr);
    CQlrJob::FreeBasicJobInfo(nullptr);
    CQlrJob::InitPublishJobInfo(nullptr);
    CQlrJob::FreePublishJobInfo(nullptr);
    CQlrListFile::InitFileInfo(nullptr);
    CQlrListFile::FreeFileInfo(nullptr);

    ST_PUBLISH_JOB_INFO record;
    CQlrJob::InitPublishJobInfo(&record);
    // Allocated on the heap because FreePublishJobInfo takes the text over and releases it; a
    // literal or a local array must not be put here.
    record.update_time = new char[4]{'a', 'b', 'c', '\0'};
    record.process_time = 9;
    CQlrJob::FreePublishJobInfo(&record);
    ExpectCleared(record);
}

TEST(JobRecords, FileListKeepsOrderNullPathsAndDuplicates)
{
    CQlrListFile list;
    char path[] = "/spool/a.iso";
    ASSERT_TRUE(list.Add(path, 2));
    ASSERT_TRUE(list.Add(nullptr, 3));
    ASSERT_TRUE(list.Add("/spool/a.iso", 2));
    // Altered after the Add: the first element must still read "/spool/a.iso", which shows the
    // path was copied.
    path[1] = 'X';
    ASSERT_EQ(3, list.GetCount());
    EXPECT_EQ(2, list.Get(0)->seq_no);
    EXPECT_STREQ("/spool/a.iso", list.Get(0)->file_path);
    EXPECT_EQ(3, list.Get(1)->seq_no);
    EXPECT_EQ(nullptr, list.Get(1)->file_path);
    // Same path and number as the first element, yet kept as a third one: the list does not drop
    // duplicates.
    EXPECT_STREQ("/spool/a.iso", list.Get(2)->file_path);
}

TEST(JobRecords, RemoveAllThroughTheTemplateFreesTheFiles)
{
    CQlrListFile list;
    list.Add("/a", 1);
    list.Add("/b", 2);
    // Through a reference to the base template, RemoveAll must still free the elements the way the
    // file list does, path included, and not merely drop the pointers.
    CTmpList<ST_FILE_INFO*>& base = list;
    base.RemoveAll(); // the leak checker fails the program if an element survives
    EXPECT_TRUE(list.IsEmpty());
}

// The lists get two and one files so that a mix-up between them shows in the counts before Reset
// is tried.
TEST(JobRecords, ResetEmptiesBothFileListsAndRecords)
{
    CQlrJob job;
    PublishSource source;
    ASSERT_TRUE(job.SetPublishJob(source.r));
    ASSERT_TRUE(job.AddDiskImageFile("/img/1.iso", 1));
    ASSERT_TRUE(job.AddDiskImageFile("/img/2.iso", 2));
    ASSERT_TRUE(job.AddLabelDataFile("/lbl/1.png", 1));
    EXPECT_EQ(2, job.GetDiskImageFileList().GetCount());
    EXPECT_STREQ("/lbl/1.png", job.GetLabelDataFileList().Get(0)->file_path);
    job.Reset();
    EXPECT_TRUE(job.GetDiskImageFileList().IsEmpty());
    EXPECT_TRUE(job.GetLabelDataFileList().IsEmpty());
    ExpectCleared(job.GetPublishJob());
    // Destruction of a job that still holds files frees them.
    ASSERT_TRUE(job.AddLabelDataFile("/lbl/2.png", 2));
}

} // namespace
