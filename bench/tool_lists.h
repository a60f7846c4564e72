// Benchmark registries: the seven tool lists filled with a chosen number of
// slots, and a fingerprint of what a run left in them. Written against the
// registry functions alone, so the Windows build seeds Wine's registry and
// the Linux build the stand-in with the same content.
#ifndef KORVANE_BENCH_TOOL_LISTS_H_
#define KORVANE_BENCH_TOOL_LISTS_H_

#include <cstdint>
#include <string>

namespace bench {

// The arguments every benchmark run passes to the tool; edition 5.
constexpr const char* kFolder = "C:\\Program Files\\Korvane";
constexpr const char* kVersion = "5.0";

// Replaces every release's tools key by one holding `slots` occupied slots
// from the first slot up: every tenth of this edition, some of another
// edition, the rest other tools' entries without a marker.
void SeedToolLists(int slots);

// Replaces every release's tools key by release 1000's alone, holding
// `slots` slots of other tools from the first slot up: none of this
// edition, some of another, the rest without a marker. At 20,000 the list
// is full.
void SeedOtherTools(int slots);

// Removes every release's tools key, so that a run touches no tool list.
void RemoveToolLists();

// A digest of every tools key: slot names in order with each entry value's
// type and data. Equal digests mean equal tool lists.
std::uint64_t ToolListDigest();

}  // namespace bench

#endif  // KORVANE_BENCH_TOOL_LISTS_H_
