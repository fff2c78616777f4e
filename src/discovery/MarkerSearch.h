#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pellix {

// The byte strings that count turns in a transcript once its title is known. They hold no blanks, so they
// match the compact JSON the assistant writes.
inline constexpr std::string_view kUserTypeMarker = R"("type":"user")";
inline constexpr std::string_view kAssistantRoleMarker = R"("role":"assistant")";
inline constexpr std::string_view kToolResultMarker = R"("tool_result")";
inline constexpr std::string_view kSidechainMarker = R"("isSidechain":true)";

// A marker that begins at the end of the bytes seen so far may end up to this many bytes further on.
inline constexpr size_t kMarkerOverhang = kAssistantRoleMarker.size() - 1;

// How `findMarkerCandidates` compares bytes. Every kernel gives the same bit maps; the vector ones exist only
// on x86-64.
enum class MarkerSearchKernel { bytewise, sse2, avx2 };

// The fastest kernel this processor runs.
MarkerSearchKernel bestMarkerSearchKernel();

// Bit maps of the first `count` bytes of `data`, one bit per byte, 64 to a word (bit i of word w is byte
// 64 * w + i), bits past `count` cleared: the line feeds, and the bytes where a marker may begin. Every
// marker that fits within `size` bytes is among the candidates, along with a few other double quotes; each
// still needs comparing whole. Bytes up to `size` (at least `count`) may be looked at, none beyond.
void findMarkerCandidates(const char* data, size_t count, size_t size, uint64_t* lineFeeds, uint64_t* candidates,
                          MarkerSearchKernel kernel = bestMarkerSearchKernel());

} // namespace pellix
