// The log writer over arbitrary UTF-16 and arbitrary buffer fill: one line
// of a fuzz-chosen level under a fuzz-chosen mask, with an unsigned and a
// signed number, a UTF-8 text and a UTF-16 text, written after a fuzz-chosen
// number of pending bytes so that the line meets the 32 KiB buffer's end at
// every offset (and, with a long UTF-8 text, takes the direct write). What
// reaches the file must be exactly the pending bytes and the line, in order,
// with the UTF-16 text converted by an independent converter; and that part
// must be valid UTF-8, with U+FFFD for every broken surrogate.
//
// Input: 8 bytes unsigned, 4 bytes signed, 2 bytes pending count (below
// 32768), 1 byte level (low 2 bits) and mask (high 4 bits), 1 byte r, 2 bytes
// length of a UTF-8 piece (which ends at its first NUL, if any), that piece,
// and the rest as UTF-16 units, two bytes each, little-endian, NUL added.
// The UTF-8 text is the piece r + 1 times, so a short input can make a part
// longer than the whole buffer.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "log/log.h"
#include "platform/host/sim.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  uint64_t take(size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i, ++at) value |= static_cast<uint64_t>(at < size ? data[at] : 0) << (8 * i);
    return value;
  }
};

void Put(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code points the log must show for the text: a pair is one, a lone or
// broken surrogate is U+FFFD, and a high surrogate swallows the unit after
// it unless that is the terminating NUL.
std::vector<uint32_t> CodePoints(const std::u16string& text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == text.size()) {
        points.push_back(0xFFFD);
        break;
      }
      uint32_t v = text[++i];
      points.push_back(v >= 0xDC00 && v <= 0xDFFF ? 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00) : 0xFFFD);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      points.push_back(0xFFFD);
    } else {
      points.push_back(u);
    }
  }
  return points;
}

// Decodes strict UTF-8 (shortest forms, no surrogates, at most U+10FFFF);
// false when the bytes are not that.
bool DecodeUtf8(const std::string& bytes, std::vector<uint32_t>& points) {
  for (size_t i = 0; i < bytes.size();) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      uint8_t c = static_cast<uint8_t>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    points.push_back(cp);
    i += n;
  }
  return true;
}

const char* const tags[4] = {"[HOOK] ", "[INFO] ", "[WARN] ", "[ERROR] "};

void Run(Reader& in) {
  uint64_t unsignedValue = in.take(8);
  int32_t signedValue = static_cast<int32_t>(static_cast<uint32_t>(in.take(4)));
  size_t pending = static_cast<size_t>(in.take(2) & 0x7FFF);
  uint8_t levelAndMask = static_cast<uint8_t>(in.take(1));
  size_t repeat = 1 + static_cast<size_t>(in.take(1));
  size_t narrowLength = static_cast<size_t>(in.take(2));
  std::string piece;
  for (size_t i = 0; i < narrowLength && in.at < in.size; ++i) piece += static_cast<char>(in.take(1));
  piece = piece.c_str();  // the text ends at its first NUL
  std::string narrow;
  for (size_t i = 0; i < repeat; ++i) narrow += piece;
  std::u16string wide;
  while (in.at + 1 < in.size) wide += static_cast<char16_t>(in.take(2));
  wide = wide.c_str();

  int levelIndex = levelAndMask & 3;
  LogLevel level = static_cast<LogLevel>(1 << levelIndex);
  logger.levelMask = levelAndMask >> 4;

  // Exactly as many bytes pending as asked, the file told nothing yet.
  logger.fill = 0;
  sim::writes.clear();
  std::string filler(pending, 'p');
  LogWrite(filler.data(), filler.size());

  // A copy of its own, so that a read past the NUL is caught.
  std::vector<char16_t> units(wide.begin(), wide.end());
  units.push_back(0);
  LogLine(level, LogUnsigned{unsignedValue}, " ", LogSigned{signedValue}, " ", narrow.c_str(), " ",
          LogWideText{units.data()});
  LogFlush();

  std::string written;
  for (const std::string& w : sim::writes) written += w;
  std::string expectedLine;
  bool enabled = (logger.levelMask & (1 << levelIndex)) != 0;
  if (enabled) {
    expectedLine = std::string(tags[levelIndex]) + std::to_string(unsignedValue) + " " +
                   std::to_string(signedValue) + " " + narrow + " ";
    for (uint32_t cp : CodePoints(wide)) Put(expectedLine, cp);
    expectedLine += "\n";
  }
  FUZZ_CHECK(written.size() >= pending && written.compare(0, pending, filler) == 0,
             "the pending bytes did not reach the file first");
  std::string line = written.substr(pending);
  FUZZ_CHECK(line == expectedLine, "the file got " + std::to_string(line.size()) + " bytes of the line, expected " +
                                       std::to_string(expectedLine.size()) +
                                       (enabled ? "" : " (the level is off)"));
  FUZZ_CHECK(logger.fill == 0, "bytes left in the buffer after the flush");
  if (!enabled) return;

  // The UTF-16 part on its own is valid UTF-8 and says what the text says.
  size_t head = strlen(tags[levelIndex]) + std::to_string(unsignedValue).size() + 1 +
                std::to_string(signedValue).size() + 1 + narrow.size() + 1;
  std::string converted = line.substr(head, line.size() - head - 1);
  std::vector<uint32_t> points;
  FUZZ_CHECK(DecodeUtf8(converted, points), "the UTF-16 text became invalid UTF-8");
  FUZZ_CHECK(points == CodePoints(wide), "the UTF-16 text became other characters");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartInput();
  Reader in{data, size, 0};
  auto run = [&in] { Run(in); };
  fuzz::RunWithoutExit(run);
  return 0;
}
