#pragma once

#include "data/backgroundfilerun.h"

#include <QSqlDatabase>

#include <functional>

// The kept tables whose fill, or whose check against the documents, costs in proportion to
// the shop: the returned invoices' day counts (ReturnedInvoiceDays), the books' day sums
// (BookDaySums) and the search indexes over the products' barcodes and the variants
// (ItemSearchIndex). On a small file the open makes and checks them at once, as before; on
// a large one it leaves them to a run on a thread of its own once the window shows, one
// table to a transaction. Until a table is filled and checked, every read that would use it
// reads the documents (or scans, for a search), as on a file without it. What a run stopped
// by a quit or a crash left undone is found again by the next open: each table's state is
// in the file itself.
//
// Start-up holds the run until the main window is on screen.
class KeptAfterOpen : public BackgroundFileRun
{
    Q_OBJECT

public:
    enum Part : unsigned {
        ReturnedInvoices = 1,
        Expenses = 2,
        Jobs = 4,
        PurchaseReturns = 8,
        SearchIndexes = 16,
    };

    static KeptAfterOpen& instance();

    // Whether `table` holds fewer rows than a pass at open may read (the documents a kept
    // table is filled or checked from).
    static bool smallEnough(const QSqlDatabase& db, const char* table);

    // The open left these parts to the run (on the next turn of the event loop, after the
    // hold).
    void request(unsigned parts);
    // Parts wanted and not yet taken by a run.
    unsigned pending() const { return m_parts; }

    // Tests: the rows a pass at open may read (0 puts back the program's own), and a look
    // after every part a run has done (the parts done so far), on the run's thread; false
    // ends the run there, the rest left undone, as a program killed at that point would.
    static void setOpenLimit(int rows);
    static void setPartWatch(std::function<bool(qint64 parts)> watch);

private:
    KeptAfterOpen();
    Work work() override;
    void resetTests() override;

    unsigned m_parts = 0;
};
