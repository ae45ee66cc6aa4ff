/*
 * Closes the upload handle's descriptor on destruction unless it is negative.
 */
#include "app/app_state.h"

#include <unistd.h>

namespace pellux {

UploadFileHandle::~UploadFileHandle() {
  if (fd >= 0) ::close(fd);
}

}  // namespace pellux
