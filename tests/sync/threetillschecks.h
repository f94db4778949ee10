#pragma once

// The three-device run's end-of-day checks that compare the devices with each other and with
// the server (threetillsrun.h, which includes this after its Run).

namespace ThreeTills {

// What every role is served of the branch is the same on every device: sales, their
// lines, returns and collections' discounts on all three, purchases where the role reads
// them; stock; what each till holds; the conflicts list, of the documents it reads.
inline bool Run::sameEverywhere(QString* error)
{
    QString why;
    const QJsonObject figuresO = owner().json(QStringLiteral("figures STN"), &why).toObject();
    const QJsonObject digestO = owner().json(QStringLiteral("digest STN"), &why).toObject();
    for (Device& d : m_devices) {
        if (&d == &m_devices.front())
            continue;
        const QJsonObject figures = d.till->json(QStringLiteral("figures STN"), &why).toObject();
        const QJsonObject digest = d.till->json(QStringLiteral("digest STN"), &why).toObject();
        QStringList keys{QStringLiteral("sales"), QStringLiteral("due_discounts"), QStringLiteral("returns")};
        if (d.readsPurchases())
            keys << QStringLiteral("purchases");
        for (const QString& key : std::as_const(keys)) {
            if (!sameFigureRows(figuresO.value(key).toArray(), figures.value(key).toArray()))
                return differ(error, key, d, figuresO.value(key), figures.value(key));
        }
        for (const QString& key : {QStringLiteral("stock"), QStringLiteral("sale_lines")}) {
            if (!sameFigureRows(digestO.value(key).toArray(), digest.value(key).toArray()))
                return differ(error, key, d, digestO.value(key), digest.value(key));
        }
        // Where the branch keeps bins, what each bin holds.
        if (m_bins) {
            const QString held = QStringLiteral(
                "SELECT w.code, i.sku, printf('%.3f', s.qty) FROM item_warehouse_stock s JOIN warehouses w ON "
                "w.id=s.warehouse_id JOIN branches b ON b.id=w.branch_id JOIN items i ON i.id=s.item_id WHERE "
                "UPPER(b.code)='STN' AND ABS(s.qty)>=0.0005 ORDER BY w.code, i.sku");
            const QJsonArray onOwner = rowsOn(owner(), held);
            const QJsonArray there = rowsOn(*d.till, held);
            if (!sameFigureRows(onOwner, there))
                return differ(error, QStringLiteral("bins"), d, onOwner, there);
            // ... and what each size and colour holds in each.
            const QString sizes = QStringLiteral(
                "SELECT COALESCE(w.code, '-'), v.sku, printf('%.3f', SUM(s.quantity)) FROM item_variant_stock s "
                "JOIN item_variants v ON v.id=s.variant_id JOIN branches b ON b.id=s.branch_id LEFT JOIN warehouses w "
                "ON w.id=s.warehouse_id WHERE UPPER(b.code)='STN' GROUP BY 1, 2 HAVING ABS(SUM(s.quantity))>=0.0005 "
                "ORDER BY 1, 2");
            const QJsonArray sizesOnOwner = rowsOn(owner(), sizes);
            const QJsonArray sizesThere = rowsOn(*d.till, sizes);
            if (!sameFigureRows(sizesOnOwner, sizesThere))
                return differ(error, QStringLiteral("sizes in bins"), d, sizesOnOwner, sizesThere);
        }
        // What each till holds, as far as each device knows it.
        if (!sameFigureRows(digestO.value(QStringLiteral("known")).toArray(), digest.value(QStringLiteral("known")).toArray())) {
            if (strictTills)
                return differ(error, QStringLiteral("tills"), d, digestO.value(QStringLiteral("known")),
                              digest.value(QStringLiteral("known")));
            if (m_tillsDiffer++ == 0)
                differ(&m_firstTills, QStringLiteral("tills"), d, digestO.value(QStringLiteral("known")),
                       digest.value(QStringLiteral("known")));
        }
        // The entries of what the role reads, and no other.
        const QJsonArray listed = conflictsRead(figuresO.value(QStringLiteral("conflicts")).toArray(), d);
        const QJsonArray there = figures.value(QStringLiteral("conflicts")).toArray();
        if (!sameFigureRows(listed, there))
            return differ(error, QStringLiteral("conflicts"), d, listed, there);
    }
    return true;
}

// The server's copy of every sale, purchase and return each device holds of the branch
// states the figures that device holds (each device's, not only the owner's: a device
// that holds a version of its own after the last sync differs from the server), and the
// server holds no live copy of a document of the branch that the devices do not hold.
inline bool Run::serverAgrees(QString* error)
{
    QString why;
    const qlonglong business =
        owner().ask(QStringLiteral("business"), &why).section(QLatin1Char(' '), 2, 2).toLongLong();
    const QJsonArray records =
        m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
            .value(QStringLiteral("records"))
            .toArray();
    struct Copy
    {
        QJsonObject payload;
        bool deleted = false;
    };
    QHash<QString, Copy> copies; // "<figures key>|<record id>"
    for (const QJsonValue& record : records) {
        const QJsonObject r = record.toObject();
        QString type = r.value(QStringLiteral("record_type")).toString();
        if (type == QLatin1String("sale_return"))
            type = QStringLiteral("sale_returns");
        if (type == QLatin1String("sale_returns"))
            type = QStringLiteral("returns");
        if (type != QLatin1String("sales") && type != QLatin1String("purchases") && type != QLatin1String("returns"))
            continue;
        copies.insert(type + QLatin1Char('|') + r.value(QStringLiteral("record_id")).toString(),
                      {r.value(QStringLiteral("payload")).toObject(), r.value(QStringLiteral("deleted")).toBool()});
    }
    const auto figure = [](const QJsonObject& copy, const char* name) {
        return copy.value(QLatin1String(name)).toVariant().toDouble();
    };
    QSet<QString> held;
    for (Device& d : m_devices) {
        const QJsonObject figures = d.till->json(QStringLiteral("figures STN"), &why).toObject();
        QStringList keys{QStringLiteral("sales"), QStringLiteral("returns")};
        if (d.readsPurchases())
            keys << QStringLiteral("purchases");
        for (const QString& key : std::as_const(keys)) {
            for (const QJsonValue& row : figures.value(key).toArray()) {
                const QStringList cells = row.toString().split(QLatin1Char('|'));
                held.insert(key + QLatin1Char('|') + cells.value(0));
                const auto copy = copies.constFind(key + QLatin1Char('|') + cells.value(0));
                if (copy == copies.cend() || copy->deleted) {
                    *error = QStringLiteral("%1 holds %2, of which the server holds %3")
                                 .arg(d.name(), cells.value(0),
                                      copy == copies.cend() ? QStringLiteral("no copy") : QStringLiteral("a deletion"));
                    return false;
                }
                const bool returned = key == QLatin1String("returns");
                const double total = figure(copy->payload, returned ? "total_amount" : "total");
                const double paid = returned ? 0.0 : figure(copy->payload, "paid");
                const double heldTotal = cells.value(returned ? 2 : 1).toDouble();
                const double heldPaid = returned ? 0.0 : cells.value(2).toDouble();
                if (std::fabs(total - heldTotal) > 0.005 || std::fabs(paid - heldPaid) > 0.005) {
                    *error = QStringLiteral("the server's copy of %1 states %2/%3, %4 holds %5/%6")
                                 .arg(cells.value(0))
                                 .arg(total, 0, 'f', 2)
                                 .arg(paid, 0, 'f', 2)
                                 .arg(d.name())
                                 .arg(heldTotal, 0, 'f', 2)
                                 .arg(heldPaid, 0, 'f', 2);
                    return false;
                }
            }
        }
    }
    // The branch's documents carry its code first in their numbers.
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        // A record a device holds aside with its reason (nothingHeld weighed it) is on none.
        if (!it->deleted && it.key().section(QLatin1Char('|'), 1).startsWith(QLatin1String("STN-")) && !held.contains(it.key())
            && !m_heldAside.contains(it.key().section(QLatin1Char('|'), 1))) {
            *error = QStringLiteral("the server holds %1, which no device holds: %2").arg(it.key(), compactJson(it->payload));
            return false;
        }
    }
    return true;
}

} // namespace ThreeTills
