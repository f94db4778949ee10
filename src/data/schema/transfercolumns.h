#pragma once

#include <QSqlDatabase>

// The transfer documents' later columns: the file's open adds them to a file made before
// them, and the transfer service looks again on a file whose open could not.
namespace TransferColumns {

// True when every column is there (now or before); `added` says whether this call added
// some. In one transaction: a failure leaves none of them behind.
bool ensure(QSqlDatabase db, bool* added = nullptr);

} // namespace TransferColumns
