#pragma once

#include <QList>
#include <QString>
#include <map>
#include <vector>

#include "records/PlanItem.h"
#include "records/RemoteProject.h"
#include "records/SessionItem.h"
#include "viewmodel/AppState.h"

namespace pellix {

// The fixed records the screenshots show: every display state of a row (local and fresh, pushed, changed
// since the push, near the cleanup limit at both levels, only on the service), two projects, public and
// secret items, several versions and a feature branch. Each list is built once per process, on first use,
// with its dates relative to that moment, so every image of a run shows the same ages.
namespace MockData {

const QList<SessionItem>& sessions();
const std::vector<PlanItem>& plans();
// By session item id.
const std::map<QString, SessionPreviewText>& sessionPreviews();
// By plan file name.
const std::map<QString, QString>& planPreviews();
const std::vector<RemoteProject>& projects();

// All of the above, as a fresh view model takes it.
ScreenshotContent content();

} // namespace MockData
} // namespace pellix
