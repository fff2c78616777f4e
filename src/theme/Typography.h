#pragma once

#include <QList>
#include <QString>

namespace pellix::Typography {

// The family every view sets its text in.
inline constexpr char family[] = "JetBrains Mono";

// Registers JetBrains Mono regular and bold from the resource bundle for this process. Only the first call
// of the process does anything; a missing bundle ends the process (see ResourceBundle::module), a missing or
// unreadable font file is skipped without a message.
void registerFonts();

// The application-font ids the first registration obtained (none for a file that failed).
const QList<int>& registeredFontIds();

} // namespace pellix::Typography
