#include "fileio.h"

namespace vantrel {

// Ownership moves with the handle; closing is the platform's own.
File::~File() { close(); }

File::File(File&& other) noexcept : h_(other.h_) { other.h_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    h_ = other.h_;
    other.h_ = -1;
  }
  return *this;
}

}  // namespace vantrel
