// The console's side of the data layer's hooks: frames before opens and
// closes, the screen and the interrupt key while a record lock is waited
// for, no frame while one is held, the console's process end before the
// run-time error stop and its report line in the console's colours; and the
// line on standard error when a signal stops the program.
#pragma once

// Installs them; each program's entry calls it after startConsole.
void installConsoleDataHooks();
