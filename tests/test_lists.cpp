// The list template and the id list.
#include <string>

#include <gtest/gtest.h>

#include "quellor_dal.h"

namespace {

// A record that counts how often it is freed.
struct Counted {
    explicit Counted(int* frees)
        : frees(frees)
    {
    }
    // The count lives outside the record, so it can still be read once the record is gone. The int
    // must outlive each record that points to it.
    ~Counted() { ++*frees; }
    int* frees;
};

// A record list as the library's record lists are made: it owns its records.
class CountedList : public CTmpList<Counted*> {
public:
    // Frees what is left while this class's RemoveAll can still run: inside the base destructor a
    // virtual call no longer reaches this override.
    ~CountedList() override { RemoveAll(); }
    void RemoveAll() override
    {
        // Each record leaves the list before it is deleted, so the list holds no freed pointer and
        // a second call finds nothing to free.
        while (!IsEmpty())
            delete RemoveHead();
    }
};

TEST(TmpList, NewListIsEmpty)
{
    CTmpList<int> list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(0, list.GetCount());
    CIdList ids;
    EXPECT_TRUE(ids.IsEmpty());
    EXPECT_EQ(0, ids.GetCount());
}

TEST(TmpList, KeepsAppendOrderThroughGetAndRemoveHead)
{
    CIdList ids;
    for (int v : {5, 3, 5, 9})
        EXPECT_TRUE(ids.AddTail(v));
    ASSERT_EQ(4, ids.GetCount());
    int const expected[] = {5, 3, 5, 9};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], ids.Get(i));
    for (int v : expected) {
        ASSERT_FALSE(ids.IsEmpty());
        EXPECT_EQ(v, ids.RemoveHead());
    }
    EXPECT_TRUE(ids.IsEmpty());
}

TEST(TmpList, OutsideTheEntriesGivesDefault)
{
    CIdList ids;
    EXPECT_EQ(0, ids.RemoveHead());
    ids.AddTail(7);
    EXPECT_EQ(0, ids.Get(-1));
    EXPECT_EQ(0, ids.Get(1));
    CTmpList<Counted*> records;
    EXPECT_EQ(nullptr, records.Get(0));
    EXPECT_EQ(nullptr, records.RemoveHead());
}

TEST(TmpList, TemplateRemoveAllLeavesRecordsAlive)
{
    int frees = 0;
    Counted a(&frees), b(&frees);
    {
        CTmpList<Counted*> list;
        list.AddTail(&a);
        list.AddTail(&b);
        list.RemoveAll();
        EXPECT_TRUE(list.IsEmpty());
        // Refilled so that the template's destructor, too, runs with a record in the list. The
        // locals a and b end after the check, so frees must still be 0 there.
        list.AddTail(&a);
    }
    EXPECT_EQ(0, frees);
}

TEST(TmpList, RecordListFreesEachRecordOnceThroughTemplateReference)
{
    int frees = 0;
    CountedList list;
    for (int i = 0; i < 3; ++i)
        list.AddTail(new Counted(&frees));
    // Called through the base type, the count reaches 3 only because RemoveAll is virtual.
    CTmpList<Counted*>& as_template = list;
    as_template.RemoveAll();
    EXPECT_EQ(3, frees);
    EXPECT_TRUE(list.IsEmpty());
    as_template.RemoveAll();
    EXPECT_EQ(3, frees);
}

TEST(TmpList, DestroyingRecordListFreesRemainingRecordsOnce)
{
    int frees = 0;
    {
        CountedList list;
        list.AddTail(new Counted(&frees));
        list.AddTail(new Counted(&frees));
        delete list.RemoveHead(); // taken off: the taker frees it
        EXPECT_EQ(1, frees);
    }
    EXPECT_EQ(2, frees);
    {
        CountedList empty;
    }
    EXPECT_EQ(2, frees);
}

TEST(TmpList, DeletingThroughTemplatePointerRunsDerivedDestructor)
{
    int frees = 0;
    CTmpList<Counted*>* list = new CountedList;
    list->AddTail(new Counted(&frees));
    delete list;
    EXPECT_EQ(1, frees);
}

TEST(TmpList, AppendingAndTakingTheHeadInTurnKeepsOrder)
{
    // Used as a queue, across the points where taken entries are dropped.
    CIdList ids;
    int next_in = 0, next_out = 0;
    // Each round adds three and takes two, so the list grows by one. Round 0 adds 0, 1, 2, takes 0
    // and 1 and leaves 2; after 1000 rounds 1000 entries remain.
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 3; ++i)
            ids.AddTail(next_in++);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(next_out++, ids.RemoveHead());
        ASSERT_EQ(next_in - next_out, ids.GetCount());
        ASSERT_EQ(next_out, ids.Get(0));
        ASSERT_EQ(next_in - 1, ids.Get(ids.GetCount() - 1));
    }
    while (!ids.IsEmpty())
        ASSERT_EQ(next_out++, ids.RemoveHead());
    EXPECT_EQ(next_in, next_out);
    // A list that has been drained must start again at position 0.
    ids.AddTail(42);
    EXPECT_EQ(42, ids.Get(0));
    EXPECT_EQ(1, ids.GetCount());
}

TEST(TmpList, LongListReadsByPosition)
{
    CIdList ids;
    int const n = 100000;
    for (int i = 0; i < n; ++i)
        ids.AddTail(i * 2);
    long long sum = 0;
    for (int i = 0; i < ids.GetCount(); ++i)
        sum += ids.Get(i);
    // The sum of i * 2 for i below n is n * (n - 1), here 100000 * 99999 = 9999900000, which no
    // 32-bit int holds.
    EXPECT_EQ(static_cast<long long>(n) * (n - 1), sum);
}

} // namespace
