#include "util/os_error.h"

#include <cstring>

namespace pellux {
namespace {

// strerror itself may hand every thread the same buffer. strerror_r comes in
// two forms: the GNU one answers the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* text_of(const char* answered, const char*) { return answered; }
[[maybe_unused]] const char* text_of(int failed, const char* buffer) {
  return failed == 0 ? buffer : nullptr;
}

std::string system_text(int error_number) {
  char buffer[256] = "";
#ifdef _WIN32
  const char* text = strerror_s(buffer, sizeof buffer, error_number) == 0 ? buffer : nullptr;
#else
  const char* text = text_of(strerror_r(error_number, buffer, sizeof buffer), buffer);
#endif
  if (!text || !*text) return "Unknown error " + std::to_string(error_number);
  return text;
}

}  // namespace

std::string os_error_text(int error_number) {
  return system_text(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace pellux
