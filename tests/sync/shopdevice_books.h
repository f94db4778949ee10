#pragma once

#include <QStringList>

// The books as the randomized runs read them (the balance sheet against the openings, the
// parts paid into no account), as commands of the shop device.
namespace BooksDay {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace BooksDay
