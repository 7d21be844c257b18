#pragma once

namespace rizuze {

// The order indexes the counters, the log columns and every per-state loop.
enum HealthState : int { Healthy, Latent, Carrier, Sick, Critical, Recovered, Dormant, Dead };

}  // namespace rizuze
