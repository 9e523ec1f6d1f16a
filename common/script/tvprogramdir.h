// The directory that holds the program's executable.
#pragma once

#include <string>

/// Directory of the running executable as the operating system reports it
/// (/proc/self/exe), without a trailing slash; or the override, when set.
std::string ProgramDirectory();
/// Tests set this to stand in for the executable's directory (empty: none).
void SetProgramDirectoryOverride(const std::string& directory);
