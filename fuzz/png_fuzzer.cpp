// libFuzzer target for the splash's PNG decoding, what `pack --splash` reads
// from a file it did not make: the chunk walk, the bounded inflate and
// stb_image behind them. A false answer with a reason is the expected end of
// a bad input; a crash, a sanitizer report, an exception or an allocation
// beyond the limit is a find.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "packer/resources/png_pixels.h"
#include "splash/splash_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> file(data, data + size);
  rgba_pixels pixels;
  std::string reason;
  if (!decode_png(file, splash_format::largest_side, pixels, reason) && reason.empty()) {
    __builtin_trap();  // every refusal names its reason
  }
  return 0;
}
