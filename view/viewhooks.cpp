#include "viewhooks.h"

namespace fw {

ViewHooks viewHooks;

} // namespace fw
