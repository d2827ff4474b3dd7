// S3M files. (Reader not written yet: every S3M file is refused.)
#include "loader/readers.h"

namespace corvina {

int ReadS3mFile() { return 1; }

void UnpackS3mPattern(uint8_t*, const uint8_t*, size_t) {}

}  // namespace corvina
