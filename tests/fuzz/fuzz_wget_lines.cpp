// wget's output as the run reads it: its request lines (WgetRequestAddress,
// RequestedUrls, the HTTPS check) and its progress (TWgetProgressParser).
//
// Input: a byte of choices, then lines, each either a request line put
// together from the bytes (a date, maybe a try's note, an address) or raw
// text; the rest cut into pieces for the progress reader. Properties:
// - a line is a request line exactly when it begins with "--DATE TIME--"
//   and two blanks (digits where the date and time have them), and its
//   address is the rest of the line without a try's note; a request line
//   made from an address gives that address back;
// - the requested addresses of a whole output are those of its request
//   lines in order, whatever line ends separate them (LF, CR LF, CR);
// - the HTTPS check refuses an output without a request line, and for an
//   https:// download one that requested anything not https://;
// - the progress fed in pieces of any size ends in the same state as fed
//   whole; it never reports more bytes than an announced length, and its
//   percentage lies between -1 and 100.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TevroLinuxInstaller_WgetProgress.h"
#include "TevroPackageDownloader.h"

using namespace tevro_fuzz;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The request line's shape, by a reading of its own.
bool Shaped(const std::string& line) {
  const std::string shape = "--dddd-dd-dd dd:dd:dd--  ";
  if (line.size() <= shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !IsDigit(line[i]) : line[i] != shape[i]) return false;
  return true;
}

std::string Date(TFuzzInput& input) {
  std::string date = "2027-01-01 03:34:38";
  for (char& c : date)
    if (IsDigit(c)) c = static_cast<char>('0' + input.Byte() % 10);
  return date;
}

const char* const Addresses[] = {"https://127.0.0.1:4443/v43/", "http://127.0.0.1:9/plain/x",
                                 "https://download.tevro.example.org/testing/linux/localboot/l-tevro-server_1.tevro"};

/// A line and, for a request line made here, the address it holds.
std::string Line(TFuzzInput& input, std::string& address) {
  address.clear();
  const uint8_t how = input.Byte();
  if (how % 3 == 0) return input.Piece(60);
  address = how % 4 == 0 ? input.Piece(30) : Addresses[input.Byte() % 3];
  for (char& c : address)
    if (c == '\n' || c == '\r') c = '_';
  if (address.empty() || address[0] == '(') address = "x" + address;
  std::string note;
  if (how % 5 == 0) note = "(try:" + std::to_string(input.Byte() % 30) + ")  ";
  if (how % 7 == 0) note = "(Versuch: " + std::to_string(input.Byte() % 9) + ")  ";
  return "--" + Date(input) + "--  " + note + address;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(line);
      line.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    line += text[i];
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzInput input(data, size);
  const uint8_t choices = input.Byte();
  const char* const ends[] = {"\n", "\r\n", "\r"};
  std::string output;
  std::vector<std::string> expected;
  const int count = choices % 12;
  for (int i = 0; i < count; ++i) {
    std::string made;
    const std::string line = Line(input, made);
    std::string address;
    const bool request = WgetRequestAddress(line, address);
    FUZZ_CHECK(request == Shaped(line), Visible(line) + (request ? " taken for" : " not taken for") + " a request");
    if (request) {
      FUZZ_CHECK(
          line.size() >= address.size() && line.compare(line.size() - address.size(), address.size(), address) == 0,
          "the address " + Visible(address) + " does not end " + Visible(line));
    }
    if (!made.empty()) FUZZ_CHECK(address == made, Visible(line) + " gave " + Visible(address));
    output += line + ends[(choices >> 4) % 3];
  }
  for (const std::string& line : Lines(output)) {
    std::string address;
    if (WgetRequestAddress(line, address)) expected.push_back(address);
  }
  const std::vector<std::string> requested = RequestedUrls(output);
  FUZZ_CHECK(requested == expected, "requested " + Visible(requested) + ", the lines say " + Visible(expected));

  for (const std::string url : {"https://127.0.0.1:4443/v43/", "http://127.0.0.1:9/interp/"}) {
    bool stayed = !requested.empty();
    if (url.rfind("https://", 0) == 0)
      for (const std::string& address : requested) stayed = stayed && address.rfind("https://", 0) == 0;
    FUZZ_CHECK(DownloadStayedOnHttps(url, output) == stayed, "the HTTPS check of " + url + " over " + Visible(output));
  }

  // The progress: the output and the rest of the input, in pieces and whole.
  const std::string stream = output + input.Rest();
  TWgetProgressParser whole;
  whole.Feed(stream.data(), stream.size());
  TWgetProgressParser pieces;
  size_t at = 0;
  size_t step = 1 + (choices & 0x0F);
  while (at < stream.size()) {
    const size_t n = std::min(step, stream.size() - at);
    if (pieces.Feed(stream.data() + at, n)) {
      const TDownloadProgress& now = pieces.Current();
      FUZZ_CHECK(now.TotalBytes == 0 || now.Bytes <= now.TotalBytes,
                 std::to_string(now.Bytes) + " of " + std::to_string(now.TotalBytes) + " bytes");
      FUZZ_CHECK(now.Percent() >= -1 && now.Percent() <= 100, "percent " + std::to_string(now.Percent()));
    }
    at += n;
    step = 1 + (step * 7 + 3) % 61;
  }
  const TDownloadProgress& a = whole.Current();
  const TDownloadProgress& b = pieces.Current();
  FUZZ_CHECK(whole.Started() == pieces.Started() && a.Url == b.Url && a.Bytes == b.Bytes &&
                 a.TotalBytes == b.TotalBytes && a.Finished == b.Finished,
             "in pieces the progress ended elsewhere: " + Visible(stream));
  return 0;
}
