#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace pellix {

// One notification for the user; `identifier` is new for every notification, so none replaces an earlier
// one, while `threadIdentifier` groups all notifications of the sync engine.
struct UserNotification {
    QString title;
    std::optional<QString> subtitle;
    QString body;
    QString threadIdentifier;
    QString identifier;
};

// Where the sync engine posts its notifications. Tests replace it with a recorder.
class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    // Asks the user's permission to show notifications; `answer` may run later and on any thread.
    virtual void requestPermission(std::function<void(bool granted)> answer) = 0;
    // Shows the notification at once, with the default sound; failures are not reported.
    virtual void post(const UserNotification& notification) = 0;
};

} // namespace pellix
