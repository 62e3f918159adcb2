/*
 * Holds the script's answer lines and gives them out strictly in order. Load keeps only lines that
 * carry an answer; Take and Peek share the position next_ under one mutex, so boxes and dialogs on
 * different threads can draw from the same script.
 */
#include "platform/posix/terminal/answer_script.h"

#include <fstream>
#include <sstream>

namespace pellumbra {

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::unique_ptr<AnswerScript> AnswerScript::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return nullptr;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto words = SplitWords(line);
    // The first word is tested, not the first character, so an indented '#' line is a comment too.
    if (words.empty() || words[0][0] == '#') continue;
    lines.push_back(line);
  }
  return std::make_unique<AnswerScript>(std::move(lines));
}

std::optional<std::vector<std::string>> AnswerScript::Take(const std::string& kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (next_ >= lines_.size()) return std::nullopt;
  auto words = SplitWords(lines_[next_]);
  if (words.empty() || words[0] != kind) return std::nullopt;
  // Reached only on a match, so a request of the wrong kind leaves the line for the next caller.
  ++next_;
  words.erase(words.begin());
  return words;
}

std::string AnswerScript::Peek() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_ < lines_.size() ? lines_[next_] : std::string("(end of script)");
}

}  // namespace pellumbra
