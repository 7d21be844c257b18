#pragma once
// Movement of persons along their walks, folded back into the map at its borders.
#include "rizuze/world.h"

namespace rizuze {

void update_pos(World& w, Time t, Person& p);
void update_motion(World& w, Time t, Person& p);

}  // namespace rizuze
