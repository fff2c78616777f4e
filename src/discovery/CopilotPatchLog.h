#pragma once

#include <QByteArrayView>
#include <nlohmann/json.hpp>

namespace pellix {

// Copilot Chat keeps a ".jsonl" session as a log of patches to one session object, one JSON object per
// line:
//   kind 0  {"v": object}                 the whole session object
//   kind 1  {"k": path, "v": value}       sets the value at the path
//   kind 2  {"k": path, "v": [objects], "i"?}  appends the items to the array at the path, after cutting
//                                         it to length "i" when "i" is given; without "k" the items are
//                                         requests appended to "requests"
//   kind 3  {"k": path}                   deletes the value at the path
// A path is an array of object keys (strings) and array indexes (whole numbers).
//
// Replays every line of `utf8Text` in order and returns the resulting session object (an empty object
// when no line sets one). The caller checks that the text is valid UTF-8. Lines that are empty, not JSON
// objects, of another kind, or whose patch does not fit the object (a path through a missing value, an
// index out of range, a push whose "v" is not an array of objects) change nothing.
nlohmann::json replayCopilotPatchLog(QByteArrayView utf8Text);

} // namespace pellix
