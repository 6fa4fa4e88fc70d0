#pragma once

// Both programs hold passwords (the user's, the database account's) while
// they run and need no core file: a crash must not leave them on disk.
// Called first thing in main(): no core file, and no other process of the
// user may read the program's memory (it is no longer "dumpable").
void forbidCoreDumps();
