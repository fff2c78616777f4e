#pragma once

#include <optional>

namespace pellix {

// What the character after a backslash in a JSON string stands for, for every escape but "\uXXXX"; none
// when it begins no such escape.
constexpr std::optional<char16_t> shortEscapeValue(char16_t escaped) {
    switch (escaped) {
    case u'"':
    case u'\\':
    case u'/':
        return escaped;
    case u'b':
        return u'\b';
    case u'f':
        return u'\f';
    case u'n':
        return u'\n';
    case u'r':
        return u'\r';
    case u't':
        return u'\t';
    default:
        return std::nullopt;
    }
}

} // namespace pellix
