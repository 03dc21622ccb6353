// zembra: the command-line host of the library.
//
//   zembra [-c 'ZBR_Name(arg, ...)']... [-o OUTPUT] [INPUT...]
//
// Calls are checked against the generated call table before anything runs.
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

struct CallArg {
  int i = 0;
  unsigned int u = 0;
  double d = 0.0;
  const char* s = nullptr;
  char* b = nullptr;
};

struct CallEntry {
  const char* name;
  const char* types;      // one letter per argument: i, u, d, s, b
  const char* argNames;   // blank-separated
  int hasResult;
  int (*invoke)(const CallArg*);
};

const CallEntry kCallTable[] = {
#include "call_table.inc"
};

constexpr size_t kErrorBufferSize = 1024;

struct ParsedCall {
  const CallEntry* entry = nullptr;
  std::vector<std::string> texts;  // owns the text arguments
  std::vector<CallArg> args;
  std::string source;
};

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

bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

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
          if (pos >= list.size()) break;
          char next = list[pos++];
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
  size_t open = source.find('(');
  size_t close = source.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    return Fail(error, "expected ZBR_Name(arg, ...)");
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
  if (tokens.size() != strlen(types))
    return Fail(error, name + " takes " + std::to_string(strlen(types)) + " argument(s), " +
                           std::to_string(tokens.size()) + " given");
  call->texts.reserve(tokens.size());
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    CallArg arg;
    std::string where = name + " argument " + std::to_string(k + 1) + ": ";
    switch (types[k]) {
      case 'i':
      case 'b': {
        if (t.kind != Token::Integer) return Fail(error, where + "expected an integer");
        long long v = strtoll(t.text.c_str(), nullptr, 10);
        if (v < INT32_MIN || v > INT32_MAX) return Fail(error, where + "integer out of range");
        arg.i = static_cast<int>(v);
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
  return true;
}

void PrintList() {
  for (const CallEntry& e : kCallTable) {
    std::string line = e.hasResult ? "int " : "void ";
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
       "               of 1024 bytes, printed on standard error afterwards)\n"
       "  -o OUTPUT    run ZBR_MakePDF(OUTPUT, 0, buffer, 1024) after the inputs\n"
       "  --list       print every callable function with its argument types\n"
       "  --help       print this help\n"
       "  --version    print the library version\n"
       "\n"
       "Each INPUT is passed to ZBR_AddImage. The exit status is ZBR_MakePDF's\n"
       "result, or 2 for a refused call or input; the error text goes to stderr.");
}

}  // namespace

int main(int argc, char** argv) {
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
    if (a.size() > 1 && a[0] == '-' && a != "--") {
      fprintf(stderr, "zembra: unknown option '%s' (see --help)\n", a.c_str());
      return 2;
    }
    if (a == "--") {
      for (++k; k < argc; ++k) inputs.push_back(argv[k]);
      break;
    }
    inputs.push_back(a);
  }

  for (ParsedCall& call : calls) {
    std::vector<std::vector<char>> buffers;
    for (size_t k = 0; k < call.args.size(); ++k) {
      if (call.entry->types[k] != 'b') continue;
      if (call.args[k].i != 0) {
        buffers.emplace_back(kErrorBufferSize, '\0');
        call.args[k].b = buffers.back().data();
      }
    }
    int result = call.entry->invoke(call.args.data());
    for (const auto& buffer : buffers)
      if (buffer[0] != '\0') fprintf(stderr, "%s: %s\n", call.entry->name, buffer.data());
    if (call.entry->hasResult && result != 0) fprintf(stderr, "zembra: %s returned %d\n", call.entry->name, result);
  }

  for (const std::string& input : inputs) {
    int result = ZBR_AddImage(input.c_str());
    if (result != 0) {
      fprintf(stderr, "zembra: input '%s' refused: ZBR_AddImage result %d\n", input.c_str(), result);
      return 2;
    }
  }

  if (output == nullptr) return 0;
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
