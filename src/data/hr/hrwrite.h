#pragma once

#include <QString>

// What every HR write checks before it starts, and how it answers. The page asks the same
// first and tells the user; these checks stand for callers that skipped it.
namespace HrWrite {

// The outcome of one HR write: `title` is the message box title, `text` what to show.
// A write that succeeded may carry a text to show as well.
struct Result
{
    bool ok = false;
    QString title;
    QString text;
};

Result refused(const QString& title, const QString& text);
Result done(const QString& title = QString(), const QString& text = QString());

// The open database, the permission "hr." + `action` and a writable branch. The branch
// id, or 0 with *refusal filled (`title` names a closed database's refusal).
int gate(const QString& action, const QString& title, Result* refusal);

// Why the open transaction on the main connection can no longer commit (an outbox row it
// needed was refused), never empty.
QString syncFailure();

// The permission refusal in the words of the page's own check.
QString permissionText(const QString& action);

} // namespace HrWrite
