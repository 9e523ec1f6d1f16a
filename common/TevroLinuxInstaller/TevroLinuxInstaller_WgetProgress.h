// wget's progress as it writes it to a pipe (the "dot" display it uses when
// its output is not a terminal), read byte by byte as the output arrives:
//
//   --2024-05-17 14:03:09--  https://host/path/name.tevro
//   Length: 10240 (10K) [application/octet-stream]
//        0K .......... .......... .......... .......... .......... 48% 1.23M 0s
//       50K .......... .....                                      100% 2.11M=0.04s
//   ... 'name.tevro' saved [10240/10240]
//
// Each dot is 1 KiB. Only what does not depend on wget's language is read:
// the request line, a header line ending in a bracketed media type (the
// length is its first number), the dots, and the closing "[received/total]".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "TevroLinuxInstaller_Progress.h"

/// The address of one of wget's request lines, read by its structure:
///
///   --2024-05-17 14:03:09--  https://host/path            (first try)
///   --2024-05-17 14:03:12--  (try: 2)  https://host/path  (a retry)
///
/// the date and time between "--" and "--", two blanks, an optional
/// parenthesised note of the try (its wording is wget's language's) with two
/// blanks after it, then the address, everything up to the line's end (a
/// line of that shape whose rest reads otherwise gives all of its rest).
/// False for any other line (a redirect's "Location: ... [following]",
/// "Reusing existing connection to ...", the closing "FINISHED --...--").
bool WgetRequestAddress(std::string_view line, std::string& address);

/// The certificate authority settings of a wget configuration text
/// (wgetrc): the last ca_certificate and ca_directory (wget's spelling rules:
/// any case, '_' and '-' ignored), "" when absent; "~/" is `home`.
struct TWgetCertificates {
  std::string CaCertificate;
  std::string CaDirectory;
};
void ReadWgetCertificates(const std::string& wgetrc, const std::string& home, TWgetCertificates& certificates);

/// The options every wget of the run starts with: --no-config, so that no
/// wgetrc (the user's, root's, WGETRC's or the system's) changes what the run
/// asks for or what wget reports (its request lines above all), then
/// --ca-certificate and --ca-directory as the configuration wget would read
/// for the wizard names them (/etc/wgetrc, then WGETRC or ~/.wgetrc), so that
/// a package server with a certificate authority of its own stays reachable.
std::vector<std::string> WgetBaseArguments();
/// The same as shell text: each argument after a blank, quoted.
std::string WgetBaseOptions();

class TWgetProgressParser {
public:
  /// Reads the next bytes; true when the download's state changed.
  bool Feed(const char* data, size_t size);
  const TDownloadProgress& Current() const { return current_; }
  /// True once a request line was seen: there is a download to show.
  bool Started() const { return started_; }

private:
  bool EndOfLine();
  bool Dot();

  TDownloadProgress current_;
  std::string line_;
  bool started_ = false;
  bool inBody_ = false;    ///< the length was announced; dot lines follow
  bool dotLine_ = false;   ///< the current line is a dot line
  bool dotsDone_ = false;  ///< its dots are over (the rate and time follow)
};
