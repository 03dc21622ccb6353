// zembra: the command-line host of the library.
//
//   zembra [-c 'ZBR_Name(arg, ...)']... [-o OUTPUT] [INPUT...]
//
// Calls are checked against the generated call table before anything runs;
// a call that returns a failure code stops the host before the inputs are
// added.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run_files_on_signal.h"
#include "zembra.h"

namespace {

// Turns the command line into library calls. main reads all options first, and ParseCall checks
// each -c text against kCallTable and converts its arguments, so a malformed call is reported
// before any of them runs. Then the calls run in the order given, the inputs are added one by one,
// and ZBR_MakePDF comes last; the first failure ends the program. Calls go before inputs because
// they change settings that adding an image depends on, and some are refused once images are
// listed. A parsed call owns the texts its arguments point to and must outlive its invocation.
struct CallArg {
  int i = 0;
  unsigned int u = 0;
  double d = 0.0;
  const char* s = nullptr;
  char* b = nullptr;
};

// What an export's int result is.
enum ResultKind {
  kNoResult = 0,  // a switch
  kStatus = 1,    // 0 success, any other code a failure
  kValue = 2,     // a count or a version
};

// The letter at index k of types decides which member of CallArg k is filled: i, u, d and s fill
// the member of that name. A b first fills i with 0 or 1, and main sets the pointer just before
// the call.
struct CallEntry {
  const char* name;
  const char* types;      // one letter per argument: i, u, d, s, b (a buffer, followed by its size)
  const char* argNames;   // blank-separated
  int kind;               // ResultKind
  const char* results;    // the header's "1 meaning; 2 meaning" of a status
  int (*invoke)(const CallArg*);
};

const CallEntry kCallTable[] = {
#include "call_table.inc"
};

constexpr size_t kErrorBufferSize = 1024;

// The largest buffer a -c call may ask for; the library's failure text is at
// most 1024 bytes, so more is never filled.
constexpr unsigned int kMaxCallBufferSize = 1u << 20;

// May be moved but not copied: the s pointers in args point into the strings of texts. Moving a
// vector hands over its storage, so they stay valid when main moves the call into its list; a copy
// would still point into the strings of its source.
struct ParsedCall {
  const CallEntry* entry = nullptr;
  std::vector<std::string> texts;  // owns the text arguments
  std::vector<CallArg> args;
  std::string source;
};

// The name must match exactly, including case; null means there is no such function.
const CallEntry* FindEntry(const std::string& name) {
  for (const CallEntry& e : kCallTable)
    if (name == e.name) return &e;
  return nullptr;
}

const char* TypeName(char t) {
  switch (t) {
    case 'i': return "int";
    case 'u': return "uint";
    case 'd': return "double";
    case 's': return "text";
    case 'b': return "buffer";
  }
  return "?";
}

// One argument token as written: an integer, a decimal or a quoted text.
struct Token {
  enum Kind { Integer, Decimal, Text } kind;
  std::string text;
};

// The constant false lets a parser set the message and leave in one statement.
bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// Splits the text between the parentheses into arguments. A blank list gives no tokens, but a
// comma must be followed by another argument, so "1," fails. A token records only the form it was
// written in; ParseCall decides whether that form suits the parameter.
bool Tokenize(const std::string& list, std::vector<Token>* tokens, std::string* error) {
  size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < list.size() && (list[pos] == ' ' || list[pos] == '\t')) ++pos;
  };
  skipBlanks();
  if (pos == list.size()) return true;
  for (;;) {
    skipBlanks();
    if (pos >= list.size()) return Fail(error, "missing argument after ','");
    Token token{Token::Integer, ""};
    if (list[pos] == '"') {
      token.kind = Token::Text;
      ++pos;
      bool closed = false;
      while (pos < list.size()) {
        char c = list[pos++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // A lone backslash at the end leaves the text open and is reported as unterminated
          // below.
          if (pos >= list.size()) break;
          char next = list[pos++];
          // Only a quote or a backslash may follow. To hand the library a backslash and an n, as
          // for an OCR separator, the call needs two backslashes before the n.
          if (next != '"' && next != '\\') return Fail(error, std::string("unknown escape \\") + next);
          c = next;
        }
        token.text += c;
      }
      if (!closed) return Fail(error, "unterminated text argument");
    } else {
      size_t start = pos;
      while (pos < list.size() && list[pos] != ',' && list[pos] != ' ' && list[pos] != '\t') ++pos;
      token.text = list.substr(start, pos - start);
      char* end = nullptr;
      // strtoll sets errno only on an error, so an old value has to be cleared first. A token
      // counts as an integer when it is used up completely: 12 does, while 1.5 stops at the dot
      // and goes to strtod. A number beyond 64 bits also becomes a Decimal, which an integer
      // parameter then refuses instead of taking a clamped value.
      errno = 0;
      strtoll(token.text.c_str(), &end, 10);
      if (!token.text.empty() && *end == '\0' && errno == 0) {
        token.kind = Token::Integer;
      } else {
        strtod(token.text.c_str(), &end);
        if (token.text.empty() || *end != '\0') return Fail(error, "bad argument '" + token.text + "'");
        token.kind = Token::Decimal;
      }
    }
    tokens->push_back(token);
    skipBlanks();
    if (pos == list.size()) return true;
    if (list[pos] != ',') return Fail(error, "expected ',' between arguments");
    ++pos;
  }
}

