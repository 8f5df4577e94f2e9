// Output-file checks of the driver: whether the picture can be written
// to a path without touching what is there now.
#pragma once

// True when a file can be created beside path and path is not a
// directory. Creates nothing that stays and leaves an existing file
// as it is.
bool CanCreateOutput(const char* path);
