// Reading the setup script's verdict from result.conf, through the file in a
// private directory as the installation run reads it.
#include <string>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_InstallationScriptExecuter.h"

using tevro_fuzz::Visible;

namespace {

// The first line read from a result.conf holding `contents`; false when the
// reader refused the file.
bool FirstLine(const std::string& contents, std::string& line) {
  const std::string directory = tevro_fuzz::PrivateDirectory() + "/";
  tevro_fuzz::WriteWholeFile(directory + "result.conf", contents);
  std::string error;
  return ReadResultFile(directory, line, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string contents(reinterpret_cast<const char*>(data), size);

  // Only a file without any line is refused; otherwise the verdict is the
  // file's beginning up to its first line break.
  std::string line;
  const bool read = FirstLine(contents, line);
  FUZZ_CHECK(read == !contents.empty(), Visible(contents) + (read ? " was read" : " was refused"));
  if (read) {
    FUZZ_CHECK(contents.compare(0, line.size(), line) == 0, Visible(line) + " does not begin " + Visible(contents));
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, Visible(line) + " holds a line break");
    FUZZ_CHECK(line.size() == contents.size() || contents[line.size()] == '\n' || contents[line.size()] == '\r',
               Visible(line) + " stops inside the first line of " + Visible(contents));
  }

  // A script that wrote its verdict as a first line, whatever the line end
  // and whatever follows, is read as having written exactly that.
  const char* const breaks[] = {"\n", "\r\n", "\r", ""};
  std::string verdict = line;
  if (!read) verdict = "failed";
  const std::string written = verdict + breaks[size % 4] + (size % 4 == 3 ? "" : contents);
  std::string reread;
  if (!written.empty()) {
    FUZZ_CHECK(FirstLine(written, reread), "refused " + Visible(written));
    FUZZ_CHECK(reread == verdict, Visible(written) + " gave " + Visible(reread) + " instead of " + Visible(verdict));
  }
  return 0;
}
