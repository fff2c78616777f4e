#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

namespace pellix {

// What a list remembers per item beyond the item itself: whether a push of it runs and its loaded preview.
// Kept by the item's id outside the rows, so a refresh that rebuilds or moves a row keeps both; forget()
// drops the state of items that left the list. Main thread only.
class ItemStates : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isPushing(const QString& id) const;
    void setPushing(const QString& id, bool pushing);
    // The preview of an item as its list stores it (any value type); invalid when none is loaded.
    QVariant preview(const QString& id) const;
    // What the preview was read from (the list's own mark of a file's version), so a changed file is read again.
    QVariant previewSource(const QString& id) const;
    void setPreview(const QString& id, const QVariant& preview, const QVariant& source = {});

    // Keeps the state of `ids` only. Pass every item the list knows, not just the page on screen, so an item
    // that a filter hides keeps its running push.
    void forgetAllBut(const QSet<QString>& ids);

signals:
    void changed(const QString& id);

private:
    struct State {
        bool pushing = false;
        QVariant preview;
        QVariant previewSource;
    };
    QHash<QString, State> m_states;
};

} // namespace pellix
