/*
 * Turns a failure into text: the future overload blocks until the future has finished, catches the
 * exception that waiting rethrows and passes it to the other overload, which picks the text by
 * exception type.
 */
#include "views/popover/FailureText.h"

#include "api/APIError.h"

namespace pellix {

QString failureText(const std::exception_ptr& failure) {
    try {
        // `failure` must not be null: rethrowing a null exception_ptr is undefined behaviour.
        std::rethrow_exception(failure);
    } catch (const APIError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

std::optional<QString> failureText(QFuture<void> future) {
    try {
        future.waitForFinished();
    } catch (...) {
        return failureText(std::current_exception());
    }
    return std::nullopt;
}

} // namespace pellix
