#include "platform/engine/TableFile.h"

namespace vandra::engine {
TableFile::~TableFile() = default;
}
