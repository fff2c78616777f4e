#pragma once

#include <QFuture>
#include <QString>
#include <exception>
#include <optional>

namespace pellix {

// The text a view shows for a failure: the service client's and the identity's own descriptions, the
// message of any other exception.
QString failureText(const std::exception_ptr& failure);
// The failure a finished future carries, none when it succeeded.
std::optional<QString> failureText(QFuture<void> future);

} // namespace pellix
