#pragma once
// LZFSE decompression for the translation catalogs (".json.lzfse"). Reads raw ("bvx-"), LZVN
// ("bvxn"), LZFSE v1 and v2 ("bvx1", "bvx2") blocks up to the end-of-stream marker ("bvx$").
// Every bound is checked: damaged or truncated input gives nullopt, never a crash and never a
// partial result.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::lzfse {

constexpr std::size_t defaultMaxDecodedBytes = std::size_t{64} << 20; // 64 MiB

// The decoded bytes, or nullopt when the input is not a complete, well-formed stream or would
// decode to more than `maxDecodedBytes`.
std::optional<std::string> decompress(std::string_view compressed,
                                      std::size_t maxDecodedBytes = defaultMaxDecodedBytes);

// The same into `decoded`, which is written over (empty on failure). Its storage is reused, so
// decoding one stream after another into the same string spares allocating and clearing the
// output every time.
bool decompress(std::string_view compressed, std::string& decoded,
                std::size_t maxDecodedBytes = defaultMaxDecodedBytes);

} // namespace zelk::lzfse
