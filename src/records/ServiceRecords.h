#pragma once

// Every record in which the service answers.
#include "records/Account.h"
#include "records/DecodeError.h"
#include "records/ExportStatus.h"
#include "records/ListResponses.h"
#include "records/RemotePlan.h"
#include "records/RemoteProject.h"
#include "records/RemoteSession.h"
#include "records/RemoteSkill.h"
#include "records/StorageUsage.h"
