#include "ui/showntext.h"

#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include <QAbstractButton>
#include <QLabel>

namespace ShownText {

void set(QWidget* w, const QString& english, const QString& shown)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(shown);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(Phrasebook::buttonText(shown));
    else
        return;
    // What the language pass reads back: the source it translates and the text it wrote.
    w->setProperty("i18nOriginalText", english);
    w->setProperty("i18nWrittenText", shown);
}

void set(QWidget* w, const QString& english)
{
    set(w, english, LanguageManager::currentText(english));
}

} // namespace ShownText
