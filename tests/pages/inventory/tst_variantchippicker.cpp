// The multi-select chip field of the size and colour card.

#include "pages/inventory/variantchippicker.h"
#include "support/testmain.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

// Searches the whole panel afresh on each call, so the list shows the boxes as they stand at that
// moment. A caller that keeps the list across a preset change may hold boxes that are gone.
QList<QCheckBox*> chips(const VariantChipPicker& p)
{
    return p.panel()->findChildren<QCheckBox*>();
}

// The name must be that of a button in the panel, as the result of the search is used unchecked.
void click(const VariantChipPicker& p, const char* name)
{
    p.panel()->findChild<QPushButton*>(QLatin1String(name))->click();
}

// Joined with ", " these eight come to exactly 30 characters (16 in the names, 14 in the
// separators), which the summary test relies on.
const QStringList kAlpha{"XS", "S", "M", "L", "XL", "XXL", "3XL", "4XL"};

} // namespace

class TstVariantChipPicker : public QObject
{
    Q_OBJECT

private slots:
    void emptyPickerShowsGreyPlaceholder()
    {
        VariantChipPicker p(QStringLiteral("Select sizes"));
        QCOMPARE(p.text(), QStringLiteral("Select sizes"));
        QCOMPARE(p.property("empty").toBool(), true);
        // With no options there is nothing to select, so the choice and the "empty" property must
        // stay as they were.
        click(p, "chipSelectAll");
        QVERIFY(p.checked().isEmpty());
        QCOMPARE(p.property("empty").toBool(), true);
    }

    void setCheckedMatchesOptionsIgnoringCase()
    {
        VariantChipPicker p(QStringLiteral("Select sizes"));
        p.setPresets(kAlpha, false);
        // "m" and " M " both fall on the preset M and count once. "Custom" matches nothing, so it
        // becomes the ninth option, behind the eight presets.
        p.setChecked({QStringLiteral("m"), QStringLiteral(" M "), QStringLiteral("Custom")});
        QCOMPARE(p.checked(), (QStringList{"M", "Custom"}));
        QCOMPARE(p.options().last(), QStringLiteral("Custom"));
        QCOMPARE(p.options().size(), 9);
        QCOMPARE(p.property("empty").toBool(), false);
        // Counted from the boxes themselves, so that the ticks and checked() are shown to agree.
        int ticked = 0;
        for (QCheckBox* c : chips(p))
            ticked += c->isChecked() ? 1 : 0;
        QCOMPARE(ticked, 2);
    }

    void presetsKeepOrDropCustomChoice()
    {
        VariantChipPicker p(QStringLiteral("Select sizes"));
        p.setPresets(kAlpha, false);
        p.setChecked({QStringLiteral("M"), QStringLiteral("50")});
        // With false, checked options the new list lacks are kept and follow the presets. That
        // holds for the former preset M as well as for the custom 50.
        p.setPresets(QStringList{"26", "28"}, false);
        QCOMPARE(p.options(), (QStringList{"26", "28", "M", "50"}));
        QCOMPARE(p.checked(), (QStringList{"M", "50"}));
        // With true, the same options go and take their ticks with them.
        p.setPresets(QStringList{"26", "28"}, true);
        QCOMPARE(p.options(), (QStringList{"26", "28"}));
        QVERIFY(p.checked().isEmpty());
    }

    void customTextAddsOneOptionSpelledAsFirstTyped()
    {
        VariantChipPicker p(QStringLiteral("Select colours"));
        p.setPresets(QStringList{"Red"}, false);
        auto* field = p.panel()->findChild<QLineEdit*>(QStringLiteral("chipCustom"));
        // Split at the commas: the blank pieces are skipped, "Teal" adds an option, "teal" is the
        // same one again, and "red" only ticks the preset Red.
        field->setText(QStringLiteral(" , ,  Teal, teal,red"));
        click(p, "chipAdd");
        QCOMPARE(p.options(), (QStringList{"Red", "Teal"}));
        QCOMPARE(p.checked(), (QStringList{"Red", "Teal"}));
        QVERIFY(field->text().isEmpty());
    }

    void summaryCutsAfterThirtyCharacters()
    {
        VariantChipPicker p(QStringLiteral("Select sizes"));
        p.setPresets(kAlpha, false);
        click(p, "chipSelectAll");
        QCOMPARE(p.text(), QStringLiteral("XS, S, M, L, XL, XXL, 3XL, 4XL")); // exactly 30
        // The ninth value adds ", 5", so 30 becomes 33 and the text is cut to its first 27
        // characters, an ellipsis and the number chosen. The tool tip still lists all nine.
        p.setChecked(kAlpha + QStringList{"5"});                            // 33 characters
        QCOMPARE(p.text(), QStringLiteral("XS, S, M, L, XL, XXL, 3XL, \u2026 (9)"));
        QCOMPARE(p.toolTip(), QStringLiteral("XS, S, M, L, XL, XXL, 3XL, 4XL, 5"));
        click(p, "chipClear");
        QCOMPARE(p.text(), QStringLiteral("Select sizes"));
        QVERIFY(p.toolTip().isEmpty());
    }

