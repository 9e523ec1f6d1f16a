// Questions, hints, general words and the overview labels of the wizard.
#include "TevroSettings.h"  // ManualUrlFirstLine, ManualUrlSecondLine
#include "tevrocorvane_Catalogues.h"

// Builds the wizard's two catalogues and passes each to RegisterCatalogue, the common one first.
// The catalogues are made afresh on each call and none is kept here, so a text changed in
// MakeCommonCatalogue() takes effect with the next registration.
void RegisterWizardCatalogues() {
  RegisterCatalogue(MakeCommonCatalogue());
  RegisterCatalogue(MakeGuiCatalogue());
}

// Pairs each key with its English text under the CommonCatalogue name. Keys are plain strings, so
// the compiler notices neither a misspelt nor a doubled one. An overview label mostly adds
// "overview" to the key of its question, as rsrepo and rsrepooverview do, but rsnetworkaddress
// goes with rsnetworkoverview, so a label's key cannot be derived from the question's. Hints start
// with "rsinfo", yet the rest may differ as well: rsdistr has rsinfodistribution.
TResourceCatalogue MakeCommonCatalogue() {
  // Spaces and line breaks belong to the texts: " Next " and " Back " are padded on both sides,
  // and the overview labels end in ": " because the answer is put straight after them. In the
  // hostname warning the adjacent literals are joined first, then the two manual address lines are
  // added with + while the catalogue is being made, so both must be initialised before this
  // function is called. Some texts depend on others or on how input is treated: the dhcp hint
  // quotes "Yes" and "No" as rsyes and rsno spell them, and the questions tell the user that
  // "auto" and an empty answer have a special meaning. Change these together.
  return MakeCatalogue(
      CommonCatalogue,
      {
          {"rsyes", "Yes"},
          {"rsno", "No"},
          {"rsnext", " Next "},
          {"rsback", " Back "},
          {"rsoverview", "Overview"},
          {"rsinvalidfqdnwarning",
           "tevro-Corvane Warning:\n"
           "We could not find a valid local DNS hostname on this computer. This can lead to problems during the "
           "installation! Please see\n" +
               ManualUrlFirstLine + "\n" + ManualUrlSecondLine + "\nfor more information."},
          {"rssetup", "Please select a setup type:"},
          {"rsdistr", "We recognized the following distribution on this computer:"},
          {"rsinfodistribution", "The following distributions are supported:"},
          {"rsnosupport",
           "Unfortunately, tevro does not support your distribution. Only the following distributions are supported:"},
          {"rsrepo", "(Base-) Repository for the tevro-server installation:"},
          {"rsinforepo", "Source from which tevro will be installed."},
          {"rsreponocache", "(Base-) Repository for the tevro-server installation (without any cache proxy):"},
          {"rsgrafanarepo", "(Base-) Repository for the grafana installation: "},
          {"rsrepokind", "From which repo kind should be installed?"},
          {"rsinforepokind",
           "Select the stability of the installation:\n"
           "Stable is reliable, testing is the beta version, experimental may cause some errors."},
          {"rsucs",
           "What is the password of the administrator of the UCS domain controller (needed for other roles to join)?"},
          {"rsreboot", "May the server reboot if this script is finished?"},
          {"rsinforeboot", "If yes, shortly after the tevro-server is installed, your computer will reboot."},
          {"rsdhcp", "Should we run the tevro dhcp-server on this machine?"},
          {"rsinfodhcp",
           "Select \"No\" if you already have a dhcp-server.\n"
           "Select \"Yes\" if you want to install the dhcp-server on the tevro-server."},
          {"rstftproot", "Which file should the TFTPROOT default symlink point to?"},
          {"rsinfotftproot",
           "Choose \"default.menu\" if you want to show a small menu when no netboot product is on setup (bios only)."},
          {"rsinfonetwork", "Information on the network in which the tevro-server will be installed."},
          {"rsinfonetworksamples",
           "NetworkManager (nmcli) is not installed, so nothing was detected: the values shown are samples. Enter "
           "those of your network."},
          {"rsnetmask", "Netmask (for dhcp):"},
          {"rsnetworkaddress", "Network address (for dhcp):"},
          {"rsdomain", "DNS domain (for dhcp):"},
          {"rsnameserver", "Primary nameserver (for dhcp):"},
          {"rsgateway", "Gateway (option routers for dhcp):"},
          {"rsadminname", "What is the name of the tevro admin user to create? (empty = nothing created)"},
          {"rsinfoadmin", "User to create for the operation of tevro.\nThis user can not manage system settings."},
          {"rsadminpassword", "What is the password of the tevro admin user to create? (empty = nothing created)"},
          {"rsipname", "Set a different IP name (\"auto\" = use automatically determined FQDN of this computer)"},
          {"rsipnumber",
           "Set a different IP number (\"auto\" = use automatically determined IP address of this computer)"},
          // labels of the overview, each followed by the answer
          {"rstevroversionoverview", "Tevro version to install: "},
          {"rsrepooverview", "Repository: "},
          {"rsproxyoverview", "Proxy: "},
          {"rsreponocacheoverview", "Repository (without cache proxy): "},
          {"rsgrafanarepooverview", "Grafana repository: "},
          {"rsbackendoverview", "Backend: "},
          {"rscopymodulesoverview", "Copy modules: "},
          {"rsrepokindoverview", "Repo kind: "},
          {"rsucsoverview", "Password of administrator of UCS domain controller: "},
          {"rsrebootoverview", "Reboot after script is finished: "},
          {"rsdhcpoverview", "Run tevro dhcp-server: "},
          {"rstftprootoverview", "TFTPROOT symlink points to: "},
          {"rsnetmaskoverview", "Netmask: "},
          {"rsnetworkoverview", "Network address: "},
          {"rsdomainoverview", "DNS domain: "},
          {"rsnameserveroverview", "Primary nameserver: "},
          {"rsgatewayoverview", "Gateway: "},
          {"rsadminnameoverview", "Tevro admin user name: "},
          {"rsadminpasswordoverview", "Tevro admin user password: "},
          {"rsipnameoverview", "IP name: "},
          {"rsipnumberoverview", "IP number: "},
          // A second run while one is going on: %1 names the other process.
          {"rsanotherrun",
           "Another installation is running on this computer (%1). Nothing was done; start again when it has "
           "ended."},
      });
}
