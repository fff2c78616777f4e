#include "discovery/MarkerSearch.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PELLIX_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace pellix {

namespace {

// The filter looks at a handful of bytes after a double quote, enough to tell the markers from almost every
// other JSON string. `"type":"user"` and `"role":"assistant"` are a four-letter key, then the value's quote
// and first letter; `"tool_result"` and `"isSidechain"` are eleven letters between quotes, told apart from
// other such strings by one letter each.
constexpr size_t kValueQuote = 7;
constexpr size_t kValueLetter = 8;
constexpr size_t kClosingQuote = 12;
constexpr size_t kToolResultLetter = 6;
constexpr size_t kSidechainLetter = 3;
constexpr size_t kLookAhead = kClosingQuote;

static_assert(kUserTypeMarker[kValueQuote] == '"' && kAssistantRoleMarker[kValueQuote] == '"');
static_assert(kToolResultMarker[kClosingQuote] == '"' && kSidechainMarker[kClosingQuote] == '"');
static_assert(kUserTypeMarker[0] == '"' && kAssistantRoleMarker[0] == '"' && kToolResultMarker[0] == '"' &&
              kSidechainMarker[0] == '"');
// A candidate whose look-ahead would leave the bytes cannot hold a marker either.
static_assert(std::min({kUserTypeMarker.size(), kAssistantRoleMarker.size(), kToolResultMarker.size(),
                        kSidechainMarker.size()}) > kLookAhead);
static_assert(kMarkerOverhang + 1 == std::max({kUserTypeMarker.size(), kAssistantRoleMarker.size(),
                                               kToolResultMarker.size(), kSidechainMarker.size()}));

#ifdef __clang__
// One expression serves vectors and single bytes; for a byte, every operand is a plain comparison.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wbitwise-instead-of-logical"
#endif
// The line feed and candidate flags of the bytes at `at`: one byte when `Bytes` is char, a lane per byte when
// it is a vector. Reads kLookAhead bytes past them.
template <class Bytes>
[[gnu::always_inline]] inline void classify(const char* at, Bytes& lineFeed, Bytes& candidate) {
    Bytes first;
    Bytes sidechainLetter;
    Bytes toolResultLetter;
    Bytes valueQuote;
    Bytes valueLetter;
    Bytes closingQuote;
    __builtin_memcpy(&first, at, sizeof first);
    __builtin_memcpy(&sidechainLetter, at + kSidechainLetter, sizeof first);
    __builtin_memcpy(&toolResultLetter, at + kToolResultLetter, sizeof first);
    __builtin_memcpy(&valueQuote, at + kValueQuote, sizeof first);
    __builtin_memcpy(&valueLetter, at + kValueLetter, sizeof first);
    __builtin_memcpy(&closingQuote, at + kClosingQuote, sizeof first);
    const Bytes zero{};
    lineFeed = first == zero + '\n';
    const auto quote = zero + '"';
    candidate = (first == quote) &
                (((valueQuote == quote) & ((valueLetter == zero + kUserTypeMarker[kValueLetter]) |
                                           (valueLetter == zero + kAssistantRoleMarker[kValueLetter]))) |
                 ((closingQuote == quote) & ((sidechainLetter == zero + kSidechainMarker[kSidechainLetter]) |
                                             (toolResultLetter == zero + kToolResultMarker[kToolResultLetter]))));
}
#ifdef __clang__
#pragma clang diagnostic pop
#endif

// How many leading words whole vectors can fill: their bytes lie within `count`, their look-ahead within `size`.
size_t vectorWords(size_t count, size_t size) {
    return std::min(count / 64, size >= 64 + kLookAhead ? (size - kLookAhead) / 64 : 0);
}

#ifdef PELLIX_X86_VECTORS

using Bytes16 = char __attribute__((vector_size(16)));
using Bytes32 = char __attribute__((vector_size(32)));

uint64_t laneBits(Bytes16 lanes) {
    return static_cast<uint16_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(lanes)));
}

void sse2Words(const char* data, size_t words, uint64_t* lineFeeds, uint64_t* candidates) {
    for (size_t w = 0; w < words; ++w) {
        uint64_t lineFeedBits = 0;
        uint64_t candidateBits = 0;
        for (unsigned quarter = 0; quarter < 4; ++quarter) {
            Bytes16 lineFeed;
            Bytes16 candidate;
            classify(data + 64 * w + 16 * quarter, lineFeed, candidate);
            lineFeedBits |= laneBits(lineFeed) << (16 * quarter);
            candidateBits |= laneBits(candidate) << (16 * quarter);
        }
        lineFeeds[w] = lineFeedBits;
        candidates[w] = candidateBits;
    }
}

[[gnu::target("avx2")]] void avx2Words(const char* data, size_t words, uint64_t* lineFeeds, uint64_t* candidates) {
    for (size_t w = 0; w < words; ++w) {
        uint64_t lineFeedBits = 0;
        uint64_t candidateBits = 0;
        for (unsigned half = 0; half < 2; ++half) {
            Bytes32 lineFeed;
            Bytes32 candidate;
            classify(data + 64 * w + 32 * half, lineFeed, candidate);
            lineFeedBits |= uint64_t(uint32_t(_mm256_movemask_epi8(reinterpret_cast<__m256i>(lineFeed))))
                            << (32 * half);
            candidateBits |= uint64_t(uint32_t(_mm256_movemask_epi8(reinterpret_cast<__m256i>(candidate))))
                             << (32 * half);
        }
        lineFeeds[w] = lineFeedBits;
        candidates[w] = candidateBits;
    }
}

#endif

} // namespace

MarkerSearchKernel bestMarkerSearchKernel() {
#ifdef PELLIX_X86_VECTORS
    static const MarkerSearchKernel best = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? MarkerSearchKernel::avx2 : MarkerSearchKernel::sse2;
    }();
    return best;
#else
    return MarkerSearchKernel::bytewise;
#endif
}

void findMarkerCandidates(const char* data, size_t count, size_t size, uint64_t* lineFeeds, uint64_t* candidates,
                          MarkerSearchKernel kernel) {
    size_t words = 0;
#ifdef PELLIX_X86_VECTORS
    if (kernel != MarkerSearchKernel::bytewise) {
        words = vectorWords(count, size);
        (kernel == MarkerSearchKernel::avx2 ? avx2Words : sse2Words)(data, words, lineFeeds, candidates);
    }
#else
    (void)kernel;
#endif
    for (size_t w = words; 64 * w < count; ++w) {
        uint64_t lineFeedBits = 0;
        uint64_t candidateBits = 0;
        const size_t end = std::min(count, 64 * w + 64);
        for (size_t at = 64 * w; at < end; ++at) {
            if (data[at] != '\n' && data[at] != '"') {
                continue;
            }
            char lineFeed = data[at] == '\n';
            char candidate = 0;
            if (at + kLookAhead < size) {
                classify(data + at, lineFeed, candidate);
            }
            lineFeedBits |= uint64_t(lineFeed & 1) << (at - 64 * w);
            candidateBits |= uint64_t(candidate & 1) << (at - 64 * w);
        }
        lineFeeds[w] = lineFeedBits;
        candidates[w] = candidateBits;
    }
}

} // namespace pellix
