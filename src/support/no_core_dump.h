#pragma once
// A crash of the program must not leave its memory in a file: the database passwords and the
// connections' buffers live there. The process asks the system not to write it.

// On Linux no core file (a core size of 0, and the process marked as not to be dumped); on
// Windows no fault dialog, and an error report without the heap.
void KeepOutOfCoreDumps();