bool ParseCall(const std::string& source, ParsedCall* call, std::string* error) {
  call->source = source;
  // The first opening and the last closing parenthesis are taken, so a text argument may itself
  // contain both, as in ZBR_SetTitle("a (b)").
  size_t open = source.find('(');
  size_t close = source.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return Fail(error, "expected ZBR_Name(arg, ...)");
  // Blanks and semicolons may follow, so a call written as a C statement is accepted.
  for (size_t k = close + 1; k < source.size(); ++k)
    if (source[k] != ' ' && source[k] != '\t' && source[k] != ';') return Fail(error, "text after ')'");
  std::string name = source.substr(0, open);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
  call->entry = FindEntry(name);
  if (call->entry == nullptr) return Fail(error, "unknown function '" + name + "' (see --list)");
  std::vector<Token> tokens;
  if (!Tokenize(source.substr(open + 1, close - open - 1), &tokens, error)) return false;
  const char* types = call->entry->types;
  // The loop below indexes types by token number and relies on this equality.
  if (tokens.size() != strlen(types))
    return Fail(error, name + " takes " + std::to_string(strlen(types)) + " argument(s), " +
                           std::to_string(tokens.size()) + " given");
  // Keeps the arg.s pointers valid: without the reserved room, a later push_back could move the
  // strings and leave earlier pointers dangling. The token count is enough, since a token adds at
  // most one text.
  call->texts.reserve(tokens.size());
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    CallArg arg;
    std::string where = name + " argument " + std::to_string(k + 1) + ": ";
    switch (types[k]) {
      case 'i': {
        if (t.kind != Token::Integer) return Fail(error, where + "expected an integer");
        long long v = strtoll(t.text.c_str(), nullptr, 10);
        // Tokenize has already ruled out a 64-bit overflow, so only the narrower range is left to
        // check: 3000000000 fails here but fits a u argument.
        if (v < INT32_MIN || v > INT32_MAX) return Fail(error, where + "integer out of range");
        arg.i = static_cast<int>(v);
        break;
      }
      case 'b': {
        // Compared as text, so 01 or +1 is refused although both are integers.
        if (t.kind != Token::Integer || (t.text != "0" && t.text != "1"))
          return Fail(error, where + "expected 0 (no buffer) or 1 (a buffer of the size that follows)");
        arg.i = t.text == "1" ? 1 : 0;
        break;
      }
      case 'u': {
        if (t.kind != Token::Integer) return Fail(error, where + "expected an integer");
        long long v = strtoll(t.text.c_str(), nullptr, 10);
        if (v < 0 || v > UINT32_MAX) return Fail(error, where + "unsigned integer out of range");
        arg.u = static_cast<unsigned int>(v);
        break;
      }
      case 'd':
        // Integer tokens are welcome here: 1 is read as 1.0.
        if (t.kind == Token::Text) return Fail(error, where + "expected a number");
        arg.d = strtod(t.text.c_str(), nullptr);
        break;
      case 's':
        if (t.kind != Token::Text) return Fail(error, where + "expected a \"text\"");
        call->texts.push_back(t.text);
        arg.s = call->texts.back().c_str();
        break;
    }
    call->args.push_back(arg);
  }
  // A buffer is as large as its size argument says; the host refuses what
  // it will not allocate.
  for (size_t k = 0; k + 1 < call->args.size(); ++k) {
    // A buffer is followed by its size in the table, so the size is found at k + 1 in member u. A
    // 0 asks for no buffer, and its size is not checked.
    if (types[k] != 'b' || call->args[k].i == 0) continue;
    unsigned int size = call->args[k + 1].u;
    if (size > kMaxCallBufferSize)
      return Fail(error, name + " argument " + std::to_string(k + 2) + ": a buffer of " + std::to_string(size) +
                             " bytes is more than the host gives (at most " + std::to_string(kMaxCallBufferSize) +
                             ")");
  }
  return true;
}

