#include "tevro_corvane_pages.h"

int main(int argc, char** argv) { return WizardMain(argc, argv); }
