/*
 * Passes the arguments to ProgramMain and returns its result.
 */
#include "tevro_corvane_pages.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
