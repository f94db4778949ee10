#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The expense catalogue the entry dialog offers: twelve built-in categories with their
// titles, and the entries users add, which stay on this device. Also the small helpers the
// expense page and its dialogs share.

QStringList builtinExpenseCategories();
// Titles of exactly that category name; empty for any other text.
QStringList builtinExpenseTitles(const QString& category);
// The built-in categories with the user's own before "Other Expenses"; a user category
// that differs from a known one only in letter case is not listed twice.
QStringList expenseCategories();
QStringList expenseTitlesForCategory(const QString& category);
// Stores the pair unless the catalogue knows it; returns the category as stored (the known
// category's own spelling when one matches, case ignored).
QString saveExpenseCatalogEntry(const QString& category, const QString& title);

// True with the current branch id written out; otherwise warns "Branch required" (All
// Branches mode, no branch, a branch the user may not use) and returns false.
bool expenseWriteBranch(QWidget* parent, int* branchId = nullptr);

// A day-month-year date typed into the search, as the stored "yyyy-MM-dd"; any other text
// unchanged.
QString expenseDateSearchText(const QString& text);

// The compact field look of the expense page and its dialogs.
void compactExpenseFields(QWidget* root);
