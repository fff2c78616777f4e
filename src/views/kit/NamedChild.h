#pragma once

#include <QObject>
#include <QString>

namespace pellix {

// The child of `owner` of type T named `name`, made on first use. Lets views keep state on an object that
// outlives them (the view model) without it knowing their types: views built anew (a theme change, a list
// refresh) find what their predecessors left.
template <typename T>
T& namedChild(QObject& owner, const QString& name) {
    if (auto* child = owner.findChild<T*>(name, Qt::FindDirectChildrenOnly)) {
        return *child;
    }
    auto* child = new T(&owner);
    child->setObjectName(name);
    return *child;
}

} // namespace pellix
