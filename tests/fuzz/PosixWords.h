// A small reader of POSIX shell words, enough to check quoting: it turns a
// command text into the words the shell would pass, and refuses any text in
// which the shell would do more than take characters literally (an
// expansion, a glob, an operator, a comment, an unterminated quote).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tevro_fuzz {

/// Splits `text` into shell words (blanks: space, tab, newline). False, with
/// `problem` set, when some character would not be taken literally.
inline bool ParseShellWords(std::string_view text, std::vector<std::string>& words, std::string& problem) {
  words.clear();
  std::string word;
  bool inWord = false;
  size_t i = 0;
  auto refuse = [&](const std::string& what) {
    problem = what + " at byte " + std::to_string(i);
    return false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return refuse("unterminated single quote");
      word.append(text.substr(i + 1, close - i - 1));
      inWord = true;
      i = close + 1;
      continue;
    }
    if (c == '"') {
      ++i;
      for (;;) {
        if (i >= text.size()) return refuse("unterminated double quote");
        const char d = text[i];
        if (d == '"') break;
        if (d == '$' || d == '`') return refuse(std::string("expansion ") + d + " inside double quotes");
        if (d == '\\' && i + 1 < text.size()) {
          const char e = text[i + 1];
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            word += e;
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        word += d;
        ++i;
      }
      ++i;
      inWord = true;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= text.size()) return refuse("backslash at the end");
      if (text[i + 1] != '\n') word += text[i + 1];
      inWord = inWord || text[i + 1] != '\n';
      i += 2;
      continue;
    }
    if (std::string_view("$`|&;<>()*?[").find(c) != std::string_view::npos) return refuse(std::string("unquoted ") + c);
    if (!inWord && (c == '#' || c == '~')) return refuse(std::string("unquoted ") + c + " at the start of a word");
    word += c;
    inWord = true;
    ++i;
  }
  if (inWord) words.push_back(word);
  return true;
}

}  // namespace tevro_fuzz
