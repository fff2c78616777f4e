#include "discovery/MarkerSearch.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pellix;

namespace {

// Bytes rich in what the search looks at: whole markers, markers with one byte changed, and the quotes,
// letters and line feeds they are made of.
std::string markerSoup(size_t length, unsigned seed) {
    std::mt19937 random(seed);
    const std::string_view markers[] = {kUserTypeMarker, kAssistantRoleMarker, kToolResultMarker, kSidechainMarker};
    const std::string_view letters = "\"\n\r:tursaiS_lyep ";
    std::string bytes;
    while (bytes.size() < length) {
        std::string piece(markers[random() % 4]);
        switch (random() % 3) {
        case 0:
            break;
        case 1:
            piece[random() % piece.size()] = letters[random() % letters.size()];
            break;
        default:
            piece = std::string(1, letters[random() % letters.size()]);
            break;
        }
        bytes += piece;
    }
    bytes.resize(length);
    return bytes;
}

struct BitMaps {
    std::vector<uint64_t> lineFeeds;
    std::vector<uint64_t> candidates;
    bool operator==(const BitMaps&) const = default;
};

constexpr uint64_t kUntouched = 0x5a5a5a5a5a5a5a5aULL;

// The bit maps of `count` bytes at `shift` in an allocation of exactly `shift + size` bytes, so that a read past
// the end is the sanitizer's to catch; one word more than needed checks that nothing is written past them.
BitMaps search(const std::string& bytes, size_t shift, size_t count, size_t size, MarkerSearchKernel kernel) {
    const auto copy = std::make_unique<char[]>(shift + size);
    std::memcpy(copy.get() + shift, bytes.data(), size);
    const size_t words = (count + 63) / 64;
    BitMaps maps{std::vector<uint64_t>(words + 1, kUntouched), std::vector<uint64_t>(words + 1, kUntouched)};
    findMarkerCandidates(copy.get() + shift, count, size, maps.lineFeeds.data(), maps.candidates.data(), kernel);
    EXPECT_EQ(maps.lineFeeds.back(), kUntouched);
    EXPECT_EQ(maps.candidates.back(), kUntouched);
    maps.lineFeeds.pop_back();
    maps.candidates.pop_back();
    return maps;
}

bool bitSet(const std::vector<uint64_t>& map, size_t at) {
    return (map[at / 64] >> (at % 64)) & 1;
}

// Every kernel the processor runs gives the byte-by-byte bit maps, at every alignment and wherever the counted
// and the readable bytes end; those show every line feed and every whole marker, and nothing past `count`.
TEST(MarkerSearch, KernelsAgreeAndShowEveryLineFeedAndMarker) {
    const std::string bytes = markerSoup(1500, 3);
    std::vector<MarkerSearchKernel> kernels;
    if (bestMarkerSearchKernel() != MarkerSearchKernel::bytewise) {
        kernels.push_back(MarkerSearchKernel::sse2);
    }
    if (bestMarkerSearchKernel() == MarkerSearchKernel::avx2) {
        kernels.push_back(MarkerSearchKernel::avx2);
    }
    const std::pair<size_t, size_t> ends[] = {{1500, 1500}, {1024, 1500}, {1024, 1036}, {1024, 1035}, {1000, 1011},
                                              {140, 140},   {128, 140},   {64, 76},     {64, 75},     {13, 13},
                                              {12, 12},     {1, 1},       {0, 0}};
    for (const auto& [count, size] : ends) {
        const BitMaps expected = search(bytes, 0, count, size, MarkerSearchKernel::bytewise);
        for (size_t at = 0; at < count; ++at) {
            ASSERT_EQ(bitSet(expected.lineFeeds, at), bytes[at] == '\n') << at;
            for (const std::string_view marker :
                 {kUserTypeMarker, kAssistantRoleMarker, kToolResultMarker, kSidechainMarker}) {
                if (at + marker.size() <= size && bytes.compare(at, marker.size(), marker) == 0) {
                    ASSERT_TRUE(bitSet(expected.candidates, at)) << marker << " at " << at;
                }
            }
        }
        for (size_t at = count; at < 64 * expected.lineFeeds.size(); ++at) {
            ASSERT_FALSE(bitSet(expected.lineFeeds, at) || bitSet(expected.candidates, at)) << at;
        }
        for (const MarkerSearchKernel kernel : kernels) {
            for (size_t shift = 0; shift < 64; ++shift) {
                ASSERT_EQ(search(bytes, shift, count, size, kernel), expected)
                    << "kernel " << int(kernel) << ", " << count << " of " << size << " bytes at +" << shift;
            }
        }
    }
}

} // namespace
