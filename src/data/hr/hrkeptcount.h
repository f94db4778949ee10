#pragma once

#include <QString>

// The counts of the HR histories that grow with the years (recorded leave, salary
// advances), kept between reads while nothing they count has changed: a page show then
// costs a look at one version row instead of a pass over the branch's whole history.
namespace HrKeptCount {

// The single number `countSql` gives (a COUNT statement without bound values, its branch
// scope written into it, so that the text names the list and its filter). 0 when it fails.
int of(const QString& countSql);

} // namespace HrKeptCount