// The header's text for one result code of a status, e.g. "above 2880 or
// negative"; empty when the header names no such code. The text is a list
// of items "N text", "N, M text" or "N to M text" separated by "; ".
std::string ResultMeaning(const CallEntry& entry, int code) {
  std::string all = entry.results;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find("; ", start);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(start, end - start);
    start = end + 2;
    bool matches = false;
    size_t pos = 0;
    // Start of an open range, or -1 when there is none. For "3 to 5 text" and code 4, the 3 does
    // not match and becomes low; the 5 then closes the range, and 3 <= 4 <= 5 matches.
    long low = -1;
    for (;;) {
      size_t digits = pos;
      while (digits < item.size() && item[digits] >= '0' && item[digits] <= '9') ++digits;
      if (digits == pos) break;
      long number = strtol(item.c_str() + pos, nullptr, 10);
      if (number == code || (low >= 0 && low <= code && code <= number)) matches = true;
      low = -1;
      pos = digits;
      // A comma or " to " continues the number list only when a digit follows; otherwise the scan
      // ends at that point.
      if (item.compare(pos, 2, ", ") == 0 && pos + 2 < item.size() && item[pos + 2] >= '0' && item[pos + 2] <= '9') {
        pos += 2;
      } else if (item.compare(pos, 4, " to ") == 0 && pos + 4 < item.size() && item[pos + 4] >= '0' &&
                 item[pos + 4] <= '9') {
        low = number;
        pos += 4;
      } else {
        break;
      }
    }
    // The first matching item wins. Without a blank after its numbers an item has no meaning to
    // return, and the search goes on.
    if (matches && pos < item.size() && item[pos] == ' ') return item.substr(pos + 1);
  }
  return "";
}

void PrintList() {
  for (const CallEntry& e : kCallTable) {
    std::string line = e.kind != kNoResult ? "int " : "void ";
    line += e.name;
    line += '(';
    std::vector<std::string> names;
    std::string all = e.argNames;
    size_t start = 0;
    while (start < all.size()) {
      size_t blank = all.find(' ', start);
      if (blank == std::string::npos) blank = all.size();
      names.push_back(all.substr(start, blank - start));
      start = blank + 1;
    }
    for (size_t k = 0; k < strlen(e.types); ++k) {
      if (k) line += ", ";
      line += TypeName(e.types[k]);
      // An argument without a name in the table is listed by its type alone.
      if (k < names.size()) line += " " + names[k];
    }
    line += ')';
    puts(line.c_str());
  }
}

