// shell32 on Linux: the command line splitter with the Windows rules, and a
// recorded notification area.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "sim.h"
#include "win32_host.h"

namespace sim {

// Builds a Windows command line from an argument list and takes one apart again. SetArguments has
// QuoteArgument quote each argument where needed and stores the joined text in commandLine.
// CommandLineToArgvW records its call, can fail on request, and otherwise packs what Split returns
// into one heap block. Quoting and splitting must agree on how backslashes before a quote are
// counted, so a change to one needs a matching change to the other.
std::u16string QuoteArgument(const std::u16string& arg, bool first) {
  bool plain = !arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos;
  if (plain) return arg;
  // The program name is taken up to the next quote, without escapes.
  if (first) return u"\"" + arg + u"\"";
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // Doubling the run keeps its backslashes literal and the extra one escapes the quote: one
      // backslash before a quote becomes three, which Split halves to one and follows with a
      // literal quote.
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote comes next, so a trailing run is doubled; left alone, an odd run would
  // escape that quote.
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

void SetArguments(const std::vector<std::string>& argv) {
  commandLine.clear();
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i != 0) commandLine += u' ';
    commandLine += QuoteArgument(Utf16(argv[i]), i == 0);
  }
}

}  // namespace sim

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::vector<std::u16string> Split(const char16_t* p) {
  std::vector<std::u16string> args;
  std::u16string first;
  if (*p == u'"') {
    ++p;
    while (*p != 0 && *p != u'"') first += *p++;
    if (*p == u'"') ++p;
  } else {
    while (*p != 0 && !IsBlank(*p)) first += *p++;
  }
  args.push_back(first);
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == 0) break;
    std::u16string arg;
    bool quoted = false;
    while (*p != 0 && (quoted || !IsBlank(*p))) {
      size_t backslashes = 0;
      while (*p == u'\\') {
        ++backslashes;
        ++p;
      }
      if (*p == u'"') {
        arg.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          arg += u'"';
          ++p;
        } else if (quoted && p[1] == u'"') {
          // Two quotes in a row inside quotes give one literal quote, and the quoted part goes on.
          arg += u'"';
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        arg.append(backslashes, u'\\');
        if (*p != 0 && (quoted || !IsBlank(*p))) arg += *p++;
      }
    }
    args.push_back(arg);
  }
  return args;
}

}  // namespace

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* argc) {
  sim::calls.push_back("CommandLineToArgvW");
  if (argc == nullptr || sim::Fails(sim::Fn::CommandLineToArgvW)) return nullptr;
  std::vector<std::u16string> args;
  if (commandLine == nullptr || *commandLine == 0) {
    // With no text to split, the module's file name becomes the only argument.
    args.push_back(sim::moduleFileName);
  } else {
    args = Split(commandLine);
  }
  // One block, pointers first and the texts after them, as the shell hands it
  // out; the caller never frees it.
  size_t bytes = sizeof(LPWSTR) * (args.size() + 1);
  for (const std::u16string& a : args) bytes += (a.size() + 1) * sizeof(WCHAR);
  char* block = static_cast<char*>(malloc(bytes));
  LPWSTR* argv = reinterpret_cast<LPWSTR*>(block);
  // The extra slot holds the null pointer that ends the list, so the texts start behind it.
  WCHAR* text = reinterpret_cast<WCHAR*>(block + sizeof(LPWSTR) * (args.size() + 1));
  for (size_t i = 0; i < args.size(); ++i) {
    argv[i] = text;
    memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(WCHAR));
    text += args[i].size() + 1;
  }
  argv[args.size()] = nullptr;
  *argc = static_cast<int>(args.size());
  return argv;
}

size_t WideLength(LPCWSTR text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int WideCompare(LPCWSTR a, LPCWSTR b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  // The sign gives the order by code unit; a proper prefix sorts first because its NUL is the
  // smaller unit.
  return static_cast<int>(*a) - static_cast<int>(*b);
}
