#pragma once

#include <QString>

namespace pellix {

// The result of one push of an automatic pass, as the pass's summary notification words it.
struct PushOutcome {
    QString name;
    QString project;
    bool isSession = true;
    bool success = false;

    friend bool operator==(const PushOutcome&, const PushOutcome&) = default;
};

} // namespace pellix
