// Captions of the wizard's pages and the texts of their choices.
#include "TevroLinuxInstaller_ResourceStrings.h"
#include "TevroSettings.h"  // ExampleProxy

TResourceCatalogue MakeGuiCatalogue() {
  return MakeCatalogue(GuiCatalogue, {
      {"rscapdistr", "Distribution"},
      {"rscapquery", "Query"},
      {"rscapquery2", "Query (part 2)"},
      {"rscapquery3", "Query (part 3)"},
      {"rscapquerydhcp", "Query (dhcp)"},
      {"rscapqueryuserinfo", "Query (user info)"},
      {"rsstandard", "Standard"},
      {"rscustom", "Custom"},
      {"rscorrect", "If this is correct, please click \"Next\" to continue. If not, please edit the distribution "
                    "and then continue with \"Next\"."},
      {"rsrepoother", "Other:"},
      {"rsproxy", "Proxy to use (" + ExampleProxy + "):"},
      {"rsproxynone", "None"},
      {"rsproxyother", "Other:"},
      {"rsnetmaskother", "Other:"},
      {"rsnetworkaddressother", "Other:"},
      {"rsdomainother", "Other:"},
      {"rsnameserverother", "Other:"},
      {"rsgatewayother", "Other:"},
      {"rsfinish", " Finish "},
      {"rsstartinstallation", "Finally click \"Finish\" to start the installation of tevro-server."},
      // Screen readers name each information icon by this word and its question.
      {"rsinformation", "Information"},
  });
}
