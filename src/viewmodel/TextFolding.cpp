/*
 * Folds, composes, compares and orders text through ICU, with shortcuts for ASCII, which is its
 * own composed form. Searching runs through searchQuery() and fold(), so both sides must be folded
 * before they are compared. Equality and code point order rest on composed(), while name order
 * rests on the collator's sort keys. The normalizer and the collator are created on first use and
 * shared from then on; if either cannot be had, the functions fall back to simpler results instead
 * of failing.
 */
#include "viewmodel/TextFolding.h"

#include <QLocale>
#include <memory>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "common/Utf16.h"

namespace pellix::TextFolding {

namespace {

// Copies the characters, so the result may outlive `text`. The length is passed because ICU's
// buffer need not end in a zero.
QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Wraps the characters without copying them, so `text` must outlive the result and stay unchanged.
// ICU makes its own copy before it modifies such a string.
icu::UnicodeString alias(const QString& text) {
    return icu::UnicodeString(false, utf16Units(text), static_cast<int32_t>(text.size()));
}

bool isAscii(const QString& text) {
    return QtPrivate::isAscii(QStringView(text));
}

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// A tab is a control character in Unicode, not a space separator, and needs its own test.
bool isTrimmed(UChar32 c) {
    return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

// ICU owns the instance, so it must not be deleted. A failure is remembered as null and not tried
// again.
const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return normalizer;
}

// The collator of the user's locale at secondary strength: letters and accents count, case does not.
const icu::Collator* nameCollator() {
    // The locale is read once, so a later change of it does not affect the order while the program
    // runs.
    static const std::unique_ptr<icu::Collator> collator = [] {
        const QString name = QLocale::system().name();
        const icu::Locale locale =
            name == QLatin1String("C") ? icu::Locale::getRoot() : icu::Locale(name.toLatin1().constData());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> instance(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !instance) {
            return std::unique_ptr<icu::Collator>();
        }
        instance->setStrength(icu::Collator::SECONDARY);
        return instance;
    }();
    return collator.get();
}

} // namespace

QString composed(const QString& text) {
    const icu::Normalizer2* normalizer = nfc();
    if (isAscii(text) || !normalizer) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = alias(text);
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status)) {
        return text;
    }
    // ICU functions return at once when handed a failed status, so an error from the check above
    // must be cleared first.
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = normalizer->normalize(source, status);
    return U_SUCCESS(status) ? toQString(result) : text;
}

QString fold(const QString& text) {
    if (isAscii(text)) {
        return text.toLower();
    }
    icu::UnicodeString lowered = alias(text);
    // The root locale keeps the result the same for every user; under Turkish rules "I" would
    // become a dotless "ı".
    lowered.toLower(icu::Locale::getRoot());
    // Composing comes last: "E" plus a combining acute is lowered to "e" plus the accent and then
    // becomes the single "é".
    return composed(toQString(lowered));
}

bool foldedContains(const QString& text, const QString& foldedQuery) {
    if (!isAscii(text)) {
        return fold(text).contains(foldedQuery);
    }
    // An ASCII text folds to ASCII, so a query with anything else in it cannot occur there.
    if (!isAscii(foldedQuery)) {
        return false;
    }
    const qsizetype length = text.size();
    const qsizetype queryLength = foldedQuery.size();
    const char16_t* data = utf16Units(text);
    const char16_t* query = utf16Units(foldedQuery);
    // In "My App" the query "app" matches at start 3. An empty query matches at once, and one
    // longer than the text never enters the loop.
    for (qsizetype start = 0; start + queryLength <= length; ++start) {
        qsizetype i = 0;
        while (i < queryLength && asciiLower(data[start + i]) == query[i]) {
            ++i;
        }
        if (i == queryLength) {
            return true;
        }
    }
    return false;
}

QString searchQuery(const QString& searchText) {
    const char16_t* data = utf16Units(searchText);
    const int32_t length = static_cast<int32_t>(searchText.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        // Steps over a whole code point, two units for a surrogate pair; `begin` follows only once
        // the character is known to be trimmed.
        U16_NEXT(data, next, length, c);
        if (!isTrimmed(c)) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U16_PREV(data, begin, previous, c);
        if (!isTrimmed(c)) {
            break;
        }
        end = previous;
    }
    // When everything was trimmed, `begin` equals `end` and the query is empty. For two spaces,
    // "Foo" and a tab, mid(2, 3) leaves "Foo", folded to "foo".
    return fold(searchText.mid(begin, end - begin));
}

bool equivalent(const QString& a, const QString& b) {
    if (a == b) {
        return true;
    }
    // ASCII texts are their own composed forms.
    if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return composed(a) == composed(b);
}

bool codePointLess(const QString& a, const QString& b) {
    // Plain UTF-16 comparison would put characters above U+FFFF, stored as surrogates, before
    // U+E000 to U+FFFF. The composed temporaries live until the end of the expression, so the
    // aliases stay valid.
    return alias(composed(a)).compareCodePointOrder(alias(composed(b))) < 0;
}

QByteArray nameSortKey(const QString& text) {
    const icu::Collator* collator = nameCollator();
    if (!collator) {
        return fold(text).toUtf8();
    }
    const char16_t* source = utf16Units(text);
    const auto length = static_cast<int32_t>(text.size());
    QByteArray key(64, Qt::Uninitialized);
    int32_t needed = collator->getSortKey(source, length, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    // getSortKey() reports the full size needed even when the buffer is too small, so one retry at
    // that size suffices.
    if (needed > key.size()) {
        key.resize(needed);
        needed = collator->getSortKey(source, length, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    key.resize(needed);
    return key;
}

} // namespace pellix::TextFolding
