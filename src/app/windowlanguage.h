#pragma once

#include "ui/languagemanager.h"

#include <QHash>
#include <QObject>
#include <QString>

class QListWidgetItem;
class QWidget;

// Puts the main window's widgets into its language: labels, buttons, check boxes and group
// boxes by their text, line edits by their placeholder, combo boxes item by item, and the
// sidebar's items. Every widget keeps its English source in dynamic properties
// ("i18nOriginalText", "i18nOriginalPlaceholder", "i18nItemSources") and the text it was last
// given, so the window can switch language any number of times and a text its owner changed
// since becomes the new source.
//
// The window asks for one subtree at a time (a page, the header); a pass over the whole
// window would cost in proportion to every page built so far. While Bangla is in force,
// a widget of the window is also translated when it is first polished, which Qt does just
// before the widget is first shown: a widget a page adds after its last pass is never seen
// in English.
class WindowLanguage : public QObject
{
public:
    explicit WindowLanguage(QWidget* window);
    ~WindowLanguage() override;

    bool isBengali() const { return m_bengali; }
    void setBengali(bool bengali);

    // An English text in the window's language.
    QString translate(const QString& source) const;
    // The same for a button's caption, which may also be one of the words drop-downs keep
    // in English.
    QString translateButton(const QString& source) const;
    // The Bengali of an English text, whatever the window's language.
    QString bengali(const QString& source) const;

    // One widget (its own texts, not its children's).
    void widget(QWidget* w);
    // `root` and every widget below it, leaving out the subtree of `skip`.
    void tree(QWidget* root, const QWidget* skip = nullptr);
    void sidebarItem(QListWidgetItem* item, int sourceRole, int writtenRole);

    // Widgets looked at so far, for the tests that check a pass stays on its page.
    quint64 widgetsTouched() const { return m_touched; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    LanguageManager m_phrases;
    bool m_bengali = false;
    bool m_filtering = false;
    quint64 m_touched = 0;
    // What a source was made into, in Bangla: the same source always gives the same text,
    // and a page shows the same captions, figures and names pass after pass, so each is
    // looked up once. Dropped on a change of language.
    mutable QHash<QString, QString> m_bengaliOf;
    mutable QHash<QString, QString> m_buttonOf;
};
