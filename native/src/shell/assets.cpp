/*
 * Finds embedded assets by exact path with a linear scan of the table. It inflates one into a
 * string with Brotli's streaming decoder, growing the output buffer until the stream ends. Every
 * failure becomes an Error that names the asset's path.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace pellux::shell {

const EmbeddedAsset* find_asset(std::string_view path) {
  for (const auto& asset : embedded_assets()) {
    if (asset.path == path) {
      return &asset;
    }
  }
  return nullptr;
}

Result<std::string> decompress(const EmbeddedAsset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) {
    return Error{"out of memory while decoding " + std::string(asset.path)};
  }
  std::string out;
  // Text assets compress to roughly a quarter; start there and grow.
  out.resize(asset.brotli.size() * 4 + 1024);
  size_t available_in = asset.brotli.size();
  auto next_in = reinterpret_cast<const uint8_t*>(asset.brotli.data());
  size_t written = 0;
  for (;;) {
    size_t available_out = out.size() - written;
    auto next_out = reinterpret_cast<uint8_t*>(out.data() + written);
    const auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
    // The decoder reports the space it left unfilled, so the bytes written so far are the buffer
    // size minus that space.
    written = out.size() - available_out;
    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) {
          return Error{"corrupt asset " + std::string(asset.path) + ": data after the end of the stream"};
        }
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Doubling keeps what was written, and the next pass resumes at `written`: 10,240
        // compressed bytes start at 41,984, then 83,968.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was handed over at once, so wanting more means the stream ended early.
        return Error{"corrupt asset " + std::string(asset.path) + ": truncated stream"};
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return Error{"corrupt asset " + std::string(asset.path) + ": " +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get()))};
    }
  }
}

}  // namespace pellux::shell
