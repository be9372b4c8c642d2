// The event pump: routes SDL events to a pending capture, the open form or the action bits.
#pragma once

// Drains the SDL event queue. Returns true at once when the program is to quit (events behind it
// stay queued); otherwise turns newly pressed navigation actions into form commands and returns false.
bool input_poll();
