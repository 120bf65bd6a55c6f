// rigcheck's bench mode (--probe): for a builder with a meter or a scope.
// Each key sets one supply, socket line, counter step or latch byte and
// holds it until the next key; the screen shows the lines as set and as the
// status register reads them, and what each socket pin should measure.
#pragma once

// Runs the bench mode on the board Init has found and made safe; ends
// through Exit (q, or the end of input) or through a break, as the self-test
// does.
[[noreturn]] void Probe();
