// Keeping the typed passwords out of core dumps.
#pragma once

/// Makes this process non-dumpable and sets its core-file size limit to 0,
/// soft and hard: a crash writes no core file that would hold the passwords
/// typed into the pages, and other processes of the same user cannot attach
/// to it or read its memory. Called first thing at program start.
void ForbidCoreDumps();
