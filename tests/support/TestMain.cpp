// The main of the GoogleTest programs: the wizard's catalogues registered,
// as the program's start-up does, then the tests.
#include <gtest/gtest.h>

#include "tevrocorvane_Catalogues.h"

int main(int argc, char** argv) {
  RegisterWizardCatalogues();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
