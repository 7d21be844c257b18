#include "rizuze/views.h"

namespace rizuze {

void run(World&) { throw rudazu::Not_implemented("run"); }

}  // namespace rizuze
