#pragma once

#include <QString>

class QWidget;

// A label's or a button's text written after the window's language pass (a refresh, an
// edit that retitles a form): `shown` is what the machine's language makes of `english`
// (the caller fills in its figures). The English is kept as the text's source, so a later
// change of language shows it, or its Bengali, again without waiting for the next refresh.
namespace ShownText {

void set(QWidget* w, const QString& english, const QString& shown);
// The same for a text with no figures of its own: shown as the machine's language has it.
void set(QWidget* w, const QString& english);

} // namespace ShownText
