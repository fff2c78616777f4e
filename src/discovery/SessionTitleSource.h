#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "records/LocalSession.h"

namespace pellix {

// The whole text that a session's title was cut from, and the way it was cut. A secret that the cut splits
// no longer matches its rule, so a title that leaves the machine is made by redacting the whole text first
// and cutting afterwards.
struct SessionTitleSource {
    QString text;
    // Cleans and cuts a text the way the session list made the title of `text`; may give the empty text.
    std::function<QString(const QString&)> cut;
};

// Finds again the text that the session's title was cut from: for Claude Code the index's first prompt or
// the transcript's, for Copilot Chat a request's prompt, whichever cuts to the title. `copilotContents`
// is the session file's content when it has been read already. None when the session has no title or its
// source no longer gives it (the file changed since it was listed).
std::optional<SessionTitleSource> findSessionTitleSource(const LocalSession& session,
                                                         const QByteArray* copilotContents = nullptr);

// The text that the title a session is pushed with is cut from: the one its listed title was cut from, else
// (the file changed since it was listed) the one the listing would cut a title from now. None when the session
// has no title, or its file holds no prompt any more: the listed title is never sent, as a secret that it cuts
// in two no longer matches its rule.
std::optional<SessionTitleSource> uploadTitleSource(const LocalSession& session,
                                                    const QByteArray* copilotContents = nullptr);

} // namespace pellix