void PrintHelp() {
  puts("Usage: zembra [-c 'ZBR_Name(arg, ...)']... [-o OUTPUT] [INPUT...]\n"
       "\n"
       "Converts image files into PDF documents with the Zembra library.\n"
       "\n"
       "  -c CALL      call an exported function before the inputs are added;\n"
       "               arguments are integers, decimals or \"double-quoted text\"\n"
       "               (with \\\" and \\\\); a buffer argument is 0 (none) or 1 (one\n"
       "               of the size given by the next argument, at most 1048576\n"
       "               bytes, printed on standard error afterwards); a call that\n"
       "               returns a failure code stops the host (exit 2)\n"
       "  -o OUTPUT    run ZBR_MakePDF(OUTPUT, 0, buffer, 1024) after the inputs\n"
       "               (needed when inputs are given)\n"
       "  --list       print every callable function with its argument types\n"
       "  --help       print this help\n"
       "  --version    print the library version\n"
       "\n"
       "Each INPUT is passed to ZBR_AddImage. The exit status is ZBR_MakePDF's\n"
       "result, or 2 for a refused or failing call, a refused input or a missing\n"
       "-o; the error text goes to stderr.");
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the first library call, so that the handlers are in place when the library
  // makes its first file.
  RemoveRunFilesOnSignal();
  std::vector<ParsedCall> calls;
  std::vector<std::string> inputs;
  const char* output = nullptr;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    }
    if (a == "--version") {
      int v = ZBR_GetDLLVersion();
      // 275 prints as 2.75; the two-digit form keeps a zero, so 205 would print as 2.05.
      printf("zembra %d.%02d\n", v / 100, v % 100);
      return 0;
    }
    if (a == "--list") {
      PrintList();
      return 0;
    }
    if (a == "-c" || a == "-o") {
      if (k + 1 >= argc) {
        fprintf(stderr, "zembra: %s needs an argument\n", a.c_str());
        return 2;
      }
      std::string value = argv[++k];
      if (a == "-o") {
        // Points into argv, which lasts as long as the program. A repeated -o replaces the earlier
        // one.
        output = argv[k];
        continue;
      }
      ParsedCall call;
      std::string error;
      if (!ParseCall(value, &call, &error)) {
        fprintf(stderr, "zembra: -c '%s': %s\n", value.c_str(), error.c_str());
        return 2;
      }
      calls.push_back(std::move(call));
      continue;
    }
    // A single dash is too short for this test and is taken as an input.
    if (a.size() > 1 && a[0] == '-' && a != "--") {
      fprintf(stderr, "zembra: unknown option '%s' (see --help)\n", a.c_str());
      return 2;
    }
    if (a == "--") {
      // Everything after -- is an input, even a name that starts with a dash.
      for (++k; k < argc; ++k) inputs.push_back(argv[k]);
      break;
    }
    inputs.push_back(a);
  }

  // Only inputs make -o necessary; without them the -c calls may do all the work.
  if (!inputs.empty() && output == nullptr) {
    fprintf(stderr, "zembra: %zu input(s) but no -o OUTPUT: nothing would be converted\n", inputs.size());
    return 2;
  }

  for (ParsedCall& call : calls) {
    // Holds the buffers of one call until its output is printed. When the outer vector grows, the
    // inner ones are moved with their storage, so the b pointers already handed out stay valid.
    std::vector<std::vector<char>> buffers;
    for (size_t k = 0; k + 1 < call.args.size(); ++k) {
      if (call.entry->types[k] != 'b' || call.args[k].i == 0) continue;
      // Exactly the size passed beside it (one byte for a size of 0).
      buffers.emplace_back(call.args[k + 1].u == 0 ? 1 : call.args[k + 1].u, '\0');
      call.args[k].b = buffers.back().data();
    }
    int result = call.entry->invoke(call.args.data());
    for (const auto& buffer : buffers) {
      // Bounded by the buffer size, so the search for the end cannot run past a buffer without a
      // terminator.
      size_t length = strnlen(buffer.data(), buffer.size());
      // Printed before the result is judged, so the text of a failing call is shown too.
      if (length > 0) fprintf(stderr, "%s: %.*s\n", call.entry->name, static_cast<int>(length), buffer.data());
    }
    // Only a status can fail: a count or a version is nonzero in normal use.
    if (call.entry->kind == kStatus && result != 0) {
      std::string meaning = ResultMeaning(*call.entry, result);
      if (meaning.empty()) meaning = "a failure";
      fprintf(stderr, "zembra: -c '%s': %s returned %d: %s\n", call.source.c_str(), call.entry->name, result,
              meaning.c_str());
      return 2;
    }
  }

  for (const std::string& input : inputs) {
    int result = ZBR_AddImage(input.c_str());
    if (result != 0) {
      fprintf(stderr, "zembra: input '%s' refused: ZBR_AddImage result %d\n", input.c_str(), result);
      return 2;
    }
  }

  if (output == nullptr) return 0;
  // Starts empty because a failure need not fill it; the bare result code is printed in that case.
  char errorText[kErrorBufferSize] = "";
  int result = ZBR_MakePDF(output, 0, errorText, sizeof errorText);
  if (result != 0) {
    if (errorText[0] != '\0') {
      fprintf(stderr, "zembra: %s\n", errorText);
    } else {
      fprintf(stderr, "zembra: ZBR_MakePDF result %d\n", result);
    }
  }
  return result;
}
