#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The variant service as the companion screens see it (published to them as `variant`).
// Reads hand the service's answers through unchanged; writes answer with a map holding
// "ok", and "error" when it is false, and emit changed() after a success. Every refusal
// and its wording comes from the service.
class VariantBridge : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit VariantBridge(QObject* parent = nullptr);
    ~VariantBridge() override;

    Q_INVOKABLE bool itemHasVariants(int itemId) const;
    Q_INVOKABLE QVariantList variantsForItem(int itemId, bool activeOnly = true) const;
    Q_INVOKABLE QVariantMap variantMatrix(int itemId, int warehouseId = 0) const;
    Q_INVOKABLE QVariantMap getVariant(int variantId) const;
    Q_INVOKABLE QVariantMap resolveBarcodeOrSku(const QString& code) const;
    Q_INVOKABLE QVariantMap addVariant(const QVariantMap& data);
    Q_INVOKABLE QVariantMap updateVariant(int variantId, const QVariantMap& data);
    Q_INVOKABLE QVariantMap deleteVariant(int variantId);
    Q_INVOKABLE QVariantMap createVariantMatrix(int itemId, const QStringList& sizes, const QStringList& colors,
                                                const QVariantMap& prices = QVariantMap());
    Q_INVOKABLE double variantStock(int variantId, int warehouseId = 0) const;
    Q_INVOKABLE QVariantMap adjustVariantStock(int variantId, double delta, int warehouseId = 0,
                                               const QString& note = QString());
    Q_INVOKABLE QVariantMap setVariantStock(int variantId, double quantity, int warehouseId = 0);
    Q_INVOKABLE QString suggestSku(int itemId, const QString& size, const QString& color) const;
    Q_INVOKABLE QVariantMap setItemHasVariants(int itemId, bool enabled);

signals:
    void changed();

private:
    QVariantMap result(bool ok, const QString& error, const QVariantMap& extra = QVariantMap());
};

