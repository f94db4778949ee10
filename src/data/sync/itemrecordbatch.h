#pragma once

#include <QList>

// While one lives, the product records that writes put into the outbox as updates (each
// with the product's whole variant and serial lists, and its masters) wait, and each
// product's record is queued once when it ends, after the records the writes queued: a
// save of many variants or stock rows of one product costs each of them once instead of
// the whole product each time. It must end inside the transaction that holds the writes,
// so the records commit with them. Nested batches join the outer one; GUI thread only.
class ItemRecordBatch
{
public:
    ItemRecordBatch();
    ~ItemRecordBatch();
    ItemRecordBatch(const ItemRecordBatch&) = delete;
    ItemRecordBatch& operator=(const ItemRecordBatch&) = delete;

    // True when a batch runs and takes the product's record over; false: queue it now.
    static bool defer(int itemId);

private:
    bool m_outer = false;
};
