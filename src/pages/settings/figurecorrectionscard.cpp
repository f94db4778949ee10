/*
 * Lists the corrections kept by StoredFigures as lines of text in a settings card, and shows the
 * card only while there are some. The constructor builds the card and ends with refresh(), which
 * reads the list, sets the visibility and writes the text. The button dismisses the corrections
 * first and then calls refresh() too, so the card always shows what a new read returns.
 */
#include "pages/settings/figurecorrectionscard.h"

#include "data/databasemanager.h"
#include "data/documents/storedfigures.h"
#include "pages/settings/settingslayoutkit.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The most lines shown. refresh() asks for one more, 21, to learn whether others remain without
// counting them all.
constexpr int kShown = 20;

// Turns a stored figure key into its translated name. A key that none of the tests matches is
// named "Advance Applied", so a further kind of figure needs a test of its own above that line.
QString figureName(const QString& figure)
{
    if (figure == QLatin1String("paid"))
        return LanguageManager::currentText(QStringLiteral("Paid"));
    if (figure == QLatin1String("total"))
        return LanguageManager::currentText(QStringLiteral("Total"));
    if (figure == QLatin1String("tax"))
        return LanguageManager::currentText(QStringLiteral("Tax"));
    if (figure == QLatin1String("due_discount"))
        return LanguageManager::currentText(QStringLiteral("Due Discount"));
    return LanguageManager::currentText(QStringLiteral("Advance Applied"));
}

} // namespace

FigureCorrectionsCard::FigureCorrectionsCard(QWidget* parent)
    : QFrame(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* content = nullptr;
    QFrame* card = SettingsKit::makeSection(&content, QStringLiteral("🧮"), QStringLiteral("Figures put right"),
                                            QStringLiteral("Stored figures that their records did not make"),
                                            QStringLiteral("#0f766e"), this);
    outer->addWidget(card);
    m_list = new QLabel(card);
    m_list->setObjectName(QStringLiteral("figureCorrections"));
    m_list->setWordWrap(true);
    m_list->setTextFormat(Qt::PlainText);
    m_list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    m_dismiss = SettingsKit::makeBtn(QStringLiteral("Mark as Read"), QStringLiteral("#0f766e"), true, 120, 14);
    m_dismiss->setObjectName(QStringLiteral("dismissFigureCorrections"));
    buttons->addWidget(m_dismiss);
    buttons->addStretch();
    content->addLayout(buttons);
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        StoredFigures::dismissCorrections(DatabaseManager::instance().database());
        refresh();
    });
    refresh();
}

void FigureCorrectionsCard::refresh()
{
    DatabaseManager& dm = DatabaseManager::instance();
    // A closed database gives an empty list, which hides the card instead of running a query.
    const QList<StoredFigures::Correction> rows =
        dm.isOpen() ? StoredFigures::corrections(dm.database(), kShown + 1) : QList<StoredFigures::Correction>();
    setVisible(!rows.isEmpty());
    QStringList lines;
    // With 21 rows read, 20 are written and the last one only brings the "and more" line below.
    for (qsizetype i = 0; i < rows.size() && i < kShown; ++i) {
        const StoredFigures::Correction& c = rows.at(i);
        // The sentence is translated with its placeholders still in it, and the values are filled
        // in afterwards, so a translation may reorder them.
        lines << LanguageManager::currentText(QStringLiteral("%1 %2: %3 was %4; its records make %5"))
                     .arg(LanguageManager::currentText(c.documentType == QLatin1String("purchase")
                                                           ? QStringLiteral("Purchase")
                                                           : QStringLiteral("Sale")),
                          c.documentId, figureName(c.figure), UiStyle::money(c.stored), UiStyle::money(c.records));
    }
    if (rows.size() > kShown)
        lines << LanguageManager::currentText(QStringLiteral("and more"));
    m_list->setText(lines.join(QLatin1Char('\n')));
}
