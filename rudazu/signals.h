#pragma once
// Signals: SIGINT and SIGUSR1 report themselves and end the window's loop as CTRL 'z'
// does; SIGINT then removes the temporary directory and ends the program.

namespace rudazu {

// Handler of SIGINT and SIGUSR1.
void install_signal_handlers();

}  // namespace rudazu