    void gridColumnsFollowLongestOption()
    {
        VariantChipPicker p(QStringLiteral("Select colours"));
        // The longest entry, "Navy Blue" with 9 characters, brings the grid down to three columns;
        // the two-character sizes further down get four.
        p.setPresets(QStringList{"Red", "Navy Blue", "Green", "Blue", "Pink"}, false);
        auto* grid = qobject_cast<QGridLayout*>(chips(p).first()->parentWidget()->layout());
        QVERIFY(grid);
        QCOMPARE(grid->columnCount(), 3);
        p.setPresets(QStringList{"35", "36", "37", "38", "39"}, true);
        // Looked up again, so the test holds whether the picker refills its grid or makes a new
        // one.
        grid = qobject_cast<QGridLayout*>(chips(p).first()->parentWidget()->layout());
        QCOMPARE(grid->columnCount(), 4);
    }

    void uncheckingRemovesTheChoice()
    {
        VariantChipPicker p(QStringLiteral("Select sizes"));
        p.setPresets(kAlpha, false);
        p.setChecked({QStringLiteral("S"), QStringLiteral("L")});
        // Toggles the boxes directly, as a user would, instead of going through setChecked() of
        // the picker. XS is ticked last of all but is expected first, because checked() follows
        // the order of the options.
        for (QCheckBox* c : chips(p)) {
            if (c->text() == QLatin1String("S"))
                c->setChecked(false);
            if (c->text() == QLatin1String("XS"))
                c->setChecked(true);
        }
        QCOMPARE(p.checked(), (QStringList{"XS", "L"}));
    }

    // A change of the choice ticks the boxes it must; only a new option gets a box of its
    // own, and only a dropped option loses its box.
    void changesKeepTheBoxes()
    {
        VariantChipPicker p(QStringLiteral("Select sizes"));
        p.setPresets(kAlpha, false);
        const QList<QCheckBox*> boxes = chips(p);
        QCOMPARE(boxes.size(), kAlpha.size());
        // Compares pointers, not texts: equal size and every old box still present means that no
        // box was replaced, whatever their order.
        auto same = [&] {
            const QList<QCheckBox*> now = chips(p);
            return now.size() == boxes.size() && std::all_of(boxes.begin(), boxes.end(), [&](QCheckBox* b) {
                       return now.contains(b);
                   });
        };
        click(p, "chipSelectAll");
        QVERIFY(same());
        QCOMPARE(p.checked(), kAlpha);
        click(p, "chipClear");
        QVERIFY(same());
        p.setChecked({QStringLiteral("m"), QStringLiteral("XL")});
        QVERIFY(same());
        QCOMPARE(p.checked(), (QStringList{"M", "XL"}));
        int ticked = 0;
        for (QCheckBox* c : chips(p))
            ticked += c->isChecked() ? 1 : 0;
        QCOMPARE(ticked, 2);

        p.panel()->findChild<QLineEdit*>(QStringLiteral("chipCustom"))->setText(QStringLiteral("5XL"));
        click(p, "chipAdd");
        // One box more, and the loop below checks that the eight old ones are still the same
        // objects.
        QCOMPARE(chips(p).size(), kAlpha.size() + 1);
        for (QCheckBox* b : boxes)
            QVERIFY(chips(p).contains(b));
        QCOMPARE(p.checked(), (QStringList{"M", "XL", "5XL"}));

        // New presets: the boxes of the options both lists hold stay, the others go.
        QCheckBox* m = nullptr;
        // M's box is picked out before the presets change, because afterwards the list may point
        // to boxes that no longer exist.
        for (QCheckBox* b : boxes)
            if (b->text() == QLatin1String("M"))
                m = b;
        // XL and 5XL are checked but not in the new list, so they go. M is in both lists and keeps
        // its box and its tick.
        p.setPresets({QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")}, true);
        QCOMPARE(chips(p).size(), 3);
        QVERIFY(chips(p).contains(m));
        QCOMPARE(p.checked(), QStringList{"M"});
        QVERIFY(m->isChecked());
    }

    void markupInCustomValuesStaysText()
    {
        VariantChipPicker p(QStringLiteral("Select colours"));
        p.setChecked({QStringLiteral("<b>Red</b>")});
        QCOMPARE(p.text(), QStringLiteral("<b>Red</b>"));
        // A tool tip that looks like markup is rendered as rich text by Qt, so the value has to be
        // escaped there. The field's own text stays as typed.
        QVERIFY(p.toolTip().contains(QStringLiteral("&lt;b&gt;")));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
ORVANE_TEST_MAIN(TstVariantChipPicker)
#include "tst_variantchippicker.moc"
