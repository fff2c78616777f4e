#pragma once

#include <QString>
#include <optional>

namespace pellix {

// Decides whether a pattern may be saved as a redaction rule. It runs the pattern through the very engine,
// compile options and limits that redaction uses, so a rule that is saved neither fails every later push
// by running out of time nor corrupts sessions by matching nothing at all.
class RedactionPatternCheck {
public:
    // `text` without the spaces (every Unicode space separator) and horizontal tabs at both ends; line breaks
    // stay.
    static QString trimmed(const QString& text);

    // Why `pattern` does not compile, in words: what is wrong and at which character; none when it compiles.
    // Quick: fine on the main thread while the user types.
    static std::optional<QString> compileError(const QString& pattern);

    // Why `pattern` must not be saved, none when it may. Besides compiling, it searches an empty text and a
    // fixed stress text under redaction's limits: a pattern that matches empty text (which would put markers
    // between characters and hide nothing) or that runs out of time or stack on the stress text is refused.
    // Blocking for up to the time limit: run it off the main thread.
    static std::optional<QString> refusal(const QString& pattern);

    // The fixed text the patterns are tried on: runs of every printable ASCII character and of a few common
    // mixtures and non-ASCII letters, each ended by a character that breaks the run, which is where nested
    // repeats backtrack without end.
    static const QString& stressText();
};

} // namespace pellix
